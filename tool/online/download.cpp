/*
 * Writes the engineering in the model's tables to a device as a fixed sequence of telegrams, or
 * only traces that sequence in build mode. The device is switched offline and its engineering
 * deleted; one pass over the blocks sends the wiring, a second their values and texts, then
 * project data and device settings follow before the switch to online. A step that fails throws
 * Failed, which run turns into its result, so nothing more is sent. In adapt mode a refused
 * wiring, record or text telegram is first rebuilt from the device's answer. The wiring reads each
 * row's predecessor, so assign_predecessors has to run beforehand.
 */
#include "tool/online/download.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/numbers.h"
#include "platform/os/output_file.h"
#include "platform/os/scan_c.h"
#include "platform/ui/prompt.h"
#include "platform/ui/strings.h"
#include "tool/model/block_types.h"
#include "tool/model/model.h"
#include "tool/model/time_slices.h"

namespace zm::online {

namespace {

constexpr std::int16_t kRefused = -105;
constexpr int kStatusMoreAnalog = 121;
// Room for the floats of a record answer.
constexpr std::size_t kAnswerFloats = 25;
constexpr int kProjectNameNumbers = 50;

// A bus structure's name as the settings dialog lists it: codes 1 and 3 share the entries
// of 2 and 4. A code no device should hold is named by its number.
std::string structure_name(int language, int code) {
    constexpr int kNames[6] = {342, 344, 344, 346, 346, 347};
    if (code < 0 || code > 5) return std::to_string(code);
    return std::string(platform::load_string(language, kNames[code]));
}

// For short lines only: the buffer holds 95 characters and the terminator. A longer text such as
// the bus structure question goes through platform::format_c instead.
std::string printed(const char* format, auto... values) {
    char buffer[96];
    platform::snprintf_c(buffer, sizeof buffer, format, values...);
    return buffer;
}

// The device's character set differs from the PC's in four signs of the texts.
char device_text_byte(char c) {
    // Through unsigned char, because a plain char may be signed and would then hold 176 as -80,
    // matching no case.
    switch (static_cast<unsigned char>(c)) {
    case 176: return static_cast<char>(96);  // degree
    case 178: return static_cast<char>(127); // superscript two
    case 179: return static_cast<char>(126); // superscript three
    case 128: return static_cast<char>(168); // euro
    default: return c;
    }
}

// Carries one download from start to end. It keeps references to the model, the session and the
// events, so these must outlive it. In build mode the same code runs and fills the trace, but
// nothing is sent.
class Downloader {
public:
    Downloader(model::Model& m, DeviceSession& s, DownloadMode mode, const DownloadEvents& events, std::ostream* trace)
        : m_(m), t_(m.tables), s_(s), mode_(mode), sending_(mode != DownloadMode::build), events_(events),
          trace_(trace) {}

    int run(bool send_settings);

private:
    struct Failed {
        int result;
    };

    bool fixed_row(int row) const {
        return model::is_fixed_block_type(m_.types.get_block_type_of_index(t_.row(row).type_index));
    }
    int block_type(int row) const { return m_.types.get_block_type_of_index(t_.row(row).type_index); }
    void note(const std::string& line) {
        if (trace_) *trace_ << line << '\n';
    }
    void progress(double share) {
        if (events_.progress) events_.progress(share);
    }
    // Asked between blocks, not in the middle of one, so a block's telegrams stay together.
    // Cancelling skips the switch to online: the device stays offline with its engineering deleted
    // or partly written.
    void check_cancel() {
        if (events_.cancel_requested && events_.cancel_requested()) {
            note(";cancelled");
            throw Failed{kDownloadCancelled};
        }
    }
    // The pause is noted even when nothing is sent, so a built trace shows the same pauses as a
    // sent one.
    void wait(std::uint32_t ms) {
        note("wait " + std::to_string(ms));
        if (sending_) platform::current_clock().sleep_ms(ms);
    }
    // Sends one telegram through the trace; the result (0 without sending).
    std::int16_t send(const Telegram& t) { return s_.send_traced(trace_, t, sending_); }
    // For telegrams without a fallback: a driver result ends the download, and so does a text that
    // is too long, the latter in build mode as well.
    void must(const Telegram& t) {
        if (send(t) != 0) throw Failed{kDownloadFailed};
    }
    bool adapting() const { return mode_ == DownloadMode::adapt; }

