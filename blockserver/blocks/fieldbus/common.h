#pragma once
// What the fieldbus types share: the parameter a (block, number) pair names, the block a
// link input names, and the limited conversions of the data ports.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/blocks/frame/state_words.h"

namespace zm::blocks::fieldbus {

inline constexpr int16_t kKindNone = 0;
inline constexpr int16_t kKindShort = 2;
inline constexpr int16_t kKindFloat = 4;

// A parameter of another block. block 0: the pair names nothing. A block without the named
// parameter keeps its number with code 0 and kind none: writes still reach its entry.
struct Target {
    int16_t block = 0;
    int16_t code = 0;
    int16_t kind = kKindNone;
    uint32_t word = 0; // pool word of the live value
};
Target resolve_target(int block, int number);

// Stored form of a target in four state words: block, code, kind, then the value's word in the
// next two (low word first).
inline constexpr int kTargetWords = 5;
void store_target(const StateWords& s, int w, const Target& t);
Target load_target(const StateWords& s, int w);

// The current value of a target as f32 (0 without one).
float target_value(const Target& t);
// The write entry of the target's block, or null when the block has gone.
blockserver::WriteEntry target_entry(const Target& t);

// The block an analog link input names: truncated toward zero, 1..1950, an instance of `type`;
// else 0.
int linked_block(float value, int type);
// The type of a block's instance; 0 when there is none.
int block_type_of(int block);

// A float limited to the i16 range after rounding half away from zero.
int16_t round_to_i16(float v);

} // namespace zm::blocks::fieldbus
