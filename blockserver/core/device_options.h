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
// d, e: 0, 1, 2 or 8; c: 0 or 1. Result 0 or -1.
int16_t set_hardware2(int16_t d, int16_t e, int16_t c);

} // namespace zm::blockserver
