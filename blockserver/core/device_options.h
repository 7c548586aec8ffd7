#pragma once
// The device option code and hardware words that dll_set_hardware and dll_set_hardware2 set.
#include <cstdint>

namespace zm::blockserver {

inline constexpr int kOptionCodeOffset = 4;  // ten ASCII digits in the store header
inline constexpr int kFirmwareIdOffset = 14; // eight bytes
inline constexpr int kHardwareSetOffset = 37;

// The firmware identity the store header carries: "1230-A", the build's operating version
// (3 in ZB84N03), 0.
const uint8_t* firmware_identity();
// The operating version within the line, as the firmware identity carries it.
int operating_version();

// a: hardware variant flag (0 or 1); b: hardware character 0..4. Result 0 or -1.
int16_t set_hardware(int16_t a, int16_t b, int16_t c);
// Hardware flags of the older lines.
inline constexpr uint8_t kHardwareProfibus = 0x08;
inline constexpr uint8_t kHardwareInterbus = 0x10;
inline constexpr uint8_t kHardwareClock = 0x20;
// Input flags: the device's own analog inputs that exist.
inline constexpr uint8_t kInputAinp1 = 0x01;
inline constexpr uint8_t kInputAinp3 = 0x04;
inline constexpr uint8_t kInputAinp4 = 0x08;
inline constexpr uint8_t kInputAinp5 = 0x10;

// The F and X lines: the store's memory is proven not to mirror itself before an
// engineering loads from it.
bool older_line();
void write_data_signature(uint32_t offset);
// 1 when the signature bytes are found at offset in the area behind the engineering list.
int test_data_signature(uint32_t offset);

// The F line's interface set-up, which follows the hardware flags (device_block.cpp): after
// a change of protocol, baud or address the transmit and receive sides restart; a fieldbus
// interface fixes its protocol. Clearing the engineering resets the fieldbus status.
void device_interface_setup();
void device_interface_rx_reset();
void fieldbus_buffers_clear();
void fieldbus_status_reset();

// d, e: 0, 1, 2 or 8; c: 0 or 1. Result 0 or -1.
int16_t set_hardware2(int16_t d, int16_t e, int16_t c);

} // namespace zm::blockserver
