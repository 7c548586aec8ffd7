/*
 * Holds the table of a parameter grid: cell texts, colours and pictures, column widths, outline
 * rows and the edit in progress. What a cell needs beyond its looks (type, edit flag, choice list,
 * bar values) sits in a separate record, created on first use and reached through a number in the
 * cell. Setters change the table and then tell the observer, if there is one, which cell or layout
 * changed. User actions arrive through their own entry points, which also call the program's
 * handlers. Column widths and collapsed rows are read from and written to the profile under the
 * names given by SetProfileNames.
 */
#include "platform/grid/param_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/os/numbers.h"
#include "platform/os/scan_c.h"

namespace zm::platform {

namespace {

// The result has at least one field, so callers may use the first without a check: an empty text
// gives one empty field, and "a||b" gives three. The fields are views into the text, which must
// outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(sep, start);
        out.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

// Rounded a * b / c, as the platform's multiply-divide.
int mul_div(int a, int b, int c) {
    // A zero divisor gives -1 instead of a division fault.
    if (c == 0) return -1;
    const long long p = static_cast<long long>(a) * b;
    // Half the divisor is added away from zero before the division cuts off the rest. For 25 twips
    // at 96 pixels per inch, 2400 / 1440 becomes (2400 + 720) / 1440 = 2.
    const long long half = (c > 0 ? c : -c) / 2;
    return static_cast<int>(p >= 0 ? (p + half) / c : (p - half) / c);
}

std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

} // namespace

std::uint32_t resolve_colour(std::uint32_t colour) {
    // Without the system flag the value is a plain colour, and anything above its low 24 bits is
    // dropped. With the flag the low byte picks one of the fixed colours below, and an unlisted
    // number gives black.
    if ((colour & kSystemColour) == 0) return colour & 0xFFFFFF;
    switch (colour & 0xFF) {
    case 5: return 0xFFFFFF;              // window
    case 8: return 0x000000;              // window text
    case 15: return 0xF0F0F0;             // button face
    case 17: return 0x6D6D6D;             // gray text
    case 18: return 0x000000;             // button text
    default: return 0x000000;
    }
}

// ---- the table ----

void CParamGrid::resize(int rows, int cols) {
    // Cells are stored row by row, so a new column count moves almost every cell to another slot.
    // A fresh table is filled from the part both sizes share, and cells outside it are lost.
    std::vector<GridCell> cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    for (int r = 0; r < std::min(rows, rows_); ++r) {
        for (int c = 0; c < std::min(cols, cols_); ++c) {
            cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)] =
                std::move(cells_[index(r, c)]);
        }
    }
    cells_ = std::move(cells);
    // Columns and rows that stay keep their settings. New columns are visible with the default
    // width; new rows are unmerged, expanded and at outline level -1, which marks a row that is no
    // outline node.
    col_widths_.resize(static_cast<std::size_t>(cols), kDefaultColWidth);
    col_hidden_.resize(static_cast<std::size_t>(cols), false);
    row_merged_.resize(static_cast<std::size_t>(rows), false);
    outline_level_.resize(static_cast<std::size_t>(rows), -1);
    collapsed_.resize(static_cast<std::size_t>(rows), 0);
    rows_ = rows;
    cols_ = cols;
    // An edit whose cell has vanished is forgotten, while the current cell is moved to the nearest
    // one left. An empty table leaves the current cell at 0, 0, so users of that position still
    // check the bounds.
    if (edit_row_ >= rows_ || edit_col_ >= cols_) edit_row_ = edit_col_ = -1;
    current_row_ = std::min(current_row_, std::max(0, rows_ - 1));
    current_col_ = std::min(current_col_, std::max(0, cols_ - 1));
    // The observer is told last, when sizes, cells and positions agree again, because it may read
    // the grid at once.
    if (observer_) observer_->grid_structure_changed();
}

// Hands the records of a block of cells back for reuse; r1 and c1 are exclusive. It has to run
// before resize drops the cells, since the record numbers are known only from them.
void CParamGrid::free_cells(int r0, int r1, int c0, int c1) {
    for (int r = r0; r < r1; ++r) {
        for (int c = c0; c < c1; ++c) {
            auto& cell = cells_[index(r, c)];
            if (cell.record > 0) {
                free_.push_back(cell.record);
                cell.record = 0;
            }
        }
    }
}

void CParamGrid::SetRows(int n) {
    // The table cannot shrink below its fixed rows. A refused count leaves everything as it was,
    // without any notice to the caller.
    if (n < fixed_rows_ || n >= kMaxCount) return;
    if (n < rows_) free_cells(n, rows_, 0, cols_);
    resize(n, cols_);
}

void CParamGrid::SetCols(int n) {
    if (n <= 0 || n >= kMaxCount) return;
    if (n < cols_) free_cells(0, rows_, n, cols_);
    resize(rows_, n);
}

void CParamGrid::set_fixed_rows(int n) {
    fixed_rows_ = std::max(0, n);
    layout_changed();
}

void CParamGrid::set_fixed_cols(int n) {
    fixed_cols_ = std::max(0, n);
    layout_changed();
}

void CParamGrid::set_merge_cells(bool on) {
    merge_cells_ = on;
    layout_changed();
}

