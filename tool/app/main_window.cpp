#include "tool/app/main_window.h"

#include <functional>
#include <utility>

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QShortcut>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "platform/os/output_file.h"
#include "platform/ui/dialog_owner.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/strings.h"
#include "tool/model/commands.h"
#include "tool/model/file_reasons.h"
#include "tool/sheet/dialogs/param_dialog.h"
#include "tool/app/printing.h"
#include "platform/os/program_folder.h"
#include "tool/terminals/connection_diagram.h"
#include "tool/app/pictures.h"
#include "tool/sheet/sheet_export.h"
#include "tool/sheet/sheet_symbols.h"
#include "tool/sheet/sheet_texts.h"
#include "platform/draw/qt/qt_drawing_context.h"
#include "tool/shell/ui_tables.h"

namespace zm::editor {

namespace {

// Where the sheet window goes once it exists: a quiet grid, so the window does not look empty.
class SheetPlaceholder final : public QWidget {
public:
    explicit SheetPlaceholder(QWidget* parent) : QWidget(parent) {
        setObjectName("sheet");
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Qt::white);
        setPalette(pal);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QColor(215, 220, 230));
        // The sheet's 12-unit grid.
        for (int x = 0; x < width(); x += 12) {
            for (int y = 0; y < height(); y += 12) {
                p.drawPoint(x, y);
            }
        }
    }
};

// The message window: a text to read, with no input of its own beyond its scroll bars; a
// left-button release on it gives the place back to the sheet.
class MessagePane final : public QPlainTextEdit {
public:
    MessagePane(QWidget* parent, std::function<void()> released) : QPlainTextEdit(parent), released_(std::move(released)) {
        setReadOnly(true);
        setTextInteractionFlags(Qt::NoTextInteraction);
        setFocusPolicy(Qt::NoFocus);
        setContextMenuPolicy(Qt::NoContextMenu);
        viewport()->setCursor(Qt::ArrowCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseMoveEvent(QMouseEvent* e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        if (e->button() == Qt::LeftButton) {
            released_();
        }
    }

private:
    std::function<void()> released_;
};

Qt::Key accelerator_key(const Accelerator& a) {
    switch (a.key) {
    case AccelKey::letter:
        return static_cast<Qt::Key>(Qt::Key_A + (a.letter - 'A'));
    case AccelKey::del:
        return Qt::Key_Delete;
    case AccelKey::f2:
        return Qt::Key_F2;
    case AccelKey::f3:
        return Qt::Key_F3;
    case AccelKey::f4:
        return Qt::Key_F4;
    case AccelKey::f5:
        return Qt::Key_F5;
    case AccelKey::f6:
        return Qt::Key_F6;
    case AccelKey::f7:
        return Qt::Key_F7;
    case AccelKey::f9:
        return Qt::Key_F9;
    case AccelKey::f11:
        return Qt::Key_F11;
    case AccelKey::f12:
        return Qt::Key_F12;
    }
    return Qt::Key_unknown;
}


} // namespace

// Each box or dialog that ends while an end waits for them (end_outside_loops) looks again
// once its loop has had the turn to return.
class MainWindow::LoopsEnd final : public QObject {
public:
    explicit LoopsEnd(MainWindow& window) : window_(window) { qApp->installEventFilter(this); }
    ~LoopsEnd() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && window_.ending_ && watched->isWidgetType()) {
            const auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow() && w->isModal()) {
                QTimer::singleShot(0, &window_, [this] { window_.end_when_loops_returned(); });
            }
        }
        return false;
    }

private:
    MainWindow& window_;
};

