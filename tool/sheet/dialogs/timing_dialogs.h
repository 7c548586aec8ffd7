#pragma once
// The two dialogs in which the user places blocks in time slices: the timing dialog for
// all blocks (5002, command 517, and after a download's load check) and the sample-time
// dialog for the current block (5015, command 132). Both work on the load model alone;
// the block rows change only after OK.
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ui/dialog.h"
#include "tool/sheet/sheet_edit.h"
#include "tool/model/time_slices.h"

namespace zm::editor {

namespace timing_ids {
inline constexpr int kUnassignedList = 1185;
inline constexpr int kGroupList = 1186;
inline constexpr int kSelectionText = 1245;
inline constexpr int kDescription = 1246;
inline constexpr int kSliceLoadText = 1240;
inline constexpr int kRunTimeText = 1241;
inline constexpr int kFirstGroupRadio = 2001; // 100, 200, 400, 800 ms
inline constexpr int kFirstPhaseRadio = 2011; // "A" to "H"
// The dialog's background: the load chart, and where a click takes the selected blocks
// out of their group.
inline constexpr int kChart = 1250;
// Buttons, group load texts and slice load texts in code order (11, 21, 22, 31 ... 48).
extern const int kGroupButtons[15];
extern const int kGroupLoadTexts[15];
extern const int kSliceLoadTexts[8];
// The small buttons under slice k for the periods 100, 200, 400, 800 ms.
extern const int kSlotButtons[4][8];
} // namespace timing_ids

class TimingDialogs {
public:
    TimingDialogs(SheetEditor& editor, platform::Dialogs& dialogs);

    model::TimeSlices& slices() { return slices_; }
    // Screen point where dialog 5015 opens; (0, 0): the default place.
    void save_timing_dialog_position(int x, int y) { position_ = {x, y}; }

    platform::DialogTemplate timing_template() const;
    platform::DialogTemplate sample_time_template() const;
    int timing_dialog_proc(platform::DialogControls& c, platform::DialogEvent e, int id);
    int sample_time_dialog_proc(platform::DialogControls& c, platform::DialogEvent e, int id);
    // The code the timing dialog assigns with its next button (-1: none chosen).
    int chosen_code() const { return chosen_code_; }

    // Command 517: true when the dialog ended with OK and the codes were applied.
    bool open_timing_dialog();
    // Command 132 for the current block: true when its code was taken.
    bool sample_time_command();
    // The help page at a context (F2 in the timing dialog: 120).
    std::function<void(int context)> open_help;
    // Dialog 5015 for the current block starting at `code` (the parameter dialog's code
    // field): the chosen code with OK, none with Cancel. The block row is not touched.
    std::optional<int> choose_sample_code(int code);

private:
    model::Model& m() { return editor_.sheet().model(); }
    int language() const;
    void describe(platform::DialogControls& c);
    void fill(platform::DialogControls& c);
    void choose(platform::DialogControls& c, int code);
    void pick(platform::DialogControls& c, int list);
    void show_phase_labels(platform::DialogControls& c);
    void update_sample_load(platform::DialogControls& c);
    // The chart of the slice loads over the dialog's background, and the marks of the
    // slot buttons that run the chosen code.
    void paint_chart(platform::DrawingContext& dc, int width, int height);
    void mark_slots(platform::DialogControls& c);

    SheetEditor& editor_;
    platform::Dialogs& dialogs_;
    model::TimeSlices slices_;
    std::pair<int, int> position_{0, 0};

    // Timing dialog: the chosen code, the block numbers behind the two lists and the
    // selected block numbers.
    int chosen_code_ = -1;
    std::vector<int> unassigned_numbers_, group_numbers_;
    std::vector<int> selected_;

    // Sample-time dialog.
    int tens_ = 10, phases_ = 1, phase_index_ = 0;
};

} // namespace zm::editor
