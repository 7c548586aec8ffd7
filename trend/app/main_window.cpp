/*
 * Runs the main window of the trend recorder: it shows the current trend set, starts and stops
 * sets, and edits, loads and saves them. The tables are the shared state; the poller, the trend
 * windows, the dialogs and the painting all work on them, and tables_.current picks the set that
 * buttons and panels refer to. The poller reports back through hooks set in the constructor, and a
 * timer drives it. start() runs after construction and gets the sets from the engineering tool or
 * from a file, depending on the start mode. shut_down() collects the channel settings and writes
 * the program's settings before it takes windows, timers and link down.
 */
#include "trend/app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/os/numbers.h"
#include "platform/ui/qt_language.h"
#include "platform/ui/screen_fit.h"
#include "platform/ui/qt_text.h"
#include "trend/app/dialogs.h"
#include "trend/core/texts.h"
#include "trend/core/trend_file.h"
#include "zlink32.h"
#include "zlocsel.h"

namespace zm::trend {

using platform::format_c;

namespace {

constexpr int kWidth = 640, kHeight = 480;
// The room the panels, buttons and list are drawn in below the menu bar: it scrolls where the
// window has less (a large scale on a small screen).
constexpr int kCanvasHeight = 420;

// The clock the poller gets when the constructor's caller passes none.
std::int64_t wall_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The window's texts: the trend sets' names and titles are the device's 1252 text.
QString text_1252(std::string_view s) { return platform::from_1252(s); }

} // namespace

// Adds the extension only where there is none: "oven" becomes "oven.dat", while "oven.txt" stays
// as it is.
std::string with_dat_extension(const std::string& name) {
    return std::filesystem::path(name).has_extension() ? name : name + ".dat";
}

// The client area: the panels are painted here.
class Canvas final : public QWidget {
public:
    explicit Canvas(MainWindow* w) : QWidget(w), window_(w) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        window_->paint_panels(p);
    }

private:
    MainWindow* window_;
};