MainWindow::MainWindow(Shell& shell)
    : shell_(shell), menus_([this](int c) { user_command(c); }, [this](int c) { shell_.menu_select(c); }) {
    setObjectName("Eng_ToolWClass");
    // The parent of every box and dialog: it lives as long as the program.
    zm::platform::mark_main_window(this);
    setWindowTitle("Engineering Tool ZMTOOL");
    setWindowIcon(program_icon());
    setAcceptDrops(true);
    centre_ = new QStackedWidget(this);
    sheet_placeholder_ = new SheetPlaceholder(centre_);
    centre_->addWidget(sheet_placeholder_);
    setCentralWidget(centre_);
    create_toolbar();
    create_status_bar();
    create_accelerators();
    // A box or dialog that ends leaves the keyboard with the window it was over, and with the
    // sheet where a click would put it: a desktop without a window manager hands it to nobody.
    box_ends_ = std::make_unique<platform::KeyboardReturn>(*this, [this] {
        if (QWidget* middle = centre_->currentWidget()) middle->setFocus(Qt::ActiveWindowFocusReason);
    });
    // Every dialog and box inside the screen, however large the scale.
    screen_fit_ = std::make_unique<platform::ScreenFit>(this);
    // The trend program's requests arrive between the window's own events, on this thread.
    trend_notifier_ = new QSocketNotifier(shell_.trend_server().fd(), QSocketNotifier::Read, this);
    connect(trend_notifier_, &QSocketNotifier::activated, this, [this] { shell_.trend_server().dispatch(); });
}

// Input while a transfer runs on the UI thread: Escape to the tool's windows is noted,
// everything else the user types, clicks or drops there is dropped, so that no other command
// starts in between (the close button too: closing would ask about saving in the middle of
// the transfer). A box or dialog the transfer shows meanwhile is modal and is answered as
// always; so are the lists and menus it opens.
class MainWindow::BusyFilter final : public QObject {
public:
    bool escaped = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::Close:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            break;
        default:
            return QObject::eventFilter(watched, event);
        }
        if (answerable(watched)) return false;
        // A key's override taken here keeps Qt from trying the accelerators with it: one
        // left unaccepted means that no widget wants the key, and its shortcut fires.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        // A close that is dropped must also be refused, or the window goes all the same.
        event->ignore();
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            escaped = true;
        }
        return true;
    }

private:
    // A widget of a modal window, or of a list or menu opened from one. Events to a
    // platform window reach its widget next and are decided there.
    static bool answerable(QObject* watched) {
        if (!watched->isWidgetType()) return true;
        for (const QWidget* w = static_cast<QWidget*>(watched)->window(); w != nullptr;) {
            if (w->isModal()) return true;
            if (w->windowType() != Qt::Popup || w->parentWidget() == nullptr) return false;
            w = w->parentWidget()->window();
        }
        return false;
    }
};

class MainWindow::SheetLink final : public SheetHost {
public:
    explicit SheetLink(MainWindow& window) : window_(window), shell_(window.shell_) {}

    void send_command(const Command& command) override { shell_.dispatch(command); }
    void status_text(int part, const std::string& text) override { window_.set_status_text(part, text); }
    bool status_line_held() const override { return shell_.status_line_held(); }
    std::optional<std::string> text_entry(const std::string& initial) override {
        return shell_.text_entry_dialog(initial);
    }
    std::optional<std::string> name_entry(const std::string& initial) override {
        return shell_.name_entry_dialog(initial);
    }
    void menus_changed() override { shell_.refresh_menus(); }
    void enable_item(int command, bool enabled) override { window_.enable_item(command, enabled); }
    void show_messages(const std::string& text) override { shell_.list_messages(text); }
    void online_tick() override {
        // The debug cycle talks to the device over the transfer's own link: its turn waits.
        if (window_.busy()) {
            window_.online_tick_held_ = true;
            return;
        }
        shell_.online_tick();
    }
    void painted() override { shell_.sheet_painted(); }
    void escape() override { shell_.online_escape(); }
    void open_help(int context) override { shell_.open_help(context); }

private:
    MainWindow& window_;
    Shell& shell_;
};

MainWindow::~MainWindow() {
    terminals::set_diagram_report({});
    if (frame_watch_ != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(frame_watch_.get());
    }
}

