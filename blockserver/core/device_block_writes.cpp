// The device block's parameter writes: the settings, the date and clock fields, the
// password commands, the read-back of its values and the command groups.
#include "blockserver/core/device_block.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "blockserver/core/device_block_parts.h"
#include "blockserver/core/device_options.h"
#include "blockserver/core/engineering_check.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/parameter_write.h"

namespace zm::blockserver {

namespace device_parts {

// A setting changed and its header byte requested for storing.
void write_setting(int k, int v) {
    DeviceBlockState& d = block();
    // A value equal to the present one raises no request, so writing the same settings again
    // queues no store. k indexes both arrays unchecked and must already be 0..8.
    if (d.settings[static_cast<std::size_t>(k)] != v) {
        d.settings[static_cast<std::size_t>(k)] = static_cast<int16_t>(v);
        request(kSettingBytes[k].request);
    }
}

} // namespace device_parts

using namespace device_parts;

namespace {

// The password text of a 4080/4081 message: 16 characters behind the leading word.
std::string_view password_text(const ParameterWriteMessage& m) {
    // The view points into the message itself, so it must not outlive m. Its end is given by the
    // length alone, not by a terminator.
    return {reinterpret_cast<const char*>(&m.bytes[8]), kPasswordChars};
}

// A wrong password too often: offline, flags reset, the engineering cleared and saved empty.
void erase_after_password() {
    ServerState& s = state();
    DeviceBlockState& d = block();
    s.device.run_state = kRunOffline;
    // An online request still waiting is withdrawn, or the next calculation would have both an
    // offline and an online request to carry out.
    d.requests &= ~kRequestOnline;
    request(kRequestOffline | kRequestPassword | kRequestPasswordSettings);
    clear_engineering();
    d.engineering_valid = false;
    d.engineering_loaded = false;
    request(kRequestSave);
}

bool switch_value(int v) {
    return v == 0 || v == 1;
}

// Checks one short value of the device block against its catalogue record (year and
// switches have rules of their own). n: 0..4 date fields, 5..7 switches, 10 + k setting k.
bool value_allowed(int n, int v) {
    // Row 0 is the device block's own catalogue row. The numbers 8 and 9 are not used: they would
    // reach the last step and ask for a negative configuration record.
    const CatalogueRow& row = catalogue_row(0);
    if (n == 0) {
        return year_is_valid(v);
    }
    if (n >= 5 && n <= 7) {
        return switch_value(v);
    }
    // Without a table of short limits every remaining value is refused. Year and switches were
    // decided above and do not depend on the table.
    if (row.limits.shorts == nullptr) {
        return false;
    }
    // The offset of 10 keeps settings apart from date fields: n = 3 takes parameter record 3
    // (hour), n = 14 takes configuration record 4 (language).
    const ShortLimitRecord* r = n < 5 ? row.short_param_record(n) : row.short_config_record(n - 10);
    return check_short_limits(static_cast<int16_t>(v), r, 0) != 0;
}

// A date field or switch into the edit set; false when refused.
bool write_date_value(int n, int v) {
    if (!value_allowed(n, v)) {
        return false;
    }
    DeviceClock& k = state().clock;
    // The clock numbers its fields day 28, month 29, year 30, hour 31, minute 32, while n counts
    // year, month, day, hour, minute. The first three are therefore crossed over.
    switch (n) {
    case 0:
        set_clock_field(30, v);
        break;
    case 1:
        set_clock_field(29, v);
        break;
    case 2:
        set_clock_field(28, v);
        break;
    case 3:
        set_clock_field(31, v);
        break;
    case 4:
        set_clock_field(32, v);
        break;
    default: {
        // n = 7 gives bit 4, so switches 1 with v = 1 becomes 5, and v = 0 would bring it back to
        // 1. The early return keeps a switch write away from the clock's delay.
        const auto bit = static_cast<uint8_t>(1u << (n - 5));
        block().switches = static_cast<uint8_t>(v != 0 ? block().switches | bit : block().switches & ~bit);
        request(kRequestSwitches);
        return true;
    }
    }
    // Each accepted date field puts the delay back to 0 while a change is open, so a further field
    // written in time joins the same edit.
    if (k.changed) {
        k.apply_delay = 0;
    }
    return true;
}


bool f_form() { return build_data().line == 'F'; }
bool interbus() { return (state().hardware.flags & kHardwareInterbus) != 0; }

// An F-line date or time write opens a pending set from the running clock, so the fields not
// written keep their time.
void set_pending_clock_field(int n, int v) {
    PendingClock& p = block().pending_clock;
    // Only the first write copies the running clock. Later ones go into the same set; copying
    // again would lose a year written just before the month. With 14:05 running, a minute of 30
    // leaves 14:30 pending.
    if (!p.pending) {
        p.fields = state().clock.running;
        p.pending = true;
    }
    ClockFields& c = p.fields;
    switch (n) {
    case 0: {
        // A negative result of full_year is never stored; the year as written takes its place.
        const int year = full_year(v);
        c.year = static_cast<int16_t>(year >= 0 ? year : v);
        break;
    }
    case 1:
        c.month = static_cast<int16_t>(v);
        break;
    case 2:
        c.day = static_cast<int16_t>(v);
        break;
    case 3:
        c.hour = static_cast<int16_t>(v);
        break;
    default:
        c.minute = static_cast<int16_t>(v);
        break;
    }
}

// Each condition adds its own bit: offline (2) with a valid engineering (8) and a save still
// waiting (16) reads as 26. The 16 goes away once the save request is cleared.
uint8_t status_byte() {
    const DeviceBlockState& d = block();
    return static_cast<uint8_t>((d.setting_522 ? 1 : 0) | (offline() ? 2 : 0) | (d.device_flag ? 4 : 0) |
                                (d.engineering_valid ? 8 : 0) | ((d.requests & kRequestSave) != 0 ? 16 : 0) |
                                (d.engineering_error ? 32 : 0));
}

// The group form of a read-back: counts, a leading word 0, the shorts, the floats.
template <std::size_t S, std::size_t F>
uint8_t fill_group(ParameterWriteMessage& m, const std::array<int16_t, S>& shorts, const std::array<float, F>& floats) {
    // The short count includes the leading word, as the group writes expect it: the nine settings
    // answer with 10. Values start at byte 8 and floats follow the shorts directly, so with eight
    // shorts the first float is at byte 24.
    m.bytes[4] = static_cast<uint8_t>(S + 1);
    m.bytes[5] = static_cast<uint8_t>(F);
    m.put<int16_t>(6, 0);
    int at = 8;
    for (const int16_t v : shorts) {
        m.put<int16_t>(at, v);
        at += 2;
    }
    for (const float f : floats) {
        m.put<float>(at, f);
        at += 4;
    }
    return kWriteOk;
}

// Read-backs answer in the message: the device hands every message in a writable buffer.
uint8_t read_back(ParameterWriteMessage& m) {
    // A read is the negated code of the value: -3004 reads setting 4, and code 0 reads the status
    // byte.
    const int code = -m.code();
    // Dates are answered from the edit set, not from the running clock. It is the same set that a
    // refused 4000 write puts back to the running time.
    const ClockFields& e = state().clock.edit;
    const DeviceBlockState& d = block();
    if (code == 4000) {
        // The order is that of the 4000 write, so an answer can be written back as it is. Switches
        // of 5 fill the last three words with 1, 0, 1.
        const std::array<int16_t, 8> date{e.year,
                                          e.month,
                                          e.day,
                                          e.hour,
                                          e.minute,
                                          static_cast<int16_t>(d.switches & 1),
                                          static_cast<int16_t>((d.switches >> 1) & 1),
                                          static_cast<int16_t>((d.switches >> 2) & 1)};
        return fill_group(m, date, std::array<float, 0>{});
    }
    if (code == 4010) {
        return fill_group(m, d.settings, std::array<float, 0>{});
    }
    if (code >= 4120 && code < 4120 + kChannels) {
        const ChannelSelection& c = d.selections[static_cast<std::size_t>(code - 4120)];
        return fill_group(m, c.values, c.floats);
    }
    if (code >= 4140 && code < 4140 + kChannels) {
        const ChannelScaling& c = d.scalings[static_cast<std::size_t>(code - 4140)];
        return fill_group(m, c.values, c.floats);
    }
    if (code == 0) {
        m.put<int16_t>(4, status_byte());
        return kWriteOk;
    }
    if (code >= 1250 && code <= 1257) {
        const int16_t date[5] = {e.year, e.month, e.day, e.hour, e.minute};
        const int n = code - 1250;
        // Codes 1255..1257 pick switch bits 0..2: for 1256, n is 6 and the byte is shifted right
        // by one.
        m.put<int16_t>(4, n < 5 ? date[n] : static_cast<int16_t>((block().switches >> (n - 5)) & 1));
        return kWriteOk;
    }
    if (code >= 3000 && code < 3000 + kDeviceSettings) {
        m.put<int16_t>(4, block().settings[static_cast<std::size_t>(code - 3000)]);
        return kWriteOk;
    }
    if (f_form() && (code == 529 || code == 530)) {
        // A device of the F line without the interface answers "not now" to the read, while the
        // write of the same codes answers "not allowed". On other devices both codes are unknown.
        if (!interbus()) {
            return kWriteNotNow;
        }
        m.put<int16_t>(4, code == 529 ? d.older.interbus_value : d.older.fieldbus_restart[0]);
        return kWriteOk;
    }
    // The option slots: the module type each slot reports, and whether any module answered.
    if (build_has_option_slots() && ((code >= 554 && code <= 557) || code == 562)) {
        m.put<int16_t>(4, code == 562 ? static_cast<int16_t>(modules_present_word()) : module_slot_type(code - 554));
        return kWriteOk;
    }
    return kWriteUnknownCode;
}

// Positions count from 1, because device_write_param presets 0 for "no bad value". bad must not be
// null here; the entry puts a scratch variable in its place when the caller passes none.
uint8_t refuse(int16_t* bad, int position) {
    *bad = static_cast<int16_t>(position);
    return kWriteOutOfLimits;
}

// Going online or offline, saving and storing are only requested here and left to device_calc. OK
// therefore means accepted, not finished. Flags and the clearing of the engineering take effect at
// once.
uint8_t command(int code, int v, int16_t* bad) {
    ServerState& s = state();
    DeviceBlockState& d = block();
    switch (code) {
    case 500:
        if (v == 0) {
            // The engineering must be valid even when the device is already online; in that case
            // the command is accepted and requests nothing.
            if (!d.engineering_valid) {
                return kWriteNotAllowed;
            }
            if (offline()) {
                request(kRequestOnline);
            }
            return kWriteOk;
        }
        if (v == 1) {
            if (!offline()) {
                request(kRequestOffline);
            }
            return kWriteOk;
        }
        if (v == 2) {
            if (!offline()) {
                return kWriteNotAllowed;
            }
            // Loading needs the device offline. The answer is OK even if the engineering did not
            // pass; the caller sees that from bit 8 missing in the status byte.
            load_engineering();
            // Only an engineering that passed its check goes online.
            if (d.engineering_valid) {
                request(kRequestOnline);
            }
            return kWriteOk;
        }
        return refuse(bad, 1);
    case 501:
    case 508:
        if (!switch_value(v)) {
            return refuse(bad, 1);
        }
        d.device_flag = v != 0;
        return kWriteOk;
    case 502:
        if (v != 0) {
            return refuse(bad, 1);
        }
        d.engineering_error = false;
        return kWriteOk;
    case 503:
        if (v != 1) {
            return refuse(bad, 1);
        }
        // The value is checked first, so a wrong one is reported as out of limits even while
        // online. An armed password blocks the clearing here; the erase after too many wrong
        // passwords does not pass through this test.
        if (!offline() || s.password.state == kPasswordArmed) {
            return kWriteNotAllowed;
        }
        clear_engineering();
        // Unless outputs are to stay frozen, no module or fieldbus keeps driving what the
        // engineering set.
        if (build_has_option_slots() && d.settings[kSettingFreeze] == 0) {
            fieldbus_status_reset();
            reset_module_outputs();
        }
        return kWriteOk;
    case 504: {
        if (v != 1) {
            return refuse(bad, 1);
        }
        // A second 504 after success answers at once without checking again. After a failed check
        // the flag is not set here, and the next 504 repeats the check.
        if (d.engineering_valid || d.engineering_loaded) {
            return kWriteOk;
        }
        const int result = check_engineering();
        if (result == 0) {
            d.engineering_loaded = true;
        }
        // The result of the check is itself the answer to the write, so its codes must fit the
        // write codes and one byte.
        return static_cast<uint8_t>(result);
    }
    case 506:
        if (v != 1) {
            return refuse(bad, 1);
        }
        request(kRequestSave);
        return kWriteOk;
    case 507:
        if (!switch_value(v)) {
            return refuse(bad, 1);
        }
        d.second_flag = v != 0;
        return kWriteOk;
    case 522:
        if (!switch_value(v)) {
            return refuse(bad, 1);
        }
        // The setting can change only while the device state word is 2. A value other than 0 or 1
        // is reported first, whatever the state.
        if (d.device_state_word != 2) {
            return kWriteNotAllowed;
        }
        d.setting_522 = v != 0;
        return kWriteOk;
    case 527:
        // The fieldbus word can be written once: the first accepted write sets fieldbus_set, and
        // further ones are refused as long as it stays set.
        if (hardware_character() != '3' || d.fieldbus_set) {
            return kWriteNotAllowed;
        }
        if (v < 0 || v > 255) {
            return refuse(bad, 1);
        }
        d.fieldbus = static_cast<int16_t>(v);
        d.fieldbus_set = true;
        request(kRequestFieldbus);
        return kWriteOk;
    case 528:
        if (hardware_character() != '3') {
            return kWriteNotAllowed;
        }
        if (!switch_value(v)) {
            return refuse(bad, 1);
        }
        d.fieldbus_locked = v != 0;
        return kWriteOk;
    case 529:
    case 530:
        if (!f_form()) {
            return kWriteUnknownCode;
        }
        if (!interbus()) {
            return kWriteNotAllowed;
        }
        if (code == 529) {
            if (v < 0 || v > 255) {
                return refuse(bad, 1);
            }
            d.older.interbus_value = static_cast<uint8_t>(v);
            return kWriteOk;
        }
        // Only a restart can be asked for; the driver clears the request when it restarts.
        if (v != 1) {
            return refuse(bad, 1);
        }
        d.older.fieldbus_restart[0] = 1;
        return kWriteOk;
    case 536:
    case 537:
        if (s.password.state == kPasswordArmed) {
            return kWriteNotAllowed;
        }
        // Both commands share the path but not the range: 4 is refused as a mode (0..3) and
        // accepted as a number of allowed failures (0..99).
        if (v < 0 || v > (code == 536 ? 3 : 99)) {
            return refuse(bad, 1);
        }
        (code == 536 ? s.password.mode : s.password.allowed_failures) = static_cast<uint8_t>(v);
        request(kRequestPasswordSettings);
        return kWriteOk;
    case 538:
        if (v != 2) {
            return refuse(bad, 1);
        }
        // Arming needs a password to be set. Once armed, commands 503, 536 and 537 and a new
        // password by 4080 are refused; the request stores the new state in the password block.
        if (s.password.state == kPasswordNone) {
            return kWriteNotAllowed;
        }
        s.password.state = kPasswordArmed;
        request(kRequestPassword);
        return kWriteOk;
    default:
        return kWriteUnknownCode;
    }
}

// A channel configuration: shorts 0..max each, floats within [low, high]; all or nothing.
template <std::size_t S, std::size_t F>
uint8_t channel_values(const ParameterWriteMessage& m, const std::array<int16_t, S>& max, float low, float high,
                       std::array<int16_t, S>* values, std::array<float, F>* floats, int16_t* bad) {
    // The leading word counts as a short, hence S + 1. The outputs are filled while the checks
    // still run, so the caller must pass a local copy and take it over only on kWriteOk.
    if (const uint8_t c = check_message_counts(m, static_cast<int>(S) + 1, static_cast<int>(F))) {
        return c;
    }
    for (std::size_t i = 0; i < S; ++i) {
        const int16_t v = m.group_short(static_cast<int>(i));
        if (v < 0 || v > max[i]) {
            return refuse(bad, static_cast<int>(i) + 1);
        }
        (*values)[i] = v;
    }
    for (std::size_t i = 0; i < F; ++i) {
        const float f = m.group_float(static_cast<int>(i));
        // Written so that NaN is refused too.
        if (!(f >= low && f <= high)) {
            // Floats are numbered on from the shorts: with four shorts, a bad second float is
            // reported as position 4 + 1 + 1 = 6.
            return refuse(bad, static_cast<int>(S + i) + 1);
        }
        (*floats)[i] = f;
    }
    return kWriteOk;
}

// Messages with several values. The counts are checked before anything is read, and the expected
// number of shorts includes the leading word: 9 for eight values, 10 for the nine settings.
uint8_t group_write(const ParameterWriteMessage& m, int16_t* bad) {
    ServerState& s = state();
    switch (m.code()) {
    case 4000: {
        if (const uint8_t c = check_message_counts(m, 9, 0)) {
            return c;
        }
        for (int n = 0; n < 8; ++n) {
            if (!write_date_value(n, m.group_short(n))) {
                // The fields were written one by one as they passed, so a refusal has to take the
                // date back. This also drops single date fields written earlier that were still
                // waiting in the edit set.
                DeviceClock& k = s.clock;
                k.edit = k.running;
                k.changed = false;
                return refuse(bad, n + 1);
            }
        }
        return kWriteOk;
    }
    case 4010: {
        if (const uint8_t c = check_message_counts(m, 10, 0)) {
            return c;
        }
        // All nine are checked before the first is written. A bad ninth value is reported as
        // position 9 and leaves the other eight as they were.
        for (int k = 0; k < kDeviceSettings; ++k) {
            if (!value_allowed(10 + k, m.group_short(k))) {
                return refuse(bad, k + 1);
            }
        }
        for (int k = 0; k < kDeviceSettings; ++k) {
            write_setting(k, m.group_short(k));
        }
        return kWriteOk;
    }
    case 4005: {
        if (const uint8_t c = check_message_counts(m, 15, 0)) {
            return c;
        }
        // The first two values are switches and the other twelve are bytes. They fill network
        // bytes 0..13, but only after all fourteen have passed.
        for (int i = 0; i < 14; ++i) {
            const int v = m.group_short(i);
            if (i < 2 ? !switch_value(v) : (v < 0 || v > 255)) {
                return refuse(bad, i + 1);
            }
        }
        for (int i = 0; i < 14; ++i) {
            block().network[static_cast<std::size_t>(i)] = static_cast<uint8_t>(m.group_short(i));
        }
        request(kRequestNetwork);
        return kWriteOk;
    }
    case 4080:
        if (const uint8_t c = check_message_counts(m, 9, 0)) {
            return c;
        }
        if (s.password.state == kPasswordArmed) {
            return kWriteNotAllowed;
        }
        set_password(s.password, password_text(m));
        request(kRequestPassword | kRequestPasswordSettings);
        return kWriteOk;
    case 4081: {
        if (const uint8_t c = check_message_counts(m, 9, 0)) {
            return c;
        }
        // With no password set, any text is accepted and no attempt is checked or stored.
        if (s.password.state == kPasswordNone) {
            return kWriteOk;
        }
        const PasswordCheck result = check_password(s.password, password_text(m));
        // Both stores are requested before the result is looked at, so the password state is
        // written after a match as well as after a failure.
        request(kRequestPassword | kRequestPasswordSettings);
        if (result == PasswordCheck::match) {
            return kWriteOk;
        }
        // The erase does not change the answer: the caller gets the same refusal at position 2 as
        // for a simple mismatch.
        if (result == PasswordCheck::erase) {
            erase_after_password();
        }
        return refuse(bad, 2);
    }
    case 4082:
        if (const uint8_t c = check_message_counts(m, 9, 0)) {
            return c;
        }
        // The 16 raw bytes go directly behind the 14 of command 4005, into network bytes 14..29.
        // Each byte value is allowed, so there is no range check.
        std::memcpy(&block().network[14], &m.bytes[8], 16);
        request(kRequestNetwork);
        return kWriteOk;
    case 4120:
    case 4121:
    case 4122:
    case 4123: {
        static constexpr std::array<int16_t, 8> kMax{48, 2, 1, 2, 48, 2, 1, 2};
        ChannelSelection c;
        // c is a local copy, so a refusal leaves the stored selection whole: a third short of 2
        // exceeds its maximum of 1, reports position 3 and changes nothing.
        if (const uint8_t r = channel_values(m, kMax, 0.0f, 140.0f, &c.values, &c.floats, bad)) {
            return r;
        }
        block().selections[static_cast<std::size_t>(m.code() - 4120)] = c;
        return kWriteOk;
    }
    case 4140:
    case 4141:
    case 4142:
    case 4143: {
        static constexpr std::array<int16_t, 4> kMax{15, 15, 15, 15};
        ChannelScaling c;
        if (const uint8_t r = channel_values(m, kMax, -10.0f, 110.0f, &c.values, &c.floats, bad)) {
            return r;
        }
        // The code selects the channel: 4142 writes entry 2. The case labels keep the index within
        // 0..3.
        block().scalings[static_cast<std::size_t>(m.code() - 4140)] = c;
        return kWriteOk;
    }
    default:
        return kWriteUnknownCode;
    }
}

} // namespace

int device_setting(int n) {
    // A number outside 0..8 reads as 0, which the caller cannot tell from a setting that is 0.
    return n >= 0 && n < kDeviceSettings ? block().settings[static_cast<std::size_t>(n)] : 0;
}

void set_device_setting(int n, int value) {
    // A number outside 0..8 is ignored without notice. The value is not held against the catalogue
    // limits here, so the caller must pass one that fits.
    if (n >= 0 && n < kDeviceSettings) {
        write_setting(n, value);
    }
}

char hardware_character() {
    // Variant 3 gives '3', the character that commands 527 and 528 require. The result is a digit
    // only for variants 0..9.
    return static_cast<char>('0' + state().hardware.variant);
}

// Commands of the ZM84-2 device block that the F line's device does not have.
bool missing_in_f_line(int code) {
    // The sign is dropped so that the read-back of a code is missing together with its write:
    // -4120 is treated like 4120.
    const int c = code < 0 ? -code : code;
    return c == 508 || c == 522 || c == 4005 || c == 4082 || (c >= 4120 && c <= 4123) || c == 4130 || c == 4133 ||
           (c >= 4140 && c <= 4143);
}

} // namespace zm::blockserver

