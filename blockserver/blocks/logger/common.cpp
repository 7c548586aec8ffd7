/*
 * Gives the logger blocks their common steps: filling the state record at init, chaining extension
 * blocks by number, and turning inputs into CSV text or binary values. The enabled masks that
 * build_head derives from the wiring steer the column functions afterwards, so an unwired column
 * is still put out, as zero, and the columns keep their order. The words shared between the blocks
 * live in one object here.
 */
#include "blockserver/blocks/logger/common.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "blockserver/core/server_state.h"

namespace zm::blocks::logger {

namespace {
LoggerWords g_words;
} // namespace

LoggerWords& logger_words() { return g_words; }

bool logger_option() { return blockserver::state().hardware.option_c == 1; }

int logger_type_of(int block) {
    const blockserver::ServerState& st = blockserver::state();
    // The range is tested before the slot is read, so a caller may pass a number it has not
    // checked.
    if (block < 1 || block > blockserver::kMaxBlockNumber || st.instances[block].data == 0) {
        return 0;
    }
    const int type = st.data_pool[st.instances[block].data + 2];
    return type >= kLoggerType && type <= kDlogexType ? type : 0;
}

const char* text_field(int block, int n) {
    const blockserver::InstanceSlot& slot = blockserver::state().instances[block];
    // Fields count from 1 and lie eight pool elements apart, so field 12 starts 88 past the first.
    // The caller must know that the block has data.
    return reinterpret_cast<const char*>(&blockserver::state().data_pool[slot.data + slot.layout.text_fields + 8u * (n - 1)]);
}

void build_head(const Unit& u, const StateWords& s, int state_words, const Format& f) {
    s.clear(0, state_words);
    s.set_i32(kIntervalMs, f.interval_ms);
    s.set_word(kAnalogColumns, static_cast<int16_t>(f.analog));
    s.set_word(kDigitalColumns, static_cast<int16_t>(f.digital));
    // The flags fill both halves of the word: 1 is stored as 0x0101.
    s.set_word(kFormatFlags, static_cast<int16_t>(f.flags | (f.flags << 8)));
    s.set_i32(kFormatWordA, f.word_a);
    int analog = 0;
    for (int n = 1; n <= f.analog; ++n) {
        analog |= ain_wired(u, n) ? 1 << (n - 1) : 0;
        // Each column takes two floats, four words in all: parameters 1 and 2 belong to column 1,
        // 3 and 4 to column 2.
        s.set_f32(kScales + 4 * (n - 1), u.fp(2 * n - 1));
        s.set_f32(kScales + 4 * (n - 1) + 2, u.fp(2 * n));
    }
    int digital = 0;
    for (int n = 1; n <= f.digital; ++n) {
        digital |= din_wired(u, f.first_digital + n - 1) ? 1 << (n - 1) : 0;
    }
    s.set_word(kAnalogEnabled, static_cast<int16_t>(analog));
    s.set_word(kDigitalEnabled, static_cast<int16_t>(digital));
}

void link_extension(const Unit& u, const StateWords& s, int logdat_input) {
    // A link stays until init clears the record. One that could not be made is tried again on the
    // next call, as the other block may not have put out its number yet.
    if (s.word(kNext) != 0 || !ain_wired(u, logdat_input)) {
        return;
    }
    const float v = u.ain(logdat_input);
    // Tested as a float first, since converting NaN or a huge value to int is undefined. 3.7 names
    // block 3, 0.9 names none.
    if (!std::isfinite(v) || std::trunc(v) < 1 || std::trunc(v) > blockserver::kMaxBlockNumber) {
        return;
    }
    const int next = static_cast<int>(std::trunc(v));
    const int type = logger_type_of(next);
    if (type != kAlogexType && type != kDlogexType) {
        return;
    }
    // Every member has one successor: a walk from `next` ends, or meets this block (a loop,
    // refused) within as many steps as there are blocks.
    int b = next;
    // With 7 linked to 9 and 9 to 5, block 5 asking for 7 meets itself at the third step. The step
    // limit also ends a walk caught in a ring without this block.
    for (int steps = 0; b != 0 && steps <= blockserver::kMaxBlockNumber; ++steps) {
        if (b == u.number()) {
            return;
        }
        b = StateWords(b).word(kNext);
    }
    s.set_word(kNext, static_cast<int16_t>(next));
}

int analog_field(char* out, float value) {
    out[0] = ';';
    // Overflow and invalid results show as the over-range mark, as everywhere on the device.
    if (!std::isfinite(value)) {
        // NaN gives the positive mark whatever its sign bit.
        value = std::signbit(value) && !std::isnan(value) ? -kOverRange : kOverRange;
    }
    char* first = out + 1;
    // to_chars writes no terminator; stopping here leaves the extra byte for it.
    char* last = out + kAnalogField;
    auto r = std::to_chars(first, last, value, std::chars_format::fixed, 3);
    if (r.ec != std::errc{}) {
        // Too long for the field: the same value with an exponent ("1,500e+37").
        r = std::to_chars(first, last, value, std::chars_format::scientific, 3);
    }
    for (char* c = first; c != r.ptr; ++c) {
        if (*c == '.') {
            *c = ',';
        }
    }
    *r.ptr = '\0';
    // -12.5 becomes ";-12,500" and returns 8; the terminator is not counted.
    return static_cast<int>(r.ptr - out);
}

int digital_field(char* out, int16_t value) {
    out[0] = ';';
    const auto r = std::to_chars(out + 1, out + kDigitalField, value);
    *r.ptr = '\0';
    return static_cast<int>(r.ptr - out);
}

void analog_fields(const Unit& u, const StateWords& s, int count, char* at) {
    const int enabled = s.word(kAnalogEnabled);
    for (int n = 1; n <= count; ++n) {
        if ((enabled >> (n - 1)) & 1) {
            // The next field starts on this one's terminator, so the columns join into one string.
            at += analog_field(at, u.ain(n));
        } else {
            at += digital_field(at, 0);
        }
    }
}

void digital_fields(const Unit& u, const StateWords& s, int first, int count, char* at) {
    const int enabled = s.word(kDigitalEnabled);
    for (int n = 1; n <= count; ++n) {
        // Bit 0 stands for input `first`, as build_head numbered it; both must be given the same
        // first input.
        at += digital_field(at, (enabled >> (n - 1)) & 1 ? u.din(first + n - 1) : int16_t{0});
    }
}

void analog_values(const Unit& u, const StateWords& s, int w, int count) {
    const int enabled = s.word(kAnalogEnabled);
    for (int n = 1; n <= count; ++n) {
        s.set_f32(w + 2 * (n - 1), (enabled >> (n - 1)) & 1 ? u.ain(n) : 0.0f);
    }
}

uint8_t digital_byte(const Unit& u, const StateWords& s, int first, int count) {
    const int enabled = s.word(kDigitalEnabled);
    uint8_t bits = 0;
    for (int n = 1; n <= count; ++n) {
        if (((enabled >> (n - 1)) & 1) && u.din(first + n - 1) != 0) {
            // Inputs 1 and 3 on give 1 + 4 = 5. The byte has room for a count of up to eight.
            bits |= static_cast<uint8_t>(1u << (n - 1));
        }
    }
    return bits;
}

} // namespace zm::blocks::logger