void MainWindow::create_toolbar() {
    toolbar_ = addToolBar("toolbar");
    toolbar_->setObjectName("toolbar");
    toolbar_->setMovable(false);
    toolbar_->setIconSize(QSize(24, 24));
    for (const auto& b : kToolbarTable) {
        if (b.style == ButtonStyle::separator) {
            toolbar_->addSeparator();
            continue;
        }
        QAction* a = toolbar_->addAction(toolbar_icon(b.image), QString());
        a->setProperty("image", b.image);
        const int command = b.command;
        a->setCheckable(b.style == ButtonStyle::check);
        a->setEnabled(b.enabled);
        a->setVisible(!b.hidden);
        a->setData(command);
        // The checked state follows the program's state, not the click.
        connect(a, &QAction::triggered, this, [this, a, command] {
            if (a->isCheckable()) {
                a->setChecked(!a->isChecked());
            }
            user_command(command);
        });
        connect(a, &QAction::hovered, this, [this, command] { shell_.menu_hover(command); });
        buttons_[command] = a;
    }
}

void MainWindow::create_status_bar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("status");
    for (int i : {0, 2, 3, 4}) {
        panes_[i] = new QLabel(this);
        panes_[i]->setObjectName(QStringLiteral("pane%1").arg(i));
        if (i != 0) {
            panes_[i]->setAlignment(Qt::AlignCenter);
        }
    }
    progress_ = new QProgressBar(this);
    progress_->setObjectName("progress");
    progress_->setRange(0, 500);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    // The first pane takes what the others leave, whatever its text: a longer one is cut,
    // rather than pushing the progress bar over the panes beside it.
    panes_[0]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(panes_[0], 1);
    bar->addPermanentWidget(progress_);
    bar->addPermanentWidget(panes_[2]);
    bar->addPermanentWidget(panes_[3]);
    bar->addPermanentWidget(panes_[4]);
    layout_status_panes(width());
}

void MainWindow::layout_status_panes(int w) {
    // The five panes end at w - 600, w - 300, w - 150, w - 75 and the right edge; a
    // narrower window keeps the panes it had.
    if (w <= 600) {
        return;
    }
    progress_->setFixedWidth(300);
    panes_[2]->setFixedWidth(150);
    panes_[3]->setFixedWidth(75);
    panes_[4]->setFixedWidth(75);
}

void MainWindow::create_accelerators() {
    // Table 125. Each key press runs its command once; Qt delivers a shortcut once, so no
    // press is dropped to make up for a doubled delivery.
    for (const auto& a : kMainAccelerators) {
        const QKeySequence seq(a.ctrl ? QKeyCombination(Qt::ControlModifier, accelerator_key(a))
                                      : QKeyCombination(accelerator_key(a)));
        auto* sc = new QShortcut(seq, this);
        sc->setContext(Qt::WindowShortcut);
        const int command = a.command;
        connect(sc, &QShortcut::activated, this, [this, command] {
            // A key does nothing while its menu item is grayed, as the menu would not
            // offer it either (Delete with edit mode off).
            if (const QAction* item = menus_.action(command); item != nullptr && !item->isEnabled()) {
                return;
            }
            user_command(command);
        });
    }
    // F1 anywhere in the tool, also over an open menu or a dialog.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::ApplicationShortcut);
    connect(help, &QShortcut::activated, this, [this] {
        ParamDialogs* dialog = sheet_window_ ? sheet_window_->param_dialogs.get() : nullptr;
        const int context = dialog ? dialog->help_context() : -1;
        // Inside the parameter dialog the help is about the block being edited.
        shell_.help_key(context, context >= 0 ? dialog->edited_block_type() : 0);
    });
}

