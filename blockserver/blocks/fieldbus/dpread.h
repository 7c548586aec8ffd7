#pragma once
// DPREAD: values into the serial fieldbus record the master reads.
// The entry points fieldbus.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void dpread_init();
void dpread_calc();

} // namespace zm::blocks
