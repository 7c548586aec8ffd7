#pragma once
// APROG: the analog programmer. The entry points programmers.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void aprog_init();
void aprog_calc();
uint8_t aprog_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
// Wp 0 and W100 lie at or above the pending W0; Wp 0 and W0 at or below the pending W100.
float aprog_wp0_and_w100_min(int16_t block);
float aprog_wp0_and_w0_max(int16_t block);
// The page's command field: the previous and the next command offered.
int16_t aprog_choice_rule_1(int16_t block, int16_t code);
int16_t aprog_choice_rule_2(int16_t block, int16_t code);

} // namespace zm::blocks
