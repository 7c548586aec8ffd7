#pragma once
// The bit editor: a bit-coded value edited digit by digit, one column with a check box
// per digit. Binary: every box is a bit, the last column bit 0. Decimal: every box is a
// decimal digit that is 0 or 1. Without widgets; the window shows its grid.
#include <array>
#include <cstdint>
#include <string>

#include "platform/grid/param_grid.h"

namespace zm::paramdialog {

class CStatusParamDialog {
public:
    static constexpr int kColumns = 16;

    std::string note;
    std::string title;
    std::string labels; // "|"-separated; empty: 1 to 16
    std::string tool_tip;
    std::int32_t value = 0;
    int digits = 1;
    bool decimal = false;
    std::int32_t language = 0; // 0 German, any other English

    explicit CStatusParamDialog(platform::CParamGrid& grid) : grid_(grid) {}

    // The digits shown: the count asked for, bounded so that every digit has a column and
    // the rebuilt value fits 32 bits (16 bits, or 10 decimal digits of 0 and 1).
    int shown_digits() const;
    // Splits the value into the digit states and builds the grid.
    void open();
    // The value rebuilt from the states (OK).
    std::int32_t ok();
    int state(int column) const { return states_[static_cast<std::size_t>(column)]; }

private:
    platform::CParamGrid& grid_;
    std::array<int, kColumns> states_{};
};

} // namespace zm::paramdialog
