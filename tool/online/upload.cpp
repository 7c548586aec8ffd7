/*
 * Rebuilds an engineering in the model from what a device answers. An Uploader first looks for a
 * block without touching the model, then starts a new project and reads the device type, the
 * settings, the block records, the positions and the values in that order. The order matters: the
 * device type decides which settings are asked, and wires and values need the block rows to exist.
 * Early ends deep in the read are thrown as Stop and turned into the result in run(). The hardware
 * code decoder, the value read of a single row and the color settings read can also be called on
 * their own.
 */
#include "tool/online/upload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/os/numbers.h"
#include "platform/os/scan_c.h"
#include "platform/ui/prompt.h"
#include "platform/ui/strings.h"
#include "tool/model/block_types.h"
#include "tool/model/model.h"
#include "tool/model/project_info.h"
#include "tool/model/time_slices.h"
#include "tool/model/versions.h"
#include "tool/online/device_services.h"
#include "tool/online/sheet_rebuild.h"

namespace zm::online {

namespace {

constexpr int kProgressEnd = 500;
constexpr int kValuesFrom = 400;
// Value reads that keep failing end the read, however often the user goes on.
constexpr int kBudgetStart = 50;
// The read ends once the budget is above this limit: 50 + 27 * 20 = 590 still goes on, the 28th
// failure makes 610 and stops it.
constexpr int kBudgetLimit = 600;
constexpr int kBudgetPerFailure = 20;
constexpr std::size_t kProjectNameBytes = 48;

std::string text_of(int language, int n) { return std::string(platform::load_string(language, n)); }

// The version's place in its line as the device features count it: the ZM84-2 line has
// everything the older lines brought.
int feature_ordinal(int version) { return version >= 31 ? version - 30 + 9 : version >= 21 ? version - 20 : version; }

// The value behind "=" of a word answer ("23=5"); false when there is none.
bool word_value(const Reply& r, int& out) {
    if (r.rc != 0) return false;
    const std::size_t eq = r.text.substr(0, 21).find('=');
    return eq != std::string::npos && platform::scan_c(r.text.c_str() + eq + 1, "%d", &out) == 1;
}

// The texts of a "B2,n,80" answer begin behind "=" and three commas.
std::size_t text_start(const std::string& answer) {
    // Each search starts one behind the last hit. The npos test in the loop condition keeps npos +
    // 1 from wrapping to 0 and starting again at the front.
    const std::string head = answer.substr(0, kTelegramLimit);
    std::size_t at = head.find('=');
    for (int commas = 0; at != std::string::npos && commas < 3; ++commas) at = head.find(',', at + 1);
    return at == std::string::npos ? at : at + 1;
}

// The number to ask after n answered that it holds no block: the next used number the
// device names (from version 5 on), 0 when it says that none follows, else n + 1.
int after_empty(const AnswerValues& a, int n, int last, bool skips) {
    if (!skips || a.ints.size() < 4) return n + 1;
    const int next = a.ints[3];
    // Only a number ahead of n is followed, so the pass cannot turn back or stand still. With last
    // = 2000, block 40 naming 120 leads to 120.
    if (next > n && next <= last) return next;
    // A 0 ends the pass only above number 100: at block 150 it gives 0, at block 40 it leads on to
    // 41.
    return next == 0 && n > 100 ? 0 : n + 1;
}

// One wiring record of the device, kept until every block exists.
struct ReadWire {
    ReadGroup group;
    // dest and source are the device's block numbers, not table rows; input counts from 1.
    int dest, input, source, output;
};

// Made for one run: wires_ fills up during the record pass and is not cleared. The model, session
// and events are held by reference and must outlive the object.
class Uploader {
public:
    Uploader(model::Model& m, DeviceSession& s, const UploadEvents& e, int version)
        : m_(m), t_(m.tables), s_(s), e_(e), version_(version) {}
    UploadResult run();

private:
    // Thrown from any depth of the read to end it; run() catches it and returns the result inside.
    struct Stop {
        UploadResult result;
    };
    void bar(int position) {
        if (e_.progress) e_.progress(static_cast<double>(position) / kProgressEnd);
    }
    void status(const std::string& text) {
        if (e_.status) e_.status(text);
    }
    // Without a callback the read cannot be cancelled.
    bool cancelled() const { return e_.cancel_requested && e_.cancel_requested(); }
    // The session is closed before the dialog, which may wait for the user for any length of time.
    // caption is a text number, text the finished message.
    bool ask_ok(int caption, const std::string& text) {
        s_.close();
        return m_.prompt.ask({text_of(m_.language, caption), text, platform::Buttons::ok_cancel,
                              platform::Icon::warning}) == platform::Answer::ok;
    }
    void tell(int caption, const std::string& text) {
        s_.close();
        m_.prompt.ask({text_of(m_.language, caption), text, platform::Buttons::ok, platform::Icon::information});
    }

