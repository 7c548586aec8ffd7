#pragma once
// QM_AO: the slot block of one remote I/O module.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {
void qm_ao_init();
void qm_ao_calc();
uint8_t qm_ao_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
// Output-type choices by the pending module type.
int16_t qm_ao_otyp1_and_otyp2_first(int16_t block, int16_t value);
int16_t qm_ao_otyp1_and_otyp2_next(int16_t block, int16_t value);
int16_t qm_ao_otyp3_and_otyp4_first(int16_t block, int16_t value);
int16_t qm_ao_otyp3_and_otyp4_next(int16_t block, int16_t value);
} // namespace zm::blocks
