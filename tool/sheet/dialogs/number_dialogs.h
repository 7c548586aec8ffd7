#pragma once
// The sheet's small number dialogs and the commands behind them: a new number for the
// current block (146, with the terminal sections of the I/O blocks), the free numbers
// left by the reorganisation (5018), the search (5019) and moving all blocks (5011).
// The values entered and the search kind stay from one call to the next.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/dialog.h"
#include "tool/sheet/sheet_edit.h"

namespace zm::editor {

// Control ids of the dialogs.
namespace number_ids {
inline constexpr int kSectionList = 1160;
inline constexpr int kNumberField = 1167;
inline constexpr int kFreeCount = 1000;
inline constexpr int kSearchList = 1159;
inline constexpr int kFirstKind = 1226; // kinds 0 to 5: 1226 to 1231
inline constexpr int kDeltaX = 1120;
inline constexpr int kDeltaY = 1121;
} // namespace number_ids

// The search kinds of dialog 5019.
enum SearchKind : int {
    search_analog_variables = 0,
    search_binary_variables = 1,
    search_block_names = 2,
    search_block_numbers = 3,
    search_texts = 4,
    search_function_types = 5,
};

// Two signed values of the move-all dialog.
struct MoveDistances {
    int32_t dx = -1000;
    int32_t dy = -1000;
};

// A move distance onto the grid of 12: cut toward 0 to a multiple of 12, then one step
// up (0 -> 12, 24 -> 36, 25 -> 36, -1000 -> -984, -13 -> 0).
int32_t grid_move_distance(int32_t d);

class NumberDialogs {
public:
    NumberDialogs(SheetEditor& editor, platform::Dialogs& dialogs);

    // The long name of the terminal section a block number serves for the block type;
    // none when the number serves none. Without it dialog 146 lists no sections.
    std::function<std::optional<std::string>(int number, int block_type)> io_function_name;
    // Width in pixels of a text with tabs expanded, for padding the block names; by
    // default the sheet's name measure.
    std::function<int(std::string_view)> text_width;

    void set_block_number_value(int32_t v) { block_number_value_ = v; }
    int32_t get_block_number_value() const { return block_number_value_; }
    // Screen point where dialog 146 opens; used only when both coordinates are not 0.
    void set_dialog_position(int x, int y) { position_ = {x, y}; }
    int get_search_kind() const { return search_kind_; }
    int get_search_result() const { return search_result_; }

    platform::DialogTemplate block_number_template() const;
    platform::DialogTemplate reorg_template(int language) const;
    platform::DialogTemplate search_template(int language) const;
    platform::DialogTemplate move_all_template() const;

    int block_number_dialog_proc(platform::DialogControls& c, platform::DialogEvent e, int id);
    int reorg_block_numbers_dialog_proc(platform::DialogControls& c, platform::DialogEvent e, int id);
    int search_dialog_proc(platform::DialogControls& c, platform::DialogEvent e, int id);
    int move_all_blocks_dialog_proc(platform::DialogControls& c, platform::DialogEvent e, int id);
    // Rebuilds the search list for the search kind while the list is stale.
    void fill_search_list(platform::DialogControls& c);

    // Command 131; false when nothing changed.
    bool change_block_number();
    // Command 548; false on Cancel.
    bool reorganise_block_numbers();
    // Command 550: the picked row (or text) is gone to; false on Cancel.
    bool search_command();
    // Command 507; false when nothing moved.
    bool move_all_blocks_command();
    const MoveDistances& move_distances() const { return move_; }

private:
    model::Model& m() { return editor_.sheet().model(); }
    // OK of a number field: the value is kept, the dialog ends unless it is negative.
    int take_number(platform::DialogControls& c, int field);
    void add_entry(platform::DialogControls& c, const std::string& text, int row);
    void warn(const std::string& caption, const std::string& text);
    // Marks the engineering modified (committing the edit, when there is one) and
    // repaints with the geometry placed again.
    void changed(model::Project::Edit* edit = nullptr);

    SheetEditor& editor_;
    platform::Dialogs& dialogs_;
    int32_t block_number_value_ = 0;
    std::pair<int, int> position_{0, 0};
    // Item data of the section list, in list order.
    std::vector<int> section_numbers_;
    int search_kind_ = 0;
    int search_result_ = 0;
    std::vector<int16_t> search_row_list_;
    bool list_stale_ = true;
    MoveDistances move_;
};

} // namespace zm::editor
