#pragma once
// The parameter grid: a table of typed cells for the dialog library's parameter and
// status dialogs. This is the whole grid without widgets: the cell table (texts, check
// boxes, colours, alignment, fonts, pictures, merged and hidden parts, widths in twips),
// the cell records that give a cell its type, editable flag, user value and text, choice
// lists, column widths and outline states kept in the profile, and the grid's answers to
// what the user does (edits, choices, buttons, resizing, F1, tool tips). A GridView
// (grid_view.h) shows it in a QTableView and feeds the user's actions back in; tests
// drive the same entry points without a window.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/grid/grid_profile.h"

namespace zm::platform {

// Colours are 0x00BBGGRR; with bit 31 set the low byte names a system colour.
inline constexpr std::uint32_t kSystemColour = 0x80000000u;
inline constexpr std::uint32_t kColourWindow = kSystemColour | 5;
inline constexpr std::uint32_t kColourWindowText = kSystemColour | 8;
inline constexpr std::uint32_t kColourButtonFace = kSystemColour | 15;
inline constexpr std::uint32_t kColourGrayText = kSystemColour | 17;
inline constexpr std::uint32_t kColourButtonText = kSystemColour | 18;
// The system colours as the grid draws them when no palette says otherwise.
std::uint32_t resolve_colour(std::uint32_t colour);

enum CellType : std::uint8_t {
    kCellText = 0,
    kCellCheck = 1,
    kCellChoice = 2,
    kCellButton = 3,
    kCellBar = 4,
    kCellLamp = 5,
};

// Check state of a cell: none, a ticked box, an empty box.
enum CheckState : std::uint8_t { kCheckNone = 0, kChecked = 1, kUnchecked = 2 };

// A picture of a bar or lamp cell: rectangles (left, top, right, bottom; right and bottom
// not filled) drawn in order over a W x H bitmap.
struct PictureFill {
    int left, top, right, bottom;
    std::uint32_t colour;
};
struct CellPicture {
    int width = 0, height = 0;
    std::vector<PictureFill> fills;
};

struct CellRecord {
    std::uint8_t type = kCellText;
    std::uint8_t editable = 0;
    std::int32_t user_value = 0;
    std::string text;
};

// What the control keeps per cell.
struct GridCell {
    std::string text;
    CheckState check = kCheckNone;
    std::uint32_t back = 0; // 0: the grid's default
    std::uint32_t fore = 0;
    int alignment = 9;      // 0..8: left/centre/right x top/centre/bottom; 9 general
    bool bold = false;
    std::string font;
    std::int32_t record = 0; // the bound record's number; 0 none
    std::optional<CellPicture> picture;
};

// Told about every change, so that a view can follow.
class GridObserver {
public:
    virtual ~GridObserver() = default;
    // Rows or columns came or went.
    virtual void grid_structure_changed() = 0;
    // Widths, hidden columns, merged rows or collapsed outline rows.
    virtual void grid_layout_changed() = 0;
    virtual void grid_cell_changed(int row, int column) = 0;
    // EndEdit: the open editor is to close.
    virtual void grid_end_edit() {}
};

class CParamGrid {
public:
    using CellChanged = std::function<void(int row, int column, int cell_type)>;
    using RightClick = std::function<void(int row, int column)>;
    using ToolTip = std::function<void(int row, int column, std::string& text)>;

    static constexpr int kMaxCount = 32768;
    static constexpr int kDefaultColWidth = 960; // twips
    static constexpr int kDefaultRowHeight = 285;
    static constexpr int kCommandHelp = 9;       // sent to the parent on F1

    explicit CParamGrid(GridProfile* profile = nullptr) : profile_(profile) {}
    CParamGrid(const CParamGrid&) = delete;
    CParamGrid& operator=(const CParamGrid&) = delete;

    void set_observer(GridObserver* o) { observer_ = o; }
    void set_profile(GridProfile* p) { profile_ = p; }
    // Where F1 goes: the parent's command handler.
    void set_parent_command(std::function<void(int)> f) { parent_command_ = std::move(f); }
    void SetCellChangedCallback(CellChanged f) { cell_changed_ = std::move(f); }
    void SetRightClickCallback(RightClick f) { right_click_ = std::move(f); }
    void SetToolTipCallback(ToolTip f) { tool_tip_ = std::move(f); }
    // Where the ...Id variants load their strings and pictures: the owner's resources by
    // number. A missing string is empty; a missing picture leaves the cells as they are.
    using StringLoader = std::function<std::string(int id)>;
    using PictureLoader = std::function<std::optional<CellPicture>(int id)>;
    void SetResources(StringLoader strings, PictureLoader pictures) {
        strings_ = std::move(strings);
        pictures_ = std::move(pictures);
    }