    InputSource source_of(int row, int pin, bool digital) const;
    Telegram wiring(int row, int analog, int digital) const;
    void wire(int row);
    std::vector<float> pool_floats(int row, int from, int count) const;
    std::vector<std::int32_t> pool_ints(int row, int from, int count) const;
    // A configuration or parameter record; false when the user skipped the block's record.
    void send_record(int row, bool configuration, const Telegram& first, const std::vector<float>& floats,
                     const std::vector<std::int32_t>& ints);
    void send_texts(int row);
    void send_values(int row);
    void send_project();
    void send_device_settings();

    model::Model& m_;
    const model::EngineeringTables& t_;
    DeviceSession& s_;
    DownloadMode mode_;
    bool sending_;
    const DownloadEvents& events_;
    std::ostream* trace_;
    bool send_settings_ = false;
};

InputSource Downloader::source_of(int row, int pin, bool digital) const { return input_source(m_, row, pin, digital); }

Telegram Downloader::wiring(int row, int analog, int digital) const {
    const model::block_row& r = t_.row(row);
    const model::type_descriptor& d = t_.descriptor_of_row(row);
    // Pins run from kFirstPin in the order analog outputs, digital outputs, analog inputs, digital
    // inputs. With one output of each kind the first input is kFirstPin + 2.
    const int first_input = model::kFirstPin + d.analog_out + d.digital_out;
    // Inputs the device asks beyond the type's own stay open.
    std::vector<InputSource> a(static_cast<std::size_t>(analog)), b(static_cast<std::size_t>(digital));
    for (int p = 0; p < std::min(analog, d.analog_in); ++p) a[static_cast<std::size_t>(p)] = source_of(row, first_input + p, false);
    for (int p = 0; p < std::min(digital, d.digital_in); ++p) {
        b[static_cast<std::size_t>(p)] = source_of(row, first_input + d.analog_in + p, true);
    }
    return wiring_telegram(r.block_number, block_type(row), model::find_sample_code_index(r.sample_code), r.predecessor,
                           a, b);
}

// Sends the wiring and, in adapt mode, changes the input counts after each refusal until the
// device takes them. From 2 analog and 3 digital inputs, status 121 leads to 3 and 3; another
// status after that swaps one over, giving 2 and 4.
void Downloader::wire(int row) {
    const model::type_descriptor& d = t_.descriptor_of_row(row);
    int analog = d.analog_in, digital = d.digital_in, adaptations = 0;
    for (;;) {
        const std::int16_t rc = send(wiring(row, analog, digital));
        if (rc == 0) return;
        if (rc != kRefused || !adapting()) throw Failed{kDownloadFailed};
        // The device runs another layout of the type: its status word tells which way.
        const std::string status = s_.query_status_word(0);
        note(">>" + status);
        if (status.rfind("21=" + std::to_string(kStatusMoreAnalog), 0) == 0) {
            ++analog;
            ++adaptations;
        } else {
            --analog;
            ++digital;
        }
        // This ends the loop: only the steps that add an analog input are counted, and the others
        // run out because the analog count may not fall below the type's own.
        if (analog < d.analog_in || adaptations > kWiringAdaptations) throw Failed{kDownloadFailed};
    }
}

// Copies part of a block's values; from counts from the block's own offset, not from the start of
// the pool. The range must lie within the pool, as the iterators are not checked here.
std::vector<float> Downloader::pool_floats(int row, int from, int count) const {
    const auto at = t_.float_value_pool.begin() + t_.row(row).float_offset + from;
    return std::vector<float>(at, at + count);
}

std::vector<std::int32_t> Downloader::pool_ints(int row, int from, int count) const {
    const auto at = t_.int_value_pool.begin() + t_.row(row).int_offset + from;
    return std::vector<std::int32_t>(at, at + count);
}

// Returns normally when the device took the record, or when it refused the rebuilt one too and the
// user chose to go on without it. Any other outcome throws.
void Downloader::send_record(int row, bool configuration, const Telegram& first, const std::vector<float>& floats,
                             const std::vector<std::int32_t>& ints) {
    std::int16_t rc = send(first);
    if (rc == 0) return;
    if (rc != kRefused || !adapting()) throw Failed{kDownloadFailed};
    // Rebuilt once in the layout the device answers; the values the engineering lacks are
    // the device's own.
    const AnswerValues answer = s_.read_values(first, trace_);
    if (answer.result < 0) throw Failed{kDownloadFailed};
    std::vector<float> fitted(static_cast<std::size_t>(std::min<std::size_t>(answer.float_count, kAnswerFloats)));
    for (std::size_t i = 0; i < fitted.size(); ++i) {
        // The engineering's value comes first, then the device's, then 0 where the answer counts
        // more values than it holds. With 3 values here and 5 in the device, the first 3 are ours
        // and the last 2 its own; with 2 in the device our third is dropped.
        fitted[i] = i < floats.size() ? floats[i] : i < answer.floats.size() ? answer.floats[i] : 0.0f;
    }
    std::vector<std::int32_t> fitted_ints(static_cast<std::size_t>(answer.int_count));
    for (std::size_t i = 0; i < fitted_ints.size(); ++i) {
        fitted_ints[i] = i < ints.size() ? ints[i] : i < answer.ints.size() ? answer.ints[i] : 0;
    }
    const int number = t_.row(row).block_number;
    // Only the first parameter telegram is rebuilt; send_values sends any further ones as they
    // were built from the engineering.
    const Telegram again = configuration ? configuration_telegram(number, block_type(row), fitted, fitted_ints)
                                         : parameter_telegrams(number, block_type(row), fitted, fitted_ints).front();
    rc = send(again);
    if (rc == 0) return;
    if (rc != kRefused) throw Failed{kDownloadFailed};
    std::string text(platform::load_string(m_.language, configuration ? 374 : 375));
    text = printed(text.c_str(), number);
    // Yes leaves this record out and goes on with the block; any other answer ends the download.
    const auto answer_box = m_.prompt.ask({std::string(platform::load_string(m_.language, 220)), text,
                                           platform::Buttons::yes_no, platform::Icon::question});
    if (answer_box != platform::Answer::yes) throw Failed{kDownloadFailed};
}

void Downloader::send_texts(int row) {
    const int count = t_.descriptor_of_row(row).n_text;
    if (count <= 0) return;
    const int number = t_.row(row).block_number;
    // Serves both attempts: first with the type's own text count, where the device's answer is not
    // needed, then with the count the device reports. Each text takes exactly 16 places, filled up
    // with blanks.
    const auto build = [&](int n, const std::string& device_answer) {
        Telegram t(printed("00B2,%d,80=%d,0,%d", number, block_type(row), n));
        for (int i = 0; i < n; ++i) {
            std::string text(16, ' ');
            if (i < count) {
                const model::text_value& v = t_.text(row, i);
                for (std::size_t k = 0; k < v.size() && v[k] != '\0'; ++k) text[k] = device_text_byte(v[k]);
            } else {
                // A text the engineering does not have: the device keeps its own.
                const std::size_t eq = device_answer.find('=');
                std::size_t at = eq;
                for (int commas = 0; at != std::string::npos && commas < 3; ++commas) at = device_answer.find(',', at + 1);
                if (at != std::string::npos) {
                    // Each text in the answer takes 16 places and a comma, so text 2 begins 34
                    // places behind the start of text 0. Counting by width keeps a comma inside a
                    // text from shifting the ones after it.
                    const std::size_t from = at + 1 + 17 * static_cast<std::size_t>(i);
                    if (from < device_answer.size()) text = device_answer.substr(from, 16);
                    text.resize(16, ' ');
                }
            }
            t.append(",").append(text);
        }
        return t;
    };
    const Telegram first = build(count, {});
    std::int16_t rc = send(first);
    if (rc == 0) return;
    if (rc != kRefused || !adapting()) throw Failed{kDownloadFailed};
    // Reached only in adapt mode, so a device is there to answer. This read bypasses send_traced,
    // so only its answer gets into the trace.
    const Reply r = s_.send(Telegram(printed("00B2,%d,80", number)));
    note(">>" + r.text);
    if (r.rc != 0) throw Failed{kDownloadFailed};
    // The count is the number behind the second comma after "=".
    const std::string head = r.text.substr(0, 30);
    // In an answer such as "80=5,0,3,..." the search stops at the comma before 3, and 3 is the
    // count.
    std::size_t at = head.find('=');
    for (int commas = 0; at != std::string::npos && commas < 2; ++commas) at = head.find(',', at + 1);
    if (at == std::string::npos) throw Failed{kDownloadFailed};
    const int device_count = std::atoi(head.c_str() + at + 1);
    // A smaller count drops the engineering's last texts; a larger one is filled from the answer.
    // A second refusal ends the download.
    if (send(build(device_count, r.text)) != 0) throw Failed{kDownloadFailed};
}

void Downloader::send_values(int row) {
    const model::block_row& r = t_.row(row);
    const model::value_counts& c = m_.types.kind_counts(r.type_index);
    const int number = r.block_number, type = block_type(row);
    if (c.sc != 0 || c.fc != 0) {
        // A block's parameters come first in both pools, so its configuration starts behind c.fp
        // floats and c.sp integers.
        const auto floats = pool_floats(row, c.fp, c.fc);
        const auto ints = pool_ints(row, c.sp, c.sc);
        send_record(row, true, configuration_telegram(number, type, floats, ints), floats, ints);
    }
    if (c.sp != 0 || c.fp != 0) {
        const auto floats = pool_floats(row, 0, c.fp);
        const auto ints = pool_ints(row, 0, c.sp);
        const std::vector<Telegram> telegrams = parameter_telegrams(number, type, floats, ints);
        // send_record gets at most the first 22 floats to fit into a rebuilt telegram; the
        // integers are passed whole.
        const std::vector<float> first(floats.begin(), floats.begin() + std::min<std::size_t>(floats.size(), 22));
        send_record(row, false, telegrams.front(), first, ints);
        for (std::size_t i = 1; i < telegrams.size(); ++i) must(telegrams[i]);
    }
    send_texts(row);
    if (model::has_value_slot(r)) {
        const auto& slots = m_.records.value_slots;
        must(Telegram(printed("0031,%d,1=%6f", number, static_cast<double>(slots.get_slot_float(r.value_slot)))));
        must(Telegram(printed("0023,%d,0=%d", number, slots.get_slot_int(r.value_slot))));
    }
    // Negative positions are sent as 0. Each coordinate goes out as high and low byte: 300 becomes
    // 1,44.
    const int x = std::max(r.x, 0), y = std::max(r.y, 0);
    must(Telegram(printed("00B2,%d,85=%d,0,4,%d,%d,%d,%d", number, type, x / 256, x % 256, y / 256, y % 256)));
}

void Downloader::send_project() {
    // The 56 in the head matches the numbers that follow: 50 for the name and 6 for the date and
    // time. Change them together.
    Telegram t("00B2,0,85=0,0,56,");
    const std::string& name = m_.records.project_info.info.name;
    for (int i = 0; i < kProjectNameNumbers; ++i) {
        // A longer name is cut after 50 bytes, a shorter one filled up with zeros. The unsigned
        // char keeps bytes above 127 from being printed as negative numbers.
        const int c = i < static_cast<int>(name.size()) ? static_cast<unsigned char>(name[static_cast<std::size_t>(i)]) : 0;
        t.append(printed("%d,", c));
    }
    const auto d = m_.records.project_info.parse_project_change_date(m_.language);
    // The year is counted from 1900, so 2024 is sent as 124.
    t.append(printed("%d,%d,%d,%d,%d,%d", d.day, d.month, d.year - 1900, d.hour, d.minute, d.second));
    must(t);
}

void Downloader::send_device_settings() {
    const int version = m_.versions.get_operating_version();
    auto& settings = m_.records.device_settings;
    const model::device_settings& v = settings.values;
    const int variant = m_.device.get_device_variant();
    if (send_settings_ && m_.link.get_port_flag() != 0) {
        m_.link.set_port_flag(0);
        // Each of these telegrams is followed by a pause of 100 ms. A failure ends the download
        // except for the host name, which is passed with result_counts false.
        const auto paused = [&](const Telegram& t, bool result_counts) {
            const std::int16_t rc = send(t);
            if (rc != 0 && result_counts) throw Failed{kDownloadFailed};
            wait(100);
        };
        if (version > 29 && variant == 2) paused(Telegram(printed("0071,0,35=%d", v.protocol != 0 ? 3 : 0)), true);
        // The model counts the speeds from 0, the telegram from 1: index 0 is sent as 1.
        if (variant == 1 || variant == 2) paused(Telegram(printed("0072,0,35=%d", v.baud_index + 1)), true);
        if (variant >= 1 && variant <= 3) paused(Telegram(printed("0073,0,35=%d", v.address)), true);
        if (version > 29 && variant != 0) {
            paused(Telegram("00B2,0,05=0,0,14," + m_.records.ethernet.format_ethernet_values()), true);
            paused(Telegram("00B2,0,82=0,0,1," + m_.records.ethernet.format_host_name()), false);
        }
    }
    must(Telegram(printed("0074,0,35=%d", v.frequency)));
    must(Telegram(printed("0075,0,35=%d", v.language)));
    // Needs a real device, because the question depends on the structure it answers; a build run
    // therefore leaves this part out of the trace.
    if (send_settings_ && variant == 4 && sending_) {
        const Reply r = s_.send(Telegram("0023,0,3"));
        int device = -1;
        if (r.rc != 0 || platform::scan_c(r.text.c_str(), "23=%d", &device) != 1) throw Failed{kDownloadFailed};
        const bool requested = v.activate_switch != 0;
        if (device != v.interbus_structure || requested) {
            // The warning alone outgrows a telegram's buffer: the question is sized to its texts.
            const std::string question = platform::format_c(
                std::string(platform::load_string(m_.language, 349)).c_str(),
                std::string(platform::load_string(m_.language, 348)).c_str(),
                structure_name(m_.language, device).c_str(),
                structure_name(m_.language, v.interbus_structure).c_str());
            // Without an OK the device keeps its structure, the switch request stays set and the
            // download goes on.
            if (m_.prompt.ask({std::string(platform::load_string(m_.language, 152)), question, platform::Buttons::ok_cancel,
                               platform::Icon::question}) == platform::Answer::ok) {
                must(Telegram(printed("0023,0,3=%d", v.interbus_structure)));
                if (requested) {
                    must(Telegram("0024,0,3=1"));
                    // Cleared only after the device took the telegram, since must throws
                    // otherwise; a failed request is thus asked again next time.
                    settings.values.activate_switch = 0;
                }
            }
        }
    }
    // Brings the version ranges onto one scale: 12 stays 12, 24 becomes 4 and 33 becomes 12. The
    // comparisons below use it together with the raw version.
    const int ordinal = version >= 31 ? version - 30 + 9 : version >= 21 ? version - 20 : version;
    // Version 24 has ordinal 4 and gets these settings only through the second condition, while a
    // plain version 4 does not get them.
    if (ordinal > 4 || version >= 21) {
        must(Telegram(printed("0076,0,35=%d", settings.can.node_id)));
        must(Telegram(printed("0077,0,35=%d", settings.can.baud_index)));
        must(Telegram(printed("0078,0,35=%d", v.freeze_outputs)));
    }
    // Version 28 has ordinal 8 and is left out, 29 has 9 and gets the delay.
    if (ordinal > 8 || version >= 31) {
        // A failure here does not end the download. The user is warned only if a delay other than
        // 0 was set, as otherwise nothing wanted is lost.
        if (send(Telegram(printed("0079,0,35=%d", v.power_on_delay))) != 0 && v.power_on_delay != 0) {
            m_.prompt.ask({std::string(platform::load_string(m_.language, 152)),
                           std::string(platform::load_string(m_.language, 436)), platform::Buttons::ok,
                           platform::Icon::warning});
        }
    }
}

int Downloader::run(bool send_settings) {
    send_settings_ = send_settings;
    try {
        if (sending_) {
            // A line that does not open returns its own result before anything has been sent.
            const std::int16_t rc = s_.open(1);
            note(";ZLK_Start return= " + std::to_string(rc));
            if (rc != 0) return kDownloadOpenFailed;
        }
        note(";  Umschalten OFFLINE");
        // Whatever came back: an answer lost on its way (the line broken off) may hide a
        // device that took the switch.
        const std::int16_t offline = send(Telegram("0021,0,0=1"));
        if (events_.offline)
            events_.offline(offline == 0);
        if (offline != 0)
            throw Failed{kDownloadFailed};
        wait(200);
        // The escape writes the single byte F6 whatever the source encoding. It ends before "s",
        // which is no hex digit; a letter from a to f there would be read as part of it.
        note(";  Engineering l\xF6schen");
        must(Telegram("0024,0,0=1"));
        const int count = t_.block_count;
        for (int row = 0; row < count; ++row) {
            // Each pass fills half of the range: with 4 blocks, the second one reports 0.25 here
            // and 0.75 in the next pass. The 1.0 makes the division a floating one.
            progress((row + 1.0) / count / 2);
            if (fixed_row(row)) continue;
            check_cancel();
            wire(row);
        }
        note(";>>>>>>>>>>>>>>>>>>>Verdrahten beenden>>>>>>>>>>");
        must(Telegram("0025,0,0=1"));
        for (int row = 0; row < count; ++row) {
            progress(0.5 + (row + 1.0) / count / 2);
            if (fixed_row(row)) continue;
            check_cancel();
            send_values(row);
            // Comes after the block's last telegram, so a block that failed halfway is not
            // reported as written.
            if (events_.block_written) events_.block_written(t_.row(row).block_number);
        }
        if (m_.versions.get_operating_version() > 2) send_project();
        // The last chance to cancel: from here the settings and the switch to online run through.
        check_cancel();
        send_device_settings();
        note(";----  Umschalten ONLINE ---------");
        must(Telegram("0021,0,0=0"));
        return kDownloadDone;
    } catch (const Failed& f) {
        return f.result;
    }
}

} // namespace

// Finds the connection that ends at the given pin and follows it to the output that feeds it. An
// open input, or a chain without a source row in the table, gives an empty source.
InputSource input_source(const model::Model& m, int row, int pin, bool digital) {
    const model::EngineeringTables& t = m.tables;
    for (int c = 0; c < t.connection_count; ++c) {
        const model::connection_row& con = t.connection(c);
        if (con.dest_row != row || con.dest_pin != pin) continue;
        int source_pin = 0;
        const int source = m.services.find_chain_source(c, source_pin);
        if (source < 0 || source >= t.block_count) return {};
        if (model::is_fixed_block_type(m.types.get_block_type_of_index(t.row(source).type_index))) {
            // A fixed block is not sent as a block of its own, so its source is named by number 0
            // and the pin as it stands.
            return InputSource{0, source_pin};
        }
        // The device counts outputs from 1: analog outputs first, then the digital ones.
        const int analog_outputs = digital ? t.descriptor_of_row(source).analog_out : 0;
        // With 2 analog outputs the first digital one lies at kFirstPin + 2, and taking off 2 and
        // kFirstPin - 1 gives 1.
        return InputSource{t.row(source).block_number, source_pin - analog_outputs - (model::kFirstPin - 1)};
    }
    return {};
}

// Gives each block with a sample code from 1 to 48 the next lower block number of the same code as
// its predecessor. Numbers 3, 7 and 12 in one code get 0, 3 and 7. The lists must be complete and
// sorted before the second loop searches them.
void assign_predecessors(model::EngineeringTables& t) {
    constexpr int kCodes = 49;
    std::vector<std::vector<std::int32_t>> numbers(kCodes);
    for (int row = 0; row < t.block_count; ++row) {
        model::block_row& r = t.row(row);
        r.predecessor = 0;
        // Codes outside the range share list 0, which the second loop does not read; those blocks
        // keep predecessor 0.
        const int code = r.sample_code >= 0 && r.sample_code < kCodes ? r.sample_code : 0;
        numbers[static_cast<std::size_t>(code)].push_back(r.block_number);
    }
    for (auto& list : numbers) std::sort(list.begin(), list.end());
    for (int row = 0; row < t.block_count; ++row) {
        model::block_row& r = t.row(row);
        if (r.sample_code < 1 || r.sample_code >= kCodes) continue;
        const auto& list = numbers[static_cast<std::size_t>(r.sample_code)];
        // Finds the first entry equal to the block's own number, so the one before it is truly
        // lower even if a number occurs twice.
        const auto at = std::lower_bound(list.begin(), list.end(), r.block_number);
        if (at != list.begin()) r.predecessor = *(at - 1);
    }
}

int download_engineering(model::Model& m, DeviceSession& session, DownloadMode mode, bool send_settings,
                         const DownloadEvents& events, std::ostream* trace) {
    // Written in place as a printout to a file is: a FIFO there would hold the download up
    // until someone reads it, and another user's link or file would take the telegrams.
    std::optional<platform::OutputFileStream> file;
    // A stream given by the caller takes precedence; the file named in the settings is used only
    // without one.
    const std::optional<std::string> name =
        trace == nullptr ? m.settings.get_trace_file_name() : std::nullopt;
    if (name) {
        file.emplace(*name);
        // If the file cannot be opened, trace stays null and the download runs without it.
        if (file->error().code == 0)
            trace = &*file;
    }
    Downloader d(m, session, mode, events, trace);
    const int result = d.run(send_settings);
    // Asked after the run, so an error while writing is reported as well as one on opening.
    // Neither changes the download's result.
    if (file && file->error().code != 0 && events.trace_unwritten)
        events.trace_unwritten(*name, file->error());
    return result;
}

} // namespace zm::online
