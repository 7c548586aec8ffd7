#pragma once
// DPROG: the digital programmer. The entry points programmers.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void dprog_init();
void dprog_calc();
uint8_t dprog_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
int16_t dprog_choice_rule_1(int16_t block, int16_t code);
int16_t dprog_choice_rule_2(int16_t block, int16_t code);

} // namespace zm::blocks
