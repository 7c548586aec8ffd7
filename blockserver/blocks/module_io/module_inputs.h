#pragma once
// The analog input modules: TC_IN (thermocouples, mV, mA), R_IN (resistance and
// potentiometer) and U_IN (voltage), two channels each.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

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

} // namespace zm::blocks