void MainWindow::show_menu(const platform::MenuBar& menu) { menus_.realise(menuBar(), menu); }
void MainWindow::enable_item(int command, bool enabled) { menus_.enable(command, enabled); }
void MainWindow::check_item(int command, bool checked) { menus_.check(command, checked); }
void MainWindow::enable_popup(int position, bool enabled) { menus_.enable_popup(position, enabled); }
void MainWindow::set_title(const std::string& title) { setWindowTitle(platform::from_1252(title)); }

void MainWindow::set_status_text(int pane, const std::string& text) {
    if (pane >= 0 && pane < 5 && panes_[pane]) {
        panes_[pane]->setText(platform::from_1252(pane == 0 ? text.substr(0, 126) : text));
    }
}

void MainWindow::set_progress(int position) { progress_->setValue(std::clamp(position, 0, 500)); }

void MainWindow::set_busy(bool busy) {
    // Counted, so that only the transfer that made the window busy ends it; a command run
    // inside one (none should) cannot take the filter from under it.
    if (busy) {
        if (busy_depth_++ == 0) {
            busy_filter_ = std::make_unique<BusyFilter>();
            qApp->installEventFilter(busy_filter_.get());
            // The trend program's requests wait in its socket: they read and change the
            // engineering the transfer is sending or replacing, and its EXIT would take the
            // window away in the middle.
            trend_notifier_->setEnabled(false);
        }
        return;
    }
    if (busy_depth_ == 0 || --busy_depth_ != 0) return;
    qApp->removeEventFilter(busy_filter_.get());
    busy_filter_.reset();
    trend_notifier_->setEnabled(true);
    // What the program posted meanwhile runs now, in its order, once the transfer has returned.
    for (const int command : std::exchange(held_commands_, {})) post_command(command);
    if (std::exchange(online_tick_held_, false)) {
        QTimer::singleShot(0, this, [this] { sheet_link_->online_tick(); });
    }
}

bool MainWindow::escape_pressed() {
    if (!busy_filter_) return false;
    QCoreApplication::processEvents();
    if (!busy_filter_) return false;
    const bool escaped = busy_filter_->escaped;
    busy_filter_->escaped = false;
    return escaped;
}

QAction* MainWindow::toolbar_action(int command) const {
    auto it = buttons_.find(command);
    return it == buttons_.end() ? nullptr : it->second;
}

void MainWindow::set_toolbar_hint(int command, const std::string& text) {
    if (QAction* a = toolbar_action(command)) {
        a->setToolTip(platform::from_1252(text));
        a->setText(platform::from_1252(text));
    }
}

void MainWindow::enable_toolbar_button(int command, bool enabled) {
    if (QAction* a = toolbar_action(command)) {
        a->setEnabled(enabled);
    }
}

bool MainWindow::toolbar_button_enabled(int command) const {
    const QAction* a = toolbar_action(command);
    return a && a->isEnabled();
}

void MainWindow::check_toolbar_button(int command, bool checked) {
    if (QAction* a = toolbar_action(command)) {
        a->setChecked(checked);
    }
}

void MainWindow::set_toolbar_image(int command, int image) {
    // Every menu refresh asks; a new icon only when the picture changes.
    if (QAction* a = toolbar_action(command); a != nullptr && a->property("image").toInt() != image) {
        a->setIcon(toolbar_icon(image));
        a->setProperty("image", image);
    }
}

QString MainWindow::status_text(int pane) const {
    return pane >= 0 && pane < 5 && panes_[pane] ? panes_[pane]->text() : QString();
}

int MainWindow::progress() const { return progress_->value(); }

bool MainWindow::show_message_pane(bool show) {
    if (!message_pane_) {
        message_pane_ = new MessagePane(centre_, [this] { shell_.message_pane_released(); });
        message_pane_->setObjectName("messages");
        message_pane_->setLineWrapMode(QPlainTextEdit::NoWrap);
        centre_->addWidget(message_pane_);
    }
    cover_sheet(message_pane_, show);
    return true;
}

