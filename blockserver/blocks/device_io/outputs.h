#pragma once
// The device's own outputs: process outputs OUT1..OUT4, the relay REL_OUT, the solid-state
// relay pairs SSR_OUT and ASSR_OUT and the special outputs S_OUT.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void out1_init();
void out1_calc();
uint8_t out1_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void out2_init();
void out2_calc();
uint8_t out2_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void out3_init();
void out3_calc();
uint8_t out3_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void out4_init();
void out4_calc();
uint8_t out4_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void rel_out_init();
void rel_out_calc();
uint8_t rel_out_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void ssr_out_init();
void ssr_out_calc();
uint8_t ssr_out_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void assr_out_init();
void assr_out_calc();
uint8_t assr_out_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void s_out_init();
void s_out_calc();
uint8_t s_out_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
