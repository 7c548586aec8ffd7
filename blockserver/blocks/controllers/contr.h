/*
 * Binds three controller types to one shared implementation: each type has a restart, a cycle, a
 * parameter write and a set of limit callbacks. The callbacks take just a block number, because a
 * limit can depend on that block's own values; the two ends of a range bound each other through
 * their pending values. To move a range upwards, the upper end therefore has to be written before
 * the lower one. The choice rules map a value or the tuning state to the selection offered to the
 * operator.
 */
#pragma once
// CONTR, CONTR+ and PIDMA: the entry points and limit callbacks controllers.cat names.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void contr_init();
void contr_calc();
uint8_t contr_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
float contr_w0_and_w2_max(int16_t block);
float contr_w100_and_w2_min(int16_t block);
float contr_xn0_max(int16_t block);
float contr_xn100_min(int16_t block);
float contr_ymin_min(int16_t block);
float contr_ymin_max(int16_t block);
float contr_ymax_min(int16_t block);
float contr_ymax_max(int16_t block);
int16_t contr_cfail_max(int16_t block);
int16_t contr_covc_max(int16_t block);

void contrplus_init();
void contrplus_calc();
uint8_t contrplus_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
float contrplus_w0_and_w2_max(int16_t block);
float contrplus_w100_and_w2_min(int16_t block);
float contrplus_xn0_max(int16_t block);
float contrplus_xn100_min(int16_t block);
float contrplus_ymin_min(int16_t block);
float contrplus_ymin_max(int16_t block);
float contrplus_ymax_min(int16_t block);
float contrplus_ymax_max(int16_t block);
int16_t contrplus_cfail_max(int16_t block);
int16_t contrplus_covc_max(int16_t block);

void pidma_init();
void pidma_calc();
uint8_t pidma_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
float pidma_w0_and_w2_max(int16_t block);
float pidma_w100_and_w2_min(int16_t block);
float pidma_xn0_max(int16_t block);
float pidma_xn100_min(int16_t block);
float pidma_ymin_min(int16_t block);
float pidma_ymin_max(int16_t block);
float pidma_ymax_min(int16_t block);
float pidma_ymax_max(int16_t block);
int16_t pidma_cfail_max(int16_t block);
int16_t pidma_covc_max(int16_t block);

// Choice pairs of the operating page's selectors: auto/manual, and self-tuning start (10) and
// stop (11) by the tuning state the page shows.
int16_t controller_choice_rule_1(int16_t block, int16_t value);
// Gives the same answers as rule 1.
int16_t controller_choice_rule_2(int16_t block, int16_t value);
int16_t contr_choice_rule_1(int16_t block, int16_t value);
int16_t contr_choice_rule_2(int16_t block, int16_t value);
int16_t contrplus_choice_rule_1(int16_t block, int16_t value);
int16_t contrplus_choice_rule_2(int16_t block, int16_t value);
// The PIDMA rules also store their answer in the block's page, so calling one changes state; the
// other rules only read.
int16_t pidma_choice_rule_1(int16_t block, int16_t value);
int16_t pidma_choice_rule_2(int16_t block, int16_t value);

} // namespace zm::blocks