void MainWindow::cover_sheet(QWidget* cover, bool show) {
    QWidget* sheet = sheet_window_ ? static_cast<QWidget*>(sheet_window_) : sheet_placeholder_;
    if (show) {
        centre_->setCurrentWidget(cover);
    } else if (centre_->currentWidget() == cover) {
        centre_->setCurrentWidget(sheet);
    }
}

void MainWindow::show_toolbar(bool show) { toolbar_->setVisible(show); }

void MainWindow::attach_sheet() {
    if (sheet_window_) {
        return;
    }
    auto& model = shell_.model();
    symbols_ = std::make_unique<diagram::SymbolTables>();
    const auto measure = platform::qt_text_measure();
    // The screen scaling enlarges each symbol's drawing; its size and pins stay as at 100 %.
    build_model_symbols(model, *symbols_, {.scaling = model.settings.screen_scale(), .measure = measure});
    sheet_ = std::make_unique<Sheet>(model, *symbols_);
    // The palette menus show the symbols, the chosen type marked.
    palette_markers_ = PaletteMarkers::load(shell_.program_folder().empty() ? platform::program_folder()
                                                                            : shell_.program_folder());
    menus_.item_picture = [this](int command) {
        const int type_index = command - cmd::kPaletteFirst;
        return palette_picture(*symbols_, type_index, type_index == sheet_->view.insert_type, palette_markers_);
    };
    // Rebuilt in place: the sheet, its routing and the printouts hold the tables.
    shell_.rebuild_block_symbols = [this, measure](const std::vector<int>& previous) {
        auto& m = shell_.model();
        build_model_symbols(m, *symbols_, {.scaling = m.settings.screen_scale(), .measure = measure});
        sheet_->place_all_geometry();
        // The type chosen for insertion stays that type; where the server lacks it, the
        // first type is chosen, as at a start.
        int& chosen = sheet_->view.insert_type;
        const int type = chosen >= 0 && chosen < int(previous.size()) ? previous[std::size_t(chosen)] : 0;
        chosen = std::max(m.types.get_type_index(type), 0);
    };
    const platform::Font font = sheet_font();
    sheet_->name_width = [measure, font](std::string_view text) {
        int32_t width = 0;
        for (int32_t w : measure(font, text)) {
            width += w;
        }
        return width;
    };
    texts_ = std::make_unique<ModelTexts>(model.records.texts);
    sheet_->texts = texts_.get();
    sheet_link_ = std::make_unique<SheetLink>(*this);
    sheet_window_ = new SheetWindow(*sheet_, *sheet_link_, centre_);
    sheet_window_->setObjectName("DRAWAREA");
    shell_.sheet_menu_selection = [this](bool palette) { return sheet_window_->editor().menu_item_selected(palette); };
    shell_.project_loaded = [this] { show_loaded_engineering(); };
    shell_.sheet_selection = [this] { return sheet_window_->selection(); };
    shell_.set_sheet_edit_mode = [this](bool on) { sheet_->view.edit_mode = on ? 1 : 0; };
    shell_.sheet_places.scroll_to = [this](int x, int y) { sheet_window_->scroll_to_point(x, y); };
    shell_.sheet_places.display_scale = [this] { return double(sheet_->view.display_scale); };
    shell_.sheet_places.reset_hint = [this] { sheet_window_->show_hint_text(-1); };
    shell_.sheet_places.net_partners = [this](int row) { sheet_->connections.find_net_partners(row); };
    shell_.sheet_places.client_size = [this](int& width, int& height) {
        const auto& r = sheet_->view.client_rect;
        width = r.right - r.left;
        height = r.bottom - r.top;
    };
    shell_.sheet_places.mouse_cursor = [this](int x, int y) {
        QCursor::setPos(sheet_window_->canvas().mapToGlobal(QPoint(x, y)));
    };
    shell_.sheet_places.text_position = [this](int index, int& x, int& y) {
        const auto& texts = shell_.model().records.texts;
        if (index < 0 || index >= texts.text_count()) {
            return false;
        }
        x = texts.object(index).x;
        y = texts.object(index).y;
        return true;
    };
    // The online debug view draws into the sheet and runs on its timer 201.
    shell_.online_view.view = [this] {
        const auto& v = sheet_->view;
        return online::MonitorView{v.scroll_x, v.scroll_y, int(v.client_rect.width()), int(v.client_rect.height()),
                                   [this](int row) { return sheet_->geometry.get_block_rect(row); },
                                   v.current_sheet};
    };
    shell_.online_view.paint = [this](int row, int x, int y, int tx, int ty, const std::string& text) {
        sheet_window_->draw_monitor_value(row, x, y, tx, ty, text);
    };
    shell_.online_view.timer = [this](int ms) { sheet_window_->set_online_timer(ms); };
    sheet_window_->use_dialogs(shell_.dialogs(), shell_.file_dialogs());
    centre_->addWidget(sheet_window_);
    centre_->setCurrentWidget(sheet_window_);
    // The commands of the window around the sheet, then the sheet's own.
    auto& r = shell_.commands();
    r.add(cmd::kRepaint, [this](const Command&) { sheet_window_->paint_sheet(); });
    r.add(cmd::kSurvey, [this](const Command&) { sheet_window_->reset_view(); });
    r.add(cmd::kEnlargeSheet, [this](const Command&) {
        sheet_->view.enlarge_steps();
        sheet_window_->paint_sheet();
        shell_.refresh_menus();
    });
    r.add(cmd::kSheetMain, [this](const Command&) { sheet_window_->set_current_sheet(0); });
    r.add(cmd::kSheet2001, [this](const Command&) { sheet_window_->set_current_sheet(2001); });
    r.add(cmd::kSheet2002, [this](const Command&) { sheet_window_->set_current_sheet(2002); });
    r.add(cmd::kPrintGraphics, [this](const Command& c) { print_command(c.id); });
    r.add(cmd::kPrintText, [this](const Command& c) { print_command(c.id); });
    r.add(cmd::kPrintDiagram, [this](const Command& c) { print_command(c.id); });
    terminal_bitmaps_.set_folder(shell_.program_folder().empty() ? platform::program_folder() : shell_.program_folder());
    // The painter's boxes wait until the paint is over.
    terminals::set_diagram_report([this](const platform::MessageBox& box) {
        QTimer::singleShot(0, this, [this, box] { shell_.prompt().ask(box); });
    });
    r.add(cmd::kWmf, [this](const Command&) { export_wmf_command(); });
    r.add_all(sheet_window_->commands());
    shell_.command_done = [this](int command) {
        // A new engineering starts at the top-left corner; a loaded one has been placed.
        if (command == cmd::kNew) {
            reset_view_state();
        }
        sheet_->dig_line = shell_.model().link.get_dig_line();
        sheet_->place_all_geometry();
        sheet_window_->paint_sheet();
        // The diagram follows the engineering and the device.
        if (connection_state_ == 1) {
            connection_window_->refresh();
        }
    };
}

