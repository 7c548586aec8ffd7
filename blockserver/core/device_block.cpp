// The device block's unit: its settings in the store header, the front keys, the fieldbus
// interface set-up, the calculation, the device clock and the password; its parameter writes
// are in device_block_writes.cpp.
#include "blockserver/core/device_block.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "blockserver/core/device_block_parts.h"
#include "blockserver/core/device_options.h"
#include "blockserver/core/rings.h"

namespace zm::blockserver {
namespace device_parts {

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
    // The image takes the bytes even when the ring is full, so it already holds the new value
    // while the request waits for another try.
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
    // The upper half is returned because the low bits of a generator that counts modulo 2^32 vary
    // least. The clock's seconds are mixed in at each step.
    g_random = g_random * 1664525u + 1013904223u + clock_seconds();
    return static_cast<uint16_t>(g_random >> 16);
}

// Fills the block with random words first and then lays the digest, state and failure count over
// them; in the other order the filling would destroy them. The 16 digest bytes go in as eight
// pairs, each at the place digest_word_at gives.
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

// Queues two separate writes. If either finds the ring full the request stays set and both are
// repeated, which does no harm as they carry the current values.
int store_password_settings() {
    ServerState& s = state();
    image()[header::kPasswordMode] = s.password.mode;
    image()[header::kPasswordAllowed] = s.password.allowed_failures;
    s.password_block[kPasswordFailuresAt] = s.password.failures;
    // Two bytes from the mode on: this relies on the allowed failures lying directly behind it in
    // the header.
    if (queue_nv_write(&image()[header::kPasswordMode], header::kPasswordMode, 2) != 0) {
        return 1;
    }
    return queue_nv_write(&s.password_block[kPasswordFailuresAt], kPasswordBlockOffset + kPasswordFailuresAt,
                          1);
}

void request(uint32_t bits) {
    block().requests |= bits;
}

// Packs a number as two decimal digits, one per half byte: 47 becomes 0x47. Hundreds drop out, so
// 123 gives 0x23.
uint8_t two_digits(int v) { return static_cast<uint8_t>(((v / 10 % 10) << 4) | (v % 10)); }

} // namespace device_parts

using namespace device_parts;

void front_key_held(int key) {
    if (key < 0 || key >= kFrontKeys) {
        return;
    }
    uint8_t& hold = block().keys.hold[static_cast<std::size_t>(key)];
    // The count stops at its maximum, so a key held for long cannot wrap the byte back to 0.
    if (hold < kKeyHoldMax) {
        ++hold;
    }
}

void front_keys_idle() {
    FrontKeys& k = block().keys;
    for (uint8_t& hold : k.hold) {
        // Counts fall in steps and end at 0; the comparison keeps a count smaller than the step
        // from going negative.
        hold = static_cast<uint8_t>(hold > kKeyIdleStep ? hold - kKeyIdleStep : 0);
    }
    if (k.idle_calls < kKeyIdleMax) {
        ++k.idle_calls;
    }
}