// The strip over the top of the client area: one cell per set, 28 pixels from x 58.
// Left click on a set with a window selects it; right click starts or stops it.
class ToolStrip final : public QWidget {
public:
    explicit ToolStrip(MainWindow* w, QWidget* parent) : QWidget(parent), window_(w) {
        setGeometry(0, 0, kWidth, 24);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    // The cell under a point, or -1. x 58 to 85 is cell 0 and x 86 starts cell 1. The test for x
    // >= 58 cannot be dropped: integer division rounds towards zero, so x 40 would give -18 / 28 =
    // 0 and count as the first cell.
    static int cell(const QPoint& p) {
        const int c = (p.x() - 58) / 28;
        return p.x() >= 58 && c >= 0 && c < kSets && p.y() < 22 ? c : -1;
    }
    // Only remembers the cell; the action follows on release, and only over the same cell, so
    // dragging away cancels a click.
    void mousePressEvent(QMouseEvent* e) override { pressed_ = cell(e->position().toPoint()); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        const int c = cell(e->position().toPoint());
        if (c < 0 || c != pressed_) return;
        TrendTables& t = window_->tables();
        if (e->button() == Qt::LeftButton) {
            // A set with a window is simply selected. One without is fetched from the engineering
            // tool, provided the program was started by it; otherwise the click does nothing.
            if (t.sets[c].ak != 0) {
                window_->select_set(c);
            } else if (window_->mode().from_tool && window_->tool_ != nullptr) {
                t.current = c;
                window_->tool_->load_set(c);
            }
        } else if (e->button() == Qt::RightButton && t.sets[c].ak != 0) {
            window_->poller().trend_start_stop(c);
        }
        pressed_ = -1;
    }

private:
    MainWindow* window_;
    int pressed_ = -1;
};

// Builds the widgets, wires the poller to them and leaves the loading of sets to start(). The
// poller works on this window's own tables, link and trend windows. An empty now_seconds selects
// the wall clock.
MainWindow::MainWindow(StartMode mode, std::filesystem::path settings, std::function<std::int64_t()> now_seconds)
    : mode_(mode), settings_path_(std::move(settings)),
      poller_(tables_, link_, windows_, now_seconds ? std::move(now_seconds) : wall_seconds) {
    set_language(mode.language);
    setWindowTitle("ZCURVE");
    // The frame goes to (0, 0), not the inside: placed by its inside, a window manager puts
    // the title bar above the screen, where the window can be neither moved nor closed.
    resize(kWidth, kHeight);
    move(0, 0);
    auto* scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    // The canvas grows with the window but not below its minimum size, set below; when the window
    // is smaller, scroll bars appear.
    scroller->setWidgetResizable(true);
    // The keys stay the window's, as they were without the scroll area.
    scroller->setFocusPolicy(Qt::NoFocus);
    canvas_ = new Canvas(this);
    canvas_->setMinimumSize(kWidth, kCanvasHeight);
    scroller->setWidget(canvas_);
    setCentralWidget(scroller);
    strip_ = new ToolStrip(this, canvas_);
    start_stop_ = new QPushButton("-----", canvas_);
    change_ = new QPushButton("Change", canvas_);
    list_ = new QComboBox(canvas_);
    list_->setMaxVisibleItems(8);
    start_stop_->setGeometry(300, 150, 100, 26);
    change_->setGeometry(430, 150, 100, 26);
    list_->setGeometry(120, 6, 220, 24);
    // The strip spans the whole width and overlaps the set list. At the bottom of the stack it
    // leaves the list visible and clickable.
    strip_->lower();
    connect(start_stop_, &QPushButton::clicked, this, [this] { cmd_start_stop(); });
    connect(change_, &QPushButton::clicked, this, [this] { cmd_change(); });
    // activated comes only from the user's choice, not from setCurrentIndex, so refill_list and
    // select_set can move the entry without ending up in select_entry.
    connect(list_, &QComboBox::activated, this, [this](int entry) { select_entry(entry); });

    trend_init_sets(tables_, language_);
    poller_.alone = !mode_.from_tool;
    // A full repaint also renews button texts and menu states; new values need only the canvas
    // painted again.
    poller_.hooks.repaint = [this] { repaint_all(); };
    poller_.hooks.values_changed = [this] { canvas_->update(); };
    poller_.hooks.upload = [this] { upload(); };
    // The poller's permission is one of several conditions, so it is stored and open_enabled
    // decides. The menu entry exists only once reload_menu has run.
    poller_.hooks.open_enabled = [this](bool on) {
        open_allowed_ = on;
        if (open_ != nullptr) open_->setEnabled(open_enabled());
    };
    poller_.hooks.timer = [this](bool on) {
        if (on) poll_timer_.start(100);
        else poll_timer_.stop();
    };
    connect(&poll_timer_, &QTimer::timeout, this, [this] { poller_.trend_poll_tick(); });
    // Fires once per start: cmd_start_stop arms it after creating a window, and the set begins to
    // run from the event loop a little later.
    start_timer_.setSingleShot(true);
    connect(&start_timer_, &QTimer::timeout, this, [this] { poller_.trend_start_stop(tables_.current); });
    // Ends in repaint_all, so the buttons, the canvas and the initialised sets must exist by now.
    reload_menu();
    // After the Info box, the language dialog or any other box the keys reach the window
    // again, on a desktop whose window manager does not hand them back.
    keyboard_return_ = std::make_unique<platform::KeyboardReturn>(*this);
    // This window, its dialogs and boxes and the toolkit's file dialogs whole on the screen,
    // however large the scale: 640 x 480 is its size at 100 %.
    screen_fit_ = std::make_unique<platform::ScreenFit>();
}

// Covers a window destroyed without having been closed; after a close, shut_down returns at once.
MainWindow::~MainWindow() { shut_down(); }

// Reads the settings, then gets the trend sets from where the start mode says. The settings come
// first because they supply the link parameters and the name of the trend file.
void MainWindow::start() {
    int error = 0;
    const platform::FileFault fault = read_settings(settings_path_, link_, &file_name_, &error, &long_file_name_);
    // Kept for shut_down, which does not write over a settings file whose content could not be
    // read.
    settings_unread_ = platform::content_unread(fault);
    tell_fault(fault, settings_path_.string(), error, tr_text(settings_unread_ ? 157 : 156));
    // A file name beyond the limit is reported and its file is not read below. The name is kept,
    // so that shut_down writes it back instead of losing it.
    if (!long_file_name_.empty()) {
        tell(tr_text(158)
                 .arg(QString::fromStdString(long_file_name_), QString::number(kFileNameChars))
                 .toStdString());
    }
    if (tool_ != nullptr) tool_->trend_dde_ensure_connection();
    // Started by the tool, the sets are requested from it. Started alone they are read here and
    // now, so loading_ is cleared and the start button gets its text back.
    if (mode_.from_tool) {
        if (tool_ != nullptr) tool_->request("b1x6x0");
    } else {
        loading_ = false;
        if (long_file_name_.empty())
            read_trend_sets(file_name_);
        clear_stale_windows(tables_);
        refill_list();
    }
    reload_menu();
    repaint_all();
}

// Reports a fault itself and also returns it, so that cmd_open_file can tell whether the tables
// now come from that file. A missing file passes without a message.
platform::FileFault MainWindow::read_trend_sets(const std::string& path) {
    int error = 0;
    const platform::FileFault fault = read_trend_set_file(path, tables_, &error);
    tell_fault(fault, path, error, tr_text(154));
    return fault;
}

// Turns a fault into a message: what is wrong with the file, then the sentence in "then" about the
// consequence. An unreadable file has two texts, depending on whether the system gave an error
// number.
void MainWindow::tell_fault(platform::FileFault fault, const std::string& path, int error, const QString& then) {
    int said = 0;
    switch (fault) {
    case platform::FileFault::not_text: said = 150; break;
    case platform::FileFault::folder: said = 151; break;
    case platform::FileFault::empty: said = 152; break;
    case platform::FileFault::too_large: said = 160; break;
    case platform::FileFault::unreadable: said = error != 0 ? 153 : 155; break;
    default: return; // read, or no file yet
    }
    QString text = tr_text(said).arg(QString::fromStdString(path)) + " " + then;
    // Why the system could not read it is the system's own text.
    if (error != 0) text += "\n" + QString::fromLocal8Bit(std::strerror(error));
    tell(text.toStdString());
}

// With tell_ set, messages go to that function and no box waits for the user.
void MainWindow::tell(const std::string& text) {
    if (tell_) tell_(text);
    else QMessageBox::warning(this, "ZCURVE", QString::fromStdString(text));
}

// Opening a file replaces all the sets, so it is offered only when the program runs alone, the
// poller allows it and no set is running.
bool MainWindow::open_enabled() const { return !mode_.from_tool && open_allowed_ && !poller_.any_running(); }

QString MainWindow::tr_text(int id) const { return QString::fromUtf8(text(language_, id)); }

// Rebuilds the whole menu bar in the current language. open_ and dialog_ are pointed at the new
// actions here; repaint_all relies on them to enable or grey the entries.
void MainWindow::reload_menu() {
    static const char* const popups[3][3] = {
        {"&Datei", "&Optionen", "&Hilfe"}, {"&File", "&Options", "&Help"}, {"&Fichier", "&Options", "&Aide"}};
    static const char* const items[3][7] = {
        {"Ö&ffnen", "Speichern &unter", "&Beenden", "&Kommunikation", "&Sprache", "&Dialog", "&Info zum Programm..."},
        {"&OPEN", "SAVE&AS", "&EXIT", "&Communication", "&Language", "&Dialog", "&Info"},
        {"&Ouvrir", "&Sauvegarder sous", "&Quitter", "&Communication", "&Langue", "&Dialogue", "Info sur programme.."}};
    const int l = std::clamp(language_, 0, 2);
    menuBar()->clear();
    QMenu* file = menuBar()->addMenu(QString::fromUtf8(popups[l][0]));
    open_ = file->addAction(QString::fromUtf8(items[l][0]), this, [this] { cmd_open(); });
    file->addAction(QString::fromUtf8(items[l][1]), this, [this] { cmd_save_as(); });
    file->addAction(QString::fromUtf8(items[l][2]), this, [this] { close(); });
    QMenu* options = menuBar()->addMenu(QString::fromUtf8(popups[l][1]));
    options->addAction(QString::fromUtf8(items[l][3]), this, [this] { trend_comm_dialog_proc(); });
    options->addAction(QString::fromUtf8(items[l][4]), this, [this] { cmd_language(); });
    dialog_ = options->addAction(QString::fromUtf8(items[l][5]), this, [this] { trend_edit_channel_config(); });
    QMenu* help = menuBar()->addMenu(QString::fromUtf8(popups[l][2]));
    help->addAction(QString::fromUtf8(items[l][6]), this, [this] { cmd_info(); });
    open_->setEnabled(open_enabled());
    repaint_all();
}

// Keeps window, poller and toolkit on the same language. It touches no widgets, since the
// constructor calls it before there are any; a later change must be followed by reload_menu.
void MainWindow::set_language(int language) {
    language_ = std::clamp(language, 0, 2);
    poller_.language = language_;
    // Qt's own boxes and dialogs (the file dialogs) speak it too, as the tool's do.
    platform::use_qt_language(language_);
}

// Brings buttons and menu in line with the current set. Three states count: running, stopped with
// a window (ak not 0), and without a window. cmd_start_stop and cmd_change branch on the same
// states, so a text changed here must still match what the button does there.
void MainWindow::repaint_all() {
    const TrendSet& s = tables_.sets[tables_.current];
    if (s.poll_state != kStopped) {
        start_stop_->setText(tr_text(126));
        change_->setText(tr_text(s.window != 0 && windows_.visible(s.window) ? 119 : 120));
    } else if (s.ak != 0) {
        start_stop_->setText(tr_text(121));
        change_->setText(tr_text(122));
    } else {
        start_stop_->setText(tr_text(123));
        change_->setText(tr_text(124));
    }
    // While the sets are still being loaded the start button stays blank.
    if (loading_) start_stop_->setText(QString());
    if (dialog_ != nullptr) dialog_->setEnabled(s.poll_state != kStopped || s.ak != 0);
    if (open_ != nullptr) open_->setEnabled(open_enabled());
    canvas_->update();
}

// Draws the status panel on top and the values panel below it, both for the current set. It only
// reads the tables, so it may run at any time between two changes.
void MainWindow::paint_panels(QPainter& p) {
    const TrendSet& s = tables_.sets[tables_.current];
    const zcl_channel_config& c = tables_.channels[tables_.current];
    // A light pattern under everything, as the window always had.
    p.fillRect(canvas_->rect(), QColor(236, 236, 236));
    QFont bold("Arial");
    bold.setBold(true);
    bold.setPixelSize(14);
    p.setFont(bold);
    p.setPen(Qt::black);
    // The y given is the top of the line. drawText wants the baseline, hence the 14 pixels, the
    // height of the bold font.
    const auto text_at = [&](int x, int y, const QString& t) { p.drawText(QPoint(x, y + 14), t); };

    // Status panel.
    const int labels[] = {107, 108, 109, 135, 110, 142};
    for (int row = 0; row < 6; ++row) text_at(10, 10 + 24 * row, tr_text(labels[row]));
    const int y0 = 10;
    text_at(140, y0 + 24, text_1252(format_c("%d sec", s.ts)));
    text_at(140, y0 + 48, text_1252(format_c("%d", s.ns)));
    // Multiplied in 64 bits, so that a long sample time with many steps cannot overflow. 10 s and
    // 540 steps make 5400 s: 5400 / 3600 is 1, and 5400 / 60 % 60 is 30, shown as 01:30.
    const long long total = static_cast<long long>(s.ts) * s.ns;
    text_at(140, y0 + 72, text_1252(format_c("%02lld:%02lld [hh:mm]", total / 3600, total / 60 % 60)));
    text_at(140, y0 + 96, tr_text(s.bI != 0 ? 133 : 134));
    // The first match wins: no window, stopped, finished, running. An error is appended to the
    // state and does not replace it.
    QString state = tr_text(s.ak == 0 ? 136 : s.poll_state == kStopped ? 137 : s.finished != 0 ? 145 : 138);
    if (s.error_code == kTimeOut) state += tr_text(link_.line() == kSimulationLine ? 140 : 139);
    else if (s.error_code == kUnreadable) state += tr_text(141);
    else if (s.error_code != 0) state += text_1252(format_c("Error code=%d      ", s.error_code));
    text_at(300, y0 + 120, state);

    // Values panel.
    p.drawLine(0, 190, canvas_->width(), 190);
    // A running, unfinished set shows its measured values; any other shows the channels' visible
    // flags and names.
    const bool live = s.poll_state != kStopped && s.finished == 0;
    text_at(0, 195, tr_text(live ? 146 : 147));
    QFont plain("Courier");
    plain.setPixelSize(12);
    p.setFont(plain);
    // With a negative poll_state the set still counts as live, but crosses take the place of its
    // values.
    const bool current_failed = s.poll_state < 0;
    for (int k = 0; k < kAnalogUsed; ++k) {
        std::string line;
        if (live && !current_failed) line = format_c("x%d    .........%7.2f", k, static_cast<double>(poller_.values[k]));
        else if (live) line = format_c("x%d    ..........xxxxxxx", k);
        else line = format_c("x%d    %d.%s", k, c.analog[k].bVisible, c.analog[k].szName);
        text_at(15, 230 + 15 * k - 12, text_1252(line));
    }
    for (int k = 0; k < kDigitalUsed; ++k) {
        std::string line;
        // Bit k of the mask is digital channel k: a mask of 5 shows 1 for d00, 0 for d01 and 1 for
        // d02.
        if (live && !current_failed) line = format_c("d%02d .....................%d", k, (poller_.digital_mask >> k) & 1);
        else if (live) line = format_c("d%02d .....................X", k);
        else line = format_c("d%02d %d.%s", k, c.digital[k].bVisible, c.digital[k].szName);
        text_at(320, 230 + 15 * k - 12, text_1252(line));
    }
    p.setFont(bold);
    // The conversation with the engineering tool.
    QString dde;
    if (tool_ != nullptr && tool_->connected()) {
        dde = "DDE " + QString::fromStdString(tool_->server_name()) + " " + (mode_.from_tool ? tr_text(102) : QString());
    } else {
        dde = tr_text(103);
    }
    text_at(400, 6, dde);
    // The results of the last connection test, drawn over the panels. They stay until the next
    // test replaces them.
    for (const auto& [at, line] : test_lines_) text_at(at.x(), at.y(), line);
}

// Fills the list with the defined sets and makes the first one current. defined_trends counts sets
// from 1 while the tables count from 0, hence the - 1. With no set defined, the current one stays.
void MainWindow::refill_list() {
    list_->clear();
    int count = 0;
    const auto numbers = defined_trends(tables_, &count);
    for (int i = 0; i < count; ++i) {
        list_->addItem(text_1252(format_c("%02d:%s", numbers[i], tables_.sets[numbers[i] - 1].t)));
    }
    if (count > 0) {
        list_->setCurrentIndex(0);
        tables_.current = numbers[0] - 1;
    }
}

// Translates a list entry into a set by building the same numbering as refill_list; the two must
// keep the same order. A set without a window is fetched from the tool when the program was
// started by it.
void MainWindow::select_entry(int entry) {
    int count = 0;
    const auto numbers = defined_trends(tables_, &count);
    if (entry < 0 || entry >= count) return;
    const int set = numbers[entry] - 1;
    tables_.current = set;
    if (tables_.sets[set].ak != 0 || !mode_.from_tool || tool_ == nullptr) repaint_all();
    else tool_->load_set(set);
}

// Selects a set from elsewhere than the list and moves the list along. A set that is not in the
// list leaves the entry shown there unchanged.
void MainWindow::select_set(int set) {
    tables_.current = set;
    int count = 0;
    const auto numbers = defined_trends(tables_, &count);
    for (int i = 0; i < count; ++i) {
        if (numbers[i] == set + 1) list_->setCurrentIndex(i);
    }
    repaint_all();
}

// Does nothing when the program runs alone, so callers need not ask.
void MainWindow::upload() {
    if (mode_.from_tool && tool_ != nullptr) tool_->upload_all();
}

// Toggles a set that has a window. A set without one gets its window first, is sent to the tool
// and starts through start_timer_. While the tool is still loading sets, the button is ignored.
void MainWindow::cmd_start_stop() {
    if (tool_ != nullptr && tool_->load_counter() != 0) return;
    const int set = tables_.current;
    TrendSet& s = tables_.sets[set];
    if (s.poll_state != kStopped || s.ak != 0) {
        poller_.trend_start_stop(set);
        return;
    }
    if (const int rc = poller_.create_window(set); rc != 0) {
        QMessageBox::critical(this, "error", text_1252(format_c("init Trend= %d", rc)));
        return;
    }
    upload();
    start_timer_.start(100);
    repaint_all();
}

// Does three things, depending on the state: it shows or hides the window of a running set, gives
// up the window of a stopped one, or opens the sampling dialog for a set without a window.
// Changing the sampling of a stopped set thus takes two presses.
void MainWindow::cmd_change() {
    const int set = tables_.current;
    TrendSet& s = tables_.sets[set];
    if (s.poll_state != kStopped) {
        windows_.show(s.window, !windows_.visible(s.window));
    } else if (s.ak != 0) {
        // Asked for while the window still exists; after destroy there would be nothing left to
        // fetch from.
        poller_.fetch_config(set);
        windows_.destroy(s.window);
        s.window = 0;
        s.ak = 0;
    } else if (trend_sampling_dialog_proc(set) == 1) {
        upload();
    }
    repaint_all();
}

// Edits sample time, step count and end mode of a set; returns 1 after OK and 0 otherwise. The
// caller then sends the change to the tool and repaints.
int MainWindow::trend_sampling_dialog_proc(int set) {
    TrendSet& s = tables_.sets[set];
    const auto d = make_dialog(dialog_number(language_, kDialogSampling), this);
    d->setWindowTitle(tr_text(114) + text_1252(format_c(" %d", set + 1)));
    auto* ts = dialog_item<QLineEdit>(*d, kItemSampleTime);
    auto* ns = dialog_item<QLineEdit>(*d, kItemSteps);
    auto* end = dialog_item<QComboBox>(*d, kItemEndMode);
    auto* ok = dialog_item<QPushButton>(*d, kItemOk);
    ts->setText(QString::number(s.ts));
    ns->setText(QString::number(s.ns));
    // The position in this list is the value stored in bI on OK, so the order is fixed: entry 0
    // belongs to text 134 and entry 1 to text 133, as paint_panels shows them.
    end->addItem(tr_text(134));
    end->addItem(tr_text(133));
    end->setCurrentIndex(s.bI > 0 ? 1 : 0);
    // Works on the tables directly and not on the dialog's fields, so it takes effect at once. A
    // channel with an empty source name ends up with an empty name and hidden.
    connect(dialog_item<QPushButton>(*d, kItemCopyNames), &QPushButton::clicked, d.get(), [this, set] {
        zcl_channel_config& c = tables_.channels[set];
        for (int k = 0; k < kAnalogUsed; ++k) {
            copy_field(c.analog[k].szName, kNameChars, c.analog[k].szSource);
            c.analog[k].bVisible = c.analog[k].szName[0] != 0 ? 1 : 0;
        }
        for (int k = 0; k < kDigitalUsed; ++k) {
            copy_field(c.digital[k].szName, kNameChars, c.digital[k].szSource);
            c.digital[k].bVisible = c.digital[k].szName[0] != 0 ? 1 : 0;
        }
    });
    // An out-of-range entry is corrected and shown; the dialog stays open on it.
    const auto take = [](QLineEdit* field, int lo, int hi, std::int32_t* out) {
        // Text that is not a number reads as 0 and is then bounded like any other entry. *out is
        // written only when the value was in range.
        const int v = field->text().toInt();
        if (std::clamp(v, lo, hi) != v) {
            field->setText(QString::number(std::clamp(v, lo, hi)));
            field->setFocus();
            field->selectAll();
            return false;
        }
        *out = v;
        return true;
    };
    // make_dialog has connected OK to accept. Left in place, that connection would close the
    // dialog even when an entry was just corrected.
    ok->disconnect(d.get());
    // Capturing by reference works here because exec below returns before the locals go out of
    // scope.
    connect(ok, &QPushButton::clicked, d.get(), [&] {
        // The sample time is stored before the step count is looked at.
        if (!take(ts, kMinSampleSeconds, kMaxSampleSeconds, &s.ts) || !take(ns, kMinSteps, kMaxSteps, &s.ns)) return;
        s.bI = end->currentIndex();
        d->accept();
    });
    return d->exec() == QDialog::Accepted ? 1 : 0;
}

// Lets the user edit the channels in the dialog of the set's own window and takes the result back
// into the tables. The tables are first copied to the window, so the dialog starts from what they
// hold.
void MainWindow::trend_edit_channel_config() {
    const int set = tables_.current;
    TrendSet& s = tables_.sets[set];
    // The menu entry is greyed in this case, but the key 'v' gets here without it.
    if (s.ak == 0) {
        QMessageBox::critical(this, tr_text(132), tr_text(131));
        return;
    }
    // Remembered because s.window can change while the dialog's loop runs; the comparison below
    // notices that.
    const intptr_t window = s.window;
    windows_.set_config(window, tables_.channels[set], tables_.extra[set]);
    // The dialog's loop runs on the set's window: a poll that finds the window closed
    // meanwhile stops the set only once the dialog and its boxes are done.
    poller_.hold_window(set);
    // A lambda, so that each early exit still arrives at release_window below; otherwise the
    // window would stay held.
    const bool taken = [&] {
        const int result = windows_.dialog(window);
        if (s.window != window) return false; // gone with the program's end
        if (result != 0) {
            QMessageBox::critical(this, "error", "dialog call");
            return false;
        }
        // Read into local copies first: when get_config fails, the tables keep their old channels.
        zcl_channel_config c{};
        zcl_extra_config e{};
        if (windows_.get_config(window, &c, &e) != 0) {
            QMessageBox::critical(this, "error", "ChannelConfig");
            return false;
        }
        tables_.channels[set] = c;
        tables_.extra[set] = e;
        bound_set(tables_, set);
        return true;
    }();
    // Only a change the user made goes to the tool: OK on the channels as they were changes
    // nothing there. Asked before a stop that waited can take the window; that stop sends the
    // items itself.
    const bool changed = taken && windows_.config_changed(window);
    // release_window stands first so that it runs even when nothing was changed. It returns true
    // when a stop that had waited was carried out.
    if (!poller_.release_window() && changed)
        upload();
    repaint_all();
}

void MainWindow::cmd_info() {
    if (const auto d = make_dialog(dialog_number(language_, kDialogInfo), this)) d->exec();
}

void MainWindow::cmd_open() {
    if (!open_enabled()) return;
    const QString name = QFileDialog::getOpenFileName(this, QString(), QString(), "Data-Files(*.dat);;All Files(*.*)");
    if (name.isEmpty()) return;
    cmd_open_file(name.toStdString());
}

// Replaces all sets with those of a file. Every set is stopped and its window destroyed first,
// because the tables about to be overwritten hold the window handles.
void MainWindow::cmd_open_file(const std::string& path) {
    for (int n = 0; n < kSets; ++n) {
        if (tables_.sets[n].poll_state != kStopped) poller_.trend_start_stop(n);
        if (tables_.sets[n].ak != 0) {
            windows_.destroy(tables_.sets[n].window);
            tables_.sets[n].window = 0;
            tables_.sets[n].ak = 0;
        }
    }
    // Only a file that was read becomes the caption and the file the next start reads: a
    // refused one would put the good file out of mind.
    const platform::FileFault fault = read_trend_sets(path);
    // read_trend_sets says nothing about a missing file, which is normal at a first start. Here
    // the user picked the file, so it is reported as unreadable.
    if (fault == platform::FileFault::missing) // gone since it was chosen
        tell_fault(platform::FileFault::unreadable, path, ENOENT, tr_text(154));
    if (fault == platform::FileFault::none) {
        file_name_ = path;
        // Otherwise shut_down would prefer the overlong name from the settings to the file just
        // opened.
        long_file_name_.clear();
        setWindowTitle(tr_text(125) + " " + QString::fromStdString(path));
    }
    refill_list();
    clear_stale_windows(tables_);
    repaint_all();
}

void MainWindow::cmd_save_as() {
    QFileDialog d(this, QString(), QString(), "Data-Files(*.dat);;All Files(*.*)");
    d.setAcceptMode(QFileDialog::AcceptSave);
    // The dialog adds the suffix itself, so its question about overwriting concerns the name that
    // is really written.
    d.setDefaultSuffix("dat");
    d.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return;
    cmd_save_file(d.selectedFiles().first().toStdString());
}

// Also for callers without the file dialog, hence the extension is added here. On failure it
// returns false and keeps the former file name and caption.
bool MainWindow::cmd_save_file(const std::string& path) {
    const std::string name = with_dat_extension(path);
    // Channel settings may have been changed in the trend windows; they are fetched into the
    // tables before these are written.
    for (int n = 0; n < kSets; ++n) poller_.fetch_config(n);
    select_set(tables_.current);
    if (!write_trend_set_file(name, tables_)) {
        QMessageBox::warning(this, "ZCURVE", tr_text(104));
        return false;
    }
    file_name_ = name;
    long_file_name_.clear();
    setWindowTitle(tr_text(117) + " -  " + QString::fromStdString(name));
    upload();
    return true;
}

// Edits protocol, port, baud rate and address of the link. The link is touched only after OK;
// returns 1 then and 0 on Cancel.
int MainWindow::trend_comm_dialog_proc() {
    const auto d = make_dialog(dialog_number(language_, kDialogCommunication), this);
    auto* protocol = dialog_item<QComboBox>(*d, kItemProtocol);
    auto* bits = dialog_item<QLabel>(*d, kItemDataBits);
    auto* port = dialog_item<QComboBox>(*d, kItemPort);
    auto* baud = dialog_item<QComboBox>(*d, kItemBaud);
    auto* address = dialog_item<QLineEdit>(*d, kItemAddress);
    protocol->addItems({"ISO 1745", "Modbus"});
    protocol->setCurrentIndex(link_.modbus() ? 1 : 0);
    bits->setText(link_.modbus() ? "8 Bit" : "7 Bit");
    // Entries 0 to 7 are COM 1 to COM 8 and equal the link's line numbers; entry 8 is the
    // simulation. Any line outside 0 to 7 is shown as entry 8.
    for (int i = 1; i <= 8; ++i) port->addItem(QString("COM %1").arg(i));
    port->addItem("SIM/ZM84");
    port->setCurrentIndex(link_.line() >= 0 && link_.line() <= 7 ? link_.line() : 8);
    const int rates[] = {2400, 4800, 9600, 19200};
    for (int r : rates) baud->addItem(QString::number(r));
    // A rate that is not in the list leaves the box blank. If the user chooses nothing, OK keeps
    // the link's present rate.
    baud->setCurrentIndex(-1);
    for (int i = 0; i < 4; ++i) {
        if (rates[i] == link_.baud()) baud->setCurrentIndex(i);
    }
    address->setText(QString::number(link_.address()));
    // The address is kept within what the chosen protocol can reach, as it is typed.
    const auto limit = [=] {
        // Runs on typing and on a change of protocol, since the limits depend on both. setText
        // does not raise textEdited, so the correction does not call this again. An empty field is
        // left alone, or it could not be cleared for a new number.
        const bool modbus = protocol->currentIndex() == 1;
        bits->setText(modbus ? "8 Bit" : "7 Bit");
        const int a = address->text().toInt();
        const int bounded = bound_address(a, modbus);
        if (bounded != a && !address->text().isEmpty()) address->setText(QString::number(bounded));
    };
    connect(address, &QLineEdit::textEdited, d.get(), limit);
    connect(protocol, &QComboBox::currentIndexChanged, d.get(), limit);
    if (d->exec() != QDialog::Accepted) return 0;
    const bool modbus = protocol->currentIndex() == 1;
    link_.set_modbus(modbus);
    const int line = port->currentIndex() == 8 ? kSimulationLine : port->currentIndex();
    const int rate = baud->currentIndex() >= 0 ? rates[baud->currentIndex()] : link_.baud();
    // The address is bounded once more, because a field left empty passes the check above and
    // reads as 0.
    link_.trend_set_link_params(line, rate, bound_address(address->text().toInt(), modbus));
    repaint_all();
    return 1;
}

// The dialog writes the choice into the local variable; a return of 0 leaves the language as it
// is.
void MainWindow::cmd_language() {
    std::int32_t language = language_;
    if (LanguageSelectDialog(nullptr, this, &language, 7) != 0) {
        set_language(language);
        reload_menu();
    }
}

// Opens the line with a handle of its own, sends one request and closes again, noting the result
// of each step as a line for paint_panels. A failed step does not end the test, so the results of
// all steps can be seen.
void MainWindow::connection_test() {
    test_lines_.clear();
    std::int16_t h = 0;
    const std::int16_t open = dll_vexo_open(static_cast<std::int16_t>(link_.line()), static_cast<std::int16_t>(link_.baud()),
                                            7, 20, 1, &h);
    test_lines_.push_back({QPoint(0, 80), text_1252(format_c("open>%d ", open))});
    test_lines_.push_back(
        {QPoint(0, 100), text_1252(format_c("check_txlcon>%d ", dll_check_txlcon(static_cast<std::int16_t>(link_.line()))))});
    // Room for the 80 characters asked for below and a terminator. The length reported back is
    // bounded to 0 to 80 before printing, so the output cannot run past the buffer.
    char answer[81] = {};
    std::int16_t length = 0;
    const char* request = "ZM0000,1,0";
    const std::int16_t rc = dll_ali_dir(h, 80, answer, request, &length);
    const std::string sent = rc == 0 ? format_c("send:%s return:%d >%.*s<", request, rc, std::clamp<int>(length, 0, 80), answer)
                                     : format_c("send:%s return error:%d<", request, rc);
    test_lines_.push_back({QPoint(0, 120), text_1252(sent)});
    test_lines_.push_back({QPoint(0, 260), text_1252(format_c("close>%d ", dll_vexo_close(h)))});
    canvas_->update();
}

// Commands by single lower-case letters. 'd' asks the tool for the current set by an offset of 20
// per set: with current at 2 the request is b1x5x40.
void MainWindow::key(char c) {
    switch (c) {
    case 'd':
        if (tool_ != nullptr) tool_->request(format_c("b1x5x%d", tables_.current * 20));
        break;
    case 's': upload(); break;
    case 'v': trend_edit_channel_config(); break;
    case 'x': close(); break;
    case 'y': connection_test(); break;
    default: break;
    }
}

// Any single ASCII character ends here, even one without a command, and that includes Enter and
// Escape. Other keys go on to the base class.
void MainWindow::keyPressEvent(QKeyEvent* e) {
    const QString t = e->text();
    if (t.size() == 1 && t[0].unicode() < 128) {
        key(static_cast<char>(t[0].unicode()));
        return;
    }
    QMainWindow::keyPressEvent(e);
}

// Ends the run, once only: both closeEvent and the destructor call it. The order matters: channel
// settings are fetched while the trend windows exist, and the link closes after the timers have
// stopped.
void MainWindow::shut_down() {
    if (shut_) return;
    shut_ = true;
    for (int n = 0; n < kSets; ++n) poller_.fetch_config(n);
    platform::OsError error;
    // Settings that could not be read at the start are not overwritten. An overlong file name is
    // written back as it was, unless a file has been opened or saved since.
    if (!settings_unread_ &&
        !write_settings(settings_path_, link_, long_file_name_.empty() ? file_name_ : long_file_name_, &error)) {
        // The user learns that the settings of this run are gone; the file keeps what it had.
        std::fprintf(stderr, "ZCURVE: settings: %s\n", error.message.c_str());
        QString text = tr_text(162).arg(QString::fromStdString(settings_path_.string()));
        if (error.code != 0) text += "\n" + QString::fromLocal8Bit(std::strerror(error.code));
        tell(text.toStdString());
    }
    for (TrendSet& s : tables_.sets) {
        if (s.window != 0) {
            windows_.show(s.window, false);
            windows_.destroy(s.window);
            // An open channel dialog recognises by the changed handle that its window is gone.
            s.window = 0;
        }
    }
    // Stopped before the link closes, so that no poll or delayed start can reach a closed link.
    poll_timer_.stop();
    start_timer_.stop();
    link_.trend_link_close();
    if (tool_ != nullptr) tool_->terminate_all();
}

// The menu's exit entry and the key 'x' call close() and so arrive here as well. Closing is not
// refused, even when the settings could not be written.
void MainWindow::closeEvent(QCloseEvent* e) {
    shut_down();
    e->accept();
}

} // namespace zm::trend