    // ---- the control's own properties ----
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    int fixed_rows() const { return fixed_rows_; }
    int fixed_cols() const { return fixed_cols_; }
    void set_fixed_rows(int n);
    void set_fixed_cols(int n);
    bool merge_cells() const { return merge_cells_; }
    void set_merge_cells(bool on);
    int col_width(int c) const;     // twips
    void set_col_width(int c, int twips);
    int row_height(int r) const;    // twips
    bool col_hidden(int c) const;
    void set_col_hidden(int c, bool hidden);
    bool row_merged(int r) const;
    void set_row_merged(int r, bool merged);
    const GridCell& cell(int r, int c) const { return cells_[index(r, c)]; }
    // Display pixels per inch (twips to pixels); the view sets the screen's.
    void set_pixels_per_inch(int ppi) { ppi_ = ppi > 0 ? ppi : 96; }
    int pixels_per_inch() const { return ppi_; }
    int current_row() const { return current_row_; }
    int current_col() const { return current_col_; }
    bool editing() const { return edit_row_ >= 0; }
    int edit_row() const { return edit_row_; }
    int edit_col() const { return edit_col_; }

    // ---- rows and columns ----
    void SetRows(int n);
    void SetCols(int n);
    bool IsValidCell(int row, int column, bool allow_whole) const;

