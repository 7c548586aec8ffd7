/*
 * Runs the sheet's editor window: a canvas with two scroll bars that turns mouse, key, wheel and
 * timer events into calls on the sheet editor and into commands. SheetCanvas hands its events to
 * SheetWindow, which owns the state that outlives one event: the last click, the timer ids, the
 * typed search text and the bar guard. Commands leave through the host, and those registered here
 * come back through sheet_command; a repaint takes the same way out, while paint_sheet draws the
 * picture. The dialogs do not exist until use_dialogs has run, although the command handlers are
 * registered in the constructor. Much of the behaviour splits on survey_on, the view in which
 * scrolling and block editing give way to marking.
 */
#include "tool/sheet/qt/sheet_window.h"

#include <QApplication>
#include <algorithm>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include "platform/os/numbers.h"
#include "platform/ui/strings.h"
#include "tool/sheet/dialogs/number_dialogs.h"
#include "tool/sheet/dialogs/param_dialog.h"
#include "tool/sheet/dialogs/timing_dialogs.h"
#include "tool/model/commands.h"
#include "tool/model/model.h"

namespace zm::editor {

// The drawing surface inside the sheet window. It keeps no state of its own apart from its owner
// and passes events on, so that gestures, scrolling and painting share the state held by
// SheetWindow.
class SheetCanvas final : public platform::DrawWindow {
public:
    SheetCanvas(SheetWindow& owner, QWidget* parent) : DrawWindow(parent), owner_(owner) {
        // Without tracking, Qt reports moves only while a button is down, and the hover cursor in
        // canvas_mouse needs the moves made with no button held.
        setMouseTracking(true);
    }

protected:
    void wheelEvent(QWheelEvent* e) override { owner_.canvas_wheel(e); }
    void mousePressEvent(QMouseEvent* e) override { owner_.canvas_mouse(e); }
    void mouseMoveEvent(QMouseEvent* e) override { owner_.canvas_mouse(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { owner_.canvas_mouse(e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { owner_.canvas_mouse(e); }
    void resizeEvent(QResizeEvent* e) override {
        // The base class handles the new size first; canvas_resized then reads the client
        // rectangle from the canvas.
        DrawWindow::resizeEvent(e);
        owner_.canvas_resized();
    }

private:
    SheetWindow& owner_;
};

namespace {

using cmd::kRepaint;

// The position is relative to the canvas and has fractions; toPoint rounds, so 10.6 becomes 11 and
// not 10.
QPoint event_point(const QMouseEvent* e) { return e->position().toPoint(); }

// Packs buttons and modifiers into the bits the editor takes. Qt's buttons() gives the state after
// the event, so on the release of the left button the left bit is already clear here.
uint32_t mouse_flags(const QMouseEvent* e) {
    uint32_t f = 0;
    f |= (e->buttons() & Qt::LeftButton) ? uint32_t(kMouseLeft) : 0u;
    f |= (e->buttons() & Qt::RightButton) ? uint32_t(kMouseRight) : 0u;
    f |= (e->modifiers() & Qt::ShiftModifier) ? uint32_t(kMouseShift) : 0u;
    f |= (e->modifiers() & Qt::ControlModifier) ? uint32_t(kMouseCtrl) : 0u;
    return f;
}

} // namespace

// Ties the editor and the clipboard to this window through hooks, registers the commands, then
// builds the canvas and bars. The hooks capture this, so they must not be called once the window
// is gone.
SheetWindow::SheetWindow(Sheet& sheet, SheetHost& host, QWidget* parent)
    : QWidget(parent), sheet_(sheet), host_(host), clipboard_(sheet.model()) {
    editor_.marks = &clipboard_;
    editor_.menus_changed = [this] { host_.menus_changed(); };
    editor_.enable_item = [this](int command, bool enabled) { host_.enable_item(command, enabled); };
    editor_.clipboard_text = &system_clipboard_;
    clipboard_.memory_percent = [this] { return model::memory_figure(sheet_.model()); };
    // The editor's way out for commands. A negative last_click_.x means that no click is waiting;
    // with a waiting click at (40, 60), Paste carries that point, while other commands go out
    // without one.
    editor_.send_command = [this](int c) {
        if (c == kRepaint) {
            repaint_request();
            return;
        }
        // Paste from a released button goes where the button came up.
        Command command{c, 0, {}};
        if (c == cmd::kPaste && last_click_.x >= 0) {
            command.at = last_click_;
        }
        host_.send_command(command);
    };
    register_commands();
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    canvas_ = new SheetCanvas(*this, this);
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    vbar_ = new QScrollBar(Qt::Vertical, this);
    for (QScrollBar* bar : {hbar_, vbar_}) {
        // The bars count in hundredths of the scroll range, not in pixels; a page is 10 units and
        // a line is 1.
        bar->setRange(0, 100);
        bar->setPageStep(10);
        bar->setSingleStep(1);
    }
    grid->addWidget(canvas_, 0, 0);
    grid->addWidget(vbar_, 0, 1);
    grid->addWidget(hbar_, 1, 0);
    // The focus belongs to this widget, which is where the key handlers are; the canvas forwards
    // mouse, wheel and resize events but no keys.
    setFocusPolicy(Qt::StrongFocus);
    // A user's bar movement is played as a thumb position followed by an end of scroll, and the
    // latter asks for a repaint even if the view did not move. Values set by sync_bars are
    // skipped, since they report a scroll already done.
    auto track = [this](ScrollBar bar) {
        return [this, bar](int value) {
            if (!syncing_) {
                scroll(bar, kThumbTrack, value);
                scroll(bar, kEndScroll);
            }
        };
    };
    connect(hbar_, &QScrollBar::valueChanged, this, track(ScrollBar::Horizontal));
    connect(vbar_, &QScrollBar::valueChanged, this, track(ScrollBar::Vertical));
}

SheetWindow::~SheetWindow() = default;

platform::DrawWindow& SheetWindow::canvas() { return *canvas_; }

// Collects a snapshot from the view, the editor and the model for whoever sets menu states. The
// block fields are filled in only when a block is clicked or selected and the current row lies
// within the table; otherwise they keep their defaults.
SheetSelection SheetWindow::selection() const {
    const auto& v = sheet_.view;
    const auto& m = sheet_.model();
    const auto& t = m.tables;
    SheetSelection s;
    s.survey = v.survey_on != 0;
    s.edit_mode = v.edit_mode != 0;
    s.online = m.hooks.online.online_debug_running();
    s.block_clicked = editor_.block_clicked;
    s.block_selected = editor_.block_selected;
    s.connection_selected = sheet_.selected_connection != 0;
    s.text_selected = editor_.selected_text >= 0;
    const int r = t.current_block_row;
    if ((editor_.block_clicked || editor_.block_selected) && r >= 0 && r < t.block_count) {
        s.block_number = t.row(r).block_number;
        s.held_set_fits = editor_.held_set_fits(r);
    }
    // A negative insert_type means no type, and an index past the known types is passed over in
    // the same way.
    if (v.insert_type >= 0 && v.insert_type < m.types.type_count()) {
        s.insert_block_type = m.types.get_block_type_of_index(v.insert_type);
    }
    s.enlarge_possible = v.h_step <= 110.0;
    return s;
}

// Asks for the picture by command instead of painting on the spot, so code in the middle of
// changing the sheet can call it.
void SheetWindow::repaint_request() { host_.send_command({kRepaint, 0, {}}); }

// Draws a whole picture into a back buffer and then shows it. The client rectangle is stored
// before the sheet is painted, and the marks come after the sheet because they invert or overlay
// what is already there. The host hears of the paint last, when the picture, bars and hint are up
// to date.
void SheetWindow::paint_sheet() {
    auto buffer = platform::begin_back_buffer_white(canvas_);
    sheet_.view.client_rect = buffer->client_rect();
    sheet_.paint_sheet(buffer->dc());
    if (editor_.gesture() == Gesture::new_wire) {
        // The wire being drawn, from its source pin to the cursor, inverting what it crosses.
        auto& dc = buffer->dc();
        // Not inverts the pixels beneath, so the line shows on white and on dark parts alike.
        // Sheet coordinates become window coordinates by subtracting the scroll position: a pin at
        // x = 500 with scroll_x = 120 is drawn at 380.
        dc.set_rop2(platform::Rop2::Not);
        const auto& v = sheet_.view;
        const platform::Point line[] = {{editor_.wire_source.x - v.scroll_x, editor_.wire_source.y - v.scroll_y},
                                        {editor_.wire_end.x - v.scroll_x, editor_.wire_end.y - v.scroll_y}};
        dc.polyline(line);
    }
    draw_survey_marks(buffer->dc());
    draw_selection_marks(buffer->dc());
    platform::end_back_buffer(std::move(buffer));
    sync_bars();
    show_hint_text(-1);
    host_.painted();
}

// Marks the selected block or, failing that, the selected text. It relies on a freshly painted
// picture: the marks invert pixels, so a second pass over the same picture would take the text's
// mark away again.
void SheetWindow::draw_selection_marks(platform::DrawingContext& dc) {
    // The picture is new: the block's mark from the last picture is gone with it.
    sheet_.invert_selection_rect(dc, 2);
    const auto& v = sheet_.view;
    const auto& m = sheet_.model();
    if (v.survey_on != 0) {
        return;
    }
    if (editor_.block_selected && editor_.block_clicked && m.tables.current_block_row < m.tables.block_count) {
        sheet_.invert_selection_rect(dc, 0);
    } else if (const int i = editor_.selected_text; i >= 0 && i < m.records.texts.text_count()) {
        // A text has no stored size here; its extent is measured from the string, and the
        // rectangle is inverted from the text's scrolled position.
        const auto& o = m.records.texts.object(i);
        const auto [w, h] = editor_.text_extent(m.records.texts.get_text_string(i));
        const int32_t x = o.x - v.scroll_x, y = o.y - v.scroll_y;
        dc.pat_blt({x, y, x + w, y + h}, platform::kDstInvert);
    }
}

// Runs a command against this window's own handlers without going through the host; the result is
// the router's.
bool SheetWindow::sheet_command(int command) { return commands_.route(Command{command, 0, {}}); }

// Builds the dialog objects and connects those that need one another. Until this call the dialog
// pointers are unset, so handlers that can run earlier have to test them.
void SheetWindow::use_dialogs(platform::Dialogs& dialogs, platform::FileDialogs& file_dialogs) {
    files = &file_dialogs;
    number_dialogs = std::make_unique<NumberDialogs>(editor_, dialogs);
    number_dialogs->text_width = [this](std::string_view text) {
        const QFontMetrics fm(font());
        // The view carries its length and need not end in a zero, hence the explicit size. A tab
        // is measured as eight spaces: "A\tB" counts as A, eight spaces and B.
        return fm.horizontalAdvance(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())).replace(
            QLatin1Char('\t'), QString(8, QLatin1Char(' '))));
    };
    timing_dialogs = std::make_unique<TimingDialogs>(editor_, dialogs);
    timing_dialogs->open_help = [this](int context) { host_.open_help(context); };
    param_dialogs = std::make_unique<ParamDialogs>(editor_, dialogs);
    // The parameter dialog borrows the timing dialogs for its sample time field. The lambda looks
    // up timing_dialogs when it is called, so that object must stay alive as long as the parameter
    // dialog can open.
    param_dialogs->sample_time_dialog = [this](int code) { return timing_dialogs->choose_sample_code(code); };
}

// The commands the sheet carries out, each beside its handler; the main window hands them
// to the shell's router.
void SheetWindow::register_commands() {
    auto& view = sheet_.view;
    auto& m = sheet_.model();
    auto& r = commands_;
    // A block type of the palette chosen for insertion (a type index is below 256).
    r.add_range(cmd::kPaletteFirst, cmd::kPaletteFirst + 255, [this, &m](const Command& c) {
        // The range covers 256 ids but the model may know fewer types; with 40 types, offset 39 is
        // accepted and offset 40 is reported as not handled.
        if (c.id - cmd::kPaletteFirst >= m.types.type_count()) {
            return false;
        }
        editor_.choose_insert_type(c.id - cmd::kPaletteFirst);
        // Choosing a type gives up whatever was waiting to be placed: a held parameter set, a cut
        // row and a remembered click. A later paste would otherwise pick up the older state.
        editor_.held_set = false;
        editor_.cut_row = -1;
        last_click_ = {-1, 0};
        show_hint_text(c.id);
        host_.menus_changed();
        return true;
    });
    r.add(cmd::kDelete, [this](const Command&) { editor_.delete_selection(); });
    r.add(cmd::kEdit, [this, &view](const Command&) {
        view.edit_mode = view.edit_mode != 0 ? 0 : 1;
        // Leaving edit mode drops the block and connection selection, so no selected item stays
        // behind for the arrow keys to move.
        if (view.edit_mode == 0) {
            editor_.block_selected = false;
            sheet_.selected_connection = 0;
        }
        host_.menus_changed();
        repaint_request();
    });
    r.add(cmd::kStandardConnection, [this](const Command&) { editor_.reset_connection_route(); });
    r.add(cmd::kAlignNet, [this](const Command&) { editor_.align_net_connections(false); });
    // Serves both directions; the command id decides which. The editor may move the view to a
    // finding, so the bars are set first. The count and the mark are drawn over a copy of the
    // present picture, and no repaint is requested, because a new picture would not contain them.
    const auto pass_over = [this, &view, &m](const Command& c) {
        const auto found = editor_.pass_over_connections(c.id == cmd::kPassOverConnectionsBack);
        sync_bars();
        auto buffer = platform::begin_back_buffer_copy(canvas_);
        const std::string word(platform::load_string(m.language, 73));
        buffer->dc().text_out(0, 0, platform::format_c("%s=%d", word.c_str(), int(found.size())));
        if (!found.empty()) {
            // Of several findings the last one gets the mark, reaching 10 pixels to each side of
            // its place; the message text lists the findings themselves.
            const auto p = found.back().at;
            const platform::Point mark[] = {{p.x - 10 - view.scroll_x, p.y - view.scroll_y},
                                            {p.x + 10 - view.scroll_x, p.y - view.scroll_y},
                                            {p.x - view.scroll_x, p.y - 10 - view.scroll_y},
                                            {p.x - view.scroll_x, p.y + 10 - view.scroll_y}};
            buffer->dc().select_pen({platform::PenStyle::Solid, 5, platform::rgb(150, 0, 0)});
            buffer->dc().polyline(mark);
        }
        platform::end_back_buffer(std::move(buffer));
        host_.show_messages(editor_.findings_text(found));
        QApplication::beep();
    };
    r.add(cmd::kPassOverConnections, pass_over);
    r.add(cmd::kPassOverConnectionsBack, pass_over);
    r.add(cmd::kImport, [this](const Command&) { import_or_paste(0); });
    // In the survey view a paste brings in a part of the sheet, and editing must be allowed.
    // Otherwise the pending block is placed at the remembered click, else at the command's own
    // point, else at (0, 0). The click is used up afterwards, so the next paste does not land on
    // it.
    r.add(cmd::kPaste, [this, &view](const Command& c) {
        if (view.survey_on != 0) {
            if (survey_may_edit()) {
                import_or_paste(1);
            }
            return;
        }
        // The point of the context menu, else where the command was given.
        editor_.place_pending_block(last_click_.x >= 0 ? last_click_ : c.at.value_or(platform::Point{}));
        last_click_ = {-1, 0};
    });
    // Paste without a place: it arms the editor, and the following left click supplies the point.
    // The old click is forgotten so that it cannot stand in for the new one.
    r.add(cmd::kPasteAtClick, [this, &view, &m](const Command&) {
        if (view.survey_on != 0) {
            if (survey_may_edit()) {
                import_or_paste(1);
            }
            return;
        }
        // While the debug view runs a clicked block's commands are grey, Paste with them:
        // its key arms nothing, as the keys of the others do nothing.
        if (editor_.block_clicked && m.hooks.online.online_debug_running()) {
            return;
        }
        // The next left click pastes.
        editor_.placement_pending = true;
        view.cursor_kind = 7;
        last_click_ = {-1, 0};
    });
    r.add(cmd::kCut, [this, &view](const Command&) {
        // A cut that took effect forgets the remembered click, so that the following paste needs a
        // point of its own; a refused cut leaves it alone.
        if (view.survey_on == 0 && editor_.cut_command()) {
            last_click_ = {-1, 0};
        }
    });
    r.add(cmd::kCopy, [this, &view](const Command&) {
        if (view.survey_on != 0) {
            // Copying changes nothing; the part waits until it may be pasted.
            if (editor_.copy_command() && !survey_may_edit()) {
                host_.enable_item(cmd::kPaste, false);
            }
            return;
        }
        if (editor_.copy_block_command()) {
            last_click_ = {-1, 0};
        }
        show_hint_text(-1);
    });
    r.add(cmd::kCopyParameterSet, [this](const Command&) {
        editor_.copy_parameter_set_command();
        show_hint_text(-1);
    });
    r.add(cmd::kPasteParameterSet, [this](const Command&) { editor_.paste_parameter_set_command(); });
    // The selection is dropped before the display blocks are removed, because it refers to a row
    // that the removal may take away. Geometry is placed again before the repaint, which draws
    // from it.
    r.add(cmd::kDeleteDebug, [this, &m](const Command&) {
        // The display blocks go; nothing stays selected.
        editor_.block_clicked = editor_.block_selected = false;
        m.services.remove_display_blocks();
        sheet_.place_all_geometry();
        repaint_request();
    });
    r.add(cmd::kPinPartner, [this](const Command&) {
        editor_.go_to_pin_partner();
        sync_bars();
    });
    r.add(cmd::kProcessingOrderStep, [this, &view](const Command& c) {
        if (view.survey_on != 0) {
            processing_order_command(c.id);
        }
    });
    r.add(cmd::kNextPartner, [this, &view](const Command& c) {
        // In the survey view: the processing order, which is not the sheet's.
        if (view.survey_on != 0) {
            processing_order_command(c.id);
            return;
        }
        editor_.go_to_next_partner();
        sync_bars();
    });
    r.add(cmd::kAddText, [this, &m](const Command&) {
        // The limit is tested before the entry opens, so the user does not type a text that could
        // not be added.
        if (m.records.texts.text_count() >= model::kMaxTexts) {
            return;
        }
        if (const auto text = host_.text_entry("")) {
            editor_.add_text(*text);
        }
    });
    r.add(cmd::kRename, [this, &view, &m](const Command&) {
        // A selected text comes before a block. For the two pin types the parameter dialog opens
        // in place of the name entry, and a block without a name to edit opens nothing. Cancel
        // leaves the name or text as it was, but the repaint is still requested.
        if (editor_.selected_text >= 0) {
            const auto text = host_.text_entry(std::string(m.records.texts.get_text_string(editor_.selected_text)));
            if (text) {
                editor_.edit_selected_text(*text);
            }
        } else if (editor_.block_selected || editor_.block_clicked) {
            const int type = m.types.get_block_type_of_index(view.insert_type);
            if (type == model::kTypeXPin || type == model::kTypeDPin) {
                editor_.send_command(cmd::kParameterDialog);
            } else if (const auto name = editor_.current_block_name(); name) {
                if (const auto entered = host_.name_entry(*name)) {
                    editor_.rename_current_block(*entered);
                }
            }
        }
        repaint_request();
    });
    // The number dialogs (sheet_window_numbers.cpp) and the time slices (sheet_window_timing.cpp).
    for (int c : {cmd::kBlockNumber, cmd::kReorg, cmd::kSearch, cmd::kMove}) {
        r.add(c, [this](const Command& c) { number_command(c.id); });
    }
    for (int c : {cmd::kTimeSlot, cmd::kTiming}) {
        r.add(c, [this](const Command& c) { timing_command(c.id); });
    }
    r.add(cmd::kParameterDialog, [this](const Command&) {
        // The handler is registered before use_dialogs creates the dialog object, so a command
        // that comes earlier does nothing.
        if (param_dialogs) {
            param_dialogs->parameter_command();
            host_.menus_changed();
        }
    });
}

// Copies the view's bar positions into the widgets. setValue emits valueChanged, and without the
// guard that signal would run as a user's scroll: it would end a new wire and request a repaint.
void SheetWindow::sync_bars() {
    syncing_ = true;
    hbar_->setValue(sheet_.view.hbar_pos);
    vbar_->setValue(sheet_.view.vbar_pos);
    syncing_ = false;
}

// The client rectangle is updated at once for every resize, even a hidden one, since scrolling and
// dragging test against it; the repaint alone is delayed.
void SheetWindow::canvas_resized() {
    sheet_.view.client_rect = canvas_->client_rect();
    // What a larger window exposes is painted as the rest of the sheet, and the bars are set:
    // one repaint once a run of resizes has arrived. A hidden window is painted when it shows.
    if (resize_repaint_posted_ || !canvas_->isVisible()) {
        return;
    }
    resize_repaint_posted_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the request, so that a resize arriving during the repaint can post
        // another.
        resize_repaint_posted_ = false;
        repaint_request();
    });
}

// A complete scroll step: moves the view, sets the bars and asks for a repaint when something
// moved. kEndScroll requests one regardless, which lets a series of silent steps finish with a
// single picture.
void SheetWindow::scroll(ScrollBar bar, int32_t code, int32_t thumb) {
    const int32_t change = scroll_view(bar, code, thumb);
    sync_bars();
    if (change != 0 || code == kEndScroll) {
        repaint_request();
    }
}

// Moves the view without touching the bars or the picture, so that several steps can be strung
// together; the caller finishes with scroll or does both itself. The change returned is 0 when the
// view could go no further, and a dragged block then stays where it is.
int32_t SheetWindow::scroll_view(ScrollBar bar, int32_t code, int32_t thumb) {
    // A scroll ends a new wire; a dragged block stays under the cursor.
    editor_.end_new_wire();
    const int32_t change = sheet_.view.scroll(bar, code, thumb);
    if (change != 0 && editor_.dragging_block()) {
        editor_.follow_scroll(bar == ScrollBar::Horizontal ? change : 0,
                              bar == ScrollBar::Vertical ? change : 0);
    }
    return change;
}

void SheetWindow::post_scrolls(const std::vector<ScrollPost>& posts) {
    // Posted: handled after the events already waiting, as the wheel's messages are.
    for (const ScrollPost& p : posts) {
        // The post is copied into the lambda because the vector is gone by the time the timer
        // fires. A count of 3 gives three silent steps and then one kEndScroll with its repaint.
        // With this window as context, Qt drops the call if the window is destroyed first.
        QTimer::singleShot(0, this, [this, p] {
            for (int32_t i = 0; i < p.count; ++i) {
                scroll_view(p.bar, p.code);
            }
            scroll(p.bar, kEndScroll);
        });
    }
}

// Block rows of the old sheet mean nothing on the new one, so the block selection is cleared
// before the repaint is requested.
void SheetWindow::set_current_sheet(int32_t sheet_id) {
    sheet_.view.current_sheet = sheet_id;
    editor_.block_selected = editor_.block_clicked = false;
    auto buffer = platform::begin_back_buffer_copy(canvas_);
    sheet_.invert_selection_rect(buffer->dc(), 2);
    buffer.reset();
    repaint_request();
}

// A toggle between the sheet and the survey view. Leaving restores scale 1.0 and the bars and asks
// for a repaint; entering paints straight away, clears the marked rectangle and disables the bars,
// as the survey does not scroll. The processing timer is stopped on leaving because its steps draw
// only there.
void SheetWindow::reset_view() {
    auto& view = sheet_.view;
    if (view.survey_on != 0 && timer_200_ != 0) {
        stop_processing_timer();
    }
    if (view.survey_on != 0) {
        view.survey_on = 0;
        view.display_scale = 1.0f;
        hbar_->setEnabled(true);
        vbar_->setEnabled(true);
        repaint_request();
        host_.menus_changed();
        return;
    }
    view.survey_on = 1;
    auto buffer = platform::begin_back_buffer_white(canvas_);
    view.client_rect = buffer->client_rect();
    sheet_.paint_sheet(buffer->dc());
    platform::end_back_buffer(std::move(buffer));
    view.marked_rect = {};
    view.marked_state = 0;
    hbar_->setEnabled(false);
    vbar_->setEnabled(false);
    show_hint_text(-1);
    host_.menus_changed();
}

// Writes the hint and the scale to the status bar. An index of -1 names the current insert type,
// and an index from 200 up names a palette type, so 205 stands for type 5; another index leaves
// the hint empty. Edit mode off, the survey view and a held parameter set come first, in this
// order, whatever the index.
void SheetWindow::show_hint_text(int32_t index) {
    const auto& view = sheet_.view;
    if (host_.status_line_held()) {
        return;
    }
    auto& m = sheet_.model();
    std::string text;
    if (view.edit_mode == 0) {
        text = std::string(platform::load_string(m.language, 37)) + " ";
        if (sheet_.selected_connection != 0) {
            std::string net;
            // Connection numbers are kept with 10000 added, which leaves 0 free for none: 10003 is
            // row 3. If the net has a text, it replaces the general hint.
            if (m.services.get_net_text_of_row(net, sheet_.selected_connection - 10000) != 0) {
                text = net;
            }
        }
    } else if (view.survey_on != 0) {
        text = std::string(platform::load_string(m.language, 125));
    } else if (editor_.held_set) {
        const std::string function(platform::load_string(m.language, 36));
        const std::string number(platform::load_string(m.language, 227));
        text = platform::format_c("%s %s (%s %d)", function.c_str(),
                                  m.types.get_type_name(view.insert_type).c_str(), number.c_str(),
                                  clipboard_.parameter_set_block_number());
    } else if (index >= 200 && index < 200 + model::kTypeSlots) {
        text = std::string(platform::load_string(m.language, 36)) + " " + m.types.get_type_name(index - 200) + " ";
    } else if (index == -1) {
        text = m.types.get_type_name(view.insert_type);
    }
    last_hint_ = text;
    host_.status_text(0, text);
    // The scale is a factor and is shown in percent: 1.0 appears as 100.0%, 0.5 as 50.0%.
    host_.status_text(4, platform::format_c("  %02.1f%%", double(view.display_scale) * 100.0));
}

// Starts the one-second steps of the processing order. A running timer is stopped first; its id
// would be overwritten otherwise, and it could no longer be killed.
void SheetWindow::start_processing_timer() {
    stop_processing_timer();
    timer_200_ = startTimer(1000);
}

void SheetWindow::stop_processing_timer() {
    if (timer_200_ != 0) {
        killTimer(timer_200_);
        timer_200_ = 0;
    }
}

// Scrolls the view by one step while a wire is drawn beyond the edge. Timer 202 merely blocks
// further steps for 100 ms; its expiry does not scroll, so the next step needs another mouse move.
bool SheetWindow::auto_scroll_step(platform::Point cursor) {
    // One step per pending timer 202: the throttle.
    if (timer_202_ != 0) {
        return false;
    }
    timer_202_ = startTimer(100);
    const bool changed = auto_scroll_wire(sheet_.view, cursor);
    if (changed) {
        repaint_request();
        sync_bars();
    }
    return changed;
}

// Replaces any running online timer; 0 or a negative time just stops it.
void SheetWindow::set_online_timer(int ms) {
    if (timer_201_ != 0) {
        killTimer(timer_201_);
        timer_201_ = 0;
    }
    if (ms > 0) {
        timer_201_ = startTimer(ms);
    }
}

// Refreshes one block's value on the existing picture without a full repaint. The order matters:
// white fill, symbol, then text, each drawn over the one before. The symbol's rectangle is
// relative to (x, y): with edges 0 to 40 and x = 100, the columns 100 to 140 are filled.
void SheetWindow::draw_monitor_value(int row, int x, int y, int text_x, int text_y, const std::string& text) {
    const auto& r = sheet_.model().tables.row(row);
    // The type index selects an entry of a fixed table, so a value outside it is brought to the
    // nearest valid entry: -1 becomes 0.
    const int32_t ti = std::clamp(r.type_index, 0, diagram::kSymbolTypes - 1);
    const auto& rect = sheet_.symbols().rects[size_t(ti)];
    auto buffer = platform::begin_back_buffer_copy(canvas_);
    auto& dc = buffer->dc();
    // The old value goes with a white fill of the symbol's place.
    dc.pat_blt({x + rect[0], y + rect[1], x + rect[2], y + rect[3]}, platform::kWhiteness);
    diagram::play_block_symbol(dc, sheet_.symbols(), ti, x, y);
    // Font, colour and background mode are changed between save and restore, so they do not carry
    // over to other drawing on this context.
    dc.save();
    dc.select_font(sheet_font());
    dc.set_text_color(0);
    dc.set_background_mode(platform::BackgroundMode::Transparent);
    dc.text_out(text_x, text_y, text);
    dc.restore();
    platform::end_back_buffer(std::move(buffer));
}

void SheetWindow::timerEvent(QTimerEvent* e) {
    if (e->timerId() == timer_201_) {
        // In the survey view the view waits: the timer keeps running.
        if (sheet_.view.survey_on == 0) {
            // Stopped before the host is called, which makes the timer fire once per setting. In
            // this order a new time set during online_tick stays in force instead of being killed
            // afterwards.
            set_online_timer(0);
            host_.online_tick();
        }
        return;
    }
    if (e->timerId() == timer_202_) {
        killTimer(timer_202_);
        timer_202_ = 0;
    } else if (e->timerId() == timer_200_) {
        if (sheet_.view.survey_on != 0) {
            draw_processing_order(model::ProcessingOrder::forward);
        } else {
            // A processing timer that outlives the survey view stops itself at its next tick.
            stop_processing_timer();
        }
    }
}

// The wheel state turns the angle and modifiers into scroll posts, which run after the events
// already waiting. A negative wheel_lines means not set yet and becomes 3 lines per notch.
void SheetWindow::canvas_wheel(QWheelEvent* e) {
    if (sheet_.view.survey_on != 0) {
        return;
    }
    if (wheel_lines < 0) {
        wheel_lines = 3;
    }
    const auto mods = e->modifiers();
    post_scrolls(wheel_.wheel(e->angleDelta().y(), mods & Qt::ControlModifier, mods & Qt::ShiftModifier,
                              wheel_lines));
    e->accept();
}

// Routes the canvas's mouse events by type, then by survey view, button and Ctrl. The order of the
// branches decides: Ctrl with the left button pans on the sheet but picks a page in the survey
// view.
void SheetWindow::canvas_mouse(QMouseEvent* e) {
    auto& view = sheet_.view;
    const QPoint p = event_point(e);
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->type()) {
    // Qt sends a double click in place of the second press, so the first press has already
    // selected the block or text opened here. In the survey view the clicked place becomes the
    // view's origin before the survey command is sent.
    case QEvent::MouseButtonDblClick:
        if (e->button() != Qt::LeftButton) {
            break;
        }
        if (view.survey_on != 0) {
            view.set_view_origin({p.x(), p.y()});
            sync_bars();
            host_.send_command({cmd::kSurvey, 0, {}});
        } else if (editor_.block_selected || editor_.block_clicked) {
            editor_.send_command(cmd::kParameterDialog);
        } else if (editor_.selected_text >= 0) {
            editor_.send_command(cmd::kRename);
        }
        host_.menus_changed();
        break;
    case QEvent::MouseButtonPress:
        if (view.survey_on != 0 && !ctrl && e->button() == Qt::LeftButton) {
            if (view.edit_mode != 0) {
                survey_press({p.x(), p.y()});
            }
            break;
        }
        if (view.survey_on == 0 && e->button() == Qt::LeftButton) {
            // With Ctrl the click pans the view and keeps the selection.
            editor_.button_down({p.x(), p.y()}, mouse_flags(e));
            if (ctrl) {
                pan_.press({p.x(), p.y()});
            }
            repaint_request();
            break;
        }
        if (view.survey_on == 0 && e->button() == Qt::RightButton) {
            // A block pasted from the context menu goes where the menu was asked for.
            last_click_ = {p.x(), p.y()};
            editor_.right_button_down({p.x(), p.y()});
            right_down_ = true;
            break;
        }
        // Reached with Ctrl in the survey view, the earlier branches having taken the rest.
        // reset_view is a toggle, so survey_on is cleared first to make it enter the survey again
        // and paint it with the new page.
        if (e->button() == Qt::LeftButton && ctrl && view.set_page_from_survey({p.x(), p.y()})) {
            sheet_.model().project.set_project_modified(1);
            view.survey_on = 0;
            reset_view();
        }
        break;
    case QEvent::MouseMove:
        if (pan_.active() && (e->buttons() & Qt::LeftButton) && ctrl) {
            const auto posts = pan_.move({p.x(), p.y()}, view.h_step, view.v_step);
            // A panned click places nothing when it ends.
            editor_.drag_scrolled = editor_.drag_scrolled || !posts.empty();
            post_scrolls(posts);
        } else if (view.survey_on != 0 && (e->buttons() & Qt::LeftButton)) {
            if (view.edit_mode != 0) {
                survey_move({p.x(), p.y()});
            }
        } else if (view.survey_on == 0 && (e->buttons() & Qt::LeftButton)) {
            drag_to({p.x(), p.y()}, mouse_flags(e));
        } else if (view.survey_on == 0 && view.edit_mode != 0 && e->buttons() == Qt::NoButton && !ctrl) {
            view.cursor_kind = editor_.hover_cursor({p.x(), p.y()});
        }
        set_sheet_cursor();
        break;
    case QEvent::MouseButtonRelease:
        pan_.release();
        // The hover or gesture cursor ends with the button; the next move without a button chooses
        // a new one.
        view.cursor_kind = 0;
        if (view.survey_on != 0 && e->button() == Qt::LeftButton) {
            survey_release({p.x(), p.y()});
            break;
        }
        if (e->button() == Qt::RightButton) {
            editor_.placement_pending = false;
            // The menu needs a right press seen by this canvas first; a release whose press went
            // elsewhere opens none. last_click_ is left as the press set it, for a Paste chosen
            // from the menu.
            if (right_down_ && view.survey_on == 0) {
                right_down_ = false;
                host_.menus_changed();
                // The menu goes where the button came up.
                host_.send_command({cmd::kContextMenu, 0, platform::Point{p.x(), p.y()}});
            }
            set_sheet_cursor();
            break;
        }
        if (view.survey_on == 0 && e->button() == Qt::LeftButton) {
            // A pending block is placed where the button came up.
            last_click_ = {p.x(), p.y()};
            editor_.button_up({p.x(), p.y()}, mouse_flags(e));
            if (const std::string why = wire_result_text(sheet_.model().language, editor_.last_wire);
                !why.empty()) {
                host_.status_text(0, why);
                // Set back to made once the reason has been shown, so that the next release does
                // not report the same wire again.
                editor_.last_wire = WireResult::made;
            }
            last_click_ = {-1, 0};
        }
        host_.menus_changed();
        set_sheet_cursor();
        break;
    default: break;
    }
}

