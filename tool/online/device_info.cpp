/*
 * Reads what the device reports about its hardware and shows it as text: model, version, relays,
 * supply, interface, extensions and order number. The numbers come over the session, from
 * telegrams answered as "code=number" where the session's identity does not already hold them, and
 * are gathered into one set of facts. describe_device works from these facts alone, so the link
 * can be closed before anything is shown. Version sign, version and hardware code together decide
 * which digits and texts apply.
 */
#include "tool/online/device_info.h"

#include <cstdio>
#include <cstring>

#include "platform/os/numbers.h"
#include "platform/ui/strings.h"

namespace zm::online {

namespace {

namespace ids = device_info_ids;

// The hardware code that stands for none known: the session's identity does not give it, so it is
// read by telegram.
constexpr int kUnknownCode = 9999;

std::string text_of(int language, int n) { return std::string(platform::load_string(language, n)); }

// Sends one telegram and takes the number after "<code>=": for code "21" the answer "21=2103"
// gives 2103. False with rc 0 means an answer of another form; `out` is written on success only.
bool read_word(DeviceSession& s, const char* telegram, const char* code, int& out, std::int16_t& rc) {
    const Reply r = s.send(telegram);
    rc = r.rc;
    if (r.rc != 0) return false;
    const std::size_t n = std::strlen(code);
    if (r.text.compare(0, n, code) != 0 || r.text.size() <= n || r.text[n] != '=') return false;
    const auto v = platform::parse_int<int>(std::string_view(r.text).substr(n + 1, 12));
    if (!v) return false;
    out = *v;
    return true;
}

struct ModuleName {
    int code;
    const char* german;
    const char* english;
    const char* french;
};
constexpr ModuleName kModules[] = {
    {0, "- leer -", "- empty -", "- vide -"},
    {1, "Uni-Input", "Uni-Input", "Uni-Input"},
    {2, "TC-Input", "TC-Input", "TC-Input"},
    {3, "TPS-Input", "TPS-Input", "TPS-Input"},
    {11, "U-Input", "U-Input", "U-Input"},
    {12, "R-Input", "R-Input", "R-Input"},
    {21, "2x DI", "2x DI", "2x DI"},
    {22, "2x/4x DI", "2x/4x DI", "2x/4x DI"},
    {23, "4x DI", "4x DI", "4x DI"},
    {32, "I-Output", "I-Output", "I-Output"},
    {33, "U-Output", "U-Output", "U-Output"},
    {41, "4x DO", "4x DO", "4x DO"},
    {43, "1x Relais", "1x Relay", "1x Relais"},
    {44, "2x Relais", "2x Relay", "2x Relais"},
    {45, "Double-SSR", "Double-SSR", "Double-SSR"},
    {46, "4x Relais", "4x Relay", "4x Relais"},
    {50, "2x DI/DO", "2x DI/DO", "2x DI/DO"},
};

// Positions of the order number that the codes fill.
constexpr std::size_t kRelayDigit = 7, kInterfaceDigit = 9, kExtensionDigit = 10, kOptionBDigit = 11,
                      kOptionCDigit = 12;

// Skips a digit outside 0..9 and a place beyond the pattern's end, so the empty pattern of an
// unknown model stays empty and an undecided place keeps its '?'.
void put_digit(std::string& pattern, std::size_t at, int digit) {
    if (at < pattern.size() && digit >= 0 && digit <= 9) pattern[at] = static_cast<char>('0' + digit);
}

} // namespace

// Gives `first` from the session's identity when that has a code, otherwise by telegram. `second`
// stays -1 unless the version is 4 or lower and word 22 could be read. An answer of the wrong form
// returns 0 and leaves `first` as the caller had it.
std::int16_t read_hardware_codes(DeviceSession& s, int& first, int& second) {
    const DeviceIdentity& id = s.identity();
    second = -1;
    if (id.hardware_code != kUnknownCode) {
        const int code = id.hardware_code;
        first = code;
        // Below 6000 the hundreds digit is recoded by version: 1110 becomes 1710 below version 30
        // and 1910 from 30 on. Digits with a 0 in the tables end in describe_device's fallback
        // texts for relays and supply.
        if (code < 6000) {
            static constexpr int older[] = {300, 700, 0, 0, 500, 900, 0, 0, 0, 0};
            static constexpr int newer[] = {500, 900, 300, 700, 0, 0, 0, 0, 0, 0};
            const int hundreds = code % 1000 / 100;
            first = code / 1000 * 1000 + (id.version < 30 ? older : newer)[hundreds] + code % 100;
        }
        return 0;
    }
    std::int16_t rc = 0;
    if (id.version <= 4) {
        if (!read_word(s, "0021,0,1", "21", first, rc)) return rc;
        read_word(s, "0022,0,1", "22", second, rc);
        return rc;
    }
    read_word(s, "0028,0,1", "28", first, rc);
    return rc;
}

// Starts from a fresh record and stops at a failed read, so places not reached keep their
// defaults. The modules lie four to a slot, starting at 0, 4, 8 and 12.
std::int16_t read_device_identity(DeviceSession& s, IdentityRecord& record) {
    record = IdentityRecord{};
    char telegram[16];
    char code[4];
    std::int16_t rc = 0;
    int v = 0;
    if (!read_word(s, "xx22,0,1", "22", v, rc)) return rc;
    // 1230 means logger 1, option B 2 and option C 3; the last digit is not used.
    record.logger = v / 1000;
    record.option_b = v / 100 % 10;
    record.option_c = v / 10 % 10;
    const bool slot_b = record.option_b > 0, slot_c = record.option_c > 0;
    auto& m = record.modules;
    m[0] = 21;
    m[1] = 1;
    // Each answer is a pair of module codes.
    const auto pair = [&](int word, std::size_t at) {
        std::snprintf(telegram, sizeof telegram, "xx%d,0,6", word);
        std::snprintf(code, sizeof code, "%d", word);
        if (!read_word(s, telegram, code, v, rc)) return false;
        // 2143 gives code 21 here and 43 in the next place.
        m[at] = v / 100;
        m[at + 1] = v % 100;
        return true;
    };
    if (!pair(21, 2)) return rc;
    if (slot_b && (!pair(22, 4) || !pair(23, 6))) return rc;
    if (slot_c && (!pair(24, 8) || !pair(25, 10))) return rc;
    m[12] = 43;
    m[13] = 43;
    pair(27, 14);
    return rc;
}

// Slot 2 asks with "0023,0,6" and from "23=4012" returns 12, the value without its thousands. A
// failure gives -1, without the link's code.
int read_word_21_6(DeviceSession& s, int slot) {
    const int word = 21 + slot;
    int v = 0;
    std::int16_t rc = 0;
    if (!read_word(s, platform::format_c("00%d,0,6", word).c_str(), std::to_string(word).c_str(), v, rc)) return -1;
    return v % 1000;
}

// Codes below 3 and code 8 have texts of their own at 4035 + code, so 8 takes 4043. The others use
// text 318, which is itself a format and must keep one place for the letter.
std::string option_text(int language, int code, char letter) {
    if (code < 3 || code == 8) return std::string(1, letter) + ": " + text_of(language, 4035 + code);
    char text[128];
    platform::snprintf_c(text, sizeof text, text_of(language, 318).c_str(), letter);
    return std::string(text);
}

// A code that kModules does not list gives an empty text, so its place in the module dialog stays
// blank.
std::string module_text(int language, int code) {
    for (const ModuleName& n : kModules) {
        if (n.code == code) return language == 0 ? n.german : language == 2 ? n.french : n.english;
    }
    return {};
}

// Version sign 1 marks the newest devices; a device without a hardware code and below version 10
// is the oldest; the rest go by the code's digits. With version sign -1 only heading and model are
// set.
DeviceDescription describe_device(int language, const DeviceFacts& f) {
    const auto s = [&](int n) { return text_of(language, n); };
    DeviceDescription d;
    d.heading = s(372);
    if (f.version_sign == -1) {
        d.model = s(181);
        return d;
    }
    const bool newest = f.version_sign == 1;
    const bool oldest = f.reported_code == kUnknownCode && f.version < 10;
    const int v = f.version;
    const int h = f.hardware_code;
    // 2710 splits into t 2, r 7, i 1 and e 0: model, relays with supply, interface, extension.
    const int t = h / 1000, r = h % 1000 / 100, i = h % 100 / 10, e = h % 10;
    d.module_button = newest;

    // Model, the version as the line counts it, the order number's pattern.
    int shown = v;
    std::string pattern;
    if (oldest) {
        d.model = "ZM84";
        pattern = "5316 9?? 00xx1";
    } else if (t == 0 || t == 1) {
        if (newest) {
            d.model = f.identity.logger != 0 ? "ZM84-2 Datalogger" : "ZM84-2";
            // Version 34 is shown as 4. Only `shown` is reduced; the choices further down compare
            // the full v.
            shown = v - 30;
            pattern = std::string(t == 0 ? "ZM84 20? ?" : "ZM84 21? ?") + (f.identity.logger != 0 ? "1??x" : "0??x");
        } else {
            d.model = t == 0 ? "ZM84-1" : "ZM84-1 TPS";
            shown = v - 20;
            pattern = t == 0 ? "ZM84 10? 00000" : "ZM84 11? 00000";
        }
    } else if (t == 2) {
        d.model = "ZM84-1 CAN";
        shown = v - 20;
        pattern = "ZM84 12? 00000";
    } else if (t >= 6 && t <= 8) {
        static const char* const models[] = {"ZM84", "ZM84 TPS", "ZM84plus (CAN E/A)"};
        d.model = models[t - 6];
        pattern = platform::format_c("5316 9%d? 00xx1", t);
    } else {
        d.model = s(319);
    }
    d.version = s(4021) + ": " + std::to_string(shown);

    // Relays and supply; the relay digit by line: ZM84-2, older below 21, older from 21.
    if (oldest) {
        d.relays = s(h == 2101 ? 4001 : 4003);
        d.supply = s(4007);
    } else {
        struct RelayRow {
            int newest_relays, older_relays, supply;
            int digits[3];
        };
        static constexpr RelayRow rows[] = {
            {4001, 4001, 4005, {2, 3, 0}}, // 3
            {4013, 4003, 4005, {0, 5, 4}}, // 5
            {4001, 4001, 4006, {3, 7, 1}}, // 7
            {4013, 4003, 4006, {1, 9, 5}}, // 9
        };
        // Odd digits from 3 pick a row, 7 giving (7 - 3) / 2 = 2. That row puts digit 3 into the
        // order number of a newest device, and digit 1 into that of an older one with v 23.
        if (r % 2 == 1 && r >= 3) {
            const RelayRow& row = rows[(r - 3) / 2];
            d.relays = s(newest ? row.newest_relays : row.older_relays);
            d.supply = s(row.supply);
            put_digit(pattern, kRelayDigit, row.digits[newest ? 0 : v < 21 ? 1 : 2]);
        } else {
            // Even digits, and 1, which no device is known to report.
            d.relays = s(4014);
            d.supply = s(4007);
        }
    }

    // Interface.
    if (oldest) {
        // The index serves twice, as text offset and as order digit: extra_code 1007 gives x 10,
        // so k 3, text 4011 and digit 3.
        static constexpr int codes[] = {0, 1, 2, 10, 11};
        const int x = f.extra_code / 100;
        d.interface = s(320);
        for (int k = 0; k < 5; ++k) {
            if (codes[k] != x) continue;
            d.interface = s(4008 + k);
            put_digit(pattern, kInterfaceDigit, k);
        }
    } else if (i <= 4) {
        d.interface = s((newest ? 4046 : 4008) + i);
        put_digit(pattern, kInterfaceDigit, i);
    } else {
        d.interface = s(320);
    }

    // Extensions.
    if (oldest) {
        const int x = f.extra_code % 100;
        if (x == 0 || x == 7 || x == 8) {
            d.extension = s(x == 0 ? 4015 : x == 7 ? 4016 : 4018);
            put_digit(pattern, kExtensionDigit, x == 0 ? 0 : x == 7 ? 1 : 3);
        } else {
            d.extension = s(321);
        }
    } else if (newest) {
        const auto option = [&](int code, char letter, std::size_t at) {
            // The digit is written for the same codes that option_text has a text for; another
            // code leaves the '?' in place.
            if (code < 3 || code == 8) put_digit(pattern, at, code);
            return option_text(language, code, letter);
        };
        d.extension = option(f.identity.option_b, 'B', kOptionBDigit);
        d.option_c = option(f.identity.option_c, 'C', kOptionCDigit);
    } else if (e <= 4) {
        d.extension = s(4015 + e);
        put_digit(pattern, kExtensionDigit, e);
    } else {
        d.extension = s(321);
    }
    d.order = s(387) + pattern;
    return d;
}

namespace {

platform::DialogTemplate device_template(int language) {
    using platform::ControlKind;
    platform::DialogTemplate t{ids::kDeviceDialog, text_of(language, 4052), 240, 176, {}};
    const auto line = [&](int id, int y) { t.controls.push_back({ControlKind::label, id, "", 10, y, 220, 10}); };
    t.controls.push_back({ControlKind::label, ids::kHeading, "", 10, 6, 220, 20});
    line(ids::kModel, 28);
    line(ids::kVersion, 40);
    line(ids::kRelays, 52);
    line(ids::kSupply, 64);
    line(ids::kInterface, 76);
    line(ids::kExtension, 88);
    line(ids::kOptionC, 100);
    line(ids::kOrder, 116);
    t.controls.push_back({ControlKind::default_button, platform::kIdOk, "OK", 40, 152, 60, 14});
    t.controls.push_back({ControlKind::button, ids::kModuleButton, "Modulinfo", 140, 152, 60, 14});
    return t;
}

platform::DialogTemplate module_template(int language) {
    using platform::ControlKind;
    // The caption exists in German only.
    platform::DialogTemplate t{ids::kModuleDialog, language == 0 ? text_of(0, 388) : std::string(), 260, 120, {}};
    static const char* const slots[] = {"A", "B", "C", "P"};
    for (int slot = 0; slot < 4; ++slot) {
        t.controls.push_back({ControlKind::label, 0, slots[slot], 10 + 62 * slot, 6, 56, 10});
        for (int k = 0; k < 4; ++k) {
            // The id follows the index in the record's modules: slot C with k 1 is 4 * 2 + 1 = 9,
            // the second code of word 24.
            t.controls.push_back(
                {ControlKind::label, ids::kFirstModule + 4 * slot + k, "", 10 + 62 * slot, 20 + 14 * k, 56, 10});
        }
    }
    t.controls.push_back({ControlKind::default_button, platform::kIdOk, "OK", 100, 96, 60, 14});
    return t;
}

} // namespace

// The reading comes before the first dialog and its results are held in copies, so the session can
// be closed while the dialogs still have their data. Failed reads are not reported: the
// description is made from the facts as they stand.
void device_info_dialog(int language, DeviceSession& s, platform::Dialogs& dialogs, bool keep_open,
                        FieldbusBracket& bracket, const std::function<void(int position)>& progress) {
    DeviceFacts f;
    s.query_device_state();
    const DeviceIdentity& id = s.identity();
    // Reduced to 0, 1 or -1: another sign counts as -1, which skips the hardware reads and leads
    // to the short description.
    f.version_sign = id.version_sign == 0 ? 0 : id.version_sign == 1 ? 1 : -1;
    f.version = id.version == 0 ? 1 : id.version;
    f.reported_code = id.hardware_code;
    if (f.version_sign != -1) {
        read_hardware_codes(s, f.hardware_code, f.extra_code);
        if (f.version_sign == 1) read_device_identity(s, f.identity);
    }
    if (progress) progress(500); // the end of the status bar's progress
    // Goes over the session, so it has to come before the close.
    bracket.send(s, 0);
    if (!keep_open) s.close();
    const DeviceDescription d = describe_device(language, f);
    const IdentityRecord identity = f.identity;
    // The handler holds d and identity by reference, so run may return only after the dialog has
    // ended.
    dialogs.run(device_template(language), [&](platform::DialogControls& c, platform::DialogEvent event, int control) {
        if (event == platform::DialogEvent::init) {
            c.set_text(ids::kHeading, d.heading);
            c.set_text(ids::kModel, d.model);
            c.set_text(ids::kVersion, d.version);
            c.set_text(ids::kRelays, d.relays);
            c.set_text(ids::kSupply, d.supply);
            c.set_text(ids::kInterface, d.interface);
            c.set_text(ids::kExtension, d.extension);
            c.set_text(ids::kOptionC, d.option_c);
            c.set_text(ids::kOrder, d.order);
            c.show(ids::kModuleButton, d.module_button);
            return 1;
        }
        if (event != platform::DialogEvent::command) return 0;
        // Tested again here, so that a command from the hidden button opens nothing.
        if (control == ids::kModuleButton && d.module_button) {
            dialogs.run(module_template(language), [&](platform::DialogControls& m, platform::DialogEvent e, int k) {
                if (e == platform::DialogEvent::init) {
                    for (std::size_t i = 0; i < identity.modules.size(); ++i) {
                        m.set_text(ids::kFirstModule + static_cast<int>(i), module_text(language, identity.modules[i]));
                    }
                    return 1;
                }
                if (e == platform::DialogEvent::command && k == platform::kIdOk) {
                    m.end(1);
                    return 1;
                }
                return 0;
            });
            return 1;
        }
        if (control == platform::kIdOk || control == platform::kIdCancel) {
            c.end(control == platform::kIdOk ? 1 : 0);
            return 1;
        }
        return 0;
    });
}

} // namespace zm::online