void MainWindow::reset_view_state() {
    auto& view = sheet_->view;
    if (view.survey_on != 0) {
        sheet_window_->reset_view(); // back to the plain view, scroll bars and all
    }
    view.reset_scroll();
    const auto& page = shell_.model().records.page;
    view.page_width = page.page_width;
    view.page_height = page.page_height;
    view.marked_scale = page.marked_scale;
}

void MainWindow::show_loaded_engineering() {
    reset_view_state();
    sheet_->place_all_geometry();
    sheet_->compute_extents();
    // A drawing larger than the window opens in the survey view when the settings say so.
    // The window as it is now: before the first painting the view has no client size yet.
    // The sheet's own switch, not the command: the load check's findings and a shown
    // diagram stay over it.
    const auto& view = sheet_->view;
    const QWidget& client = sheet_window_->canvas();
    if (shell_.model().settings.get_start_in_survey() != 0 &&
        (view.extent_x > client.width() || view.extent_y > client.height())) {
        sheet_window_->reset_view();
    }
}

bool MainWindow::event(QEvent* event) {
    // The clipboard may have been filled by another program meanwhile.
    if (event->type() == QEvent::WindowActivate && sheet_window_ && sheet_window_->clipboard_holds_part()) {
        enable_item(cmd::kPaste, true);
    }
    return QMainWindow::event(event);
}