int CParamGrid::col_width(int c) const {
    return c >= 0 && c < cols_ ? col_widths_[static_cast<std::size_t>(c)] : 0;
}

void CParamGrid::set_col_width(int c, int twips) {
    if (c < 0 || c >= cols_) return;
    col_widths_[static_cast<std::size_t>(c)] = std::max(0, twips);
    layout_changed();
}

// Rows share one height, so only the bounds decide the result.
int CParamGrid::row_height(int r) const { return r >= 0 && r < rows_ ? kDefaultRowHeight : 0; }

bool CParamGrid::col_hidden(int c) const { return c >= 0 && c < cols_ && col_hidden_[static_cast<std::size_t>(c)]; }

void CParamGrid::set_col_hidden(int c, bool hidden) {
    if (c < 0 || c >= cols_ || col_hidden_[static_cast<std::size_t>(c)] == hidden) return;
    col_hidden_[static_cast<std::size_t>(c)] = hidden;
    layout_changed();
}

bool CParamGrid::row_merged(int r) const { return r >= 0 && r < rows_ && row_merged_[static_cast<std::size_t>(r)]; }

void CParamGrid::set_row_merged(int r, bool merged) {
    if (r < 0 || r >= rows_) return;
    row_merged_[static_cast<std::size_t>(r)] = merged;
    layout_changed();
}

// Tells whether a cell may be addressed by the setters for types and edit flags. A single cell
// must lie outside the fixed rows and columns; -1 stands for a whole row or column and passes only
// with allow_whole.
bool CParamGrid::IsValidCell(int row, int column, bool allow_whole) const {
    if (row >= rows_ || column >= cols_ || row < -1 || column < -1) return false;
    if (row == -1 || column == -1) return allow_whole;
    return row >= fixed_rows_ && column >= fixed_cols_;
}

// Calls f for one cell, or with -1 for the whole row or column. The -1 starts behind the fixed
// cells, so filling a column leaves its title alone, yet a fixed row or column named by its number
// is visited. With one fixed row and five rows, row -1 runs over rows 1 to 4.
template <class F> void CParamGrid::each(int row, int column, F&& f) {
    const int r0 = row == -1 ? fixed_rows_ : row, r1 = row == -1 ? rows_ - 1 : row;
    const int c0 = column == -1 ? fixed_cols_ : column, c1 = column == -1 ? cols_ - 1 : column;
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            if (in_table(r, c)) f(r, c);
        }
    }
}

void CParamGrid::changed(int r, int c) {
    if (observer_) observer_->grid_cell_changed(r, c);
}

void CParamGrid::layout_changed() {
    if (observer_) observer_->grid_layout_changed();
}

// ---- records ----

CellRecord* CParamGrid::record(int row, int column) {
    if (!in_table(row, column)) return nullptr;
    auto& cell = cells_[index(row, column)];
    if (cell.record <= 0 || static_cast<std::size_t>(cell.record) > records_.size()) {
        // Numbers given back by free_cells are used up before the list of records grows.
        if (!free_.empty()) {
            cell.record = free_.back();
            free_.pop_back();
        } else {
            records_.emplace_back();
            cell.record = static_cast<std::int32_t>(records_.size());
        }
        // A reused record still holds the type, list or key of its former cell, so it is reset
        // before the new cell gets it.
        records_[static_cast<std::size_t>(cell.record - 1)] = CellRecord{};
    }
    return &records_[static_cast<std::size_t>(cell.record - 1)];
}

// Looks up without creating, so reading a cell never uses up a record. Null means the cell has
// only defaults, which the getters turn into type 0, not editable and user value 0.
const CellRecord* CParamGrid::find_record(int row, int column) const {
    if (!in_table(row, column)) return nullptr;
    const auto n = cells_[index(row, column)].record;
    if (n <= 0 || static_cast<std::size_t>(n) > records_.size()) return nullptr;
    return &records_[static_cast<std::size_t>(n - 1)];
}

// Cuts the cells off from their records, which drops types, edit flags, choice lists, bar values
// and outline keys. Texts, colours, pictures and check states belong to the cell itself and stay.
// The observer is not told.
void CParamGrid::ClearCellData() {
    for (auto& cell : cells_) cell.record = 0;
}

// ---- texts ----

std::string CParamGrid::GetCellText(int row, int column) const {
    return in_table(row, column) ? cells_[index(row, column)].text : std::string();
}

// Accepts a decimal comma as well as a point: "12,5" gives 12.5. A text that does not start with a
// number gives 0, the same as a real zero.
double CParamGrid::GetCellFloat(int row, int column) const {
    std::string t = GetCellText(row, column);
    std::replace(t.begin(), t.end(), ',', '.');
    double v = 0;
    return scan_c(t.c_str(), "%lf", &v) == 1 ? v : 0.0;
}

// Stores a text without the bounds check and without the protection of an open edit; callers check
// the cell first. An equal text sends no notice, so repeated updates cause no repaint.
void CParamGrid::set_text_raw(int r, int c, std::string_view text) {
    auto& cell = cells_[index(r, c)];
    if (cell.text == text) return;
    cell.text = std::string(text);
    changed(r, c);
}

