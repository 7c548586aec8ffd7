#pragma once
// QM_DI: the slot block of one remote I/O module.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {
void qm_di_init();
void qm_di_calc();
uint8_t qm_di_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
} // namespace zm::blocks