// Carries a left drag to the editor and scrolls when the cursor or the dragged item reaches the
// edge. Points on the border itself count as outside: with a client width from 0 to 800, x = 0 and
// x = 800 both scroll.
void SheetWindow::drag_to(platform::Point window, uint32_t flags) {
    const auto& client = sheet_.view.client_rect;
    const bool inside = window.x > client.left && window.x < client.right && window.y > client.top &&
                        window.y < client.bottom;
    // Both states are read before mouse_move, which may change the gesture; the scrolling below
    // belongs to the drag as it was when the move arrived.
    const bool moving_block = editor_.dragging_block();
    const bool on_segment =
        sheet_.selected_connection != 0 && editor_.segment_axis != 0 && editor_.gesture() != Gesture::retarget;
    if (editor_.gesture() == Gesture::new_wire && !inside) {
        // Scrolls before the editor sees the move, so that the wire's end is worked out with the
        // new scroll position.
        auto_scroll_step(window);
    }
    editor_.mouse_move(window, flags);
    if (editor_.gesture() == Gesture::new_wire) {
        // Painted at once and not by command, so the wire's end keeps up with the cursor.
        paint_sheet();
    } else if (moving_block && editor_.drag_scrolled) {
        auto_scroll_block_step();
    } else if (on_segment && editor_.drag_scrolled) {
        auto_scroll_segment_step(window);
    }
}