void MainWindow::set_message_text(const std::string& text) {
    if (message_pane_) {
        message_pane_->setPlainText(platform::from_1252(text));
    }
}

void MainWindow::post_command(int command) {
    QTimer::singleShot(0, this, [this, command] {
        // A transfer lets events run while it waits for Escape; nothing starts inside it.
        if (busy_depth_ > 0) {
            held_commands_.push_back(command);
            return;
        }
        shell_.dispatch(command);
    });
}

void MainWindow::bring_to_front() {
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::show_context_menu(std::optional<platform::Point> at) {
    QMenu* edit = menus_.popup(kEditPopup);
    if (edit == nullptr) {
        return;
    }
    if (at && sheet_window_) {
        edit->popup(sheet_window_->canvas().mapToGlobal(QPoint(at->x, at->y)));
    } else {
        edit->popup(QCursor::pos());
    }
}

void MainWindow::end_outside_loops(std::function<void()> end) {
    int open = 0;
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->isModal()) ++open;
    }
    if (open == 0 && shell_.printing == 0) {
        end();
        return;
    }
    // Each box and dialog runs a loop of its own, the end comes below them all.
    ending_ = std::move(end);
    outer_loop_level_ = QThread::currentThread()->loopLevel() - open;
    if (!loops_end_) loops_end_ = std::make_unique<LoopsEnd>(*this);
    end_when_loops_returned();
}

void MainWindow::end_when_loops_returned() {
    if (!ending_) return;
    // Ended as their Cancel (or close box) ends them; one that stays (a box without one)
    // waits for its answer.
    bool open = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->isModal()) {
            open = true;
            w->close();
        }
    }
    if (open) return; // each one's end looks again
    if (QThread::currentThread()->loopLevel() > outer_loop_level_) {
        // Gone from the screen, its loop still returning.
        QTimer::singleShot(0, this, [this] { end_when_loops_returned(); });
        return;
    }
    // A printout lets the window's events run between its pages: it ends first, and looks again.
    if (shell_.printing != 0) return;
    std::exchange(ending_, {})();
}

void MainWindow::end_program(int exit_code) {
    ended_ = true;
    exit_code_ = exit_code;
    hide();
    QCoreApplication::exit(exit_code);
}

void MainWindow::user_command(int command) {
    // The menus, the toolbar and the keys start nothing while a transfer runs.
    if (busy_depth_ > 0) return;
    Command c{command, 0, {}};
    if (sheet_window_) {
        const QPoint p = sheet_window_->canvas().mapFromGlobal(QCursor::pos());
        c.at = platform::Point{p.x(), p.y()};
    }
    shell_.dispatch(c);
}

void MainWindow::export_wmf_command() {
    const platform::FileDialogRequest request{
        true, "WMF-File", {{"ENG-WMF-Files(*.wmf)", "*.wmf"}, {"All Files(*.*)", "*.*"}}, "wmf", true};
    const auto path = shell_.file_dialogs().choose(request, "*.wmf");
    if (!path) {
        return;
    }
    // A write-protected file is refused as a Save refuses it.
    if (platform::write_protected(*path)) {
        shell_.prompt().ask(platform::string_box(shell_.language(), 152, 159, platform::Buttons::ok, platform::Icon::warning));
        return;
    }
    platform::OsError error;
    const auto info = export_wmf(*sheet_, *path, &error);
    const int lang = shell_.language();
    if (!info) {
        // The file and why, in the tool's language.
        shell_.prompt().ask({std::string(platform::load_string(lang, 63)),
                             model::unwritable_file_text(lang, *path, error), platform::Buttons::ok,
                             platform::Icon::error});
        return;
    }
    shell_.prompt().ask({std::string(platform::load_string(lang, 72)), wmf_info_text(lang, *info),
                         platform::Buttons::ok, platform::Icon::information});
}