void front_keys(uint8_t bits) {
    // Bits above the last front key are ignored. Counts fall only in a call with no key down:
    // while one key is held, the others keep theirs.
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
    // The new value holds at once in memory; device_calc stores it in the header later.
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
    // Two bits of the status change and the rest stay: 0x0103 becomes 0x0203.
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
    // Fieldbus hardware decides before any setting is looked at, and Profibus wins if both flags
    // are set. The serial rules below are then skipped.
    if ((hw & (kHardwareProfibus | kHardwareInterbus)) != 0) {
        const bool profibus = (hw & kHardwareProfibus) != 0;
        write_setting(kSettingProtocol, profibus ? kProtocolProfibus : kProtocolInterbus);
        write_setting(kSettingBaud, 0);
        // Profibus allows addresses up to 126, Interbus up to 5; a higher one falls back to 0.
        if (address > (profibus ? 126 : 5)) {
            write_setting(kSettingAddress, 0);
        }
        fieldbus_buffers_clear();
        return;
    }
    const int baud = d.settings[kSettingBaud];
    // Baud settings 1 to 4 give 11 to 14; any other setting gives 13, the same as setting 3.
    f.character_time = static_cast<int16_t>(baud >= 1 && baud <= 4 ? 10 + baud : 13);
    if (d.settings[kSettingProtocol] == kProtocolModbus) {
        // Modbus keeps address 0 for broadcasts, so a device cannot have it as its own.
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

// Works through the request bits that other routines set. Each step brings a value into the header
// image and queues it; carry_out clears the bit only when the ring took the write, so a full ring
// delays a store to a later calculation but does not lose it. The steps run in a fixed order
// because later ones build on what earlier ones changed.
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
            // Read afresh and not copied from "now", because the set-up may have corrected the
            // settings. With the old values kept, the next calculation would see a difference and
            // set the interface up again.
            d.older.applied = {d.settings[kSettingProtocol], d.settings[kSettingBaud], d.settings[kSettingAddress]};
        }
    }
    // 1. Run state. Online only with an engineering that passed its check.
    if ((d.requests & kRequestOffline) != 0) {
        s.device.run_state = kRunOffline;
        d.requests &= ~kRequestOnline;
        carry_out(kRequestOffline, store_header_byte(header::kRunState, kRunOffline));
    } else if ((d.requests & kRequestOnline) != 0) {
        // Without a valid engineering the request is forgotten: the run state stays as it is and
        // nothing is stored.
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
        // For example, address 150 is good for Modbus (up to 247), but after a change to ISO 1745
        // the limit is 99 and it becomes 1.
        if (d.settings[kSettingAddress] > max) {
            write_setting(kSettingAddress, 1);
        }
        carry_out(kRequestProtocol, store_header_byte(header::kProtocol, d.settings[kSettingProtocol]));
        // Runs whether or not the byte was queued, so while the ring is full the selection is
        // repeated in each calculation.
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
    // The delay counts calculations, and only while a change is waiting. It leaves time to write
    // the fields one after another before they are judged as a set; a set that is no valid date
    // and time is replaced by the running clock.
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
        // Nothing is read back while a written time is waiting, since that would overwrite the
        // fields before they were handed over. A non-zero return keeps them pending for the next
        // calculation.
        if (p.pending) {
            if (apply_pending_clock() == 0) {
                p.pending = false;
                p.calls = 0;
            }
        } else if (++p.calls >= kRtcReadCalls) {
            // The count restarts even when the clock could not be read, so the next try comes a
            // full interval later.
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
        // store_header has put the network bytes into the image before device_init reads them back
        // from there. The other requested settings reached the image in the steps above, even with
        // a full ring, so they are not replaced by older values.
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

// Returns 0 when the set is finished with, whether handed over or dropped, and otherwise what
// post_event gave. A repeated try sets the device clock again too, so its seconds start from 0
// once more.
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
    // Read after set_device_clock, which works out the weekday for the new date.
    const int weekday = state().clock.weekday;
    // All values after the first byte are packed by two_digits: year 2025 goes out as 0x25 and
    // 14:05 as 0x14, 0x05.
    d.rtc.handover = {kRtcSetControl, two_digits(c.year % 100), two_digits(c.month), two_digits(c.day),
                      two_digits(weekday),    two_digits(c.hour),       two_digits(c.minute), two_digits(c.second)};
    return post_event(d.rtc.handover.data(), kRtcObject, static_cast<uint32_t>(d.rtc.handover.size()));
}

// Takes the settings from the header image into working memory. It runs again after new network
// settings were stored, and a byte outside its range then leaves the value in use as it is.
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
    // A mode above 3 counts as 0, and 100 or more allowed failures count as 10.
    s.password.mode = image()[header::kPasswordMode] <= 3 ? image()[header::kPasswordMode] : 0;
    s.password.allowed_failures =
        image()[header::kPasswordAllowed] < 100 ? image()[header::kPasswordAllowed] : 10;
    // Replaces the edit set along with the running clock, so a date being entered at that moment
    // is given up.
    set_clock_from_pc();
}

// The device's running clock.

const DeviceClock& device_clock() {
    return state().clock;
}

uint32_t clock_seconds() {
    return clock_seconds(state().clock.running);
}

// Writes one field of the edit set; the running clock follows later, through device_calc. Values
// are not checked here, because a single field cannot be judged before the others are in. An
// unknown item returns -1 and changes nothing.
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
        // A year that full_year cannot complete is stored as given and left to the later check of
        // the whole set.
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
    // The mark is only set here, not cleared: writing a field back to the running value does not
    // cancel an earlier change.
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
    // A set time starts at the full minute, as seconds are not among the fields that can be
    // written.
    k.running.second = second;
    k.millis = 0;
    k.changed = false;
    update_clock_derived();
}

