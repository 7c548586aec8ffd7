#pragma once
// The main window of the engineering tool: menu bar, toolbar, status bar with the
// progress bar, and between them the place of the sheet (a placeholder for now) with the
// message pane over it. Commands go to the shell.
#include <QMainWindow>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/keyboard_return.h"
#include "platform/ui/print_dialog.h"
#include "platform/ui/qt_menu.h"
#include "platform/ui/screen_fit.h"
#include "tool/app/connection_window.h"
#include "tool/app/pictures.h"
#include "tool/sheet/qt/sheet_window.h"
#include "tool/shell/shell.h"
#include "tool/shell/shell_view.h"
#include "tool/terminals/bitmap_painter.h"

class QAbstractNativeEventFilter;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QSocketNotifier;
class QStackedWidget;
class QToolBar;
class QAction;

namespace zm::editor {

class MainWindow final : public QMainWindow, public ShellView {
public:
    explicit MainWindow(Shell& shell);
    ~MainWindow() override;

    // ShellView.
    void show_menu(const platform::MenuBar& menu) override;
    void enable_item(int command, bool enabled) override;
    void check_item(int command, bool checked) override;
    void enable_popup(int position, bool enabled) override;
    void set_title(const std::string& title) override;
    void set_status_text(int pane, const std::string& text) override;
    void set_progress(int position) override;
    void set_busy(bool busy) override;
    bool escape_pressed() override;
    void set_toolbar_hint(int command, const std::string& text) override;
    void enable_toolbar_button(int command, bool enabled) override;
    bool toolbar_button_enabled(int command) const override;
    void check_toolbar_button(int command, bool checked) override;
    void set_toolbar_image(int command, int image) override;
    bool show_message_pane(bool show) override;
    void show_connection_diagram(bool show) override;
    void show_toolbar(bool show) override;
    void set_message_text(const std::string& text) override;
    void post_command(int command) override;
    void bring_to_front() override;
    model::window_rect normal_placement() const override;
    void show_context_menu(std::optional<platform::Point> at) override;
    void end_program(int exit_code) override;
    void end_outside_loops(std::function<void()> end) override;

    // For tests and the screenshot script.
    const platform::QtMenuBinding& menus() const { return menus_; }
    QToolBar* toolbar() const { return toolbar_; }
    QAction* toolbar_action(int command) const;
    QString status_text(int pane) const;
    int progress() const;
    QPlainTextEdit* message_pane() const { return message_pane_; }
    bool program_ended() const { return ended_; }
    // A transfer runs: input to the tool's windows is dropped, Escape noted.
    bool busy() const override { return busy_depth_ > 0; }
    int exit_code() const { return exit_code_; }
    // The model is set up: the sheet window replaces the placeholder.
    void attach_sheet();
    SheetWindow* sheet_window() const { return sheet_window_; }
    // The print dialogs of the printouts; by default (and again after use_qt_print_dialogs)
    // Qt's print dialog.
    void set_print_dialogs(platform::PrintDialogs& dialogs) { print_dialogs_ = &dialogs; }
    void use_qt_print_dialogs() { print_dialogs_ = qt_print_dialogs_.get(); }
    // Places the window, with its frame and title bar, on the stored rectangle, moved in and
    // made smaller where it does not fit the screen's free area; placed again once the
    // window manager has framed it.
    void apply_placement(const model::window_rect& r);
    // The connection diagram's window (command 18): state 0 none yet, 1 shown, 2 hidden.
    int connection_state() const { return connection_state_; }
    ConnectionWindow* connection_window() const { return connection_window_; }
    // The diagram of the engineered device drawn onto a window's or a page's area.
    void paint_diagram(platform::DrawingContext& dc, int width, int height, bool printing);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class BusyFilter;
    std::unique_ptr<BusyFilter> busy_filter_;
    int busy_depth_ = 0;
    // Commands posted while a transfer runs, posted again once it has ended.
    std::vector<int> held_commands_;
    // The online debug cycle's turn came while a transfer ran.
    bool online_tick_held_ = false;
    QSocketNotifier* trend_notifier_ = nullptr;
    // Hands the keyboard back to the window once a box or dialog has ended.
    std::unique_ptr<platform::KeyboardReturn> box_ends_;
    std::unique_ptr<platform::ScreenFit> screen_fit_;
    // An end asked for while boxes or dialogs run (end_outside_loops), and the loop level
    // below theirs, where it runs.
    class LoopsEnd;
    std::unique_ptr<LoopsEnd> loops_end_;
    std::function<void()> ending_;
    int outer_loop_level_ = 0;
    void end_when_loops_returned();
    // The sheet window's host: its requests go to the shell and the status bar.
    class SheetLink;
    std::unique_ptr<SheetLink> sheet_link_;
    // The frame around the window's own area: none known before a window manager framed it.
    QMargins frame_margins() const;
    // Places the window by the stored rectangle; the frame's rectangle it asked for.
    QRect place_frame();
    // Called as the window moves or changes size: the first frame seen places it again.
    void frame_known();
    // Neither maximized, nor minimized, nor full screen.
    bool in_normal_state() const;
    model::window_rect stored_placement_;
    bool placing_ = false;
    int placing_tries_ = 0;
    // The frame of the window in its normal state, once seen.
    mutable std::optional<QMargins> normal_frame_;
    std::unique_ptr<QAbstractNativeEventFilter> frame_watch_;
    void create_toolbar();
    void create_status_bar();
    void create_accelerators();
    void layout_status_panes(int width);
    void print_command(int command);
    // The widget takes the sheet's place, or gives it back when it has it.
    void cover_sheet(QWidget* cover, bool show);
    // Command 535: the sheet as a metafile, its size told in a box.
    void export_wmf_command();
    // A command of the menus, the keys or the toolbar: it carries where the pointer is over
    // the sheet, which is where Paste places a pending block.
    void user_command(int command);
    // The view of a new engineering: the plain view at the top-left corner, the page of
    // the engineering.
    void reset_view_state();
    // After a file was read: the new view, in the survey view when the settings ask for
    // it and the drawing does not fit the window.
    void show_loaded_engineering();

    Shell& shell_;
    platform::QtMenuBinding menus_;
    QToolBar* toolbar_ = nullptr;
    std::map<int, QAction*> buttons_;
    QStackedWidget* centre_ = nullptr;
    QWidget* sheet_placeholder_ = nullptr;
    std::unique_ptr<diagram::SymbolTables> symbols_;
    std::unique_ptr<Sheet> sheet_;
    std::unique_ptr<SheetTexts> texts_;
    SheetWindow* sheet_window_ = nullptr;
    ConnectionWindow* connection_window_ = nullptr;
    int connection_state_ = 0;
    terminals::TerminalBitmaps terminal_bitmaps_;
    PaletteMarkers palette_markers_;
    QPlainTextEdit* message_pane_ = nullptr;
    QLabel* panes_[5] = {};
    QProgressBar* progress_ = nullptr;
    bool ended_ = false;
    int exit_code_ = 0;
    std::unique_ptr<platform::PrintDialogs> qt_print_dialogs_;
    platform::PrintDialogs* print_dialogs_ = nullptr;
};

// The stored rectangle (left, top, right, bottom, any numbers) as the place of the window
// with its frame on a screen's free area: no smaller than the window's least size, no larger than the area
// unless the least size is, and moved in until it lies inside the area.
QRect placement_on_screen(const model::window_rect& r, const QRect& screen);

} // namespace zm::editor
