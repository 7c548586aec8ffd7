#pragma once
// CONST (block 99): sixteen constants as analog outputs, and the digital constants 0 and 1.
#include <cstdint>

#include "blockserver/core/catalogue.h"

namespace zm::blocks {

void const_init();
void const_calc();
uint8_t const_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
