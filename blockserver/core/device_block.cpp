#include "blockserver/core/device_block.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "blockserver/core/device_clock.h"
#include "blockserver/core/device_options.h"
#include "blockserver/core/device_password.h"
#include "blockserver/core/engineering_check.h"
#include "blockserver/core/engineering_store.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/interface_buffers.h"
#include "blockserver/core/option_slots.h"
#include "blockserver/core/parameter_write.h"
#include "blockserver/core/rings.h"
#include "blockserver/core/server_state.h"

namespace zm::blockserver {
namespace {

constexpr int kProtocolInterbus = 2;

// Where the digest words, the state and the failure counter sit in the password block; the
// other words are random, renewed on every store.
constexpr uint32_t kPasswordFailuresAt = 17;
constexpr uint32_t kPasswordStateAt = 4000;
constexpr uint32_t digest_word_at(int i) {
    return 100 + 512 * static_cast<uint32_t>(i);
}

constexpr int kClockApplyDelay = 10;

struct SettingByte {
    int header;
    uint32_t request;
    int16_t min;
    int16_t max;
};
// By DeviceSetting; the stored bounds that device_init accepts from the header.
constexpr SettingByte kSettingBytes[kDeviceSettings] = {
    {header::kProtocol, kRequestProtocol, 0, 4}, {header::kBaud, kRequestBaud, 0, 4},
    {header::kAddress, kRequestAddress, 1, 247}, {header::kFrequency, kRequestFrequency, 0, 1},
    {header::kLanguage, kRequestLanguage, 0, 2}, {header::kCanId, kRequestCanId, 1, 24},
    {header::kCanBaud, kRequestCanBaud, 0, 8},   {header::kFreeze, kRequestFreeze, 0, 1},
    {header::kDelay, kRequestDelay, 0, 1},
};

DeviceBlockState& block() {
    return state().device_block;
}
uint8_t* image() {
    return state().store_image.data();
}
bool offline() {
    return state().device.run_state != kRunOnline;
}

// Writes bytes of the header and queues them: 0 queued, 1 the ring was full.
int store_header(int offset, const void* bytes, int length) {
    std::memcpy(&image()[offset], bytes, static_cast<std::size_t>(length));
    return queue_nv_write(&image()[offset], static_cast<uint32_t>(offset), static_cast<uint32_t>(length));
}
int store_header_byte(int offset, int value) {
    const auto b = static_cast<uint8_t>(value);
    return store_header(offset, &b, 1);
}

// A request is done when its write was queued; a full ring keeps it for the next calc.
void carry_out(uint32_t request, int queued) {
    if (queued == 0) {
        block().requests &= ~request;
    }
}

uint32_t g_random = 0x2545F491u;
uint16_t random_word() {
    g_random = g_random * 1664525u + 1013904223u + clock_seconds();
    return static_cast<uint16_t>(g_random >> 16);
}

int store_password() {
    ServerState& s = state();
    auto& b = s.password_block;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        const uint16_t w = random_word();
        b[i] = static_cast<uint8_t>(w);
        b[i + 1] = static_cast<uint8_t>(w >> 8);
    }
    for (int i = 0; i < 8; ++i) {
        b[digest_word_at(i)] = s.password.digest[static_cast<std::size_t>(2 * i)];
        b[digest_word_at(i) + 1] = s.password.digest[static_cast<std::size_t>(2 * i + 1)];
    }
    b[kPasswordStateAt] = s.password.state;
    b[kPasswordFailuresAt] = s.password.failures;
    return queue_nv_write(b.data(), kPasswordBlockOffset, kPasswordBlockBytes);
}

int store_password_settings() {
    ServerState& s = state();
    image()[header::kPasswordMode] = s.password.mode;
    image()[header::kPasswordAllowed] = s.password.allowed_failures;
    s.password_block[kPasswordFailuresAt] = s.password.failures;
    if (queue_nv_write(&image()[header::kPasswordMode], header::kPasswordMode, 2) != 0) {
        return 1;
    }
    return queue_nv_write(&s.password_block[kPasswordFailuresAt], kPasswordBlockOffset + kPasswordFailuresAt,
                          1);
}

// The password text of a 4080/4081 message: 16 characters behind the leading word.
std::string_view password_text(const ParameterWriteMessage& m) {
    return {reinterpret_cast<const char*>(&m.bytes[8]), kPasswordChars};
}

void request(uint32_t bits) {
    block().requests |= bits;
}

// A wrong password too often: offline, flags reset, the engineering cleared and saved empty.
void erase_after_password() {
    ServerState& s = state();
    DeviceBlockState& d = block();
    s.device.run_state = kRunOffline;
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
    const CatalogueRow& row = catalogue_row(0);
    if (n == 0) {
        return year_is_valid(v);
    }
    if (n >= 5 && n <= 7) {
        return switch_value(v);
    }
    if (row.limits.shorts == nullptr) {
        return false;
    }
    const ShortLimitRecord* r = n < 5 ? row.short_param_record(n) : row.short_config_record(n - 10);
    return check_short_limits(static_cast<int16_t>(v), r, 0) != 0;
}

// A date field or switch into the edit set; false when refused.
bool write_date_value(int n, int v) {
    if (!value_allowed(n, v)) {
        return false;
    }
    DeviceClock& k = state().clock;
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
        const auto bit = static_cast<uint8_t>(1u << (n - 5));
        block().switches = static_cast<uint8_t>(v != 0 ? block().switches | bit : block().switches & ~bit);
        request(kRequestSwitches);
        return true;
    }
    }
    if (k.changed) {
        k.apply_delay = 0;
    }
    return true;
}

