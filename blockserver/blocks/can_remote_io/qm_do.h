#pragma once
// QM_DO: the slot block of one remote I/O module.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {
void qm_do_init();
void qm_do_calc();
uint8_t qm_do_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
} // namespace zm::blocks
