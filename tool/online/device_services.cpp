#include "tool/online/device_services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/os/numbers.h"
#include "platform/ui/strings.h"
#include "tool/model/block_types.h"
#include "tool/model/model.h"

namespace zm::online {

namespace {

constexpr int kProgressEnd = 500;
constexpr int kFailedRecord = 20;
constexpr int kPassedSlotOrText = 18;
constexpr std::size_t kTextWidth = 16;
// Fieldbus lines start here; the Ethernet line among them has no bracket.
constexpr int kFirstFieldbusLine = 40;
// The project record: five leading values, the name's codes, two more, then the date.
constexpr std::size_t kRecordHead = 5;
constexpr std::size_t kNameWindow = 48;
constexpr std::size_t kValueWidth = 7;
// The last day that every month has.
constexpr int kDayOfEveryMonth = 28;

std::string text_of(int language, int n) { return std::string(platform::load_string(language, n)); }

// One word answer "code=%d" or "code=%f", the number behind the "=".
template <class T> bool word_value(const Reply& r, std::string_view code, T& out) {
    if (r.rc != 0 || r.text.size() <= code.size() || r.text.compare(0, code.size(), code) != 0 ||
        r.text[code.size()] != '=') {
        return false;
    }
    std::string rest = r.text.substr(code.size() + 1, 32);
    char* end = nullptr;
    if constexpr (std::is_same_v<T, float>) {
        out = platform::strtof_c(rest.c_str(), &end);
    } else {
        const long v = std::strtol(rest.c_str(), &end, 10);
        out = static_cast<T>(v);
    }
    return end != rest.c_str();
}

// ",%d" at pos; moves pos behind it.
bool comma_int(std::string_view s, std::size_t& pos, long& out) {
    if (pos >= s.size() || s[pos] != ',') return false;
    const std::string rest(s.substr(pos + 1, 16));
    char* end = nullptr;
    out = std::strtol(rest.c_str(), &end, 10);
    if (end == rest.c_str()) return false;
    pos += 1 + static_cast<std::size_t>(end - rest.c_str());
    return true;
}

class ValueReader {
public:
    ValueReader(model::Model& m, DeviceSession& s, const ValueReadEvents& e) : m_(m), s_(s), e_(e) {}

    int run(int row_plus_one) {
        const int count = m_.tables.block_count;
        const int first = row_plus_one == 0 ? 0 : row_plus_one - 1;
        const int last = row_plus_one == 0 ? count : std::min(row_plus_one, count);
        const int n = row_plus_one == 0 ? count : row_plus_one;
        int result = kValuesRead;
        for (int row = first; row < last && result == kValuesRead; ++row) {
            const double position = (4.0 * n + row) * (100.0 / n);
            if (e_.progress) {
                e_.progress(static_cast<int>(position),
                            platform::format_c("%5.1f%% read extra parameter %d", position / 5, row));
            }
            if (e_.escape_pressed && e_.escape_pressed()) {
                result = kValuesStopped;
                break;
            }
            result = block(row);
        }
        if (e_.progress) e_.progress(kProgressEnd, {});
        return result;
    }

private:
    bool ask(int block, int type) {
        s_.close();
        return !e_.go_on || e_.go_on(block, type);
    }
    // A failed record: the budget grows by `cost` and the user decides.
    int failed(int block, int type, int cost) {
        budget_ += cost;
        return ask(block, type) ? kValuesRead : kValuesStopped;
    }