void CParamGrid::SetCellText(int row, int column, std::string_view text) {
    if (row >= rows_ || column >= cols_ || row < -1 || column < -1) return;
    each(row, column, [&](int r, int c) {
        // A value being typed is not overwritten.
        if (r == edit_row_ && c == edit_col_ && GetCellType(r, c) == kCellText) return;
        set_text_raw(r, c, text);
    });
}

// Spreads the fields of a text separated by '|' over the columns from first_column on. With step 2
// and first_field 1, "a|b|c|d" puts b and d into the first two columns. Without repeat, columns
// beyond the last field are emptied.
void CParamGrid::SetRowTexts(int row, int first_column, std::string_view text, int step, int first_field,
                             bool repeat) {
    if (row < 0 || row >= rows_) return;
    const auto fields = split(text, '|');
    if (step <= 0) step = 1;
    std::string previous;
    int f = first_field;
    for (int c = std::max(0, first_column); c < cols_; ++c, f += step) {
        std::string field;
        if (f >= 0 && static_cast<std::size_t>(f) < fields.size()) {
            field = std::string(fields[static_cast<std::size_t>(f)]);
            // With repeat an empty field becomes a blank, and columns past the end take the last
            // field again: "A||B" over four columns gives "A", " ", "B", "B".
            if (repeat && field.empty()) field = " ";
        } else if (repeat) {
            field = previous;
        }
        previous = field;
        SetCellText(row, c, field);
    }
    // A repeated row is marked as merged only after its texts are in place, so the layout notice
    // finds the final texts.
    if (repeat) set_row_merged(row, true);
}

void CParamGrid::SetRangeText(int row, int first_column, int last_column, std::string_view text) {
    for (int c = first_column; c <= last_column; ++c) SetCellText(row, c, text.empty() ? " " : text);
}

void CParamGrid::SetCellTextId(int row, int column, int string_id) { SetCellText(row, column, load_string(string_id)); }

void CParamGrid::SetCellTextFormat(int row, int column, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    char text[1025];
    const int n = vsnprintf_c(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, so the length is held to the 1024
    // characters that fit in the buffer. A format error, reported as a negative number, empties
    // the cell.
    SetCellText(row, column, n >= 0 ? std::string_view(text, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1))
                                    : std::string_view());
}

void CParamGrid::SetRowTextsId(int row, int first_column, int string_id, bool repeat) {
    SetRowTexts(row, first_column, load_string(string_id), 1, 0, repeat);
}

void CParamGrid::SetRangeTextId(int row, int first_column, int last_column, int string_id) {
    SetRangeText(row, first_column, last_column, load_string(string_id));
}

// ---- types and states ----

int CParamGrid::GetCellType(int row, int column) const {
    const auto* r = find_record(row, column);
    return r != nullptr ? r->type : 0;
}

// Switches a cell's kind and sets up the record text that this kind works with. The functions for
// choices, bars and lamps do nothing until the cell has the matching type, so this call comes
// first.
void CParamGrid::SetCellType(int row, int column, int type) {
    if (!IsValidCell(row, column, true)) return;
    each(row, column, [&](int r, int c) {
        auto* rec = record(r, c);
        // Setting the type a cell already has keeps its choice list, its bar values and its check
        // state.
        if (rec->type == type) return;
        auto& cell = cells_[index(r, c)];
        switch (type) {
        case kCellText:
        case kCellButton: cell.check = kCheckNone; break;
        case kCellCheck: cell.check = kUnchecked; break;
        case kCellChoice:
            cell.check = kCheckNone;
            // A choice cell's record text starts with the chosen value as eight hex digits; all F
            // stands for no choice yet. InsertChoice appends the entries behind it.
            rec->text = "FFFFFFFF";
            break;
        case kCellBar:
        case kCellLamp:
            cell.check = kCheckNone;
            // The fields are value, minimum, maximum, reference, colour and a spare one, as
            // read_fields takes them. A new bar therefore runs from 0 to 100 with its value and
            // reference at 0.
            rec->text = format_c(type == kCellBar ? "0;0;100;0;%d;0" : "0;0;0;0;%d;0",
                                 static_cast<int>(kColourWindowText));
            break;
        default: break;
        }
        rec->type = static_cast<std::uint8_t>(type);
        changed(r, c);
    });
}

void CParamGrid::SetCellEditable(int row, int column, bool editable) {
    if (!IsValidCell(row, column, true)) return;
    each(row, column, [&](int r, int c) {
        record(r, c)->editable = editable ? 1 : 0;
        changed(r, c);
    });
}

bool CParamGrid::IsCellEditable(int row, int column) const {
    const auto* r = find_record(row, column);
    return r != nullptr && r->editable != 0;
}

// Takes single cells only, no -1. The number is never shown, so the observer is not told.
void CParamGrid::SetCellUserValue(int row, int column, std::int32_t value) {
    if (!IsValidCell(row, column, false)) return;
    record(row, column)->user_value = value;
}

std::int32_t CParamGrid::GetCellUserValue(int row, int column) const {
    if (!IsValidCell(row, column, false)) return 0;
    const auto* r = find_record(row, column);
    return r != nullptr ? r->user_value : 0;
}

