#pragma once
// QM_AI: the slot block of one remote I/O module.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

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
} // namespace zm::blocks