    // ---- texts ----
    std::string GetCellText(int row, int column) const;
    double GetCellFloat(int row, int column) const;
    void SetCellText(int row, int column, std::string_view text);
    void SetRowTexts(int row, int first_column, std::string_view text, int step, int first_field, bool repeat);
    void SetRangeText(int row, int first_column, int last_column, std::string_view text);
    void SetCellTextId(int row, int column, int string_id);
    // printf rules in the C locale.
    void SetCellTextFormat(int row, int column, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void SetRowTextsId(int row, int first_column, int string_id, bool repeat);
    void SetRangeTextId(int row, int first_column, int last_column, int string_id);

    // ---- types and states ----
    int GetCellType(int row, int column) const;
    void SetCellType(int row, int column, int type);
    void SetCellEditable(int row, int column, bool editable);
    bool IsCellEditable(int row, int column) const;
    void SetCellUserValue(int row, int column, std::int32_t value);
    std::int32_t GetCellUserValue(int row, int column) const;
    void SetCellCheck(int row, int column, bool on);
    bool IsCellChecked(int row, int column) const;
    void SetCellBackColour(int row, int column, std::uint32_t colour);
    void SetCellTextColour(int row, int column, std::uint32_t colour);
    void SetCellAlignment(int row, int column, int alignment);
    void SetCellFont(int row, int column, const char* font_name, bool bold);
    // A picture for the cells of a range (whole rows and columns allowed).
    void SetCellPicture(int row, int column, const CellPicture& picture);
    void SetCellPictureId(int row, int column, int picture_id);
    // Unbinds every record from its cell without freeing it.
    void ClearCellData();
    void EndEdit();
    void SelectCell(int row, int column);
    // The record of a cell (bound on first use); none outside the grid.
    CellRecord* record(int row, int column);
    const CellRecord* find_record(int row, int column) const;
    std::size_t record_count() const { return records_.size(); }
    const std::vector<std::int32_t>& free_records() const { return free_; }

    // ---- choice lists ----
    void ResetChoices(int row, int column);
    void InsertChoice(int row, int column, std::uint32_t value, std::string_view text);
    void InsertChoiceId(int row, int column, std::uint32_t value, int string_id);
    int ChoiceCount(int row, int column) const;
    void SelectChoice(int row, int column, std::uint32_t value, bool fallback);
    std::int32_t GetChosenValue(int row, int column) const;

    // ---- bar and lamp cells ----
    void SetBarValue(int row, int column, double value);
    void SetBarRange(int row, int column, double minimum, double maximum, double reference);
    void SetPictureColour(int row, int column, std::uint32_t colour);
    void DrawBarCell(int row, int column);
    void DrawLampCell(int row, int column);

    // ---- widths, layouts and the profile ----
    void SetProfileNames(std::string_view section, std::string_view key_base);
    void SetColWidths(std::string_view widths);
    void SaveColWidths();
    bool LoadColWidths();
    std::string col_width_key() const;
    void RegisterLayout(std::string_view name, std::string_view titles, std::string_view key_base,
                        std::string_view widths);
    // The titles loaded from the resources by number.
    void RegisterLayout(std::string_view name, int titles_id, std::string_view key_base, std::string_view widths) {
        RegisterLayout(name, load_string(titles_id), key_base, widths);
    }
    bool ApplyLayout(std::string_view name);

    // ---- outline rows ----
    void AddOutlineRow(int row, int level, std::string_view text, std::string_view key, bool collapsed_by_default,
                       bool spanning);
    void AddOutlineRowId(int row, int level, int string_id, std::string_view key, bool collapsed_by_default,
                         bool spanning);
    void RestoreCollapsedStates();
    int outline_level(int row) const; // -1: not a node
    int collapse_state(int row) const; // 2 collapsed, 0 expanded
    // Whether the row lies below a collapsed node.
    bool row_concealed(int row) const;

    // ---- what the user does (the view calls these) ----
    // Before an editor opens: false when the cell may not be edited; list receives the
    // editor's list (choices "#value;text|...", "..." for a button, else empty).
    bool BeginEdit(int row, int column, std::string* list);
    // A choice was made from the open list: the item's data value.
    void ChoiceMade(std::uint32_t value);
    // The editor closed; text is what the user left in a text cell (none: cancelled).
    void EditEnded(int row, int column, const std::optional<std::string>& text);
    // The editor closed with nothing to take (Escape, a choice already made, a button).
    void CancelEdit() { edit_row_ = edit_col_ = -1; }
    // The user ticked or cleared a check box.
    bool ToggleCheck(int row, int column);
    void ButtonClicked(int row, int column);
    void UserResizedColumn(int column, int twips);
    void UserCollapsed(int row, bool collapsed);
    void KeyDown(int key_code);
    // The tip for the cell under the mouse; none when no tip shows (-1: outside).
    std::optional<std::string> MouseMove(int row, int column);
    void MouseUp(int button, int row, int column);
    const std::string& tool_tip_text() const { return tip_text_; }

private:
    std::size_t index(int r, int c) const {
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(c);
    }
    bool in_table(int r, int c) const { return r >= 0 && c >= 0 && r < rows_ && c < cols_; }
    // Cells of a range; -1 stands for every non-fixed row or column.
    template <class F> void each(int row, int column, F&& f);
    void resize(int rows, int cols);
    void free_cells(int r0, int r1, int c0, int c1);
    void set_text_raw(int r, int c, std::string_view text);
    void changed(int r, int c);
    void layout_changed();
    struct Fields {
        double value = 0, minimum = 0, maximum = 0, reference = 0;
        std::uint32_t colour = 0, spare = 0;
    };
    static Fields read_fields(const std::string& text);
    static std::string write_fields(const Fields& f);
    int pixels(int twips) const;
    std::string load_string(int id) const { return strings_ ? strings_(id) : std::string(); }

    GridProfile* profile_ = nullptr;
    GridObserver* observer_ = nullptr;
    std::function<void(int)> parent_command_;
    CellChanged cell_changed_;
    RightClick right_click_;
    ToolTip tool_tip_;
    StringLoader strings_;
    PictureLoader pictures_;

    int rows_ = 0, cols_ = 0;
    int fixed_rows_ = 1, fixed_cols_ = 0;
    bool merge_cells_ = false;
    std::vector<GridCell> cells_;
    std::vector<int> col_widths_;
    std::vector<bool> col_hidden_;
    std::vector<bool> row_merged_;
    std::vector<int> outline_level_;
    std::vector<int> collapsed_;
    int outline_bar_ = 0;
    int ppi_ = 96;
    int current_row_ = 0, current_col_ = 0;
    int edit_row_ = -1, edit_col_ = -1;
    int tip_row_ = -1, tip_col_ = -1;
    std::string tip_text_;

    std::vector<CellRecord> records_; // record n is records_[n - 1]
    std::vector<std::int32_t> free_;
    std::string section_, key_base_;
    std::map<std::string, std::string> layouts_;
};

} // namespace zm::platform