void write_setting(int k, int v) {
    DeviceBlockState& d = block();
    if (d.settings[static_cast<std::size_t>(k)] != v) {
        d.settings[static_cast<std::size_t>(k)] = static_cast<int16_t>(v);
        request(kSettingBytes[k].request);
    }
}

bool f_form() { return build_data().line == 'F'; }
bool interbus() { return (state().hardware.flags & kHardwareInterbus) != 0; }

// An F-line date or time write opens a pending set from the running clock, so the fields not
// written keep their time.
void set_pending_clock_field(int n, int v) {
    PendingClock& p = block().pending_clock;
    if (!p.pending) {
        p.fields = state().clock.running;
        p.pending = true;
    }
    ClockFields& c = p.fields;
    switch (n) {
    case 0: {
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

uint8_t two_digits(int v) { return static_cast<uint8_t>(((v / 10 % 10) << 4) | (v % 10)); }

uint8_t status_byte() {
    const DeviceBlockState& d = block();
    return static_cast<uint8_t>((d.setting_522 ? 1 : 0) | (offline() ? 2 : 0) | (d.device_flag ? 4 : 0) |
                                (d.engineering_valid ? 8 : 0) | ((d.requests & kRequestSave) != 0 ? 16 : 0) |
                                (d.engineering_error ? 32 : 0));
}

// The group form of a read-back: counts, a leading word 0, the shorts, the floats.
template <std::size_t S, std::size_t F>
uint8_t fill_group(ParameterWriteMessage& m, const std::array<int16_t, S>& shorts, const std::array<float, F>& floats) {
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
    const int code = -m.code();
    const ClockFields& e = state().clock.edit;
    const DeviceBlockState& d = block();
    if (code == 4000) {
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
        m.put<int16_t>(4, n < 5 ? date[n] : static_cast<int16_t>((block().switches >> (n - 5)) & 1));
        return kWriteOk;
    }
    if (code >= 3000 && code < 3000 + kDeviceSettings) {
        m.put<int16_t>(4, block().settings[static_cast<std::size_t>(code - 3000)]);
        return kWriteOk;
    }
    if (f_form() && (code == 529 || code == 530)) {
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

uint8_t refuse(int16_t* bad, int position) {
    *bad = static_cast<int16_t>(position);
    return kWriteOutOfLimits;
}

uint8_t command(int code, int v, int16_t* bad) {
    ServerState& s = state();
    DeviceBlockState& d = block();
    switch (code) {
    case 500:
        if (v == 0) {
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
        if (d.engineering_valid || d.engineering_loaded) {
            return kWriteOk;
        }
        const int result = check_engineering();
        if (result == 0) {
            d.engineering_loaded = true;
        }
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
        if (d.device_state_word != 2) {
            return kWriteNotAllowed;
        }
        d.setting_522 = v != 0;
        return kWriteOk;
    case 527:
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
            return refuse(bad, static_cast<int>(S + i) + 1);
        }
        (*floats)[i] = f;
    }
    return kWriteOk;
}

uint8_t group_write(const ParameterWriteMessage& m, int16_t* bad) {
    ServerState& s = state();
    switch (m.code()) {
    case 4000: {
        if (const uint8_t c = check_message_counts(m, 9, 0)) {
            return c;
        }
        for (int n = 0; n < 8; ++n) {
            if (!write_date_value(n, m.group_short(n))) {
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
        if (s.password.state == kPasswordNone) {
            return kWriteOk;
        }
        const PasswordCheck result = check_password(s.password, password_text(m));
        request(kRequestPassword | kRequestPasswordSettings);
        if (result == PasswordCheck::match) {
            return kWriteOk;
        }
        if (result == PasswordCheck::erase) {
            erase_after_password();
        }
        return refuse(bad, 2);
    }
    case 4082:
        if (const uint8_t c = check_message_counts(m, 9, 0)) {
            return c;
        }
        std::memcpy(&block().network[14], &m.bytes[8], 16);
        request(kRequestNetwork);
        return kWriteOk;
    case 4120:
    case 4121:
    case 4122:
    case 4123: {
        static constexpr std::array<int16_t, 8> kMax{48, 2, 1, 2, 48, 2, 1, 2};
        ChannelSelection c;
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
        block().scalings[static_cast<std::size_t>(m.code() - 4140)] = c;
        return kWriteOk;
    }
    default:
        return kWriteUnknownCode;
    }
}

} // namespace

int device_setting(int n) {
    return n >= 0 && n < kDeviceSettings ? block().settings[static_cast<std::size_t>(n)] : 0;
}

void set_device_setting(int n, int value) {
    if (n >= 0 && n < kDeviceSettings) {
        write_setting(n, value);
    }
}

char hardware_character() {
    return static_cast<char>('0' + state().hardware.variant);
}

// Commands of the ZM84-2 device block that the F line's device does not have.
bool missing_in_f_line(int code) {
    const int c = code < 0 ? -code : code;
    return c == 508 || c == 522 || c == 4005 || c == 4082 || (c >= 4120 && c <= 4123) || c == 4130 || c == 4133 ||
           (c >= 4140 && c <= 4143);
}

uint8_t device_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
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
        if (f_form() && code <= 1254) {
            set_pending_clock_field(code - 1250, v);
        }
        return kWriteOk;
    }
    if (code >= 3000 && code < 3000 + kDeviceSettings) {
        if (!value_allowed(10 + code - 3000, v)) {
            return refuse(bad, 1);
        }
        write_setting(code - 3000, v);
        return kWriteOk;
    }
    return command(code, v, bad);
}

void front_key_held(int key) {
    if (key < 0 || key >= kFrontKeys) {
        return;
    }
    uint8_t& hold = block().keys.hold[static_cast<std::size_t>(key)];
    if (hold < kKeyHoldMax) {
        ++hold;
    }
}

void front_keys_idle() {
    FrontKeys& k = block().keys;
    for (uint8_t& hold : k.hold) {
        hold = static_cast<uint8_t>(hold > kKeyIdleStep ? hold - kKeyIdleStep : 0);
    }
    if (k.idle_calls < kKeyIdleMax) {
        ++k.idle_calls;
    }
}

void front_keys(uint8_t bits) {
    if ((bits & ((1u << kFrontKeys) - 1)) == 0) {
        front_keys_idle();
        return;
    }
    for (int key = 0; key < kFrontKeys; ++key) {
        if ((bits & (1u << key)) != 0) {
            front_key_held(key);
        }
    }
}

const FrontKeys& front_key_state() {
    return block().keys;
}

void apply_device_byte(int value) {
    block().device_byte = static_cast<uint8_t>(value);
    request(kRequestDeviceByte);
}

void fieldbus_buffers_clear() {
    OlderInterface& f = block().older;
    f.fieldbus_restart = {1, 0, 0, 0, 0};
    f.fieldbus_inputs.fill(0);
    // Offline the outputs keep what they last sent.
    if (state().device.run_state != kRunOffline) {
        f.fieldbus_outputs.fill(0);
    }
}

void fieldbus_status_reset() {
    OlderInterface& f = block().older;
    f.fieldbus_status = static_cast<uint16_t>((f.fieldbus_status | 0x0200) & ~0x0100);
    f.fieldbus_command = static_cast<uint16_t>(f.fieldbus_command | 0x0100);
    f.fieldbus_error = 0;
    f.fieldbus_counters.fill(0);
    f.fieldbus_states.fill(0);
}

// A fieldbus interface fixes protocol and baud and bounds the address; the serial interface
// runs ISO 1745 (addresses 0..99) or Modbus (1..).
void device_interface_setup() {
    DeviceBlockState& d = block();
    OlderInterface& f = d.older;
    f.flags = static_cast<uint8_t>(f.flags & ~kInterfaceTransmitting);
    f.transmit_state = 0;
    f.transmit_restart = 1;
    const uint8_t hw = state().hardware.flags;
    const int address = d.settings[kSettingAddress];
    if ((hw & (kHardwareProfibus | kHardwareInterbus)) != 0) {
        const bool profibus = (hw & kHardwareProfibus) != 0;
        write_setting(kSettingProtocol, profibus ? kProtocolProfibus : kProtocolInterbus);
        write_setting(kSettingBaud, 0);
        if (address > (profibus ? 126 : 5)) {
            write_setting(kSettingAddress, 0);
        }
        fieldbus_buffers_clear();
        return;
    }
    const int baud = d.settings[kSettingBaud];
    f.character_time = static_cast<int16_t>(baud >= 1 && baud <= 4 ? 10 + baud : 13);
    if (d.settings[kSettingProtocol] == kProtocolModbus) {
        if (address == 0) {
            write_setting(kSettingAddress, 1);
        }
    } else {
        write_setting(kSettingProtocol, kProtocolIso1745);
        if (address > 99) {
            write_setting(kSettingAddress, 0);
        }
    }
}

void device_interface_rx_reset() {
    OlderInterface& f = block().older;
    f.flags = static_cast<uint8_t>(f.flags & ~kInterfaceReceiving);
    f.receive_state = 0;
    f.receive_restart = 1;
}

void device_calc() {
    ServerState& s = state();
    DeviceBlockState& d = s.device_block;
    // 0. The F line sets its interface up again after a change of protocol, baud or address
    //    (in place of the newer line's protocol selection).
    const bool f_line = build_data().line == 'F';
    if (f_line) {
        const std::array<int16_t, 3> now{d.settings[kSettingProtocol], d.settings[kSettingBaud],
                                         d.settings[kSettingAddress]};
        if (now != d.older.applied) {
            device_interface_setup();
            device_interface_rx_reset();
            d.older.applied = {d.settings[kSettingProtocol], d.settings[kSettingBaud], d.settings[kSettingAddress]};
        }
    }
    // 1. Run state. Online only with an engineering that passed its check.
    if ((d.requests & kRequestOffline) != 0) {
        s.device.run_state = kRunOffline;
        d.requests &= ~kRequestOnline;
        carry_out(kRequestOffline, store_header_byte(header::kRunState, kRunOffline));
    } else if ((d.requests & kRequestOnline) != 0) {
        if (!d.engineering_valid) {
            d.requests &= ~kRequestOnline;
        } else {
            s.device.run_state = kRunOnline;
            carry_out(kRequestOnline, store_header_byte(header::kRunState, kRunOnline));
        }
    }
    // 2. Switches.
    if ((d.requests & kRequestSwitches) != 0) {
        carry_out(kRequestSwitches, store_header_byte(header::kSwitches, d.switches));
    }
    // 3. Protocol; an address outside the new protocol's range becomes 1.
    if ((d.requests & kRequestProtocol) != 0) {
        // The F line has bounded the address in its interface set-up.
        const int max = f_line ? 255 : zm::blocks::device_address_max(0);
        if (d.settings[kSettingAddress] > max) {
            write_setting(kSettingAddress, 1);
        }
        carry_out(kRequestProtocol, store_header_byte(header::kProtocol, d.settings[kSettingProtocol]));
        if (!f_line) {
            select_serial_protocol();
        }
    }
    // 4. Baud rate.
    if ((d.requests & kRequestBaud) != 0) {
        carry_out(kRequestBaud, store_header_byte(header::kBaud, d.settings[kSettingBaud]));
        if (!f_line) {
            select_serial_protocol();
        }
    }
    // 5. Address, fieldbus, frequency, language, password.
    if ((d.requests & kRequestAddress) != 0) {
        carry_out(kRequestAddress, store_header_byte(header::kAddress, d.settings[kSettingAddress]));
    }
    if ((d.requests & kRequestFieldbus) != 0) {
        carry_out(kRequestFieldbus, store_header_byte(header::kFieldbus, d.fieldbus));
    }
    if ((d.requests & kRequestFrequency) != 0) {
        carry_out(kRequestFrequency, store_header_byte(header::kFrequency, d.settings[kSettingFrequency]));
    }
    if ((d.requests & kRequestLanguage) != 0) {
        carry_out(kRequestLanguage, store_header_byte(header::kLanguage, d.settings[kSettingLanguage]));
    }
    if ((d.requests & kRequestPassword) != 0) {
        carry_out(kRequestPassword, store_password());
    }
    if ((d.requests & kRequestPasswordSettings) != 0) {
        carry_out(kRequestPasswordSettings, store_password_settings());
    }
    if ((d.requests & kRequestDeviceByte) != 0) {
        carry_out(kRequestDeviceByte, store_header_byte(header::kDeviceByte, d.device_byte));
    }
    // 6. A changed edit set reaches the running clock after a delay.
    DeviceClock& k = s.clock;
    if (k.changed && ++k.apply_delay >= kClockApplyDelay) {
        k.apply_delay = 0;
        if (fields_valid(ClockFields{k.edit.year, k.edit.month, k.edit.day, k.edit.hour, k.edit.minute, 0})) {
            apply_clock_fields();
        } else {
            k.edit = k.running;
            k.changed = false;
        }
    }
    // 6a. The F line's real-time clock takes a written date and time at once and is read
    //     back every 10th calculation in between.
    if (f_line && (s.hardware.flags & kHardwareClock) != 0) {
        PendingClock& p = d.pending_clock;
        if (p.pending) {
            if (apply_pending_clock() == 0) {
                p.pending = false;
                p.calls = 0;
            }
        } else if (++p.calls >= kRtcReadCalls) {
            p.calls = 0;
            if (d.rtc.readable) {
                p.fields = d.rtc.now;
            }
        }
    }
    // 7. CAN, freeze, delay.
    if ((d.requests & kRequestCanId) != 0) {
        carry_out(kRequestCanId, store_header_byte(header::kCanId, d.settings[kSettingCanId]));
    }
    if ((d.requests & kRequestCanBaud) != 0) {
        carry_out(kRequestCanBaud, store_header_byte(header::kCanBaud, d.settings[kSettingCanBaud]));
    }
    if ((d.requests & kRequestFreeze) != 0) {
        carry_out(kRequestFreeze, store_header_byte(header::kFreeze, d.settings[kSettingFreeze]));
    }
    if ((d.requests & kRequestDelay) != 0) {
        carry_out(kRequestDelay, store_header_byte(header::kDelay, d.settings[kSettingDelay]));
    }
    // 8. Network settings, then the settings are taken up again.
    if ((d.requests & kRequestNetwork) != 0) {
        if (store_header(header::kNetwork, d.network.data(), header::kNetworkBytes) == 0) {
            d.requests &= ~kRequestNetwork;
            device_init();
        }
    }
    // The engineering's save, and the magic of a save whose data went out before.
    if ((d.requests & kRequestSave) != 0) {
        save_engineering();
    } else if ((d.requests & kRequestMagic) != 0) {
        if (queue_nv_write(s.store_image.data(), 0, sizeof kStoreMagic) == 0) {
            d.requests &= ~kRequestMagic;
        } else {
            push_error_code(kErrorSaveMagic);
        }
    }
}

int apply_pending_clock() {
    DeviceBlockState& d = block();
    ClockFields c = d.pending_clock.fields;
    c.second = 0;
    // Fields written one by one can meet as a date that does not exist: that set is dropped.
    if (!fields_valid(c)) {
        d.pending_clock.fields = state().clock.running;
        return 0;
    }
    set_device_clock(c);
    const int weekday = state().clock.weekday;
    d.rtc.handover = {kRtcSetControl, two_digits(c.year % 100), two_digits(c.month), two_digits(c.day),
                      two_digits(weekday),    two_digits(c.hour),       two_digits(c.minute), two_digits(c.second)};
    return post_event(d.rtc.handover.data(), kRtcObject, static_cast<uint32_t>(d.rtc.handover.size()));
}

void device_init() {
    ServerState& s = state();
    DeviceBlockState& d = s.device_block;
    // A header never written holds zeros; a byte outside its range keeps the default.
    for (int k = 0; k < kDeviceSettings; ++k) {
        const int v = image()[kSettingBytes[k].header];
        if (v >= kSettingBytes[k].min && v <= kSettingBytes[k].max) {
            d.settings[static_cast<std::size_t>(k)] = static_cast<int16_t>(v);
        }
    }
    d.switches = image()[header::kSwitches] & 7;
    d.device_byte = image()[header::kDeviceByte];
    std::memcpy(d.network.data(), &image()[header::kNetwork], header::kNetworkBytes);
    s.password.mode = image()[header::kPasswordMode] <= 3 ? image()[header::kPasswordMode] : 0;
    s.password.allowed_failures =
        image()[header::kPasswordAllowed] < 100 ? image()[header::kPasswordAllowed] : 10;
    set_clock_from_pc();
}

// The device's running clock.

const DeviceClock& device_clock() {
    return state().clock;
}

uint32_t clock_seconds() {
    return clock_seconds(state().clock.running);
}

int set_clock_field(int item, int value) {
    DeviceClock& k = state().clock;
    int16_t* field = nullptr;
    int16_t* running = nullptr;
    switch (item) {
    case 28:
        field = &k.edit.day, running = &k.running.day;
        break;
    case 29:
        field = &k.edit.month, running = &k.running.month;
        break;
    case 30:
        field = &k.edit.year, running = &k.running.year;
        value = full_year(value) >= 0 ? full_year(value) : value;
        break;
    case 31:
        field = &k.edit.hour, running = &k.running.hour;
        break;
    case 32:
        field = &k.edit.minute, running = &k.running.minute;
        break;
    default:
        return -1;
    }
    *field = static_cast<int16_t>(value);
    if (*field != *running) {
        k.changed = true;
    }
    return 0;
}

void update_clock_derived() {
    DeviceClock& k = state().clock;
    k.weekday = static_cast<int16_t>(weekday_of(k.running));
}

void apply_clock_fields() {
    DeviceClock& k = state().clock;
    const int16_t second = 0;
    k.running = k.edit;
    k.running.second = second;
    k.changed = false;
    update_clock_derived();
}

void set_device_clock(const ClockFields& c) {
    DeviceClock& k = state().clock;
    k.running = c;
    k.edit = c;
    k.changed = false;
    k.apply_delay = 0;
    k.valid = true;
    update_clock_derived();
}

void set_clock_valid(bool valid) { state().clock.valid = valid; }

void set_clock_from_pc() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    ClockFields c;
    // A two-digit year below 70 counts from 2000.
    const int two_digits = local.tm_year % 100;
    c.year = static_cast<int16_t>(two_digits < 70 ? 2000 + two_digits : 1900 + two_digits);
    c.month = static_cast<int16_t>(local.tm_mon + 1);
    c.day = static_cast<int16_t>(local.tm_mday);
    c.hour = static_cast<int16_t>(local.tm_hour);
    c.minute = static_cast<int16_t>(local.tm_min);
    c.second = static_cast<int16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    set_device_clock(c);
}

void request_password_store() {
    request(kRequestPassword | kRequestPasswordSettings);
}

void load_password() {
    ServerState& s = state();
    const auto& b = s.password_block;
    for (int i = 0; i < 8; ++i) {
        s.password.digest[static_cast<std::size_t>(2 * i)] = b[digest_word_at(i)];
        s.password.digest[static_cast<std::size_t>(2 * i + 1)] = b[digest_word_at(i) + 1];
    }
    s.password.state = b[kPasswordStateAt] <= kPasswordArmed ? b[kPasswordStateAt] : kPasswordNone;
    s.password.failures = b[kPasswordFailuresAt];
    if (s.password.state == kPasswordNone) {
        s.password.digest.fill(0xFF);
        s.password.failures = 0;
    }
}

} // namespace zm::blockserver

namespace zm::blocks {

using namespace zm::blockserver;

int16_t device_day_max(int16_t) {
    const ClockFields& e = state().clock.edit;
    return static_cast<int16_t>(days_in_month(e.year, e.month));
}

int16_t device_address_max(int16_t) {
    if (hardware_character() == '3') {
        return 126;
    }
    return state().device_block.settings[kSettingProtocol] == kProtocolModbus ? 247 : 99;
}

int16_t device_can_id_min(int16_t) {
    return state().device.run_state == kRunOnline ? state().device_block.settings[kSettingCanId] : 1;
}
int16_t device_can_id_max(int16_t) {
    return state().device.run_state == kRunOnline ? state().device_block.settings[kSettingCanId] : 24;
}
int16_t device_can_baud_min(int16_t) {
    return state().device.run_state == kRunOnline ? state().device_block.settings[kSettingCanBaud] : 0;
}
int16_t device_can_baud_max(int16_t) {
    return state().device.run_state == kRunOnline ? state().device_block.settings[kSettingCanBaud] : 8;
}

int16_t device_protocol_first_choice(int16_t, int16_t) {
    // The F line knows its interface from the hardware flags.
    if (blockserver::build_data().line == 'F') {
        const uint8_t flags = blockserver::state().hardware.flags;
        return (flags & blockserver::kHardwareProfibus) != 0   ? kProtocolProfibus
               : (flags & blockserver::kHardwareInterbus) != 0 ? kProtocolInterbus
                                                               : kProtocolIso1745;
    }
    const char hw = hardware_character();
    return hw == '3' ? kProtocolProfibus : hw == '4' ? kProtocolProfinet : kProtocolIso1745;
}

int16_t device_protocol_next_choice(int16_t, int16_t) {
    if (blockserver::build_data().line == 'F') {
        const uint8_t flags = blockserver::state().hardware.flags;
        return (flags & blockserver::kHardwareProfibus) != 0   ? kProtocolProfibus
               : (flags & blockserver::kHardwareInterbus) != 0 ? kProtocolInterbus
                                                               : kProtocolModbus;
    }
    const char hw = hardware_character();
    return hw == '3' ? kProtocolProfibus : hw == '4' ? kProtocolProfinet : kProtocolModbus;
}

} // namespace zm::blocks