void CParamGrid::SetCellCheck(int row, int column, bool on) {
    if (!in_table(row, column)) return;
    auto& cell = cells_[index(row, column)];
    // A cell without a check box stays without one; SetCellType with kCellCheck has to come first.
    // Unlike ToggleCheck, this leaves the program's change handler alone, so a handler may call it
    // without being called again.
    if (cell.check == kCheckNone) return;
    const CheckState s = on ? kChecked : kUnchecked;
    if (cell.check != s) {
        cell.check = s;
        changed(row, column);
    }
}

bool CParamGrid::IsCellChecked(int row, int column) const {
    return in_table(row, column) && cells_[index(row, column)].check == kChecked;
}

void CParamGrid::SetCellBackColour(int row, int column, std::uint32_t colour) {
    each(row, column, [&](int r, int c) {
        auto& cell = cells_[index(r, c)];
        if (cell.back != colour) {
            cell.back = colour;
            changed(r, c);
        }
    });
}

void CParamGrid::SetCellTextColour(int row, int column, std::uint32_t colour) {
    each(row, column, [&](int r, int c) {
        auto& cell = cells_[index(r, c)];
        if (cell.fore != colour) {
            cell.fore = colour;
            changed(r, c);
        }
    });
}

void CParamGrid::SetCellPicture(int row, int column, const CellPicture& picture) {
    each(row, column, [&](int r, int c) {
        cells_[index(r, c)].picture = picture;
        changed(r, c);
    });
}

void CParamGrid::SetCellPictureId(int row, int column, int picture_id) {
    // A missing picture source or an unknown number leaves the cell's present picture in place.
    if (!pictures_) return;
    if (const auto picture = pictures_(picture_id)) SetCellPicture(row, column, *picture);
}

void CParamGrid::SetCellAlignment(int row, int column, int alignment) {
    each(row, column, [&](int r, int c) {
        cells_[index(r, c)].alignment = alignment;
        changed(r, c);
    });
}

void CParamGrid::SetCellFont(int row, int column, const char* font_name, bool bold) {
    each(row, column, [&](int r, int c) {
        auto& cell = cells_[index(r, c)];
        // A null font name keeps the cell's font, so a caller can change the weight alone.
        if (font_name != nullptr) cell.font = font_name;
        cell.bold = bold;
        changed(r, c);
    });
}

// Only asks the observer to close its editor. The edit position stays set until EditEnded clears
// it.
void CParamGrid::EndEdit() {
    if (edit_row_ >= 0 && observer_) observer_->grid_end_edit();
}

void CParamGrid::SelectCell(int row, int column) {
    if (!in_table(row, column)) return;
    current_row_ = row;
    current_col_ = column;
}

// ---- choice lists ----

namespace {

struct Choice {
    std::uint32_t value;
    std::string_view text;
};

// Parses the list in a choice record: "00000002|#1;Off|#2;On" gives 1 with "Off" and 2 with "On".
// The first part is the chosen value and is skipped, as are parts without '#'. An unreadable
// number counts as 0. The texts are views into the record text and become invalid once that text
// is changed.
std::vector<Choice> choices_of(std::string_view record_text) {
    std::vector<Choice> out;
    const auto parts = split(record_text, '|');
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::string_view p = parts[i];
        if (p.empty() || p.front() != '#') continue;
        const auto semi = p.find(';');
        const std::string number(p.substr(1, semi == std::string_view::npos ? std::string_view::npos : semi - 1));
        unsigned long v = 0;
        if (scan_c(number.c_str(), "%lu", &v) != 1) v = 0;
        out.push_back({static_cast<std::uint32_t>(v),
                       semi == std::string_view::npos ? std::string_view() : p.substr(semi + 1)});
    }
    return out;
}

// Overwrites the eight hex digits and the '|' behind them; 10 becomes "0000000A|". The head has
// the same length for each value, so the entries behind it are untouched.
void set_chosen(std::string& record_text, std::uint32_t value) {
    const std::string head = format_c("%08lX|", static_cast<unsigned long>(value));
    record_text.replace(0, std::min<std::size_t>(9, record_text.size()), head);
}

} // namespace

// Removes the entries and the chosen value but leaves the text shown in the cell.
void CParamGrid::ResetChoices(int row, int column) {
    auto* r = GetCellType(row, column) == kCellChoice ? record(row, column) : nullptr;
    if (r == nullptr || r->text.empty()) return;
    r->text = "FFFFFFFF";
}

// Appends one entry and does not look for an equal value; SelectChoice takes the first match. The
// text must not contain '|', which would end the entry there, while ';' is allowed because only
// the first one separates number and text.
void CParamGrid::InsertChoice(int row, int column, std::uint32_t value, std::string_view text) {
    auto* r = GetCellType(row, column) == kCellChoice ? record(row, column) : nullptr;
    if (r == nullptr || r->text.empty()) return;
    r->text += format_c("|#%lu;", static_cast<unsigned long>(value));
    r->text += text;
}

void CParamGrid::InsertChoiceId(int row, int column, std::uint32_t value, int string_id) {
    InsertChoice(row, column, value, load_string(string_id));
}

