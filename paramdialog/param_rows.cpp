// The rows of the parameter dialog's grid: built from the item lists, refreshed from the
// server after every change, and each edit turned into a value written to the server.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "paramdialog/dialog_strings.h"
#include "paramdialog/param_dialog.h"
#include "paramdialog/text_tools.h"
#include "platform/os/numbers.h"

namespace zm::paramdialog {

using platform::CParamGrid;
using platform::kCellButton;
using platform::kCellCheck;
using platform::kCellChoice;
using platform::kCellText;
using platform::kColourGrayText;
using platform::kColourWindow;
using platform::kColourWindowText;

namespace {

// Columns 0 and 1 hold an item's name and description. The user value of column 1 carries the item
// key and that of column 2 the kind and list position; refreshing and editing find the item
// through these two alone.
constexpr int kValueColumn = 2, kOnColumn = 3, kRangeColumn = 4;
constexpr int kLeftCentre = 1;

// Blank or empty input gives an empty string; the early return keeps npos out of substr.
std::string trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

// Setting bit 0x20 folds upper case to lower, so "OFF", "Off" and "off" all match, while the size
// test refuses longer words.
bool is_off(std::string_view s) {
    return s.size() == 3 && (s[0] | 0x20) == 'o' && (s[1] | 0x20) == 'f' && (s[2] | 0x20) == 'f';
}

// Building and refreshing both make their choice entries here, so an entry reads the same after
// its list is refilled, such as "2: " followed by the short text.
std::string choice_text(std::int32_t v, const std::string& text) { return platform::format_c("%d: %s", v, text.c_str()); }

} // namespace

// ---- building ----

void CParameterDialog::AddGroupRow(int id) {
    // The counter is the index of the last row used and row 0 holds the column titles, so the
    // first heading gets row 1 and the grid then needs 2 rows. No kind is stored for the row,
    // which is how RefreshAllRows knows to pass over it.
    const int r = ++row_counter_;
    grid_.SetRows(r + 1);
    grid_.SetCellFont(r, -1, nullptr, true);
    grid_.SetRangeText(r, 0, grid_.cols() - 1, str(id));
    grid_.set_row_merged(r, true);
}

// Starts again from the title row and appends the groups in display order; a group without items
// gets no heading. It fills in names, cell types and choice lists only: the values come with
// RefreshAllRows.
void CParameterDialog::FillGrid() {
    grid_.SetRows(1);
    req(DEVLIB_REQ_BLOCK_TITLE);
    // Both names are taken before the next request can reuse the data area. RefreshRow needs
    // type_name_ later for the window title.
    block_name_ = server_.text(0);
    type_name_ = server_.text(DEVLIB_LONG_TEXT);
    grid_.set_fixed_rows(1);
    grid_.SetRowTexts(0, 0, str(kStrColumnTitles), 1, 0, false);
    row_counter_ = 0;
    if (signal_rows_) {
        AddGroupRow(kStrGroupSignals);
        // A count of -1 asks for the single row of a signal, which has no item on the server
        // behind it.
        AddItemRows(kKindAutoManual, -1);
        AddItemRows(kKindSetPoint, -1);
    }
    if (!short_configs_.empty() || !float_configs_.empty()) {
        AddGroupRow(kStrGroupConfigurations);
        AddItemRows(kKindShortConfig, static_cast<int>(short_configs_.size()));
        AddItemRows(kKindFloatConfig, static_cast<int>(float_configs_.size()));
    }
    if (!short_params_.empty() || !float_params_.empty()) {
        AddGroupRow(kStrGroupParameters);
        AddItemRows(kKindShortParam, static_cast<int>(short_params_.size()));
        AddItemRows(kKindFloatParam, static_cast<int>(float_params_.size()));
    }
    if (!texts_.empty()) {
        AddGroupRow(kStrGroupTexts);
        AddItemRows(kKindText, static_cast<int>(texts_.size()));
    }
}

// Column -1 stands for the whole row. The row keeps its user values, so a later RefreshRow can
// still find its item and undo the gray.
void CParameterDialog::MakeRowGray(int row) {
    grid_.SetCellEditable(row, -1, false);
    grid_.SetCellTextColour(row, -1, kColourGrayText);
    grid_.SetCellBackColour(row, -1, kColourWindow);
}

void CParameterDialog::AddItemRows(int kind, int count) {
    std::vector<std::int32_t>* list = list_of(kind);
    // This test comes before the signal branch, so list_of must give a list for the two signal
    // kinds as well, although their rows take nothing from it.
    if (list == nullptr) return;
    if (count == -1) {
        if (kind != kKindAutoManual && kind != kKindSetPoint) return;
        const int r = ++row_counter_;
        grid_.SetRows(r + 1);
        if (kind == kKindAutoManual) {
            grid_.SetCellType(r, kValueColumn, kCellChoice);
            grid_.InsertChoice(r, kValueColumn, 0, choice_text(0, str(kStrOff)));
            grid_.InsertChoice(r, kValueColumn, 1, choice_text(1, str(kStrOn)));
            grid_.SetCellText(r, 0, str(kStrAutoManual));
            grid_.SetCellText(r, 1, str(kStrAutoManualText));
        } else {
            grid_.SetCellText(r, 0, str(kStrSetPoint));
            grid_.SetCellText(r, 1, str(kStrSetPointText));
            grid_.SetCellAlignment(r, kValueColumn, kLeftCentre);
        }
        grid_.SetCellEditable(r, kValueColumn, true);
        grid_.SetCellAlignment(r, kRangeColumn, kLeftCentre);
        // Key -1 marks a row without a server item; OnCellChanged relies on it to tell signal
        // edits from item edits.
        grid_.SetCellUserValue(r, 1, -1);
        grid_.SetCellUserValue(r, kValueColumn, kind);
        grid_.SetCellBackColour(r, kValueColumn, kLightYellow);
        return;
    }
    for (int i = 0; i < count && static_cast<std::size_t>(i) < list->size(); ++i) {
        const std::int32_t key = (*list)[static_cast<std::size_t>(i)];
        req(DEVLIB_REQ_SELECT_ITEM, key);
        req(DEVLIB_REQ_ITEM_NAMES);
        // Both names are copied at once because later requests answer through the same data area.
        const std::string short_name = server_.text(0), description = server_.text(DEVLIB_LONG_TEXT);
        const int r = ++row_counter_;
        grid_.SetRows(r + 1);
        grid_.SetCellText(r, 0, short_name);
        grid_.SetCellText(r, 1, description);
        grid_.SetCellEditable(r, kValueColumn, true);
        grid_.SetCellAlignment(r, kValueColumn, kLeftCentre);
        grid_.SetCellAlignment(r, kRangeColumn, kLeftCentre);
        grid_.SetCellUserValue(r, 1, key);
        // The kind sits in the low 16 bits and the list position above them: kind 12 at position 2
        // is stored as 131084, and RefreshAllRows splits it back into 12 and 2.
        grid_.SetCellUserValue(r, kValueColumn, kind + 65536 * i);
        const std::int32_t t = req(DEVLIB_REQ_ITEM_TYPE);
        if ((t & kTypeChoice) != 0) {
            grid_.SetCellType(r, kValueColumn, kCellChoice);
            std::map<std::int32_t, std::string> texts;
            // One pass over the choices serves two uses: the short text goes into the cell's list,
            // the long text is kept for the status line that OnCellChanged shows when the choice
            // is picked.
            const bool listed = ReadChoices([&](std::int16_t v, const std::string& short_text, const std::string& long_text) {
                grid_.InsertChoice(r, kValueColumn, static_cast<std::uint32_t>(v), choice_text(v, short_text));
                texts[v] = long_text;
            });
            // Key and kind are already stored at this point, so the gray row stays known to
            // RefreshRow, which asks for the list again on each refresh.
            if (!listed) {
                MakeRowGray(r);
                continue;
            }
            descriptions_.emplace(key, std::move(texts));
        } else {
            // A bit item gets a button, whose click reaches OnCellChanged as kCellButton and opens
            // the bit editor; other items are typed in as text.
            grid_.SetCellType(r, kValueColumn, (t & kTypeBits) != 0 ? kCellButton : kCellText);
        }
    }
}

// ---- refreshing ----

void CParameterDialog::RefreshAllRows() {
    // The rows raise these flags while they are refreshed, so they must be cleared first and read
    // only after the last row. A column that no row asked for is then hidden.
    on_column_ = range_column_ = false;
    for (int row = 1; row < grid_.rows(); ++row) {
        const std::int32_t u = grid_.GetCellUserValue(row, kValueColumn);
        // The shift is done unsigned so that a position with its top bit set does not come out
        // negative.
        if (u != 0) RefreshRow(row, u & 0xFFFF, static_cast<int>(static_cast<std::uint32_t>(u) >> 16));
    }
    grid_.set_col_hidden(kOnColumn, !on_column_);
    grid_.set_col_hidden(kRangeColumn, !range_column_);
}

// The first two float parameters serve as the low and high limit of the set point. A value outside
// them is only coloured red, never changed.
void CParameterDialog::RefreshSetPointRow(int row) {
    // With fewer than two float parameters there is no item to take limits or a format from, and
    // indexing the list below would run past its end.
    if (float_params_.size() < 2) {
        // Without its two limits the set point shows as it is.
        grid_.SetCellText(row, kValueColumn, number_to_text(*set_point_, 6, 3));
        return;
    }
    if (req(DEVLIB_REQ_SELECT_ITEM, float_params_[0]) == -1) return;
    req(DEVLIB_REQ_READ_ITEM);
    const float low = server_.getf(DEVLIB_VALUE);
    if (req(DEVLIB_REQ_SELECT_ITEM, float_params_[1]) == -1) return;
    req(DEVLIB_REQ_READ_ITEM);
    const float high = server_.getf(DEVLIB_VALUE);
    if (silent_) return;
    // FormatFloatValue formats by the type of the selected item, which is now the high limit. The
    // set point and both limits therefore all appear in that item's format, for instance as times.
    grid_.SetCellText(row, kValueColumn, FormatFloatValue(*set_point_, 3));
    grid_.SetCellText(row, kRangeColumn, FormatFloatValue(low, 3) + "..." + FormatFloatValue(high, 3));
    grid_.SetCellTextColour(row, kValueColumn,
                            *set_point_ < low || *set_point_ > high ? kRed : kColourWindowText);
}

// Selects the row's item, reads its value, then its format and its mark, and sets text, colour and
// editability from them. The order matters, since each answer arrives in the shared data area and
// must be copied out before the next request. When a request goes unanswered it returns early.
void CParameterDialog::RefreshRow(int row, int kind, int position) {
    bool editable = true;
    switch (kind) {
    case kKindShortConfig:
    // Configuration values can be edited only while they are released; the read-only bit further
    // down can still lock any item.
    case kKindFloatConfig: editable = config_release_ != 0; break;
    case kKindAutoManual:
        // The signal rows show the variables given to the constructor and return here, because
        // their key -1 selects nothing on the server.
        if (auto_manual_ != nullptr) grid_.SelectChoice(row, kValueColumn, static_cast<std::uint32_t>(*auto_manual_), true);
        return;
    case kKindSetPoint:
        if (set_point_ != nullptr) RefreshSetPointRow(row);
        return;
    default: break;
    }
    if (req(DEVLIB_REQ_SELECT_ITEM, grid_.GetCellUserValue(row, 1)) == -1) return;
    const std::int32_t t = req(DEVLIB_REQ_ITEM_TYPE);
    if ((t & kTypeReadOnly) != 0) editable = false;
    req(DEVLIB_REQ_READ_ITEM);
    // Nothing the server did not give is shown: the row stays as it was.
    if (silent_) return;
    bool invalid = false;
    bool gray = false;

    if (grid_.GetCellType(row, kValueColumn) == kCellChoice) {
        // The value is copied before ReadChoices, whose requests reuse the data area.
        const std::int16_t c = server_.get16(DEVLIB_VALUE);
        std::int32_t replacement = -1;
        bool found = false;
        if ((t & kTypeChoice) != 0) {
            grid_.ResetChoices(row, kValueColumn);
            // Until the current value turns up, replacement follows the choices as they pass, so
            // it ends as the last one only if the value is missing. With choices 0, 1, 2 and value
            // 7 it ends as 2.
            gray = !ReadChoices([&](std::int16_t v, const std::string& short_text, const std::string&) {
                grid_.InsertChoice(row, kValueColumn, static_cast<std::uint32_t>(v), choice_text(v, short_text));
                if (!found) {
                    if (v == c) {
                        found = true;
                    } else {
                        replacement = v;
                    }
                }
            });
        }
        // A list cut short by silence says nothing about the value; going on would overwrite a
        // valid one with a replacement.
        if (silent_) return;
        if (found) {
            grid_.SelectChoice(row, kValueColumn, static_cast<std::uint32_t>(c), true);
        } else {
            // A value missing from its list takes the last choice (-1 for an empty list);
            // in a reference list of the engineering it takes the row's parity.
            if (engineering_ != nullptr) replacement = row % 2;
            // The replacement is written to the server during the refresh itself, so the working
            // copy agrees with the cell. The red colour set through invalid tells the user that
            // the value was not in the list.
            server_.put16(DEVLIB_VALUE, static_cast<std::int16_t>(replacement));
            req(DEVLIB_REQ_WRITE_ITEM);
            invalid = true;
            grid_.SelectChoice(row, kValueColumn, static_cast<std::uint32_t>(replacement), true);
        }
    } else {
        // Text, short and float value are all taken before the format request, which puts the
        // limits into the same data area.
        std::string value_text = server_.text(DEVLIB_VALUE_TEXT);
        std::string range_text;
        const std::int16_t short_value = server_.get16(DEVLIB_VALUE);
        const float float_value = server_.getf(DEVLIB_VALUE);
        req(DEVLIB_REQ_ITEM_FORMAT);
        if (silent_) return;
        // Only an item that allows "off" treats -32000 as that state; for others -32000 is an
        // ordinary number and is checked against the limits.
        const bool off = server_.get16(DEVLIB_FORMAT_OFF) != 0;
        bool checked = true;
        // Gives the row its check box and notes that the column is needed, so RefreshAllRows
        // leaves it visible. The box is coloured like the value cell, by whether the row may be
        // edited.
        const auto on_column = [&] {
            grid_.SetCellType(row, kOnColumn, kCellCheck);
            grid_.SetCellEditable(row, kOnColumn, true);
            grid_.SetCellBackColour(row, kOnColumn, editable ? kLightYellow : kColourWindow);
            on_column_ = true;
        };
        if (kind == kKindShortConfig || kind == kKindShortParam) {
            // The limits must be in locals before FormatShortValue runs, because for a bit item it
            // requests the format again.
            const std::int16_t lo = server_.get16(DEVLIB_FORMAT_MIN), hi = server_.get16(DEVLIB_FORMAT_MAX);
            if ((t & (kTypeChoice | kTypeBits)) == 0) range_text = FormatShortValue(lo) + "..." + FormatShortValue(hi);
            range_column_ = true;
            if (off) on_column();
            if (short_value == -32000 && off) {
                value_text = "off";
                checked = false;
            } else {
                // A number outside its limits is shown red but left as it is on the server, unlike
                // a choice missing from its list.
                value_text = FormatShortValue(short_value);
                invalid = short_value < lo || short_value > hi;
            }
        } else if (kind == kKindFloatConfig || kind == kKindFloatParam) {
            const float lo = server_.getf(DEVLIB_FORMAT_MIN), hi = server_.getf(DEVLIB_FORMAT_MAX);
            if ((t & kTypeBits) == 0) range_text = FormatFloatValue(lo, 3) + "..." + FormatFloatValue(hi, 3);
            range_column_ = true;
            if (off) on_column();
            if (float_value != -32000.0f || !off) {
                value_text = FormatFloatValue(float_value, 3);
                // The negated comparison also catches NaN, for which every ordered comparison is
                // false; a plain "less than" would let it pass as valid.
                invalid = !(float_value >= lo) || float_value > hi;
            } else {
                value_text = "off";
                checked = false;
            }
        } else if (kind == kKindText) {
            while (!value_text.empty() && (value_text.back() == ' ' || value_text.back() == '\t')) value_text.pop_back();
            // The format's maximum is the permitted text length; when it is zero or negative, 16
            // characters are taken as the limit.
            const std::int16_t max = server_.get16(DEVLIB_FORMAT_MAX);
            invalid = static_cast<int>(value_text.size()) > (max > 0 ? max : 16) || HasInvalidTextChars(value_text);
            // The first text of the block also forms the window title, so editing that row changes
            // the title on the refresh that follows.
            if (position == 0) {
                title_ = format_string(kStrTitle, language_, value_text.c_str(), type_name_.c_str(), block_number_);
                if (on_texts_changed) on_texts_changed();
            }
        }
        grid_.SetCellText(row, kValueColumn, value_text);
        grid_.SetCellText(row, kRangeColumn, range_text);
        grid_.SetCellCheck(row, kOnColumn, checked);
    }

    const std::int32_t mark = req(DEVLIB_REQ_ITEM_MARK);
    if (silent_) return;
    // Mark 0 turns the row gray and blanks the value, on and range columns. This comes after the
    // cells were filled above, so the blanks are what remains.
    if (mark == 0) {
        MakeRowGray(row);
        for (int c = kValueColumn; c <= kRangeColumn; ++c) grid_.SetCellText(row, c, "");
        return;
    }
    if (gray) {
        // A choice list the server cannot give: gray and read-only.
        MakeRowGray(row);
        return;
    }
    // Undoes the gray an earlier refresh may have left. The whole row is reset first and the value
    // cell coloured after it; the other way round the red would be lost.
    grid_.SetCellTextColour(row, -1, kColourWindowText);
    if (invalid) grid_.SetCellTextColour(row, kValueColumn, kRed);
    grid_.SetCellEditable(row, kValueColumn, editable);
    grid_.SetCellBackColour(row, kValueColumn, editable ? kLightYellow : kColourWindow);
}

// ---- editing ----

void CParameterDialog::OnCellChanged(int row, int column, int cell_type) {
    (void)column;
    // Clears the silence of an earlier step so that this edit asks the server again. lost_ is not
    // touched, so a change that was lost before still counts at OK.
    begin_step();
    const std::int32_t key = grid_.GetCellUserValue(row, 1);
    const int kind = grid_.GetCellUserValue(row, kValueColumn) & 0xFFFF;
    std::string status;
    // Selecting comes first because the requests below refer to the selected item. An answer of -1
    // has three meanings here: the server is silent, the item was refused, or the row is a signal
    // with key -1.
    if (req(DEVLIB_REQ_SELECT_ITEM, key) == -1) {
        if (silent_ && key != -1) {
            // The edit's item was not selected: the edit does not reach the server.
            lost_ = true;
            return;
        }
        if (key != -1 || !signal_rows_) return;
        if (kind == kKindAutoManual && cell_type == kCellChoice) {
            *auto_manual_ = grid_.GetChosenValue(row, kValueColumn);
            status = str(*auto_manual_ == 1 ? kStrStatusOn : kStrStatusOff);
        } else if (kind == kKindSetPoint && cell_type != kCellChoice) {
            std::string text = grid_.GetCellText(row, kValueColumn);
            // A decimal comma is accepted, so "12,5" is read as 12.5. Signal edits go straight to
            // the variables given to the constructor and do not wait for OK.
            std::replace(text.begin(), text.end(), ',', '.');
            *set_point_ = static_cast<float>(leading_decimal(trim(text)));
        }
        set_status(status);
        RefreshAllRows();
        return;
    }
    // Each case only places the new value in the data area; the one write request after the switch
    // sends it. A case that must not write has to return, and no request that answers through the
    // data area may follow the value.
    switch (cell_type) {
    case kCellText: {
        const std::string text = trim(grid_.GetCellText(row, kValueColumn));
        if (kind == kKindShortConfig || kind == kKindShortParam) {
            // A number past the 16-bit range is refused, not wrapped into another value.
            const auto v = parse_short_cell(text);
            // Typing 40000 ends here: nothing is written, the status line names the range, and the
            // refresh puts the server's value back into the cell.
            if (!v) {
                set_status(platform::format_c("%s: -32768...32767", text.c_str()));
                RefreshAllRows();
                return;
            }
            server_.put16(DEVLIB_VALUE, *v);
        } else if (kind == kKindFloatConfig || kind == kKindFloatParam) {
            const std::int32_t t = req(DEVLIB_REQ_ITEM_TYPE);
            float v = 0;
            if ((t & kTypeTime) != 0) {
                std::string s = text;
                std::replace(s.begin(), s.end(), ',', '.');
                double minutes = leading_decimal(s);
                // Time is kept in minutes. With a colon the first number is hours, so "1:30:90"
                // gives 60 + 30 minutes, and its 90 seconds add 1 + 30/60, in all 91.5. Without a
                // colon the number is minutes already.
                if (const auto colon = s.find(':'); colon != std::string::npos) {
                    minutes = leading_decimal(std::string_view(s).substr(colon + 1)) + 60 * minutes;
                    const std::string_view rest = std::string_view(s).substr(colon + 1);
                    if (const auto second = rest.find(':'); second != std::string_view::npos) {
                        const auto seconds = static_cast<long long>(leading_decimal(rest.substr(second + 1)));
                        minutes += static_cast<double>(seconds / 60) + static_cast<double>(seconds % 60) / 60.0;
                    }
                }
                v = static_cast<float>(minutes);
            } else if (is_off(text)) {
                v = -32000.0f;
            } else {
                std::string s = text;
                std::replace(s.begin(), s.end(), ',', '.');
                v = static_cast<float>(leading_decimal(s));
            }
            server_.putf(DEVLIB_VALUE, v);
        } else if (kind == kKindText) {
            server_.put_text(DEVLIB_VALUE_TEXT, text);
        }
        break;
    }
    case kCellCheck: {
        const bool checked = grid_.IsCellChecked(row, kOnColumn);
        const bool is_short = kind == kKindShortConfig || kind == kKindShortParam;
        // Ticking the box gives the item its minimum, since the number it had before "off" is not
        // kept; clearing the box stores -32000.
        if (checked) {
            req(DEVLIB_REQ_ITEM_FORMAT);
            if (is_short) {
                server_.put16(DEVLIB_VALUE, server_.get16(DEVLIB_FORMAT_MIN));
            } else {
                server_.putf(DEVLIB_VALUE, server_.getf(DEVLIB_FORMAT_MIN));
            }
        } else if (is_short) {
            server_.put16(DEVLIB_VALUE, -32000);
        } else {
            server_.putf(DEVLIB_VALUE, -32000.0f);
        }
        break;
    }
    case kCellChoice: {
        const std::int32_t v = grid_.GetChosenValue(row, kValueColumn);
        server_.put16(DEVLIB_VALUE, static_cast<std::int16_t>(v));
        // In the dialog of an engineering the status line stays empty; otherwise it shows the long
        // text, or the bare number when none is stored.
        if ((req(DEVLIB_REQ_ITEM_TYPE) & kTypeChoice) != 0 && engineering_ == nullptr) {
            const auto item = descriptions_.find(key);
            // The default iterator only gives the expression a type. Each later use first tests
            // that the item was found, so it is never compared or read.
            const auto text = item != descriptions_.end() ? item->second.find(v) : decltype(item->second.find(v))();
            status = item != descriptions_.end() && text != item->second.end() && !text->second.empty()
                         ? text->second
                         : platform::format_c("%d", v);
        }
        break;
    }
    case kCellButton: {
        // The format is needed first for the number of digits, then the value is read; the digits
        // must be worked out before the second request replaces the data area.
        req(DEVLIB_REQ_ITEM_FORMAT);
        BitEditRequest edit;
        const bool is_short = kind == kKindShortConfig || kind == kKindShortParam;
        if (is_short) {
            edit.decimal = false;
            edit.digits = binary_digits(server_.get16(DEVLIB_FORMAT_MAX));
            req(DEVLIB_REQ_READ_ITEM);
            // Going through the unsigned type keeps the upper bits clear: a stored -1 reaches the
            // editor as 65535, and the cast after editing turns it back into -1.
            edit.value = static_cast<std::uint16_t>(server_.get16(DEVLIB_VALUE));
        } else {
            edit.decimal = true;
            edit.digits = decimal_digits(server_.getf(DEVLIB_FORMAT_MAX));
            req(DEVLIB_REQ_READ_ITEM);
            const float f = server_.getf(DEVLIB_VALUE);
            // Converting NaN or a float beyond the 32-bit range to an integer is undefined in C++,
            // so such values open the editor at 0.
            edit.value = std::isfinite(f) && std::fabs(f) < 2e9f ? static_cast<std::int32_t>(f) : 0;
        }
        // No editor over a value the server did not give.
        if (silent_) break;
        edit.title = grid_.GetCellText(row, 1);
        edit.labels = "6|5|4|3|2|1|";
        edit.language = language_;
        // On Cancel, or without an editor, the data area still holds the value just read, so the
        // write after the switch sends the same value back.
        if (const auto v = bit_editor_ ? bit_editor_(edit) : std::nullopt) {
            if (is_short) {
                server_.put16(DEVLIB_VALUE, static_cast<std::int16_t>(*v));
            } else {
                server_.putf(DEVLIB_VALUE, static_cast<float>(*v));
            }
        }
        break;
    }
    default: return;
    }
    if (silent_) {
        // What the edit needs of the server did not come: the edit was not sent.
        lost_ = true;
        return;
    }
    // A write left unanswered may still reach the server: OK learns whether it did.
    req(DEVLIB_REQ_WRITE_ITEM);
    set_status(status);
    // All rows are read again, not just the edited one, so the grid shows what the server now
    // holds, including marks, limits and the title.
    RefreshAllRows();
}

// ---- value texts ----

std::string CParameterDialog::FormatShortValue(std::int16_t v) {
    const std::int32_t t = req(DEVLIB_REQ_ITEM_TYPE);
    std::string s = (t & kTypeBits) != 0 && t != -1 ? FormatBinaryDigits(v) : platform::format_c("%d", v);
    return s.empty() ? "???" : s;
}

std::string CParameterDialog::FormatFloatValue(float v, int decimals) {
    const std::int32_t t = req(DEVLIB_REQ_ITEM_TYPE);
    std::string s;
    if (t != -1 && (t & kTypeTime) != 0) {
        // The value is in minutes: 90.5 gives 1 hour, 30 minutes and 30 seconds, shown as
        // "01:30:30".
        const int hours = static_cast<int>(v / 60);
        const int minutes = static_cast<int>(std::fmod(static_cast<double>(v), 60.0));
        // The added 0.01 minute, or 0.6 second, makes up for fractions that a float holds slightly
        // too small; without it the cut to whole seconds could show one second less.
        const double whole = static_cast<double>(v) + 0.01;
        const int seconds = static_cast<int>((whole - std::floor(whole)) * 60);
        s = platform::format_c("%02d:%02d:%02d", hours, minutes, seconds);
    } else if (t != -1 && (t & kTypeBits) != 0) {
        s = FormatDecimalDigits(v);
    } else if (decimals >= 0 && decimals <= 3) {
        s = number_to_text(v, 6, 3);
    }
    return s.empty() ? "???" : s;
}

// Requests the format of the selected item, so the data area changes: callers must have copied
// what they still need from it.
std::string CParameterDialog::FormatBinaryDigits(std::int32_t v) {
    req(DEVLIB_REQ_ITEM_FORMAT);
    const std::int16_t max = server_.get16(DEVLIB_FORMAT_MAX);
    int n = 0;
    // Counts the bits of the maximum: 15 gives 4 digits. The loop below starts at bit 0, so value
    // 2 is written as "0100".
    for (int m = max; m > 0; m >>= 1) ++n;
    std::string s;
    for (int i = 0; i < n; ++i) s += ((v >> i) & 1) != 0 ? '1' : '0';
    return s;
}

std::string CParameterDialog::FormatDecimalDigits(double v) {
    req(DEVLIB_REQ_ITEM_FORMAT);
    const int n = decimal_digits(server_.getf(DEVLIB_FORMAT_MAX));
    // NaN, infinity and values too large for the integer type count as 0, since converting them
    // would be undefined.
    long long d = std::isfinite(v) && std::fabs(v) < 1e18 ? static_cast<long long>(v) : 0;
    if (d < 0) d = -d;
    std::string s(static_cast<std::size_t>(n), '0');
    // Each decimal digit stands for one switch and any digit but 0 shows as 1: with four digits,
    // 1050 becomes "1010". Digits beyond the first n from the right are dropped.
    for (int i = n - 1; i >= 0; --i, d /= 10) s[static_cast<std::size_t>(i)] = d % 10 != 0 ? '1' : '0';
    return s;
}

// RefreshRow marks a text red when this is true. An empty text passes, and so does every byte
// below 0x80 except the backtick and the tilde.
bool CParameterDialog::HasInvalidTextChars(std::string_view text) {
    static constexpr unsigned char kAllowed[] = {0x80, 0xA3, 0xB0, 0xB2, 0xB3, 0xB5, 0xC4, 0xD6, 0xDC, 0xDF, 0xE0, 0xE1,
                                                 0xE4, 0xE8, 0xE9, 0xEC, 0xED, 0xF2, 0xF3, 0xF6, 0xF9, 0xFA, 0xFC};
    for (const char ch : text) {
        // Plain char may be signed; without this cast bytes from 0x80 up could be negative and
        // slip past the table test.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '`' || c == '~') return true;
        if (c >= 0x80 && std::find(std::begin(kAllowed), std::end(kAllowed), c) == std::end(kAllowed)) return true;
    }
    return false;
}

} // namespace zm::paramdialog
