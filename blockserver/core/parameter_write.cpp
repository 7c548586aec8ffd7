/*
 * Builds write messages, converts them between the two interface forms, and judges their counts
 * and values. The single and group builders and message_from_interface all yield the same fixed
 * layout, which the accessors and message_to_interface then read. The limit checks take the bare
 * value and its record, and prefer a record's callback over its constant bound.
 */
#include "blockserver/core/parameter_write.h"

#include <algorithm>
#include <cmath>

namespace zm::blockserver {

ParameterWriteMessage ParameterWriteMessage::single_float(int16_t block, int16_t code, float value) {
    ParameterWriteMessage m;
    m.put<int16_t>(0, block);
    m.put<int16_t>(2, code);
    m.put<float>(4, value);
    return m;
}

ParameterWriteMessage ParameterWriteMessage::single_short(int16_t block, int16_t code, int16_t value) {
    ParameterWriteMessage m;
    m.put<int16_t>(0, block);
    m.put<int16_t>(2, code);
    m.put<int16_t>(4, value);
    return m;
}

ParameterWriteMessage ParameterWriteMessage::group(int16_t block, int16_t code,
                                                   std::initializer_list<int16_t> shorts,
                                                   std::initializer_list<float> floats) {
    ParameterWriteMessage m;
    m.put<int16_t>(0, block);
    m.put<int16_t>(2, code);
    // The extra one stands for the leading word at byte 6, which stays zero here. Two shorts and
    // one float give a word count of 3 and put the float at byte 12, where group_float(0) looks: 8
    // + 2 * (3 - 1).
    m.bytes[4] = static_cast<uint8_t>(shorts.size() + 1);
    m.bytes[5] = static_cast<uint8_t>(floats.size());
    int at = 8;
    for (int16_t s : shorts) {
        m.put<int16_t>(at, s);
        at += 2;
    }
    for (float f : floats) {
        m.put<float>(at, f);
        at += 4;
    }
    return m;
}

ParameterWriteMessage message_from_interface(const uint8_t* bytes, int length) {
    ParameterWriteMessage m;
    const bool compact = live_values_only();
    // The compact form is one byte shorter, so at most 511 bytes are taken; the 510 after the
    // block byte then end exactly at the message's end.
    const int n = std::clamp(length, 0, ParameterWriteMessage::kBytes - (compact ? 1 : 0));
    if (!compact) {
        std::memcpy(m.bytes.data(), bytes, static_cast<std::size_t>(n));
        return m;
    }
    if (n > 0) {
        m.put<int16_t>(0, bytes[0]);
        std::memcpy(&m.bytes[2], bytes + 1, static_cast<std::size_t>(n - 1));
    }
    return m;
}

void message_to_interface(const ParameterWriteMessage& m, uint8_t* bytes, int length) {
    const bool compact = live_values_only();
    const int n = std::clamp(length, 0, ParameterWriteMessage::kBytes - (compact ? 1 : 0));
    if (!compact) {
        std::memcpy(bytes, m.bytes.data(), static_cast<std::size_t>(n));
        return;
    }
    if (n > 0) {
        // Only the low byte of the block number fits: block 300 would leave as 44.
        bytes[0] = static_cast<uint8_t>(m.block());
        std::memcpy(bytes + 1, &m.bytes[2], static_cast<std::size_t>(n - 1));
    }
}

uint8_t check_message_counts(const ParameterWriteMessage& m, int words, int floats) {
    if (m.word_count() != words) {
        return kWriteWordCount;
    }
    if (m.float_count() != floats) {
        return kWriteFloatCount;
    }
    return kWriteOk;
}

int check_short_limits(int16_t value, const ShortLimitRecord* r, int16_t block) {
    if (r == nullptr) {
        return 1;
    }
    if (r->enumerated()) {
        if (r->first_fn == nullptr || r->next_fn == nullptr) {
            return 0; // an enumeration without its callbacks allows nothing
        }
        // For value 3, an answer of 3 allows it and 2 refuses it; an answer of 5 is passed to
        // first_fn, which must lead back to 3.
        const int16_t w = r->next_fn(block, value);
        if (w == value) {
            return 1;
        }
        if (w < value) {
            return 0;
        }
        return r->first_fn(block, w) == value ? 1 : 0;
    }
    const int16_t max = r->max_fn != nullptr ? r->max_fn(block) : r->max;
    if (value > max) {
        return 0;
    }
    const int16_t min = r->min_fn != nullptr ? r->min_fn(block) : r->min;
    if (value >= min) {
        return 1;
    }
    // Matters when min_fn supplied a higher minimum: the off value still passes if the record's
    // own min is the off value.
    return value == kOffValue && r->min == kOffValue ? 1 : 0;
}

int check_float_limits(float value, const FloatLimitRecord* r, int16_t block) {
    // Must precede the null test, or a NaN would be allowed wherever there is no record.
    if (std::isnan(value)) {
        return 0;
    }
    if (r == nullptr) {
        return 1;
    }
    const float max = r->max_fn != nullptr ? r->max_fn(block) : r->max;
    if (value > max) {
        return 0;
    }
    const float min = r->min_fn != nullptr ? r->min_fn(block) : r->min;
    if (value >= min) {
        return 1;
    }
    return value == kOffFloat && r->min == kOffFloat ? 1 : 0;
}

} // namespace zm::blockserver