// Each inserted entry brings one '|', so "FFFFFFFF|#1;Off|#2;On" counts as 2. A result of -1 means
// the cell is no choice cell, as opposed to 0 for an empty list.
int CParamGrid::ChoiceCount(int row, int column) const {
    const auto* r = find_record(row, column);
    if (r == nullptr || r->type != kCellChoice || r->text.empty()) return -1;
    return static_cast<int>(std::count(r->text.begin(), r->text.end(), '|'));
}

// Chooses by value and shows the matching text, without calling the change handler. If the value
// is not in the list, fallback takes the first entry: the second pass searches for that entry's
// value and is sure to find it. Without fallback the old choice and text stay.
void CParamGrid::SelectChoice(int row, int column, std::uint32_t value, bool fallback) {
    auto* r = GetCellType(row, column) == kCellChoice ? record(row, column) : nullptr;
    if (r == nullptr || r->text.empty()) return;
    const auto list = choices_of(r->text);
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& ch : list) {
            if (ch.value == value) {
                // The text is copied first because it is a view into the record text, which
                // set_chosen rewrites in the next step.
                const std::string text(ch.text);
                set_chosen(r->text, value);
                set_text_raw(row, column, text);
                return;
            }
        }
        if (!fallback || list.empty()) return;
        value = list.front().value;
    }
}

