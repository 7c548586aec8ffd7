#pragma once
// The output and digital modules: I_OUT and U_OUT (two analog outputs), DIDO (two digital
// channels, each an input or an output), D_IN, D_OUT and F_INP.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void i_out_init();
void i_out_calc();
uint8_t i_out_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void u_out_init();
void u_out_calc();
uint8_t u_out_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void dido_init();
void dido_calc();
uint8_t dido_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void d_in_init();
void d_in_calc();
uint8_t d_in_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void d_out_init();
void d_out_calc();
uint8_t d_out_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void f_inp_init();
void f_inp_calc();
uint8_t f_inp_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
