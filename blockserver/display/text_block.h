#pragma once
// TEXT: four user texts that pages show as choice texts. Its working words hold the link to
// the TEXT block with the same texts in the next language, and two wiring error marks.
#include <cstdint>

#include "blockserver/core/catalogue.h"

namespace zm::blockserver::display {

inline constexpr int16_t kTypeText = 79;

// The alternative-language link of a TEXT block (0: none or no TEXT block).
int16_t text_language_link(int16_t block);
// Wiring error marks of a TEXT block: "Casc" and "AltLan" not fed by a TEXT block.
bool text_cascade_error(int16_t block);
bool text_language_error(int16_t block);

// The TEXT blocks a value's texts come from: the block feeding analog input `input` of
// `block`, then the one at each TEXT block's "Casc", at most `max`. Returns the count.
int collect_text_blocks(int block, int input, int16_t* out, int max);

} // namespace zm::blockserver::display

namespace zm::blocks {

void text_init();
void text_calc();

} // namespace zm::blocks
