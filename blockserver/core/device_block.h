#pragma once
// Block type 0, the device block (always instance 0): the device's own settings, its
// commands through the write entry, and its calculation, which writes changed settings into
// the engineering store header. The limit callbacks of its values are in zm::blocks, where
// the catalogue names them.
#include <array>
#include <cstdint>

#include "blockserver/core/device_clock.h"

namespace zm::blockserver {

struct ParameterWriteMessage;

// Configuration values 3000 + n, by n.
enum DeviceSetting : int {
    kSettingProtocol = 0,
    kSettingBaud = 1,
    kSettingAddress = 2,
    kSettingFrequency = 3,
    kSettingLanguage = 4,
    kSettingCanId = 5,
    kSettingCanBaud = 6,
    kSettingFreeze = 7,
    kSettingDelay = 8,
};
inline constexpr int kDeviceSettings = 9;

// Store header bytes the device block writes.
namespace header {
inline constexpr int kSwitches = 38;
inline constexpr int kRunState = 39;
inline constexpr int kFrequency = 44;
inline constexpr int kLanguage = 45;
inline constexpr int kPasswordMode = 47;
inline constexpr int kPasswordAllowed = 48;
inline constexpr int kDelay = 49;
inline constexpr int kFreeze = 50;
inline constexpr int kDeviceByte = 51; // "DH-Switch"
inline constexpr int kBaud = 56;
inline constexpr int kProtocol = 57;
inline constexpr int kAddress = 58;
inline constexpr int kNetwork = 59; // 44 bytes
inline constexpr int kNetworkBytes = 44;
inline constexpr int kFieldbus = 103;
inline constexpr int kCanId = 110;
inline constexpr int kCanBaud = 111;
} // namespace header

// Requests that device_calc carries out, one bit each.
enum DeviceRequest : uint32_t {
    kRequestOffline = 1u << 0,
    kRequestOnline = 1u << 1,
    kRequestSwitches = 1u << 2,
    kRequestProtocol = 1u << 3,
    kRequestBaud = 1u << 4,
    kRequestAddress = 1u << 5,
    kRequestFieldbus = 1u << 6,
    kRequestFrequency = 1u << 7,
    kRequestLanguage = 1u << 8,
    kRequestPassword = 1u << 9,
    kRequestPasswordSettings = 1u << 10,
    kRequestCanId = 1u << 11,
    kRequestCanBaud = 1u << 12,
    kRequestFreeze = 1u << 13,
    kRequestDelay = 1u << 14,
    kRequestNetwork = 1u << 15,
    kRequestDeviceByte = 1u << 16,
    kRequestSave = 1u << 17,
    kRequestMagic = 1u << 18, // the magic of a save still waits for the ring
};

// The two channel configurations of commands 4120..4123 and 4140..4143, four channels each;
// the device's pages give them their meaning.
inline constexpr int kChannels = 4;
struct ChannelSelection {
    std::array<int16_t, 8> values{};
    std::array<float, 2> floats{};
};
struct ChannelScaling {
    std::array<int16_t, 4> values{};
    std::array<float, 8> floats{};
};

// The front keys: per key a hold counter that rises while the key is held; the idle handler
// lets the counters fall and counts the calls without a key.
inline constexpr int kFrontKeys = 5;
inline constexpr int kKeyHoldMax = 255;
inline constexpr int kKeyIdleStep = 3;
inline constexpr uint16_t kKeyIdleMax = 65000;
struct FrontKeys {
    std::array<uint8_t, kFrontKeys> hold{};
    uint16_t idle_calls = 0;
};

// The F line's serial interface and fieldbus words that the device block sets up for the
// drivers outside the block server.
inline constexpr uint8_t kInterfaceReceiving = 0x01;
inline constexpr uint8_t kInterfaceTransmitting = 0x02;
struct OlderInterface {
    uint8_t flags = 0;
    int16_t character_time = 0;
    int16_t transmit_state = 0;
    int16_t receive_state = 0;
    uint8_t transmit_restart = 0;
    uint8_t receive_restart = 0;
    std::array<uint8_t, 5> fieldbus_restart{}; // the restart byte and the four behind it
    std::array<uint8_t, 256> fieldbus_inputs{};
    std::array<uint8_t, 208> fieldbus_outputs{};
    uint16_t fieldbus_status = 0;
    uint16_t fieldbus_command = 0;
    uint8_t fieldbus_error = 0;
    std::array<uint16_t, 3> fieldbus_counters{};
    std::array<int16_t, 2> fieldbus_states{};
    // The settings the drivers were last set up for: a change sets them up again.
    std::array<int16_t, 3> applied{-1, -1, -1};
    // The Interbus interface's value of command 529 (530 raises fieldbus_restart[0]).
    uint8_t interbus_value = 0;
};

// The F line's real-time clock as its driver outside the block server shows it (tests set
// readable and now), and the record the clock handover posts to it: the control byte, then
// year, month, day, weekday, hour, minute and second as two decimal digits each.
inline constexpr uint8_t kRtcSetControl = 7;
inline constexpr uint32_t kRtcObject = 15;
inline constexpr int kRtcReadCalls = 10;
struct RealTimeClock {
    bool readable = false;
    ClockFields now{};
    std::array<uint8_t, 8> handover{};
};
// Date and time written to an F-line device wait here until the next calculation hands them
// to the real-time clock; between writes the clock is read back into them.
struct PendingClock {
    ClockFields fields{};
    bool pending = false;
    uint8_t calls = 0; // calculations since the last read of the clock
};

struct DeviceBlockState {
    std::array<int16_t, kDeviceSettings> settings{0, 4, 1, 0, 0, 1, 4, 0, 0};
    uint8_t switches = 0;    // bits 0..2: the switches of 1255..1257
    uint8_t device_byte = 0; // "DH-Switch"
    std::array<uint8_t, header::kNetworkBytes> network{};
    int16_t fieldbus = 0;
    bool fieldbus_set = false;
    bool fieldbus_locked = false;
    bool device_flag = false; // 501 / 508
    bool second_flag = false; // 507
    bool setting_522 = false;
    int16_t device_state_word = 0;
    bool safe_state = false; // set by a device command; SAFE blocks then output their parameters
    uint32_t requests = 0;
    // Engineering state.
    bool engineering_valid = false;  // the check passed
    bool engineering_loaded = false; // restored or checked by command 504
    bool engineering_error = false;
    uint32_t image_length = 0; // of the last packing
    std::array<ChannelSelection, kChannels> selections{};
    std::array<ChannelScaling, kChannels> scalings{};
    FrontKeys keys{};
    OlderInterface older{};
    PendingClock pending_clock{};
    RealTimeClock rtc{};
};

int device_setting(int n);
void set_device_setting(int n, int value);
char hardware_character(); // '0' + the hardware variant of dll_set_hardware

// The device block's calculation and its start; its write entry is in zm::blocks below.
void device_calc();
// The F line's clock handover: the pending date and time into the device clock, then posted
// to the real-time clock. 0 when posted, 1 when the event ring was full (try again).
int apply_pending_clock();
// Settings from the store header into the values, the switches, the clock from the PC.
void device_init();
// The "DH-Switch" byte: into the store header, its store requested.
void apply_device_byte(int value);
// One call per key scan: the handler of a held key (0..4, its bit in the key word) and the
// idle handler; front_keys() runs the handlers of the bits set, or the idle handler.
void front_key_held(int key);
void front_keys_idle();
void front_keys(uint8_t bits);
const FrontKeys& front_key_state();
// The password from the password block (after the non-volatile copy was read back).
void load_password();
// A password state put in from elsewhere (a simulated device's state file) goes to the
// password block and the store header at the next calculation.
void request_password_store();

} // namespace zm::blockserver

namespace zm::blocks {
// The device block's write entry (block 0), named by its catalogue row.
uint8_t device_write_param(const zm::blockserver::ParameterWriteMessage* m, int16_t* bad_index);
int16_t device_day_max(int16_t block);
int16_t device_address_max(int16_t block);
int16_t device_can_id_min(int16_t block);
int16_t device_can_id_max(int16_t block);
int16_t device_can_baud_min(int16_t block);
int16_t device_can_baud_max(int16_t block);
int16_t device_protocol_first_choice(int16_t block, int16_t start);
int16_t device_protocol_next_choice(int16_t block, int16_t value);
} // namespace zm::blocks

namespace zm::blockserver {
using zm::blocks::device_write_param;
} // namespace zm::blockserver