// Sets the running clock and the edit set together, so no change is left waiting, and marks the
// clock valid. The fields are taken unchecked: the caller has to pass an existing date.
void set_device_clock(const ClockFields& c) {
    DeviceClock& k = state().clock;
    k.running = c;
    k.edit = c;
    k.changed = false;
    k.apply_delay = 0;
    k.millis = 0;
    k.valid = true;
    update_clock_derived();
}

void set_clock_valid(bool valid) { state().clock.valid = valid; }

void advance_device_clock(uint32_t ms) {
    DeviceClock& k = state().clock;
    // An invalid clock stands still until it is set or marked valid again.
    if (!k.valid) {
        return;
    }
    // Milliseconds left over are carried to the next call: 900 held plus 250 gives 1150, which is
    // one second and 150 kept. Going through a count of seconds lets a step of any number of
    // seconds roll over minutes, days and years.
    const uint32_t total = k.millis + ms;
    k.millis = static_cast<uint16_t>(total % 1000);
    if (total >= 1000) {
        k.running = clock_fields_of(clock_seconds(k.running) + total / 1000);
        update_clock_derived();
    }
    // The edit set follows the running clock until someone writes to it; from then on it is left
    // alone, or each tick would undo the entry.
    if (!k.changed) {
        k.edit = k.running;
    }
}

void set_clock_from_pc() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    ClockFields c;
    // A two-digit year below 70 counts from 2000.
    const int two_digits = local.tm_year % 100;
    // tm_year counts from 1900, so 2024 arrives as 124, leaves 24 and becomes 2024, while 99
    // becomes 1999.
    c.year = static_cast<int16_t>(two_digits < 70 ? 2000 + two_digits : 1900 + two_digits);
    c.month = static_cast<int16_t>(local.tm_mon + 1);
    c.day = static_cast<int16_t>(local.tm_mday);
    c.hour = static_cast<int16_t>(local.tm_hour);
    c.minute = static_cast<int16_t>(local.tm_min);
    // A leap second may be reported as 60 and is held at 59.
    c.second = static_cast<int16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    // This sets the milliseconds to 0, so the fraction of the second has to be written after it.
    set_device_clock(c);
    // The clock runs on from the PC's time within its second too.
    state().clock.millis = static_cast<uint16_t>(now.tv_nsec / 1000000);
}

void request_password_store() {
    // Both requests are needed: one stores the block with the digest, the other the mode and
    // allowed failures in the header.
    request(kRequestPassword | kRequestPasswordSettings);
}

// Reads back what store_password laid out, using the same places for the digest pairs.
void load_password() {
    ServerState& s = state();
    const auto& b = s.password_block;
    for (int i = 0; i < 8; ++i) {
        s.password.digest[static_cast<std::size_t>(2 * i)] = b[digest_word_at(i)];
        s.password.digest[static_cast<std::size_t>(2 * i + 1)] = b[digest_word_at(i) + 1];
    }
    // A state byte above the known range counts as no password. The digest is then filled with
    // 0xFF and the failures are zeroed, so leftover bytes of the block have no effect.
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

// The limit follows the month and year being edited, not the running date: with February 2024 in
// the edit set it is 29.
int16_t device_day_max(int16_t) {
    const ClockFields& e = state().clock.edit;
    return static_cast<int16_t>(days_in_month(e.year, e.month));
}

int16_t device_address_max(int16_t) {
    // This hardware is bounded at 126 whatever protocol is set.
    if (hardware_character() == '3') {
        return 126;
    }
    return state().device_block.settings[kSettingProtocol] == kProtocolModbus ? 247 : 99;
}

// Online, minimum and maximum both equal the present setting, so no other id fits; offline the
// range is 1 to 24. The CAN baud limits below work the same way with 0 to 8.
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

// First and next choice ignore the value passed in. With fieldbus hardware both give the same
// protocol, which leaves one choice; on a serial interface the first is ISO 1745 and the next
// Modbus.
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

// Asked again after Modbus it gives Modbus again, so a repeated value marks the end of the
// choices.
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
