#pragma once
// The sheet window: the engineering drawn through a back buffer into a window that keeps
// its picture, with scroll bars (0..100 in steps of the view), the wheel, hand panning,
// automatic scrolling (timer 202), the survey view (timer 200 drives its processing-order
// display) and the status-line text. It asks the window it sits in through its host;
// repainting goes through the host's repaint command.
#include <QWidget>
#include <memory>
#include <string>

#include "platform/draw/qt/draw_window.h"
#include "tool/sheet/sheet.h"
#include "tool/sheet/sheet_edit.h"
#include "tool/sheet/sheet_selection.h"
#include "tool/sheet/qt/sheet_host.h"
#include "tool/sheet/qt/system_clipboard.h"
#include "tool/model/clipboard.h"
#include "tool/model/command_router.h"
#include "tool/model/processing_order.h"

class QScrollBar;

namespace zm::platform {
class Dialogs;
}

namespace zm::editor {

class SheetCanvas;
class NumberDialogs;
class ParamDialogs;
class TimingDialogs;

class SheetWindow final : public QWidget {
public:
    // The host outlives the window.
    SheetWindow(Sheet& sheet, SheetHost& host, QWidget* parent = nullptr);
    ~SheetWindow() override;

    Sheet& sheet() { return sheet_; }
    SheetEditor& editor() { return editor_; }
    // Block marks, the copied part and the held parameter set.
    model::EngineeringClipboard& clipboard() { return clipboard_; }
    // Reads the desktop's clipboard: true when it holds an engineering part to paste.
    bool clipboard_holds_part() { return clipboard_.paste_part_from_clipboard(system_clipboard_) == 0; }
    // The commands the sheet carries out itself (delete, standard connection, the net
    // commands, placing, palette choices, edit mode), registered by name; the main window
    // adds them to the shell's router.
    const CommandRouter& commands() const { return commands_; }
    // One of them carried out; false when it is not the sheet's.
    bool sheet_command(int command);
    // The number, time-slice and parameter dialogs and the file dialog of the import, on
    // the tool's dialog services; until then their commands do nothing.
    void use_dialogs(platform::Dialogs& dialogs, platform::FileDialogs& file_dialogs);
    platform::DrawWindow& canvas();
    QScrollBar* horizontal_bar() const { return hbar_; }
    QScrollBar* vertical_bar() const { return vbar_; }

    // Lines per wheel notch; < 0 until read (from the desktop settings, 3 when none).
    int32_t wheel_lines = -1;

    // The view centred on a sheet point (going to a block).
    void scroll_to_point(int32_t x, int32_t y);
    // The selection for the menu states.
    SheetSelection selection() const;
    // The repaint command.
    void paint_sheet();
    // Survey on or off.
    void reset_view();
    // Commands 2000, 2001, 2002.
    void set_current_sheet(int32_t sheet_id);
    void scroll(ScrollBar bar, int32_t code, int32_t thumb = 0);
    void post_scrolls(const std::vector<ScrollPost>& posts);
    void show_hint_text(int32_t index);
    void start_processing_timer();
    void stop_processing_timer();
    bool processing_timer_running() const { return timer_200_ != 0; }
    bool auto_scroll_pending() const { return timer_202_ != 0; }
    // One automatic-scroll step while a new wire is drawn to `cursor` (window pixels).
    bool auto_scroll_step(platform::Point cursor);
    const std::string& last_hint() const { return last_hint_; }
    // Timer 201 with a period in ms; 0 stops it.
    void set_online_timer(int ms);
    bool online_timer_running() const { return timer_201_ != 0; }
    // A display block drawn again at its screen place, with a value text at (text_x, text_y).
    void draw_monitor_value(int row, int x, int y, int text_x, int text_y, const std::string& text);

    // Events of the drawing area.
    void canvas_wheel(QWheelEvent* e);
    void canvas_mouse(QMouseEvent* e);
    void canvas_resized();

    // ---- the number dialogs: 131, 548, 550, 507 (sheet_window_numbers.cpp) ----
    // Made by use_dialogs; without it these commands do nothing.
    std::unique_ptr<NumberDialogs> number_dialogs;
    bool number_command(int command);

    // ---- block parameters: 14 and the double click on a block ----
    // Made by use_dialogs; without it the command does nothing.
    std::unique_ptr<ParamDialogs> param_dialogs;