    // Where a record telegram of block n stands: the status line and the bar.
    void record_progress(int n) {
        // The text and the bar use different scales: block 500 shows 25.0% of 2000 numbers, while
        // the bar stands at 50 of 500 because the later passes need the rest.
        status(platform::format_c("%5.1f%%   function block %d ", n / 2000.0 * 100.0, n));
        bar(static_cast<int>(n * 0.1));
    }
    // Block numbers start at 1, so 0 and -1 are free to carry the two other outcomes.
    static constexpr int kNoBlock = 0;
    static constexpr int kLookStopped = -1;
    int first_block();
    void read_device_record();
    void read_settings();
    int read_setting(int code, int fallback);
    // The record pass from block number `from`; the last block number asked.
    int read_records(int from);
    bool insert_block(int type, int number, const std::vector<std::int32_t>& wiring);
    void read_values();
    void read_device_date();

    model::Model& m_;
    model::EngineeringTables& t_;
    DeviceSession& s_;
    const UploadEvents& e_;
    const int version_; // whose block numbers the device is asked by
    std::vector<ReadWire> wires_;
};

// The record pass up to the first block the device holds: its number, kNoBlock or
// kLookStopped (Escape). A telegram that fails or that the device refuses ends the read
// here, with the link error said and the engineering on the PC as it was: it shows no block.
int Uploader::first_block() {
    const int last = model::max_block_number_of(version_);
    const bool skips = feature_ordinal(version_) >= 5;
    // after_empty returns 0 when no block follows, which ends the loop through n >= 1.
    for (int n = 1; n >= 1 && n <= last;) {
        if (cancelled()) return kLookStopped;
        const Reply reply = s_.send(Telegram(platform::format_c("00B4,%d,0", n)));
        if (reply.rc != 0) {
            tell(63, s_.error_text(m_.language, reply.rc));
            // The last field is false in the exits that come before create_new_project; the later
            // ones leave it at its default.
            throw Stop{{UploadEnd::failed, reply.rc, n, false}};
        }
        record_progress(n);
        const AnswerValues a = parse_answer_ints(reply.text);
        if (a.result >= 0 && a.type != 0) return n;
        // An answer that could not be read gives no usable next number, so the search goes on by
        // one.
        n = a.result < 0 ? n + 1 : after_empty(a, n, last, skips);
    }
    return kNoBlock;
}

void Uploader::read_device_record() {
    int first = 0, second = -1;
    if (read_hardware_codes(s_, first, second) != 0) return; // the default device stays
    // Decoding works on a copy, and the model gets it through set_device only when the codes were
    // understood.
    model::device_record record = m_.device.get_device_fields();
    // With two codes, a first code from 2100 to 2399 passes without a question; for any other the
    // user decides whether to go on.
    if (second != -1 && (first / 100 - 21 < 0 || first / 100 - 21 > 2) && !ask_ok(152, text_of(m_.language, 4023))) {
        throw Stop{{UploadEnd::stopped, 0, 0}};
    }
    const HardwareDecode d = device_from_hardware_codes(first, second, record);
    if (d.error == 0) {
        m_.device.set_device(record);
        return;
    }
    const std::string text = d.error == 5 ? platform::format_c("HW1=%d   HW2=%d", first, second)
                                          : platform::format_c("HW=%d   Err=%d", d.digit, d.error);
    // On OK the read goes on with the device the model already has.
    if (!ask_ok(4025, text)) throw Stop{{UploadEnd::stopped, 0, 0}};
}

int Uploader::read_setting(int code, int fallback) {
    int v = 0;
    // fallback stands in both for a failed exchange and for an answer without a number; a value of
    // 0 that was read is kept as 0.
    return word_value(s_.send(Telegram(platform::format_c("00%d,0,35", code))), v) ? v : fallback;
}

void Uploader::read_settings() {
    model::DeviceSettings& settings = m_.records.device_settings;
    model::device_settings& v = settings.values;
    int value = 0;
    // Keeps the first failure, as the link's code or -1 for an answer without a value, so that
    // several missing words give one message after the last of them.
    std::int16_t failed = 0;
    // store runs only with a value that was read, so a failed word leaves its setting untouched.
    const auto word = [&](const char* text, auto store) {
        const Reply r = s_.send(Telegram(text));
        if (word_value(r, value)) {
            store(value);
        } else if (failed == 0) {
            failed = r.rc != 0 ? r.rc : -1;
        }
    };
    // The bus structure word belongs to the interbus interface, as in the download; other
    // devices (and the Modbus register map) do not carry it, and a word that is not there
    // is no failed read.
    if (m_.device.get_device_variant() == 4) word("0023,0,3", [&](int x) { v.interbus_structure = x; });
    word("0071,0,35", [&](int x) {
        settings.device_protocol_code = x;
        if (x == 3) v.protocol = 1;
    });
    // The device's number is one above the index, and the result is held within 0 to 3: 1 gives 0,
    // 4 gives 3, and 9 also gives 3.
    word("0072,0,35", [&](int x) { v.baud_index = std::clamp(x - 1, 0, 3); });
    word("0073,0,35", [&](int x) { v.address = x; });
    word("0074,0,35", [&](int x) { v.frequency = x; });
    word("0075,0,35", [&](int x) { v.language = x; });
    if (failed != 0) tell(63, platform::format_c(" %s=%d", text_of(m_.language, 63).c_str(), failed));

    const int ordinal = feature_ordinal(m_.versions.get_operating_version());
    // Version 31 has ordinal 10 and is asked for both settings; version 23 has ordinal 3, so both
    // are set to 0 without asking.
    v.freeze_outputs = ordinal > 4 ? read_setting(78, 0) : 0;
    v.power_on_delay = ordinal > 8 ? read_setting(79, 0) : 0;
    const model::device_record& d = m_.device.get_device_fields();
    if (d.gg == 2 || d.gg > 4) {
        settings.can.node_id = read_setting(76, settings.can.node_id);
        settings.can.baud_index = read_setting(77, settings.can.baud_index);
    }
    if (d.gg > 4 && d.m1 > 0) {
        const Reply ethernet = s_.send(Telegram("00B2,0,5"));
        // The host name is asked for only after a readable Ethernet answer. A failure in this part
        // is not reported.
        if (ethernet.rc == 0 && m_.records.ethernet.parse_ethernet_answer(ethernet.text) == 0) {
            const Reply host = s_.send(Telegram("00B2,00,82"));
            if (host.rc == 0) m_.records.ethernet.parse_host_name_answer(host.text);
        }
    }
}

// The caller must have checked that the type is known. False means that no row could be appended.
// The first two wiring numbers are the sample index and the predecessor, each taken as 0 when
// missing.
bool Uploader::insert_block(int type, int number, const std::vector<std::int32_t>& wiring) {
    const int index = m_.types.get_type_index(type);
    const int row = m_.project.append_block_row(index);
    if (row < 0) return false;
    model::block_row& r = t_.row(row);
    r.block_number = number;
    r.sample_code = model::get_sample_code_key(wiring.empty() ? 0 : wiring[0]);
    r.predecessor = wiring.size() > 1 ? wiring[1] : 0;
    r.sheet_id = 0;
    // Stays at -2 for a type that uses no value slot; VUSER blocks are merely counted.
    r.value_slot = -2;
    auto& slots = m_.records.value_slots;
    if (model::uses_value_slot(type)) {
        r.value_slot = slots.allocate_value_slot();
    } else if (model::is_vuser_block(type)) {
        slots.increment_vuser_count();
    }
    // Defaults come before the values: read_block_values later overwrites just what the device
    // really delivers.
    model::fill_block_defaults(m_, row);
    return true;
}

int Uploader::read_records(int from) {
    // The limits come from the model's version here, while first_block uses the version it was
    // given.
    const int last = m_.versions.get_max_block_number();
    const bool skips = feature_ordinal(m_.versions.get_operating_version()) >= 5;
    int n = from;
    for (; n <= last; ++n) {
        if (cancelled()) throw Stop{{UploadEnd::stopped, 0, n}};
        const Reply reply = s_.send(Telegram(platform::format_c("00B4,%d,0", n)));
        if (reply.rc != 0) {
            tell(63, s_.error_text(m_.language, reply.rc));
            throw Stop{{UploadEnd::failed, reply.rc, n}};
        }
        record_progress(n);
        // Type, 0, the value count, then the wiring: sample index, predecessor, A, A pairs,
        // D, D pairs. Every index below is checked against what the device really sent.
        const AnswerValues a = parse_answer_ints(reply.text);
        // An unreadable record is passed over without a message and the pass goes on with the next
        // number.
        if (a.result < 0) continue;
        const std::vector<std::int32_t>& w = a.ints;
        if (a.type == 0) {
            const int next = after_empty(a, n, last, skips);
            if (next == 0) break;
            // The loop adds one again, so a next number of 120 is set as 119.
            n = next - 1;
            continue;
        }
        // A type the model does not know ends the pass, but not the upload: the blocks inserted so
        // far stay and run() goes on with them.
        if (m_.types.get_type_index(a.type) < 0) {
            tell(154, platform::format_c("Typ %d Fatal Error", a.type));
            break;
        }
        if (!insert_block(a.type, n, w)) break;
        // The new row was appended, so it is the last one.
        const model::type_descriptor& d = t_.descriptor_of_row(t_.block_count - 1);
        // Skips sample index and predecessor. Example: 1,6,2,3,1,0,0,1,5,2 means two analog
        // inputs, the first from block 3 output 1 and the second open, then one digital input from
        // block 5 output 2.
        std::size_t at = 2;
        for (ReadGroup group : {ReadGroup::analog, ReadGroup::digital}) {
            if (at >= w.size()) break;
            const int count = std::max(w[at], 0);
            const int own = group == ReadGroup::analog ? d.analog_in : d.digital_in;
            ++at;
            for (int p = 0; p < count && at + 1 < w.size(); ++p, at += 2) {
                // Source 0 is an open input. p still advances, so the inputs behind it keep their
                // numbers.
                if (w[at] == 0) continue;
                if (p >= own) {
                    tell(154, platform::format_string(m_.language, 156, w[at], n));
                    // One message covers all surplus inputs. Their pairs are skipped so that the
                    // digital count is still found at its place.
                    at += 2 * static_cast<std::size_t>(count - p);
                    break;
                }
                wires_.push_back({group, n, p + 1, w[at], w[at + 1]});
            }
            at = std::min(at, w.size());
        }
    }
    // A full pass leaves the loop with n one above last.
    return std::min(n, last);
}

void Uploader::read_values() {
    const int n = t_.block_count;
    int budget = kBudgetStart;
    for (int i = 0; i < n; ++i) {
        // Runs from 400 up to just below 500: with 50 rows, row 25 gives 450, which the status
        // line shows as 90.0%. Without rows the loop body does not run, so there is no division by
        // 0.
        const double step = (4.0 * n + i) * (100.0 / n);
        bar(static_cast<int>(step));
        status(platform::format_c("%5.1f%% read extra parameter %d", step / 5, i));
        // Stopping here just leaves the remaining values at their defaults; run() still reads the
        // date and returns its normal result, unlike a stop in the record pass.
        if (cancelled()) break;
        if (model::is_fixed_block_type(m_.types.get_block_type_of_index(t_.row(i).type_index))) continue;
        const int failures = read_block_values(m_, s_, i);
        if (failures == 0) continue;
        budget += kBudgetPerFailure * failures;
        const std::string text = platform::format_string(m_.language, 153, t_.row(i).block_number,
                                                         m_.types.get_block_type_of_index(t_.row(i).type_index));
        // The question comes before the budget test, so the user also sees the failure that ends
        // the read.
        if (!ask_ok(154, text) || budget > kBudgetLimit) break;
    }
    bar(kProgressEnd);
}

void Uploader::read_device_date() {
    if (m_.versions.get_operating_version() <= 2) return;
    const Reply r = s_.send(Telegram("00B2,0,85"));
    if (r.rc != 0) return;
    const std::string a = r.text.substr(0, kTelegramLimit);
    std::size_t at = 0;
    // Leaves at on the fifth comma, the one in front of the first number of the name. An answer
    // without it among its first 48 characters is ignored.
    for (int commas = 0; commas < 5; ++commas) {
        at = a.find(',', commas == 0 ? 0 : at + 1);
        if (at == std::string::npos || at >= 48) return;
    }
    std::string name;
    bool ended = false;
    // All 48 numbers are walked even after the 0 that ends the name, because the date stands
    // behind them.
    for (std::size_t i = 0; i < kProjectNameBytes; ++i) {
        int c = 0;
        if (platform::scan_c(a.c_str() + at, ",%d", &c) != 1) return;
        const std::size_t next = a.find(',', at + 1);
        // A number may take up to six characters and must be followed by another comma.
        if (next == std::string::npos || next - at > 7) return;
        at = next;
        if (c == 0) ended = true;
        if (!ended) name += static_cast<char>(c);
    }
    // The month is checked before it selects an abbreviation, and nothing is stored until the
    // whole answer has passed. The year counts from 1900: 105 becomes 2005.
    int v[8] = {};
    if (platform::scan_c(a.c_str() + at, ",%d,%d,%d,%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                    &v[7]) != 8 ||
        v[3] < 1 || v[3] > 12) {
        return;
    }
    model::project_info& info = m_.records.project_info.info;
    // The device keeps the name as numbers, any byte among them: a line break another tool
    // sent is a blank here.
    info.name = model::project_field_text(name);
    info.change_date = platform::format_c("%02d-%s-%d %2d:%02d:%02d", v[2], model::month_abbreviation(m_.language, v[3]),
                                          v[4] + 1900, v[5], v[6], v[7]);
}

UploadResult Uploader::run() {
    try {
        // Asked before anything on the PC changes: an empty device has nothing to replace
        // the engineering with, whatever its version.
        const int first = first_block();
        if (first == kNoBlock) return {UploadEnd::empty, 0, 0, false};
        if (first == kLookStopped || (e_.replacing && !e_.replacing())) return {UploadEnd::stopped, 0, 0, false};
        // From here on the old engineering is gone, so both the search for a block and the
        // question about replacing come earlier.
        m_.project.create_new_project();
        read_device_record();
        if (const std::int16_t rc = s_.open(1); rc != 0) {
            tell(63, s_.error_text(m_.language, rc));
            return {UploadEnd::failed, rc, 0};
        }
        read_settings();
        // Starts at the block already found, whose record is asked for again because first_block
        // kept only its number.
        const int reached = read_records(first);
        // A source may have a higher number than its destination, so connections wait until all
        // rows are there. One that cannot be added does not stop the read.
        for (const ReadWire& w : wires_) add_read_connection(m_, w.group, w.source, w.output, w.dest, w.input);
        PlacementEvents placement{[this](int position) { bar(position); },
                                  [this](const std::string& text) { status(text); }, e_.cancel_requested};
        const int positions = read_block_positions(m_, s_, reached, placement);
        // The grid replaces positions that could not be read; it follows the wiring, so the
        // connections must be in place by now.
        if (positions == kPositionsMissing) auto_place_blocks(m_);
        if (positions == kPositionsCancelled) return {UploadEnd::stopped, 0, 0};
        read_values();
        read_device_date();
        status(platform::format_c("%5.1f%% ENDE", 100.0));
        bar(kProgressEnd);
        return {};
    } catch (const Stop& s) {
        return s.result;
    }
}

} // namespace

char text_byte_from_device(char c) {
    return tool_char(c);
}

// Error 5 belongs to the two-code form; errors 1 to 4 name the thousands, hundreds, tens or ones
// of a single code, with the digits that did not fit. record is changed only on success.
HardwareDecode device_from_hardware_codes(int first, int second, model::device_record& record) {
    const int line = model::line_of_device_type(record.gg);
    if (second != -1) {
        const int outputs = first % 100, interface = second / 100, extension = second % 100;
        if ((outputs != 1 && outputs != 21) || !(interface <= 2 || interface == 10 || interface == 11) ||
            (extension != 0 && extension != 7)) {
            return {5, 0};
        }
        if (line != model::line_n) return {5, 0};
        model::device_record d = model::default_device(model::line_n);
        // Codes 2121 and 1007 give outputs 21, interface 10 and extension 7, and so rel 1, m1 3
        // and m2 1.
        d.rel = outputs / 20;
        d.m1 = interface == 10 ? 3 : interface == 11 ? 4 : interface;
        d.m2 = extension / 7;
        record = d;
        return {};
    }
    const int c = first;
    model::device_record d = record;
    if (c >= 6000) {
        // 6000 and up count gg from 0, so 7000 gives 1. Lower codes count it from 3, so 1512 gives
        // 4, unless gg is already above 5 and is kept.
        d.gg = c / 1000 - 6;
    } else if (d.gg <= 5) {
        d.gg = c / 1000 + 3;
    }
    // The codes may change the type only within the line the record already belongs to.
    if (d.gg < 0 || d.gg > 7 || model::line_of_device_type(d.gg) != line) return {1, c / 1000};
    // co is the order number's tens digit, 0 or 1: the thousands of a code of 6000 and more
    // name the device type instead, and 12 or 13 there would write an order number that
    // reads as no device.
    d.co = c / 1000 == 1 ? 1 : 0;
    switch (c % 1000 / 100) {
    case 3: d.po = 0; d.rel = 0; break;
    case 5: d.po = 0; d.rel = 1; break;
    case 7: d.po = 1; d.rel = 0; break;
    case 9: d.po = 1; d.rel = 1; break;
    default: return {2, c % 1000 / 100};
    }
    const int tens = c % 100 / 10;
    if (tens > 4 || (tens == 4 && d.gg >= 3 && d.gg <= 5)) return {3, tens};
    d.m1 = tens;
    const int ones = c % 10;
    // Above 5 the ones digit raises gg, up to 7, and m2 stays as it was; otherwise the digit is m2
    // itself.
    if (d.gg > 5) {
        if (ones > 2) return {4, ones};
        d.gg = std::min(d.gg + ones, 7);
    } else {
        if (ones > 4) return {4, ones};
        d.m2 = ones;
    }
    record = d;
    return {};
}

// Returns how many reads failed and goes on after each, so one bad record does not cost the block
// its other values. The row must already exist with its type and block number.
int read_block_values(model::Model& m, DeviceSession& session, int row) {
    model::EngineeringTables& t = m.tables;
    const model::block_row r = t.row(row);
    const int type = m.types.get_block_type_of_index(r.type_index);
    const model::type_descriptor& d = t.descriptor_of_row(row);
    const model::value_counts& c = m.types.kind_counts(r.type_index);
    // The pools hold no more than the descriptor sized for the row, whatever the device sends.
    const int fp = std::min<int>(c.fp, d.n_float), sp = std::min<int>(c.sp, d.n_int);
    // In both pools the configuration values lie behind the parameters and get what is left: room
    // for 10 floats with 8 parameters leaves 2, even if the type counts 4.
    const int fc = std::min<int>(c.fc, d.n_float - fp), sc = std::min<int>(c.sc, d.n_int - sp);
    const int number = r.block_number;
    int failures = 0;
    const auto record = [&](const std::string& text, std::size_t float_room) {
        const Reply reply = session.send(Telegram(text));
        AnswerValues v;
        if (reply.rc != 0) {
            // Lies outside parse's own codes -1 to -6 and marks a failed exchange.
            v.result = -7;
            return v;
        }
        return parse_answer_values(reply.text, float_room, kTelegramLimit, type);
    };
    const auto store = [&](const AnswerValues& v, int float_at, int float_count, int int_at, int int_count) {
        for (int i = 0; i < float_count && i < static_cast<int>(v.floats.size()); ++i) t.float_value(row, float_at + i) = v.floats[i];
        for (int i = 0; i < int_count && i < static_cast<int>(v.ints.size()); ++i) t.int_value(row, int_at + i) = v.ints[i];
    };

    const AnswerValues params = record(platform::format_c("00B2,%d,0", number), static_cast<std::size_t>(fp));
    if (params.result < 0) {
        ++failures;
    } else {
        store(params, 0, fp, 0, sp);
        int taken = params.result;
        // Mirrors parameter_telegrams: 34 floats arrive as 22, then 6 and 6 under items 1 and 2. A
        // chunk without floats counts as a failure and ends the loop, so each further round makes
        // progress.
        for (int k = 1; taken < fp; ++k) {
            const AnswerValues more =
                record(platform::format_c("00B2,%d,%d", number, k), static_cast<std::size_t>(fp - taken));
            if (more.result < 1) {
                ++failures;
                break;
            }
            store(more, taken, fp - taken, 0, 0);
            taken += more.result;
        }
    }
    const AnswerValues config = record(platform::format_c("00B3,%d,0", number), static_cast<std::size_t>(fc));
    if (config.result < 0) {
        ++failures;
    } else {
        store(config, fp, fc, sp, sc);
    }
    // The float and the integer of the slot are separate reads, so this part can add two failures,
    // and one value is stored even if the other is missing.
    if (model::has_value_slot(r)) {
        auto& slots = m.records.value_slots;
        float f = 0;
        int i = 0;
        const Reply a = session.send(Telegram(platform::format_c("0031,%d,1", number)));
        const Reply b = session.send(Telegram(platform::format_c("0023,%d,0", number)));
        if (a.rc == 0 && platform::scan_c(a.text.c_str(), "31=%f", &f) == 1) {
            slots.set_slot_float(r.value_slot, f);
        } else {
            ++failures;
        }
        if (b.rc == 0 && platform::scan_c(b.text.c_str(), "23=%d", &i) == 1) {
            slots.set_slot_int(r.value_slot, i);
        } else {
            ++failures;
        }
    }
    const int texts = std::min<int>(c.tx, d.n_text);
    if (texts > 0) {
        const Reply reply = session.send(Telegram(platform::format_c("00B2,%d,80", number)));
        const std::size_t start = reply.rc == 0 ? text_start(reply.text) : std::string::npos;
        if (start == std::string::npos) {
            ++failures;
        } else {
            for (int k = 0; k < texts; ++k) {
                // Texts start 17 characters apart, so the third begins 34 behind the first. Texts
                // beyond the end of the answer keep what they had and count as no failure.
                const std::size_t from = start + 17 * static_cast<std::size_t>(k);
                if (from >= reply.text.size()) break;
                std::string text = reply.text.substr(from, model::kTextSize);
                // A last text that was cut short is filled up with blanks.
                text.resize(model::kTextSize, ' ');
                model::text_value& v = t.text(row, k);
                for (std::size_t i = 0; i < v.size(); ++i) v[i] = text_byte_from_device(text[i]);
            }
        }
    }
    return failures;
}

// Returns 0, the link's code, -1 for an answer without "=" or -2 when ten numbers could not be
// read. Lines read before a failure stay filled.
std::int16_t read_color_settings(DeviceSession& session, std::array<std::array<int, 10>, 4>& lines) {
    for (int k = 1; k <= 4; ++k) {
        const Reply r = session.send(Telegram(platform::format_c("00B2,0,%d", k)));
        if (r.rc != 0) return r.rc;
        const std::size_t eq = r.text.substr(0, 21).find('=');
        if (eq == std::string::npos) return -1;
        auto& v = lines[static_cast<std::size_t>(k - 1)];
        // The fixed start demands type 0, no floats and ten integers; with any other start no
        // number is read.
        if (platform::scan_c(r.text.c_str() + eq, "=0,0,10,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4],
                        &v[5], &v[6], &v[7], &v[8], &v[9]) != 10) {
            return -2;
        }
    }
    return 0;
}

UploadResult read_engineering_from_device(model::Model& m, DeviceSession& session, const UploadEvents& events,
                                          int version) {
    // Version 0 stands for the model's own operating version.
    Uploader u(m, session, events, version != 0 ? version : m.versions.get_operating_version());
    return u.run();
}

} // namespace zm::online
