#pragma once
// QM_DMS: the slot block of a strain-gauge module with two inputs.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {
void qm_dms_init();
void qm_dms_calc();
uint8_t qm_dms_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
} // namespace zm::blocks
