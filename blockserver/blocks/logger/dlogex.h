#pragma once
// DLOGEX: eight more digital columns of the data logger.
// The entry points logger.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void dlogex_init();
void dlogex_calc();

} // namespace zm::blocks
