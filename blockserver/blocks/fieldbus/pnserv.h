#pragma once
// PNSERV: the Profinet fields of the PLC, spread over the chains of PNREAD and PNWRIT blocks.
// The entry points fieldbus.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void pnserv_init();
void pnserv_calc();

} // namespace zm::blocks
