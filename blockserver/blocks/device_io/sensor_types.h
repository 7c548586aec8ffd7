#pragma once
// The sensor codes the device's analog inputs accept, their choice callbacks and the
// failure temperatures of the temperature sensors.
#include <cstdint>
#include <span>

namespace zm::blocks {

std::span<const int16_t> ainp1_sensor_codes(); // also UNI_IN
std::span<const int16_t> tps_in_sensor_codes();
std::span<const int16_t> ainp3_sensor_codes();
std::span<const int16_t> ainp4_sensor_codes();
std::span<const int16_t> ainp5_sensor_codes();
std::span<const int16_t> ainp6_sensor_codes();

// Lower and upper end in degrees C of a temperature code (thermocouples 0..10, Pt100 20,
// 21, 25, 26); false for any other code.
bool sensor_temperature_range(int code, float* lower, float* upper);

int16_t uni_in_typ_first(int16_t block, int16_t value);
int16_t uni_in_typ_next(int16_t block, int16_t value);
int16_t ainp1_typ_first(int16_t block, int16_t value);
int16_t ainp1_typ_next(int16_t block, int16_t value);
int16_t ainp6_typ_first(int16_t block, int16_t value);
int16_t ainp6_typ_next(int16_t block, int16_t value);
int16_t ainp5_typ_first(int16_t block, int16_t value);
int16_t ainp5_typ_next(int16_t block, int16_t value);
int16_t ainp4_typ_first(int16_t block, int16_t value);
int16_t ainp4_typ_next(int16_t block, int16_t value);
int16_t ainp3_typ_first(int16_t block, int16_t value);
int16_t ainp3_typ_next(int16_t block, int16_t value);
int16_t tps_in_type_a_first(int16_t block, int16_t value);
int16_t tps_in_type_a_next(int16_t block, int16_t value);

} // namespace zm::blocks