    int block(int row) {
        model::EngineeringTables& t = m_.tables;
        const model::block_row& r = t.row(row);
        const int type = m_.types.get_block_type_of_index(r.type_index);
        if (model::is_fixed_block_type(type)) return kValuesRead;
        m_.types.select_block_type(type);
        model::value_counts n{};
        m_.types.get_type_value_count(n);
        const int number = r.block_number;

        // Parameters: the record, then its continuations while floats are missing.
        const AnswerValues p = read(platform::format_c("00B2,%d,0", number), n.fp, n.sp, type);
        if (p.result < 0) {
            if (failed(number, type, kFailedRecord) != kValuesRead) return kValuesStopped;
        } else {
            store_floats(row, 0, p.floats);
            store_ints(row, 0, p.ints);
            std::size_t taken = p.floats.size();
            for (int k = 1; taken < static_cast<std::size_t>(n.fp); ++k) {
                const AnswerValues c = read(platform::format_c("00B2,%d,%d", number, k), n.fp - static_cast<int>(taken), 0, type);
                if (c.result < 1) {
                    if (failed(number, type, kFailedRecord) != kValuesRead) return kValuesStopped;
                    break;
                }
                store_floats(row, static_cast<int>(taken), c.floats);
                taken += c.floats.size();
            }
        }

        // Configuration behind the parameters.
        const AnswerValues c = read(platform::format_c("00B3,%d,0", number), n.fc, n.sc, type);
        if (c.result < 0) {
            if (failed(number, type, kFailedRecord) != kValuesRead) return kValuesStopped;
        } else {
            store_floats(row, n.fp, c.floats);
            store_ints(row, n.sp, c.ints);
        }
        if (budget_ > kErrorBudgetLimit) return kValuesTooManyErrors;

        if (model::has_value_slot(r)) {
            float f = 0;
            std::int32_t i = 0;
            if (word_value(s_.send(platform::format_c("0031,%d,1", number)), "31", f)) {
                m_.records.value_slots.set_slot_float(r.value_slot, f);
                if (word_value(s_.send(platform::format_c("0023,%d,0", number)), "23", i)) {
                    m_.records.value_slots.set_slot_int(r.value_slot, i);
                } else if (failed(number, type, kPassedSlotOrText) != kValuesRead) {
                    return kValuesStopped;
                }
            } else if (failed(number, type, kPassedSlotOrText) != kValuesRead) {
                return kValuesStopped;
            }
        }

        if (n.tx > 0) {
            const Reply a = s_.send(platform::format_c("00B2,%d,80", number));
            if (a.rc == 0 && store_texts(row, n.tx, a.text)) return kValuesRead;
            if (failed(number, type, kPassedSlotOrText) != kValuesRead) return kValuesStopped;
        }
        return kValuesRead;
    }

    AnswerValues read(const std::string& telegram, int float_room, int int_room, int type) {
        const Reply r = s_.send(telegram);
        if (r.rc != 0) {
            AnswerValues failed;
            failed.result = -7;
            return failed;
        }
        return parse_answer_values(r.text, static_cast<std::size_t>(std::max(float_room, 0)),
                                   static_cast<std::size_t>(std::max(int_room, 0)), type);
    }

    void store_floats(int row, int from, const std::vector<float>& values) {
        for (std::size_t i = 0; i < values.size(); ++i) m_.tables.float_value(row, from + static_cast<int>(i)) = values[i];
    }
    void store_ints(int row, int from, const std::vector<std::int32_t>& values) {
        for (std::size_t i = 0; i < values.size(); ++i) m_.tables.int_value(row, from + static_cast<int>(i)) = values[i];
    }

    // The texts start behind "=" and the three commas after it; each is 16 characters and
    // a separator. A text the answer does not reach fully stays as it was.
    bool store_texts(int row, int count, std::string_view answer) {
        const std::string_view a = answer.substr(0, kTelegramLimit);
        std::size_t start = a.find('=');
        for (int commas = 0; commas < 3 && start != std::string_view::npos; ++commas) start = a.find(',', start + 1);
        if (start == std::string_view::npos) return false;
        ++start;
        for (int k = 0; k < count; ++k) {
            const std::size_t at = start + static_cast<std::size_t>(k) * (kTextWidth + 1);
            if (at + kTextWidth > a.size()) break;
            model::text_value& text = m_.tables.text(row, k);
            for (std::size_t i = 0; i < kTextWidth; ++i) text[i] = tool_char(a[at + i]);
        }
        return true;
    }