namespace zm::blocks {

// The code alone chooses the path: zero or negative reads back, 4000 and above is a group, and the
// rest carry one short value, read only after the groups are sorted out because their messages are
// laid out differently.
uint8_t device_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index) {
    using namespace blockserver;
    int16_t scratch = 0;
    int16_t* bad = bad_index != nullptr ? bad_index : &scratch;
    *bad = 0;
    const int code = m->code();
    if (f_form() && missing_in_f_line(code)) {
        return kWriteUnknownCode;
    }
    if (code <= 0) {
        return read_back(const_cast<ParameterWriteMessage&>(*m));
    }
    if (code >= 4000) {
        return group_write(*m, bad);
    }
    const int v = m->short_value();
    if (code >= 1250 && code <= 1257) {
        if (!write_date_value(code - 1250, v)) {
            return refuse(bad, 1);
        }
        // The value is already in the edit set; on the F line it also joins the set waiting for
        // the real-time clock. Switches 1255..1257 stay out, and a refused value never gets this
        // far.
        if (f_form() && code <= 1254) {
            set_pending_clock_field(code - 1250, v);
        }
        return kWriteOk;
    }
    if (code >= 3000 && code < 3000 + kDeviceSettings) {
        // The offset of 10 marks a setting for value_allowed: code 3005 becomes 15 and is checked
        // against configuration record 5.
        if (!value_allowed(10 + code - 3000, v)) {
            return refuse(bad, 1);
        }
        write_setting(code - 3000, v);
        return kWriteOk;
    }
    return command(code, v, bad);
}

} // namespace zm::blocks
