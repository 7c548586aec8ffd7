/*
 * Turns a number into check box states, one per grid column, and back again. open() fills the
 * states from the value and builds the grid, the cell callback copies each changed box into the
 * states, and ok() reads only the states. So open() has to run before ok(): without it the states
 * are all 0 and ok() sets the value to 0.
 */
#include "paramdialog/status_dialog.h"

#include <algorithm>

#include "paramdialog/dialog_strings.h"
#include "paramdialog/param_dialog.h"

namespace zm::paramdialog {

int CStatusParamDialog::shown_digits() const {
    return std::clamp(digits, 1, decimal ? kMaxDecimalDigits : kMaxBinaryDigits);
}

void CStatusParamDialog::open() {
    give_grid_resources(grid_);
    const int n = shown_digits();
    states_.fill(0);
    std::uint32_t v = static_cast<std::uint32_t>(value);
    // Runs backwards because the lowest digit belongs in the last shown column: binary 5 over four
    // digits gives 0, 1, 0, 1. Anything above the shown digits is dropped.
    for (int i = n - 1; i >= 0; --i) {
        if (decimal) {
            // The signed remainder of a negative value is never above 0, so its boxes stay clear.
            // A digit from 2 to 9 counts as 1.
            states_[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(v) % 10 > 0 ? 1 : 0;
            v = static_cast<std::uint32_t>(static_cast<std::int32_t>(v) / 10);
        } else {
            states_[static_cast<std::size_t>(i)] = static_cast<int>(v & 1);
            v >>= 1;
        }
    }
    // Both callbacks hold this object, so it must live for as long as the grid may call them.
    grid_.SetCellChangedCallback([this](int row, int column, int) {
        if (row == 1 && column >= 0 && column < kColumns) {
            states_[static_cast<std::size_t>(column)] = grid_.IsCellChecked(1, column) ? 1 : 0;
        }
    });
    grid_.SetToolTipCallback([this](int, int, std::string& text) { text = tool_tip; });
    grid_.set_fixed_cols(0);
    grid_.SetRows(2);
    grid_.SetCols(kColumns);
    grid_.SetColWidths("285,...");
    for (int c = 0; c < kColumns; ++c) {
        grid_.SetCellAlignment(0, c, 4);
        grid_.set_col_hidden(c, c >= n);
    }
    const std::string l = labels.empty() ? "1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|" : labels;
    std::size_t at = 0;
    for (int c = 0; c < n; ++c) {
        std::string label;
        // Past the last label, at is one beyond the end, so substr is not called out of range and
        // the remaining columns stay blank: "A|B" over three columns gives A, B and an empty text.
        if (at <= l.size()) {
            const auto bar = l.find('|', at);
            label = l.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
            at = bar == std::string::npos ? l.size() + 1 : bar + 1;
        }
        grid_.SetCellText(0, c, label);
        grid_.SetCellType(1, c, platform::kCellCheck);
        grid_.SetCellCheck(1, c, states_[static_cast<std::size_t>(c)] == 1);
        grid_.SetCellEditable(1, c, true);
    }
}

std::int32_t CStatusParamDialog::ok() {
    const int n = shown_digits();
    std::int64_t v = 0;
    // States 1, 0, 1 give 5 in binary and 101 in decimal.
    for (int i = 0; i < n; ++i) v = v * (decimal ? 10 : 2) + states_[static_cast<std::size_t>(i)];
    value = static_cast<std::int32_t>(v);
    return value;
}

} // namespace zm::paramdialog
