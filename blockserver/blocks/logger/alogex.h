#pragma once
// ALOGEX: four more analog columns of the data logger.
// The entry points logger.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void alogex_init();
void alogex_calc();
uint8_t alogex_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
} // namespace zm::blocks
