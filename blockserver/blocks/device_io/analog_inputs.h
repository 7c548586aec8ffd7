#pragma once
// The device's own analog inputs AINP1, AINP3..AINP6, TPS_IN and UNI_IN: each takes the
// measured values of one channel of its fixed hardware position, detects failures,
// filters, scales and corrects them.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/blocks/frame/page_fields.h"

namespace zm::blocks {

void ainp1_init();
void ainp1_calc();
uint8_t ainp1_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void uni_in_init();
void uni_in_calc();
uint8_t uni_in_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void tps_in_init();
void tps_in_calc();
uint8_t tps_in_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void ainp3_init();
void ainp3_calc();
uint8_t ainp3_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void ainp4_init();
void ainp4_calc();
uint8_t ainp4_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void ainp5_init();
void ainp5_calc();
uint8_t ainp5_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void ainp6_init();
void ainp6_calc();
uint8_t ainp6_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

// The calibration command of the operating page (0 exit, 1 "Set Dif", 2 "Set 0%", 3 "Set 100%";
// 4, 5, 6 the results). The page record names its rules by id (page_fields.h): kRulePrevious
// for the previous choice; kRuleInput (AINP1, UNI_IN) or kRuleCalibration (AINP6) for the next.
int16_t analog_input_choice_rule(int16_t block, int16_t command);
int16_t ainp1_choice_rule(int16_t block, int16_t command);
int16_t uni_in_choice_rule(int16_t block, int16_t command);
int16_t calibration_next_choice(int16_t block, int16_t command);

} // namespace zm::blocks
