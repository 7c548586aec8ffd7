#pragma once
// What the eight trigonometric blocks share: one layout (X1, Y1 and the unit "Select"),
// one init, one parameter write and the end of every calc.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

// Constants as the device stores them, in single precision.
inline constexpr float kDegToRad = 0.017453292f;
inline constexpr float kRadToDeg = 57.295776f;
inline constexpr float kZeroSnap = 1e-6f;

void trig_init();
uint8_t trig_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

// The input angle in radians by "Select" (0 degrees, 1 radians).
long double trig_angle(const Unit& u);
// A result in radians, in degrees when "Select" is 0.
long double trig_result_angle(const Unit& u, long double radians);
// Sine or cosine of the input angle: the over-range mark beyond 1.342e8, where the
// single-precision angle has lost its fraction of a turn; a result just past +-1 is +-1.
long double trig_periodic(const Unit& u, long double (*f)(long double));
// Stores r as Y1: a magnitude below 1e-6 becomes 0.0; then pending values go live.
void trig_finish(const Unit& u, long double r);

} // namespace zm::blocks
