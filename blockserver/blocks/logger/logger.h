#pragma once
// LOGGER: when a log file starts, how it is named, and when a record is due; four analog and six digital columns.
// The entry points logger.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void logger_init();
void logger_calc();
uint8_t logger_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
} // namespace zm::blocks
