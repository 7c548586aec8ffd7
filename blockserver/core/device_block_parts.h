#pragma once
// What the device block's unit (device_block.cpp) and its parameter writes
// (device_block_writes.cpp) share: where its values sit in the store header and the
// password block, and the steps that store them.
#include <cstdint>

#include "blockserver/core/device_block.h"
#include "blockserver/core/engineering_store.h"
#include "blockserver/core/server_state.h"

namespace zm::blockserver::device_parts {

inline constexpr int kProtocolInterbus = 2;

// Where the digest words, the state and the failure counter sit in the password block; the
// other words are random, renewed on every store.
inline constexpr uint32_t kPasswordFailuresAt = 17;
inline constexpr uint32_t kPasswordStateAt = 4000;
constexpr uint32_t digest_word_at(int i) {
    return 100 + 512 * static_cast<uint32_t>(i);
}

inline constexpr int kClockApplyDelay = 10;

struct SettingByte {
    int header;
    uint32_t request;
    int16_t min;
    int16_t max;
};
// By DeviceSetting; the stored bounds that device_init accepts from the header.
inline constexpr SettingByte kSettingBytes[kDeviceSettings] = {
    {header::kProtocol, kRequestProtocol, 0, 4}, {header::kBaud, kRequestBaud, 0, 4},
    {header::kAddress, kRequestAddress, 1, 247}, {header::kFrequency, kRequestFrequency, 0, 1},
    {header::kLanguage, kRequestLanguage, 0, 2}, {header::kCanId, kRequestCanId, 1, 24},
    {header::kCanBaud, kRequestCanBaud, 0, 8},   {header::kFreeze, kRequestFreeze, 0, 1},
    {header::kDelay, kRequestDelay, 0, 1},
};

DeviceBlockState& block();
// The store image in RAM, whose header holds the settings.
uint8_t* image();
bool offline();
// Writes bytes of the header and queues them: 0 queued, 1 the ring was full.
int store_header(int offset, const void* bytes, int length);
int store_header_byte(int offset, int value);
// A request is done when its write was queued; a full ring keeps it for the next calc.
void carry_out(uint32_t request, int queued);
uint16_t random_word();
// The password block with fresh random words and the digest, queued: 0, or 1 when full.
int store_password();
int store_password_settings();
// Requests for the next calc (kRequest...).
void request(uint32_t bits);
// Two decimal digits in one byte, as the real-time clock takes them.
uint8_t two_digits(int v);
// A setting changed and its header byte requested for storing (device_block_writes.cpp).
void write_setting(int k, int v);

} // namespace zm::blockserver::device_parts