// Scrolls according to where the dragged block lies, not where the cursor is. The posted steps
// pass through scroll_view, which moves the block along with the view.
void SheetWindow::auto_scroll_block_step() {
    if (timer_202_ != 0) {
        return;
    }
    auto& t = sheet_.model().tables;
    const int r = t.current_block_row;
    if (r < 0 || r >= t.block_count) {
        return;
    }
    const auto& g = sheet_.geometry.get_block_rect(r);
    const auto& b = t.row(r);
    // The symbol's edges are relative to the block's position: a block at x = 300 with edges -10
    // and 50 spans 290 to 350 on the sheet.
    post_scrolls(auto_scroll_block(sheet_.view, Rect{b.x + g[0], b.y + g[1], b.x + g[2], b.y + g[3]}));
    timer_202_ = startTimer(200);
}

// Scrolls under a dragged segment along one axis, at most once in 100 ms. With a client width from
// 0 to 800, a cursor at 805 scrolls forward, one at 0 scrolls back and one at 400 leaves the view
// alone.
void SheetWindow::auto_scroll_segment_step(platform::Point cursor) {
    if (timer_202_ != 0) {
        return;
    }
    timer_202_ = startTimer(100);
    auto& v = sheet_.view;
    const auto& client = v.client_rect;
    // One bar unit along the segment's own axis.
    const bool along_x = editor_.segment_axis == 1;
    const ScrollBar bar = along_x ? ScrollBar::Horizontal : ScrollBar::Vertical;
    const int32_t lo = along_x ? client.left : client.top;
    const int32_t hi = along_x ? client.right : client.bottom;
    const int32_t at = along_x ? cursor.x : cursor.y;
    if (at > lo && at < hi) {
        return;
    }
    const int32_t before_x = v.scroll_x, before_y = v.scroll_y;
    v.scroll(bar, at <= lo ? kLineUp : kLineDown);
    // The segment follows by the distance the view really moved, measured around the call. At the
    // end of the scroll range that is 0, and the segment does not run ahead of the view.
    editor_.follow_scroll(v.scroll_x - before_x, v.scroll_y - before_y);
    sync_bars();
    repaint_request();
}

