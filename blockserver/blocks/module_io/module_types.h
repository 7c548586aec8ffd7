#pragma once
// The codes the plug-in module blocks accept and their choice callbacks.
#include <cstdint>
#include <initializer_list>

#include "blockserver/core/parameter_write.h"

namespace zm::blocks {

// TC_IN sensor types: thermocouples 0..10, mV and mA ranges 27..31.
bool tc_in_type_allowed(int16_t value);
int16_t tc_in_type_a_first(int16_t block, int16_t value);
int16_t tc_in_type_a_next(int16_t block, int16_t value);
int16_t tc_in_type_b_first(int16_t block, int16_t value);
int16_t tc_in_type_b_next(int16_t block, int16_t value);
int16_t tc_in_type_a_valid(int16_t block, int16_t value);
int16_t tc_in_type_b_valid(int16_t block, int16_t value);

// R_IN "Mode": 3- and 4-wire only while neither channel has a potentiometer.
int16_t r_in_mode_limit(int16_t block);
int16_t r_in_mode_first(int16_t block, int16_t value);
int16_t r_in_mode_next(int16_t block, int16_t value);
int16_t r_in_mode_valid(int16_t block, int16_t value);

// F_INP "Func_b": 0, 1 and 5.
int16_t f_inp_func_b_first(int16_t block, int16_t value);
int16_t f_inp_func_b_next(int16_t block, int16_t value);
int16_t f_inp_func_b_valid(int16_t block, int16_t value);

// The standard write, except that a refused 4010 names the first bad value among
// `first` (1-based positions over shorts, then floats) before any other.
uint8_t write_checking_first(const blockserver::ParameterWriteMessage* m, int16_t* bad_index,
                             std::initializer_list<int> first);

// Module blocks without parameters: 4000 answers the count check, else 121.
uint8_t reject_parameter_group(const blockserver::ParameterWriteMessage* m);

} // namespace zm::blocks