    // ---- time slices: 132 and 517 (sheet_window_timing.cpp) ----
    // Made by use_dialogs; without it these commands do nothing.
    std::unique_ptr<TimingDialogs> timing_dialogs;
    bool timing_command(int command);
    // The processing-order display of the survey view (modes of model::ProcessingOrder):
    // the step's mark and the scan state at the top left.
    void draw_processing_order(int mode);
    // Starts the processing-order animation (resumed when `resume` is set, which it
    // clears) or stops it and removes its marks.
    void toggle_processing_animation(int& resume);
    // Commands 517, 2102 and 2104 in the survey view and its keys "v", "r" and "t".
    void processing_order_command(int command);
    void processing_order_key(char c);
    int processing_order_state() const { return order_state_; }
    int processing_order_direction() const { return order_direction_; }
    int processing_order_marked_row() const { return order_.marked_row(); }

    // ---- survey view: marking, dragging the marked part, adding a part ----
    // (sheet_window_survey.cpp)
    // The file dialog of command 518; none: import is cancelled.
    platform::FileDialogs* files = nullptr;
    // Command 518 (source 0) and Paste in the survey view (source 1): the part goes below
    // the drawing and the survey view shows it marked, ready to be dragged into place.
    ImportOutcome import_or_paste(int source);
    // The focus rectangle of a marked part being dragged; empty when none is.
    const platform::Rect& drag_focus_rect() const { return focus_rect_; }
    bool band_open() const { return band_open_; }

protected:
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    void register_commands();
    void repaint_request();
    void sync_bars();
    // A scroll of the view; the change of the scroll position.
    int32_t scroll_view(ScrollBar bar, int32_t code, int32_t thumb = 0);
    // The left button held down and moved: the drag under way, scrolling at the edges.
    void drag_to(platform::Point window, uint32_t flags);
    void auto_scroll_block_step();
    void auto_scroll_segment_step(platform::Point cursor);
    void set_sheet_cursor();
    // The current block's inverted mark, or the selected free text's, on a new picture.
    void draw_selection_marks(platform::DrawingContext& dc);
    // Lower-case letters that are commands of the sheet ("x"; "l", "o", "t" in the survey
    // view), and carrying one out.
    bool command_character(char c) const;
    void typed_command(char c);
    // Whether the survey view's own commands may change the drawing (paste a part, align
    // the marked blocks): in edit mode, with the debug view off, as on the sheet.
    bool survey_may_edit() const;
    // The typed search: characters collected and echoed, Enter looks the text up.
    void type_character(char c);
    void echo_search(const std::string& text);
    void end_search();
    // Survey view, left button with edit mode on and no Ctrl.
    void survey_press(platform::Point p);
    void survey_move(platform::Point p);
    void survey_release(platform::Point p);
    // The rubber band or the marked rectangle and the focus rectangle over a rendering.
    void draw_survey_marks(platform::DrawingContext& dc);
    // Leaves the survey view and enters it again.
    void survey_again();

    Sheet& sheet_;
    SheetHost& host_;
    SheetEditor editor_{sheet_};
    CommandRouter commands_;
    model::EngineeringClipboard clipboard_;
    SystemClipboard system_clipboard_;
    SheetCanvas* canvas_ = nullptr;
    QScrollBar* hbar_ = nullptr;
    QScrollBar* vbar_ = nullptr;
    WheelState wheel_;
    PanState pan_;
    int timer_200_ = 0;
    int timer_202_ = 0;
    int timer_201_ = 0;
    bool syncing_ = false;
    // A repaint is on its way for the resizes that came since the last one.
    bool resize_repaint_posted_ = false;
    std::string last_hint_;
    // Where the left button went down, for placing a pending block; x < 0 none.
    platform::Point last_click_{-1, 0};
    bool right_down_ = false;
    std::string search_text_;
    model::ProcessingOrder order_;
    // Commands 2102/2104: 0, 1 or 2; keys: 0 none, 1 forwards, 2 backwards.
    int order_state_ = 0;
    int order_direction_ = 0;
    // Survey view: the rubber band is open (its rectangle is `marked_rect`); a marked
    // part is dragged from `drag_start_`, its focus rectangle where it would go.
    bool band_open_ = false;
    bool part_drag_ = false;
    platform::Point drag_start_{};
    platform::Rect focus_rect_{};
};

} // namespace zm::editor
