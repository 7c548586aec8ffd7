// The survey view's marking in the sheet window: the rubber band, the marked rectangle
// and the focus rectangle of a dragged part are inverted straight on the window, so
// that drawing them again removes them; a new rendering draws them again on top.
#include <QCursor>

#include "tool/sheet/qt/sheet_window.h"
#include "tool/model/commands.h"
#include "tool/model/model.h"
#include "tool/model/module_check.h"

namespace zm::editor {

namespace {

bool strictly_inside(const platform::Rect& r, platform::Point p) {
    return r.left < p.x && p.x < r.right && r.top < p.y && p.y < r.bottom;
}

} // namespace

void SheetWindow::draw_survey_marks(platform::DrawingContext& dc) {
    const auto& view = sheet_.view;
    if (view.survey_on == 0) {
        return;
    }
    if (band_open_ || view.marked_state == 2) {
        platform::invert_rect(dc, view.marked_rect);
    }
    if (part_drag_) {
        platform::draw_focus_rect(dc, focus_rect_);
    }
}

void SheetWindow::survey_again() {
    reset_view();
    reset_view();
}

void SheetWindow::survey_press(platform::Point p) {
    auto& view = sheet_.view;
    const platform::Rect marked = platform::normalized(view.marked_rect);
    if (strictly_inside(marked, p)) {
        part_drag_ = true;
        drag_start_ = p;
        focus_rect_ = marked;
        platform::WindowDc dc(canvas());
        platform::draw_focus_rect(dc.dc(), focus_rect_);
        return;
    }
    if (band_open_) {
        return;
    }
    platform::WindowDc dc(canvas());
    if (!marked.empty() && view.marked_state == 2) {
        platform::invert_rect(dc.dc(), marked);
    }
    view.marked_rect = {p.x, p.y, p.x, p.y};
    view.marked_state = 0;
    band_open_ = true;
}

void SheetWindow::survey_move(platform::Point p) {
    auto& view = sheet_.view;
    if (part_drag_) {
        platform::WindowDc dc(canvas());
        platform::draw_focus_rect(dc.dc(), focus_rect_);
        const platform::Rect from = platform::normalized(view.marked_rect);
        const int32_t dx = p.x - drag_start_.x, dy = p.y - drag_start_.y;
        focus_rect_ = {from.left + dx, from.top + dy, from.right + dx, from.bottom + dy};
        platform::draw_focus_rect(dc.dc(), focus_rect_);
    } else if (band_open_) {
        // The band stays one inverted area: the old one inverted back, the new one inverted.
        platform::WindowDc dc(canvas());
        platform::invert_rect(dc.dc(), view.marked_rect);
        view.marked_rect.right = p.x;
        view.marked_rect.bottom = p.y;
        platform::invert_rect(dc.dc(), view.marked_rect);
    }
}

void SheetWindow::survey_release(platform::Point p) {
    auto& view = sheet_.view;
    if (band_open_) {
        survey_move(p);
        band_open_ = false;
        view.marked_rect = platform::normalized(view.marked_rect);
        view.marked_state = 2;
        if (editor_.mark_blocks_in_marked_rect() < 0) {
            survey_again();
        }
        return;
    }
    if (!part_drag_) {
        return;
    }
    {
        platform::WindowDc dc(canvas());
        platform::draw_focus_rect(dc.dc(), focus_rect_);
    }
    part_drag_ = false;
    focus_rect_ = {};
    if (editor_.end_drag_marked(drag_start_, p)) {
        // The new rendering rescales the moved rectangle and inverts it again.
        view.marked_state = 2;
        paint_sheet();
    }
}

ImportOutcome SheetWindow::import_or_paste(int source) {
    auto& view = sheet_.view;
    auto& m = sheet_.model();
    band_open_ = part_drag_ = false;
    const int32_t cursor = view.cursor_kind;
    view.cursor_kind = 2;
    NewPart part;
    const ImportOutcome outcome = editor_.add_part(source, files, part);
    view.cursor_kind = cursor;
    if (outcome == ImportOutcome::cancelled) {
        return outcome;
    }
    if (outcome == ImportOutcome::refused) {
        if (view.survey_on != 0) {
            survey_again();
        } else {
            repaint_request();
        }
        return outcome;
    }
    model::check_module_combination(m, model::kCheckModulesAlways);
    if (view.survey_on != 0) {
        view.marked_state = 0;
        paint_sheet();
    } else {
        // As command 12 does it: the diagram or the messages over the sheet go first.
        host_.send_command({cmd::kSurvey, 0, {}});
    }
    view.marked_rect = new_part_rect(part, view.survey_scale, view.survey_top);
    // Valid, as it is shown: a later rendering rescales it and a band removes it.
    view.marked_state = 2;
    editor_.mark_blocks_in_marked_rect();
    const auto& r = view.marked_rect;
    QCursor::setPos(canvas().mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2)));
    platform::WindowDc dc(canvas());
    platform::invert_rect(dc.dc(), r);
    return outcome;
}

} // namespace zm::editor
