// The sheet's time-slice commands: the sample time of the current block (132) and the
// timing dialog for all blocks (517).
#include <QWidget>

#include "tool/editor/sheet_window.h"
#include "tool/editor/timing_dialogs.h"

namespace zm::editor {

bool SheetWindow::timing_command(int command) {
    if (!timing_dialogs) {
        return false;
    }
    if (command == 517) {
        // The survey view shows the processing order, not the schedule's dialog.
        return sheet_.view.survey_on == 0 && timing_dialogs->open_timing_dialog();
    }
    // The dialog opens where the block was clicked.
    const QPoint at = last_click_.x >= 0 ? canvas().mapToGlobal(QPoint(last_click_.x, last_click_.y)) : QPoint(0, 0);
    timing_dialogs->save_timing_dialog_position(at.x(), at.y());
    last_click_ = {-1, 0};
    return timing_dialogs->sample_time_command();
}

} // namespace zm::editor
