#pragma once
// The value blocks of PNREAD and PNWRIT that PNSERV walks: ten values and the link to the
// next block of the chain (a block number, 0 at the end), at the start of each block's state.
#include <cstdint>

#include "blockserver/blocks/fieldbus/common.h"

namespace zm::blocks::fieldbus {

inline constexpr int kPnreadType = 171;
inline constexpr int kPnwritType = 172;
inline constexpr int kPnValues = 10;

// State words shared by both types.
inline constexpr int kPnValueWords = 0; // ten f32
inline constexpr int kPnLink = 2 * kPnValues;

inline float pn_value(int block, int n) { return StateWords(block).f32(kPnValueWords + 2 * (n - 1)); }
inline void set_pn_value(int block, int n, float v) { StateWords(block).set_f32(kPnValueWords + 2 * (n - 1), v); }
inline int pn_link(int block) { return StateWords(block).word(kPnLink); }

// Links `block` to the block its link input names, when that is of the same type. A link that
// would close a loop is refused: every walk along a chain then ends.
void pn_make_link(const Unit& u, int input, int type);

} // namespace zm::blocks::fieldbus