// Reads the leading hex digits, which end at the '|'. A cell with no choice made yet holds
// FFFFFFFF and gives -1; a cell that is no choice cell gives 0, so 0 alone does not prove a
// choice.
std::int32_t CParamGrid::GetChosenValue(int row, int column) const {
    const auto* r = find_record(row, column);
    if (r == nullptr || r->type != kCellChoice || r->text.empty()) return 0;
    unsigned long v = 0;
    if (scan_c(r->text.c_str(), "%lx", &v) != 1) return 0;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

// ---- bar and lamp cells ----

CParamGrid::Fields CParamGrid::read_fields(const std::string& text) {
    float v[4] = {0, 0, 0, 0};
    // SetCellType writes the colour with %d, which turns negative when the top bit is set, while
    // write_fields uses %u. Reading into 64 bits takes both forms, and the cast brings back the
    // same 32 bits.
    long long col = 0, spare = 0;
    scan_c(text.c_str(), "%g;%g;%g;%g;%lld;%lld", &v[0], &v[1], &v[2], &v[3], &col, &spare);
    return {v[0], v[1], v[2], v[3], static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(spare)};
}

// The %g format keeps six significant digits, so a bar value of 123456.7 is stored as 123457.
std::string CParamGrid::write_fields(const Fields& f) {
    return format_c("%g;%g;%g;%g;%u;%u", f.value, f.minimum, f.maximum, f.reference, f.colour, f.spare);
}

// An inch has 1440 twips; at 96 pixels per inch 300 twips are 20 pixels.
int CParamGrid::pixels(int twips) const { return mul_div(twips, ppi_, 1440); }

void CParamGrid::SetBarValue(int row, int column, double value) {
    if (GetCellType(row, column) != kCellBar) return;
    auto* r = record(row, column);
    Fields f = read_fields(r->text);
    f.value = value;
    r->text = write_fields(f);
    DrawBarCell(row, column);
}

void CParamGrid::SetBarRange(int row, int column, double minimum, double maximum, double reference) {
    if (GetCellType(row, column) != kCellBar) return;
    // Refuses a range too narrow to divide by when the bar is drawn. The reference may equal the
    // minimum but not the maximum. The two negated comparisons also refuse values that are not
    // numbers.
    if (maximum - minimum < 0.001 || !(minimum <= reference) || !(reference < maximum)) return;
    auto* r = record(row, column);
    Fields f = read_fields(r->text);
    f.minimum = minimum;
    f.maximum = maximum;
    f.reference = reference;
    r->text = write_fields(f);
    DrawBarCell(row, column);
}

void CParamGrid::SetPictureColour(int row, int column, std::uint32_t colour) {
    const int type = GetCellType(row, column);
    if (type != kCellBar && type != kCellLamp) return;
    auto* r = record(row, column);
    Fields f = read_fields(r->text);
    if (f.colour == colour) return;
    f.colour = colour;
    r->text = write_fields(f);
    // Each of the two drawing functions returns at once for the other type, so just one of them
    // draws.
    DrawBarCell(row, column);
    DrawLampCell(row, column);
}

// Builds the bar as a list of filled rectangles in pixels, from the stored fields and the present
// size of the cell. The picture does not follow later changes by itself and has to be drawn again
// when values or the width change.
void CParamGrid::DrawBarCell(int row, int column) {
    if (GetCellType(row, column) != kCellBar) return;
    const Fields f = read_fields(find_record(row, column)->text);
    auto& cell = cells_[index(row, column)];
    const int w = pixels(col_width(column)) - 1, h = pixels(row_height(row)) - 1;
    // A back colour of 0 counts as not set and gives the window colour.
    const std::uint32_t bg = cell.back != 0 ? cell.back : kColourWindow;
    CellPicture p{w, h, {}};
    // The order of the fills matters: the smaller background laid over the button face leaves a
    // frame one pixel wide.
    p.fills.push_back({0, 0, w, h, bg});
    p.fills.push_back({2, 2, w - 2, h - 2, kColourButtonFace});
    p.fills.push_back({3, 3, w - 3, h - 3, bg});
    const double scale = w - 3;
    const double k = f.maximum - f.minimum;
    // Turns a distance in values into pixels, rounded to the nearest. With w = 103 the scale is
    // 100, so in a range from 0 to 100 the distance from 0 to 50 is 50 pixels.
    const auto length = [&](double a, double b) { return static_cast<int>((b - a) / k * scale + 0.5); };
    const int r = length(f.minimum, f.reference);
    // A reference inside the range is marked by two thin lines with a gap. One at the minimum gets
    // no mark, as the bar then simply starts at the left edge.
    if (f.minimum < f.reference && f.reference < f.maximum) {
        p.fills.push_back({r, 3, r + 1, h - 3, f.colour});
        p.fills.push_back({r + 2, 3, r + 3, h - 3, f.colour});
    }
    // A value outside the range fills the bar to its end instead of leaving the frame. The bounds
    // are put in order because std::clamp requires the lower one first.
    const double t = std::clamp(f.value, std::min(f.minimum, f.maximum), std::max(f.minimum, f.maximum));
    if (f.reference == f.minimum) {
        // The right edge is held at 3 or more, so a small value gives an empty fill and not one
        // with its sides swapped.
        p.fills.push_back({3, 3, std::max(length(f.minimum, t), 3), h - 3, f.colour});
    } else if (t < f.reference) {
        // Below the reference the bar grows to the left from the mark, above it to the right. With
        // r = 50 and 100 pixels for 0 to 100, the value 25 fills from 26 to 51 and the value 75
        // from 52 to 76.
        const int d = length(t, f.reference);
        if (d > 0) p.fills.push_back({std::max(r + 1 - d, 3), 3, r + 1, h - 3, f.colour});
    } else if (t > f.reference) {
        const int d = length(f.reference, t);
        if (d > 0) p.fills.push_back({r + 2, 3, r + 1 + d, h - 3, f.colour});
    }
    cell.picture = std::move(p);
    changed(row, column);
}

void CParamGrid::DrawLampCell(int row, int column) {
    if (GetCellType(row, column) != kCellLamp) return;
    const Fields f = read_fields(find_record(row, column)->text);
    auto& cell = cells_[index(row, column)];
    const int w = pixels(col_width(column)) - 1, h = pixels(row_height(row)) - 1;
    const std::uint32_t bg = cell.back != 0 ? cell.back : kColourWindow;
    CellPicture p{w, h, {}};
    p.fills.push_back({0, 0, w, h, bg});
    // The lamp is one and a half times as wide as the picture is high and centred in the cell. For
    // h = 16 and w = 100, d is 24 and the lamp reaches from 38 to 62, with a frame of one pixel
    // around the colour.
    const int d = mul_div(h, 3, 2);
    const int x1 = w / 2 - d / 2, x2 = w / 2 + d / 2;
    p.fills.push_back({x1, 2, x2, h - 2, kColourButtonFace});
    p.fills.push_back({x1 + 1, 3, x2 - 1, h - 3, f.colour});
    cell.picture = std::move(p);
    changed(row, column);
}

// ---- widths, layouts and the profile ----

void CParamGrid::SetProfileNames(std::string_view section, std::string_view key_base) {
    section_ = section;
    key_base_ = key_base;
}

// Reads widths in twips from a comma list, where "..." gives the last width to all remaining
// columns: "300,500,..." makes the first column 300 and the others 500. Columns beyond the end of
// the list keep their width.
void CParamGrid::SetColWidths(std::string_view widths) {
    const auto fields = split(widths, ',');
    int previous = kDefaultColWidth;
    for (int c = 0; c < cols_ && static_cast<std::size_t>(c) < fields.size(); ++c) {
        const std::string f = trimmed(fields[static_cast<std::size_t>(c)]);
        if (f == "...") {
            for (int rest = c; rest < cols_; ++rest) col_widths_[static_cast<std::size_t>(rest)] = previous;
            break;
        }
        int v = 0;
        // A zero or unreadable entry ends the list; the widths read before it stay in force.
        if (scan_c(f.c_str(), "%d", &v) != 1 || v == 0) break;
        col_widths_[static_cast<std::size_t>(c)] = v;
        previous = v;
    }
    layout_changed();
}

// A key base that already ends in ".ColWidth" is used as it is, so "Main" and "Main.ColWidth" name
// the same entry.
std::string CParamGrid::col_width_key() const {
    static constexpr std::string_view kEnding = ".ColWidth";
    if (key_base_.size() >= kEnding.size() && key_base_.compare(key_base_.size() - kEnding.size(), kEnding.size(), kEnding) == 0) {
        return key_base_;
    }
    return key_base_ + std::string(kEnding);
}

void CParamGrid::SaveColWidths() {
    // An empty section name means that nothing is saved, which lets a grid work without a place in
    // the profile.
    if (section_.empty() || profile_ == nullptr) return;
    std::string text;
    for (int c = 0; c < cols_; ++c) {
        if (c > 0) text += ',';
        text += format_int(col_widths_[static_cast<std::size_t>(c)]);
    }
    profile_->write(section_, col_width_key(), text);
}

// Reads the list SaveColWidths writes. False means there was no profile or no stored text, and the
// present widths are unchanged.
bool CParamGrid::LoadColWidths() {
    if (profile_ == nullptr) return false;
    const auto text = profile_->read(section_, col_width_key());
    if (!text || text->empty()) return false;
    SetColWidths(*text);
    return true;
}

// Joins the three parts with '#', which ApplyLayout splits again, so titles and key base must not
// contain that sign. A name registered twice keeps the later layout.
void CParamGrid::RegisterLayout(std::string_view name, std::string_view titles, std::string_view key_base,
                                std::string_view widths) {
    layouts_[std::string(name)] = std::string(titles) + "#" + std::string(key_base) + "#" + std::string(widths);
}

bool CParamGrid::ApplyLayout(std::string_view name) {
    const auto it = layouts_.find(std::string(name));
    if (it == layouts_.end()) return false;
    const auto parts = split(it->second, '#');
    SetRowTexts(0, 0, parts[0], 1, 0, false);
    // The layout's own widths come first and the user's saved ones over them, so columns missing
    // from the profile entry still get a sensible width. The profile names must be set before
    // LoadColWidths, which builds its key from them.
    if (parts.size() > 2) SetColWidths(parts[2]);
    SetProfileNames("WindowSettings", parts.size() > 1 ? parts[1] : std::string_view());
    LoadColWidths();
    return true;
}

// ---- outline rows ----

void CParamGrid::AddOutlineRow(int row, int level, std::string_view text, std::string_view key,
                               bool collapsed_by_default, bool spanning) {
    if (row < 0 || row >= rows_) return;
    outline_bar_ = 2;
    outline_level_[static_cast<std::size_t>(row)] = level;
    if (spanning) {
        merge_cells_ = true;
        SetRangeText(row, 0, cols_ - 1, text);
        set_row_merged(row, true);
    } else {
        SetCellText(row, 0, text);
        // The single blank is repeated over the remaining columns, which also marks the row as
        // merged.
        SetRowTexts(row, 1, " ", 1, 0, true);
    }
    record(row, 0)->text = std::string(key);
    // This only notes the default. The row's collapse state does not change until
    // RestoreCollapsedStates reads the note.
    if (cols_ > 1) record(row, 1)->text = collapsed_by_default ? "C" : "";
    layout_changed();
}

void CParamGrid::AddOutlineRowId(int row, int level, int string_id, std::string_view key, bool collapsed_by_default,
                                 bool spanning) {
    AddOutlineRow(row, level, load_string(string_id), key, collapsed_by_default, spanning);
}

// Sets the state of the outline rows from the profile, or from the default noted by AddOutlineRow
// where the profile has no readable entry. It needs the rows added and the profile names set
// beforehand. Row 0 is left out.
void CParamGrid::RestoreCollapsedStates() {
    for (int row = rows_ - 1; row >= 1; --row) {
        if (outline_level_[static_cast<std::size_t>(row)] < 0) continue;
        const auto* flag = find_record(row, 1);
        int state = flag != nullptr && !flag->text.empty() ? 1 : 0;
        const auto* key = find_record(row, 0);
        if (key != nullptr && !key->text.empty() && profile_ != nullptr) {
            if (const auto v = profile_->read(section_, key_base_ + ".Collapsed." + key->text)) {
                state = parse_int<int>(*v, Blanks::allow).value_or(state);
            }
        }
        // Any stored number but 0 means collapsed, which is kept as 2.
        collapsed_[static_cast<std::size_t>(row)] = state != 0 ? 2 : 0;
    }
    layout_changed();
}

int CParamGrid::outline_level(int row) const {
    return row >= 0 && row < rows_ ? outline_level_[static_cast<std::size_t>(row)] : -1;
}

int CParamGrid::collapse_state(int row) const {
    return row >= 0 && row < rows_ ? collapsed_[static_cast<std::size_t>(row)] : 0;
}

// Walks upwards from the row and looks only at nodes with a lower level than the last one found,
// which are its parents; nodes beside them are skipped. A plain row under an open node of level 1,
// itself under a collapsed node of level 0, is concealed. A collapsed node does not conceal
// itself.
bool CParamGrid::row_concealed(int row) const {
    if (row < 0 || row >= rows_) return false;
    // A node holds the rows below it up to the next node of its level or above.
    int level = outline_level(row) >= 0 ? outline_level(row) : 1 << 30;
    for (int r = row - 1; r >= 0; --r) {
        const int l = outline_level(r);
        if (l < 0 || l >= level) continue;
        if (collapsed_[static_cast<std::size_t>(r)] == 2) return true;
        level = l;
    }
    return false;
}

// ---- what the user does ----

bool CParamGrid::BeginEdit(int row, int column, std::string* list) {
    if (!in_table(row, column)) return false;
    const auto* r = find_record(row, column);
    const int type = r != nullptr ? r->type : 0;
    // The list is filled before the edit flag is checked, so the caller gets it for a locked cell
    // too. A choice cell hands out its entries without the nine leading characters:
    // "FFFFFFFF|#1;Off" gives "#1;Off".
    if (list != nullptr) {
        if (type == kCellChoice) {
            *list = r->text.size() >= 10 ? r->text.substr(9) : std::string(" ");
        } else if (type == kCellButton) {
            *list = "...";
        } else {
            list->clear();
        }
    }
    if (r == nullptr || r->editable == 0) return false;
    // From here on SetCellText leaves the cell alone if it is a text cell, until EditEnded clears
    // the position.
    current_row_ = edit_row_ = row;
    current_col_ = edit_col_ = column;
    return true;
}

// Stores the user's choice for the cell being edited or, if no edit is open, for the current cell.
// A value missing from the list is stored as well, but then the shown text stays.
void CParamGrid::ChoiceMade(std::uint32_t value) {
    const int row = edit_row_ >= 0 ? edit_row_ : current_row_, column = edit_row_ >= 0 ? edit_col_ : current_col_;
    auto* r = GetCellType(row, column) == kCellChoice ? record(row, column) : nullptr;
    if (r == nullptr || r->text.empty()) return;
    set_chosen(r->text, value);
    // The list is parsed after set_chosen, so the views point into the text as it now is.
    for (const auto& ch : choices_of(r->text)) {
        if (ch.value == value) {
            set_text_raw(row, column, std::string(ch.text));
            break;
        }
    }
    if (cell_changed_) cell_changed_(row, column, kCellChoice);
}

void CParamGrid::EditEnded(int row, int column, const std::optional<std::string>& text) {
    // The position is cleared before the handler runs; otherwise a handler that corrects the typed
    // text with SetCellText would have no effect.
    edit_row_ = edit_col_ = -1;
    if (!in_table(row, column)) return;
    if (text) set_text_raw(row, column, *text);
    const int type = GetCellType(row, column);
    // Choice cells are left out because ChoiceMade has already called the handler. For the others
    // it is called even when no new text came.
    if (type != kCellChoice && cell_changed_) cell_changed_(row, column, type);
}

// Treats a click on a check box as a complete edit: BeginEdit refuses locked cells, and EditEnded
// clears the position and calls the handler. The missing text keeps the cell's own text as it is.
bool CParamGrid::ToggleCheck(int row, int column) {
    if (!in_table(row, column) || cells_[index(row, column)].check == kCheckNone) return false;
    if (!BeginEdit(row, column, nullptr)) return false;
    auto& cell = cells_[index(row, column)];
    cell.check = cell.check == kChecked ? kUnchecked : kChecked;
    changed(row, column);
    EditEnded(row, column, std::nullopt);
    return true;
}

void CParamGrid::ButtonClicked(int row, int column) {
    if (GetCellType(row, column) == kCellButton && cell_changed_) cell_changed_(row, column, kCellButton);
}

// Takes over a width the user has dragged and saves it at once. It sends no layout notice, unlike
// set_col_width.
void CParamGrid::UserResizedColumn(int column, int twips) {
    if (column < 0 || column >= cols_) return;
    col_widths_[static_cast<std::size_t>(column)] = std::max(0, twips);
    SaveColWidths();
    // Bar and lamp pictures have the column's pixel width built in, so they are drawn again; other
    // cells are passed over by their type.
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < cols_; ++c) {
            DrawBarCell(r, c);
            DrawLampCell(r, c);
        }
    }
}

