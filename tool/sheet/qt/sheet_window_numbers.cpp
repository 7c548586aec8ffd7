// The sheet's number commands: a new number for the current block (131), the
// reorganisation of the block numbers (548), the search (550) and moving all blocks (507).
#include <QWidget>

#include "tool/sheet/dialogs/number_dialogs.h"
#include "tool/model/commands.h"
#include "tool/sheet/qt/sheet_window.h"

namespace zm::editor {

bool SheetWindow::number_command(int command) {
    if (!number_dialogs) {
        return false;
    }
    bool done = false;
    switch (command) {
    case cmd::kBlockNumber: {
        // The dialog opens where the block was clicked.
        const QPoint at = last_click_.x >= 0 ? canvas().mapToGlobal(QPoint(last_click_.x, last_click_.y))
                                             : QPoint(0, 0);
        number_dialogs->set_dialog_position(at.x(), at.y());
        done = number_dialogs->change_block_number();
        last_click_ = {-1, 0};
        break;
    }
    case cmd::kReorg: done = number_dialogs->reorganise_block_numbers(); break;
    case cmd::kSearch:
        done = number_dialogs->search_command();
        sync_bars();
        if (done) {
            host_.menus_changed();
        }
        break;
    case cmd::kMove: done = number_dialogs->move_all_blocks_command(); break;
    default: break;
    }
    return done;
}

} // namespace zm::editor
