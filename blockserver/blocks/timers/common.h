#pragma once
// What the timer blocks share.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

// A time in cycles as the 32-bit counters hold it: a time too long for them counts as
// long as they can, a negative or invalid one as none.
uint32_t saturated_cycles(double cycles);

// The write of MONO and TONOFF, whose times the device bounds only below: their float
// parameters pass `accept` in place of their catalogue records (which bound what the
// engineering tool offers). Everything else as the shared write.
uint8_t write_times(const ParameterWriteMessage* m, int16_t* bad_index, bool (*accept)(float));

} // namespace zm::blocks
