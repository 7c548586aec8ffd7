#pragma once
// What the sheet editor's source files share: the grid, the sheet's size and the
// commands it sends.
#include <cstdint>

#include "tool/model/commands.h"

namespace zm::editor::edit_detail {

constexpr int32_t kGrid = 12;
constexpr int32_t kMaxSheetX = 20000;
constexpr int32_t kMaxSheetY = 15000;
// Blocks numbered from here on are display and connector blocks, which may lie on top of
// each other.
constexpr int32_t kFirstFixedNumber = 2300;
// Commands.
using cmd::kPaste;
using cmd::kRepaint;

inline int32_t floor_to_grid(int32_t v) {
    const int32_t r = v % kGrid;
    return r < 0 ? v - r - kGrid : v - r;
}

// Rounds to the nearest multiple of the grid, halves away from zero.
inline int32_t round_to_grid(int32_t v) {
    const int32_t half = v >= 0 ? kGrid / 2 : -kGrid / 2;
    return (v + half) / kGrid * kGrid;
}

} // namespace zm::editor::edit_detail
