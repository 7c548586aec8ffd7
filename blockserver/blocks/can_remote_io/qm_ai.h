#pragma once
// QM_AI: the slot block of one remote I/O module.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/blocks/frame/page_fields.h"

namespace zm::blocks {
void qm_ai_init();
void qm_ai_calc();
uint8_t qm_ai_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
// QM_AI+: the same inputs with a two-point correction.
void qm_aiplus_init();
void qm_aiplus_calc();
uint8_t qm_aiplus_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
// Sensor-type choices by the pending module type.
int16_t qm_ai_styp1_and_styp2_first(int16_t block, int16_t value);
int16_t qm_ai_styp1_and_styp2_next(int16_t block, int16_t value);
int16_t qm_ai_styp3_and_styp4_first(int16_t block, int16_t value);
int16_t qm_ai_styp3_and_styp4_next(int16_t block, int16_t value);
int16_t qm_aiplus_styp1_first(int16_t block, int16_t value);
int16_t qm_aiplus_styp1_next(int16_t block, int16_t value);
int16_t qm_aiplus_styp2_first(int16_t block, int16_t value);
int16_t qm_aiplus_styp2_next(int16_t block, int16_t value);
int16_t qm_aiplus_styp3_and_styp4_first(int16_t block, int16_t value);
int16_t qm_aiplus_styp3_and_styp4_next(int16_t block, int16_t value);

// QM_AI+'s page with the voltage-or-potentiometer modules ("MTyp" 4, 5): the selected input
// (1..4, or 3..4 with "MTyp" 5), its value and fail flag, the operator's values for the two
// correction points and the command that takes them (2 point 1, 3 point 2; 4, 5 the results).
// The record names its rules by id (page_fields.h).
int16_t qm_aiplus_previous_input(int16_t block, int16_t input);
int16_t qm_aiplus_next_input(int16_t block, int16_t input);
} // namespace zm::blocks