void SheetWindow::set_sheet_cursor() {
    // Standard shapes stand in for the drawn cursors of each kind.
    static const Qt::CursorShape kShapes[12] = {
        Qt::ArrowCursor,        Qt::OpenHandCursor,  Qt::WaitCursor,     Qt::CrossCursor,
        Qt::PointingHandCursor, Qt::SizeAllCursor,   Qt::OpenHandCursor, Qt::DragCopyCursor,
        Qt::ArrowCursor,        Qt::WhatsThisCursor, Qt::IBeamCursor,    Qt::DragLinkCursor,
    };
    const int32_t kind = sheet_.view.cursor_kind;
    // A kind outside 0 to 11 shows the arrow instead of reading past the table.
    canvas_->setCursor(kShapes[kind >= 0 && kind < 12 ? kind : 0]);
}

// Sorts keys into commands and search text. Command letters are lower case and search characters
// are not, so x steps through segments while X is typed into the search; Enter runs the search.
void SheetWindow::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Control) {
        sheet_.view.cursor_kind = 1;
        set_sheet_cursor();
    } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        end_search();
    } else if (e->text().size() == 1 && command_character(e->text().at(0).toLatin1())) {
        typed_command(e->text().at(0).toLatin1());
    } else if (e->text().size() == 1) {
        type_character(e->text().at(0).toLatin1());
    }
    QWidget::keyPressEvent(e);
}