    model::Model& m_;
    DeviceSession& s_;
    const ValueReadEvents& e_;
    int budget_ = kErrorBudgetStart;
};

} // namespace

char tool_char(char device) {
    switch (static_cast<unsigned char>(device)) {
    case 0x60: return static_cast<char>(0xB0);
    case 0x7E: return static_cast<char>(0xB3);
    case 0x7F: return static_cast<char>(0xB2);
    case 0xA8: return static_cast<char>(0x80);
    // A text is one line of the engineering file: a control byte the device holds is a
    // blank. A zero ends the text, as it always did.
    default:
        return device != 0 && static_cast<unsigned char>(device) < 0x20 ? ' ' : device;
    }
}

std::int16_t send_pwrchk_status(DeviceSession& s) { return s.send("0027,0,0=1").rc; }

std::int16_t send_switch_online(DeviceSession& s) { return s.send("0028,0,0=0").rc; }

std::int16_t send_device_clock(DeviceSession& s, const std::tm& local) {
    // The device takes each field into the date it is setting and applies that set on its
    // own time (ten calculations after the last field came, the older lines' clock at their
    // next one), dropping a set that is no date. On a slow line the set may be applied
    // between any two fields, so each set on the way must be a date: first a day that every
    // month has, then year, month, day, hour and minute. Written after its month and year,
    // the day asked for is within the device's limit for it too.
    const int day = local.tm_mday;
    const int fields[][2] = {{43, std::min(day, kDayOfEveryMonth)},
                             {41, local.tm_year < 0 ? 0 : local.tm_year % 100},
                             {42, local.tm_mon + 1},
                             {43, day},
                             {44, local.tm_hour},
                             {45, local.tm_min}};
    for (const auto& [code, value] : fields) {
        const std::int16_t rc = s.send(platform::format_c("00%d,0,25=%02d", code, value)).rc;
        if (rc != 0) return rc;
    }
    return 0;
}

int read_online_state(DeviceSession& s) {
    if (s.identity().version == 0) return -1;
    int value = -1;
    return word_value(s.send("0021,0,0"), "21", value) ? value : -1;
}

std::int16_t FieldbusBracket::send(DeviceSession& s, int flags) {
    if (s.line() < kFirstFieldbusLine || s.line() == kEthernetLine) return 0;
    if ((flags & 2) != 0) {
        s.close();
        if (!ask_turbo || !ask_turbo()) {
            turbo = false;
            return 0;
        }
    }
    if (flags == 0 && !turbo) return 0;
    turbo = (flags & 1) != 0;
    return s.send(turbo ? "0031,00,98=2" : "0031,00,98=-2").rc;
}

bool parse_project_record(std::string_view answer, ProjectRecord& out) {
    const std::string_view a = answer.substr(0, kTelegramLimit);
    std::size_t pos = 0;
    for (std::size_t commas = 0; commas < kRecordHead; ++pos) {
        if (pos >= kNameWindow || pos >= a.size()) return false;
        if (a[pos] == ',') ++commas;
    }
    --pos; // on the fifth comma
    ProjectRecord r;
    for (std::size_t i = 0; i < r.name.size(); ++i) {
        long v = 0;
        const std::size_t start = pos;
        if (!comma_int(a, pos, v)) return false;
        r.name[i] = static_cast<std::uint8_t>(v);
        const std::size_t next = a.find(',', pos);
        if (next == std::string_view::npos || next - start > kValueWidth) return false;
        pos = next;
    }
    long v[8] = {};
    for (long& x : v) {
        if (!comma_int(a, pos, x)) return false;
    }
    r.day = static_cast<int>(v[2]);
    r.month = static_cast<int>(v[3]);
    r.year = static_cast<int>(v[4]) + 1900;
    r.hour = static_cast<int>(v[5]);
    r.minute = static_cast<int>(v[6]);
    r.second = static_cast<int>(v[7]);
    out = r;
    return true;
}

bool read_device_clock(DeviceSession& s, int device_version, ProjectRecord& out) {
    if (device_version <= 2) return false;
    const Reply r = s.send("00B2,0,85");
    return r.rc == 0 && parse_project_record(r.text, out);
}

int read_block_values(model::Model& m, DeviceSession& s, int row_plus_one, const ValueReadEvents& events) {
    return ValueReader(m, s, events).run(row_plus_one);
}

std::string version_mismatch_text(int language, int tool_version, int device_version) {
    const auto name = [](int v) { return v >= 31 ? "ZM84-2" : v >= 21 ? "ZM84-1" : "ZM84"; };
    const auto number = [](int v) { return v >= 31 ? v - 30 : v >= 21 ? v - 20 : v; };
    char text[256];
    platform::snprintf_c(text, sizeof text, text_of(language, 249).c_str(), number(tool_version), name(tool_version),
                  number(device_version), name(device_version));
    return text;
}

void DeviceServices::read_parameters_command(int row_plus_one) {
    const int lang = m_.language;
    const auto box = [&](int caption, const std::string& text, platform::Buttons buttons, platform::Icon icon) {
        s_.close();
        return m_.prompt.ask({text_of(lang, caption), text, buttons, icon});
    };
    const int state = s_.query_device_state();
    // A device that does not answer is said before anything else is asked.
    if (state == -3) {
        box(220, s_.error_text(lang, s_.identity().query_result), platform::Buttons::ok, platform::Icon::information);
        return;
    }
    const int tool = m_.versions.get_operating_version();
    const int device = s_.identity().version == 0 ? 1 : s_.identity().version;
    if (tool != device && box(220, version_mismatch_text(lang, tool, device), platform::Buttons::ok_cancel,
                              platform::Icon::information) != platform::Answer::ok) {
        return;
    }
    if (row_plus_one == 0 && box(220, text_of(lang, 260), platform::Buttons::ok_cancel, platform::Icon::warning) !=
                                 platform::Answer::ok) {
        return;
    }
    m_.project.save_undo_state();
    bool logged_in = false;
    if (state == 2 && read_protection_level(s_) > 0) {
        if (password_.login_dialog() == 0) return;
        logged_in = true;
    }
    m_.project.set_project_modified(1);
    bracket.send(s_, 3);
    ValueReadEvents e = events;
    const auto go_on = events.go_on;
    // The question as the read asks it: the block and its type, with OK and Cancel. The box
    // is answered while the window stays busy.
    const auto set_busy = [this](bool on) {
        if (busy) busy(on);
    };
    e.go_on = [&](int block, int type) {
        if (go_on) return go_on(block, type);
        char text[256];
        platform::snprintf_c(text, sizeof text, text_of(lang, 153).c_str(), block, type);
        return box(154, text, platform::Buttons::ok_cancel, platform::Icon::warning) == platform::Answer::ok;
    };
    set_busy(true);
    read_block_values(m_, s_, row_plus_one, e);
    set_busy(false);
    if (logged_in && s_.query_device_state() == 1) send_logout(s_);
    bracket.send(s_, 0);
}

void DeviceServices::tell_result(std::int16_t result) {
    if (result == 0) return;
    const int lang = m_.language;
    const std::string text = s_.error_text(lang, result);
    s_.close();
    m_.prompt.ask({text_of(lang, 220), text, platform::Buttons::ok, platform::Icon::information});
}

void DeviceServices::set_pwrchk_command() { tell_result(send_pwrchk_status(s_)); }

void DeviceServices::set_device_clock_command() {
    const int lang = m_.language;
    s_.close();
    if (m_.prompt.ask({text_of(lang, 391), text_of(lang, 392), platform::Buttons::ok_cancel,
                       platform::Icon::question}) != platform::Answer::ok) {
        return;
    }
    // The time as it is now: the question may have stood for minutes.
    const std::time_t t = m_.records.project_info.now();
    std::tm local{};
    localtime_r(&t, &local);
    tell_result(send_device_clock(s_, local));
}

void DeviceServices::switch_online_command() { tell_result(send_switch_online(s_)); }

} // namespace zm::online