void MainWindow::print_command(int command) {
    if (print_dialogs_ == nullptr) {
        auto qt = std::make_unique<platform::QtPrintDialogs>(this);
        qt->output_check = [this](const std::string& path) {
            return check_print_file(shell_.prompt(), shell_.language(), path);
        };
        qt_print_dialogs_ = std::move(qt);
        print_dialogs_ = qt_print_dialogs_.get();
    }
    PrintEnvironment env{shell_.prompt(), *print_dialogs_, shell_.language(), platform::to_1252(windowTitle())};
    shell_.printing = 1;
    if (command == cmd::kPrintGraphics && shell_.model().settings.values().frame_mode != 0) {
        print_with_frame(env, *sheet_, shell_.drawing_frame(), shell_.program_folder());
    } else if (command == cmd::kPrintGraphics) {
        print_sheet_graphics(env, *sheet_);
    } else if (command == cmd::kPrintDiagram) {
        print_connection_diagram_page(env, [this](platform::DrawingContext& dc, int w, int h) {
            paint_diagram(dc, w, h, true);
        });
    } else {
        print_engineering_list(env, *sheet_);
    }
    const bool close_requested = shell_.printing == 2;
    shell_.printing = 0;
    if (ending_) {
        end_when_loops_returned();
    } else if (close_requested) {
        shell_.request_close();
    }
}

void MainWindow::paint_diagram(platform::DrawingContext& dc, int width, int height, bool printing) {
    model::Model& m = shell_.model();
    const std::filesystem::path folder =
        shell_.program_folder().empty() ? platform::program_folder() : shell_.program_folder();
    if (model::line_of_device_type(m.device.get_device_fields().gg) != model::line_n) {
        terminals::paint_bitmap_diagram(dc, width, height, printing, m, terminal_bitmaps_);
        return;
    }
    terminals::DiagramQueries queries(m);
    terminals::DiagramPictures pictures(folder);
    if (printing) {
        terminals::print_connection_diagram(dc, {width, height}, queries, pictures, platform::qt_text_measure());
    } else {
        terminals::paint_connection_diagram(dc, width, height, queries, pictures, platform::qt_text_measure());
    }
}

void MainWindow::show_connection_diagram(bool show) {
    if (show && connection_window_ == nullptr) {
        connection_window_ = new ConnectionWindow(centre_);
        connection_window_->painter = [this](platform::DrawingContext& dc, int w, int h) {
            paint_diagram(dc, w, h, false);
        };
        connection_window_->left_click = [this] { post_command(cmd::kConnectingDiagram); };
        connection_window_->right_click = [this] {
            shell_.hide_message_window();
            shell_.dispatch(cmd::kDeviceSelection);
        };
        centre_->addWidget(connection_window_);
    }
    if (connection_window_ == nullptr) {
        return;
    }
    // The diagram takes the sheet's place; the status bar goes with the sheet.
    cover_sheet(connection_window_, show);
    statusBar()->setVisible(!show);
    connection_state_ = show ? 1 : 2;
    if (show) {
        connection_window_->refresh();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!ended_) {
        shell_.request_close();
    }
    if (ended_) {
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            paths.push_back(platform::to_path(url.toLocalFile()));
        }
    }
    event->acceptProposedAction();
    // Opened after the drop has finished, as the dropping program expects.
    QTimer::singleShot(0, this, [this, paths] { shell_.files_dropped(paths); });
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    layout_status_panes(width());
    frame_known();
}

} // namespace zm::editor