void SheetWindow::type_character(char c) {
    // Block numbers and type names are typed in upper case; other keys are commands.
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '_')) {
        return;
    }
    // The search text holds at most 8 characters; a ninth starts a new text, so ABCDEFGH followed
    // by 1 leaves just 1.
    if (search_text_.size() >= 8) {
        search_text_.clear();
    }
    search_text_ += c;
    echo_search(search_text_);
}

// Writes directly on the canvas, outside the back buffer. Twenty spaces first cover the previous
// echo, which is at most 8 characters long; the next full paint removes the echo.
void SheetWindow::echo_search(const std::string& text) {
    platform::WindowDc dc(*canvas_);
    dc.dc().text_out(0, 0, std::string(20, ' '));
    if (!text.empty()) {
        dc.dc().text_out(0, 0, text);
    }
}

void SheetWindow::end_search() {
    if (search_text_.empty()) {
        return;
    }
    const bool found = editor_.search_typed(search_text_);
    // The typed text is used up whether or not it was found, so the next key starts a fresh
    // search. A hit may have moved the view, hence the bars are set.
    search_text_.clear();
    if (!found) {
        echo_search("");
    } else {
        sync_bars();
        show_hint_text(-1);
    }
}

// The point is first stored as the scroll position because center_scroll_position works from the
// stored values; the bars and the repaint follow the adjusted result.
void SheetWindow::scroll_to_point(int32_t x, int32_t y) {
    auto& v = sheet_.view;
    v.scroll_x = x;
    v.scroll_y = y;
    v.center_scroll_position();
    sync_bars();
    repaint_request();
}

