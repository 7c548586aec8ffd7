// L1READ: the block program's values as the ISO 1745 telegrams read them.
#include "blockserver/blocks/fieldbus/l1read.h"

#include <algorithm>

#include "blockserver/blocks/frame/state_words.h"

namespace zm::blocks {

namespace {
// The one state word: packed byte A ("d 1" .. "d 6") low, byte B ("d 7" .. "d 12") high.
constexpr int kPacked = 0;
constexpr float kLargestRead = 999999.0f;

uint8_t pack_six(const Unit& u, int first) {
    int sum = 0;
    for (int i = 0; i < 6; ++i) {
        // The low bytes are added, so a digital input counts as 0 or 1.
        sum += static_cast<uint8_t>(u.din(first + i)) << i;
    }
    return static_cast<uint8_t>(sum);
}

void put_read(const ParameterWriteMessage* m, int16_t* bad_index, const void* value, int length) {
    // The telegram service hands a message of its own to fill.
    auto* out = const_cast<ParameterWriteMessage*>(m);
    std::memcpy(&out->bytes[4], value, static_cast<std::size_t>(length));
    *bad_index = static_cast<int16_t>(length);
}
} // namespace

// Both bytes restart at 0, also on a warm start: the next calc packs them again.
void l1read_init() {
    const Unit u = current_unit();
    if (u.valid()) {
        StateWords(u.number()).set_word(kPacked, 0);
    }
}

void l1read_calc() {
    const Unit u = current_unit();
    const uint16_t packed = static_cast<uint16_t>(pack_six(u, 1) | (pack_six(u, 7) << 8));
    StateWords(u.number()).set_word(kPacked, static_cast<int16_t>(packed));
}

uint8_t l1read_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    *bad_index = 0;
    const Unit u(m->block());
    if (!u.valid()) {
        return blockserver::kWriteUnknownCode;
    }
    const uint16_t packed = static_cast<uint16_t>(StateWords(u.number()).word(kPacked));
    const int code = m->code();
    if (code == 0 || code == -1) {
        const uint8_t byte = static_cast<uint8_t>(code == 0 ? packed & 0xFF : packed >> 8);
        put_read(m, bad_index, &byte, 1);
        return blockserver::kWriteOk;
    }
    if (code <= -2 && code >= -8) {
        const float v = std::min(u.ain(-code - 1), kLargestRead);
        put_read(m, bad_index, &v, 4);
        return blockserver::kWriteOk;
    }
    return blockserver::kWriteUnknownCode;
}

} // namespace zm::blocks
