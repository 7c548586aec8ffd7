#pragma once
// A large engineering for tests and benchmarks: `blocks` blocks of the library type with
// at least two analog inputs and one analog output whose values fit the pools that
// many times, on a grid, each output feeding the next two blocks' inputs until
// `connections` connections exist. Returns the block type used, 0 when none fits.
#include "tool/sheet/sheet.h"
#include "tool/model/model.h"

namespace zm::editor::test {

int build_full_engineering(model::Model& m, Sheet& sheet, int blocks, int connections);

} // namespace zm::editor::test