void SheetWindow::keyReleaseEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Control) {
        sheet_.view.cursor_kind = 0;
        set_sheet_cursor();
    } else if (e->key() == Qt::Key_Escape) {
        // The host is told first, then a waiting placement is ended, so the hint and cursor shown
        // afterwards are those without one.
        host_.escape();
        editor_.end_placement();
        show_hint_text(-1);
        set_sheet_cursor();
    } else if (!e->isAutoRepeat() && sheet_.view.survey_on == 0 &&
               (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right || e->key() == Qt::Key_Up ||
                e->key() == Qt::Key_Down)) {
        // One unit per release, however long the key is held.
        const int32_t dx = e->key() == Qt::Key_Left ? -1 : e->key() == Qt::Key_Right ? 1 : 0;
        const int32_t dy = e->key() == Qt::Key_Up ? -1 : e->key() == Qt::Key_Down ? 1 : 0;
        if (editor_.block_selected) {
            editor_.move_current_block(dx, dy);
            host_.menus_changed();
        } else if (sheet_.selected_connection != 0 && editor_.gesture() != Gesture::retarget) {
            editor_.nudge_selected_segment(dx, dy);
        }
    }
    QWidget::keyReleaseEvent(e);
}

// The single list of letters that act as commands. event and keyPressEvent both ask it, so a
// letter added here is kept from shortcuts and routed alike, but it also needs a case in
// typed_command.
bool SheetWindow::command_character(char c) const {
    return c == 'x' || (sheet_.view.survey_on != 0 && (c == 'l' || c == 'o' || c == 'v' || c == 'r' || c == 't'));
}

