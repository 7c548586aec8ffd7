#pragma once
// The analog input modules: TC_IN (thermocouples, mV, mA), R_IN (resistance and
// potentiometer) and U_IN (voltage), two channels each.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/blocks/frame/page_fields.h"

namespace zm::blocks {

void tc_in_init();
void tc_in_calc();
uint8_t tc_in_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void r_in_init();
void r_in_calc();
uint8_t r_in_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void u_in_init();
void u_in_calc();
uint8_t u_in_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

// R_IN's page: the calibration step (1 the module's count, 2 "Kal_1" and 3 "Kal_2" from the
// measured value; 4, 5, 6 the results). The record names its rules by id (page_fields.h):
// kRInRule2 for the previous step, kRInRule1 for the next one.
int16_t r_in_choice_rule_1(int16_t block, int16_t step);
int16_t r_in_choice_rule_2(int16_t block, int16_t step);

} // namespace zm::blocks
