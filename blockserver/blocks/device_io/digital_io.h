#pragma once
// The device's digital inputs (DINPUT), digital outputs (DIGOUT) and front LEDs (LED).
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void dinput_init();
void dinput_calc();
uint8_t dinput_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void digout_init();
void digout_calc();
uint8_t digout_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void led_init();
void led_calc();
uint8_t led_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