// Marking in the survey may change the sheet only in edit mode and while no online debugging runs;
// copying does not need this.
bool SheetWindow::survey_may_edit() const {
    return sheet_.view.edit_mode != 0 && !sheet_.model().hooks.online.online_debug_running();
}

bool SheetWindow::event(QEvent* e) {
    // The survey view's letters are the sheet's own, before the main window's keys of the
    // same letter.
    if (e->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(e);
        if (key->modifiers() == Qt::NoModifier && key->text().size() == 1 &&
            command_character(key->text().at(0).toLatin1())) {
            // Accepting the override makes Qt deliver the key as an ordinary key press rather than
            // trigger a shortcut, and keyPressEvent then runs the command. Keys with a modifier
            // stay available as shortcuts.
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

// Runs a letter that command_character has accepted. l and o align the marked blocks in modes 1
// and 2, and a repaint follows only if the editor reports success; v, r and t go to the processing
// order.
void SheetWindow::typed_command(char c) {
    switch (c) {
    case 'x': editor_.next_segment(); break;
    case 'l':
    case 'o':
        if (survey_may_edit() && editor_.align_marked_blocks(c == 'l' ? 1 : 2)) {
            repaint_request();
        }
        break;
    case 'v':
    case 'r':
    case 't': processing_order_key(c); break;
    default: break;
    }
}

} // namespace zm::editor
