// The sheet's time-slice commands: the sample time of the current block (132), the timing
// dialog for all blocks (517), and in the survey view the processing-order display
// (517, 2102, 2104 and the keys "v", "r", "t", stepped by timer 200).
#include <QWidget>

#include "platform/draw/qt/draw_window.h"
#include "platform/ui/strings.h"
#include "tool/sheet/qt/sheet_window.h"
#include "tool/sheet/dialogs/timing_dialogs.h"
#include "tool/model/commands.h"
#include "tool/model/model.h"

namespace zm::editor {

namespace {
using Order = model::ProcessingOrder;
constexpr int kOrderStateText = 140;
} // namespace

bool SheetWindow::timing_command(int command) {
    if (command == cmd::kTiming && sheet_.view.survey_on != 0) {
        processing_order_command(command);
        return true;
    }
    if (!timing_dialogs) {
        return false;
    }
    if (command == cmd::kTiming) {
        return timing_dialogs->open_timing_dialog();
    }
    // The dialog opens where the block was clicked.
    const QPoint at = last_click_.x >= 0 ? canvas().mapToGlobal(QPoint(last_click_.x, last_click_.y)) : QPoint(0, 0);
    timing_dialogs->save_timing_dialog_position(at.x(), at.y());
    last_click_ = {-1, 0};
    return timing_dialogs->sample_time_command();
}

void SheetWindow::draw_processing_order(int mode) {
    auto& m = sheet_.model();
    const auto step = order_.draw(m.tables, m.types, mode);
    auto buffer = platform::begin_back_buffer_copy(&canvas());
    auto& dc = buffer->dc();
    const auto& client = sheet_.view.client_rect;
    const int32_t height = client.bottom - client.top;
    // Marks invert: drawing the old one again removes it.
    sheet_.mark_block(dc, height, step.unmarked_row);
    if (mode == Order::unmark) {
        return;
    }
    sheet_.mark_block(dc, height, step.marked_row);
    // The scan state is shown in German whatever the user-interface language.
    dc.text_out(0, 0, platform::format_string(0, kOrderStateText, step.kind + 1, step.slice + 1));
}

void SheetWindow::processing_order_command(int command) {
    if (command == cmd::kNextPartner) {
        if (order_state_ == 1) {
            draw_processing_order(Order::backward);
            order_state_ = 2;
        }
        if (order_state_ != 0) {
            draw_processing_order(Order::backward);
        } else if (timer_200_ != 0) {
            stop_processing_timer();
            draw_processing_order(Order::backward);
            order_state_ = 1;
        } else {
            draw_processing_order(Order::rebuild);
            order_state_ = 2;
        }
        return;
    }
    // 517 and 2104: run or stop the animation.
    toggle_processing_animation(order_state_);
}

void SheetWindow::toggle_processing_animation(int& resume) {
    if (timer_200_ != 0) {
        stop_processing_timer();
        draw_processing_order(Order::unmark);
        return;
    }
    // Resumed from the block shown, or built anew.
    draw_processing_order(resume != 0 ? Order::forward : Order::rebuild);
    resume = 0;
    start_processing_timer();
}

void SheetWindow::processing_order_key(char c) {
    const bool running = timer_200_ != 0;
    if (c == 't') {
        toggle_processing_animation(order_direction_);
        return;
    }
    const bool forward = c == 'v';
    const int step = forward ? Order::forward : Order::backward;
    if (order_direction_ == 0) {
        if (running) {
            stop_processing_timer();
            draw_processing_order(step);
            order_direction_ = 1;
        } else {
            draw_processing_order(Order::rebuild);
            order_direction_ = forward ? 1 : 2;
        }
        return;
    }
    draw_processing_order(step);
    // Turning round: the scan stands past the marked block, so one more step shows the
    // next one in the new direction.
    if (order_direction_ != (forward ? 1 : 2)) {
        order_direction_ = forward ? 1 : 2;
        draw_processing_order(step);
    }
}

} // namespace zm::editor
