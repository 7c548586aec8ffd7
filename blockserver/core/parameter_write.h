#pragma once
// Parameter-write messages, their result codes and the shared limit checks every write
// entry uses.
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "blockserver/core/catalogue.h"

namespace zm::blockserver {

// Result bytes of a write entry.
inline constexpr uint8_t kWriteOk = 0;
inline constexpr uint8_t kWriteNotNow = 102;
inline constexpr uint8_t kWriteNotAllowed = 103;
inline constexpr uint8_t kWriteUnknownCode = 105;
inline constexpr uint8_t kWriteOutOfLimits = 108;
inline constexpr uint8_t kWriteWordCount = 121;
inline constexpr uint8_t kWriteFloatCount = 122;

inline constexpr int16_t kCodeFloatParam = 1000;
inline constexpr int16_t kCodeShortParam = 1250;
inline constexpr int16_t kCodeShortConfig = 3000;
inline constexpr int16_t kCodeFloatConfig = 3050;
inline constexpr int16_t kCodeAllParams = 4000;
inline constexpr int16_t kCodeAllConfig = 4010;

// {i16 block number, i16 code, then one value (i16 or f32 at byte 4), or for a group code:
// u8 word count (shorts + 1), u8 float count, one leading word, the shorts, the floats}.
struct ParameterWriteMessage {
    static constexpr int kBytes = 512;
    std::array<uint8_t, kBytes> bytes{};

    int16_t block() const { return get<int16_t>(0); }
    int16_t code() const { return get<int16_t>(2); }
    float float_value() const { return get<float>(4); }
    int16_t short_value() const { return get<int16_t>(4); }
    uint8_t word_count() const { return bytes[4]; }
    uint8_t float_count() const { return bytes[5]; }
    int16_t leading_word() const { return get<int16_t>(6); }
    // Group values: shorts from byte 8, floats directly behind the shorts.
    int16_t group_short(int i) const { return get<int16_t>(8 + 2 * i); }
    float group_float(int i) const { return get<float>(8 + 2 * (word_count() - 1) + 4 * i); }

    static ParameterWriteMessage single_float(int16_t block, int16_t code, float value);
    static ParameterWriteMessage single_short(int16_t block, int16_t code, int16_t value);
    static ParameterWriteMessage group(int16_t block, int16_t code, std::initializer_list<int16_t> shorts,
                                       std::initializer_list<float> floats);

    template <class T> T get(int offset) const {
        T v;
        std::memcpy(&v, &bytes[offset], sizeof v);
        return v;
    }
    template <class T> void put(int offset, T v) { std::memcpy(&bytes[offset], &v, sizeof v); }
};

// The X04..X01 devices keep one copy of each parameter and configuration value: a write
// takes effect at once, and their interfaces deliver the block number in one byte.
inline bool live_values_only() {
    const BuildData& b = build_data();
    return b.line == 'X' && b.version <= 4;
}

// The message as those devices' interfaces deliver it ({u8 block, i16 code, values from
// byte 3}) widened to the form the write entries read, and an answer narrowed back. The
// other builds' interfaces deliver the entries' form itself, so both only copy there.
ParameterWriteMessage message_from_interface(const uint8_t* bytes, int length);
void message_to_interface(const ParameterWriteMessage& m, uint8_t* bytes, int length);

// 121 when the word count differs from words, else 122 when the float count differs, else 0.
uint8_t check_message_counts(const ParameterWriteMessage& m, int words, int floats);

// 1 when the value is allowed by the record (callbacks are asked with block), else 0.
int check_short_limits(int16_t value, const ShortLimitRecord* record, int16_t block);
int check_float_limits(float value, const FloatLimitRecord* record, int16_t block);

} // namespace zm::blockserver