// Keeps the new state and stores it under the key RestoreCollapsedStates reads. A node without a
// key still folds but is not remembered in the profile.
void CParamGrid::UserCollapsed(int row, bool collapsed) {
    if (outline_level(row) < 0) return;
    collapsed_[static_cast<std::size_t>(row)] = collapsed ? 2 : 0;
    const auto* key = find_record(row, 0);
    if (key != nullptr && !key->text.empty() && profile_ != nullptr) {
        profile_->write(section_, key_base_ + ".Collapsed." + key->text, collapsed ? "2" : "0");
    }
    layout_changed();
}

void CParamGrid::KeyDown(int key_code) {
    if (key_code == 112 && parent_command_) parent_command_(kCommandHelp);
}

// Asks the tool tip handler once when the mouse enters a cell and returns the kept text while it
// stays there. Outside the table the kept cell is forgotten, so coming back asks again.
std::optional<std::string> CParamGrid::MouseMove(int row, int column) {
    if (in_table(row, column)) {
        if (row == tip_row_ && column == tip_col_) return tip_text_;
        tip_row_ = row;
        tip_col_ = column;
        if (tool_tip_) {
            std::string text;
            tool_tip_(row, column, text);
            tip_text_ = text;
        }
        return tip_text_;
    }
    if (tool_tip_) tip_text_.clear();
    tip_row_ = tip_col_ = -1;
    return std::nullopt;
}

void CParamGrid::MouseUp(int button, int row, int column) {
    if (button == 2 && right_click_) right_click_(row, column);
    // Forgetting the cell makes MouseMove ask the handler anew, since the right click may have
    // changed what the tip should say.
    tip_row_ = tip_col_ = -1;
    MouseMove(row, column);
}

} // namespace zm::platform
