#pragma once
// The engineering the road tests and benchmarks write into a device: every block type the
// device computes, several times, over the numbers 100..1999.
#include "tool/model/model.h"

namespace zm::test {

inline constexpr int kTrendBlockType = 100; // L1READ, numbered 1..20
inline constexpr int kAbsv = 1;
inline constexpr int kWatchedNumber = 100; // the ABSV a display block shows
inline constexpr float kWatchedValue = 12.5f;

// Appends the engineering to the model's (empty) tables: the ABSV 100 computing 12.5 with
// an analog display block (number 2000) on its output, an L1READ block 1, and every other
// type the block server offers until more than `blocks` blocks stand, each fed by the block
// before it; texts with the signs the device spells its own way, the controllers in the
// 100 ms slice, the rest spread over the eight 800 ms slices. The number of blocks, or -1
// when the block server lacks ABSV or L1READ.
int build_road_engineering(model::Model& m, int blocks = 320);

} // namespace zm::test
