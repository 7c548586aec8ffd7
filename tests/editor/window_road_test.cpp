// The road a user takes through the tool's real windows: the tool as a first start leaves
// it, the sample opened from the command line, the line chosen in the communication dialog
// with clicks, the download from the toolbar, Verify on F3 and the read back over Modbus and
// ISO 1745, every box answered with the mouse or the keyboard, against a zm84sim process. A
// box that does not take its answer fails the test after a generous wait and is then closed,
// so that a hanging box never hangs the run.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QThreadPool>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "line_relay.h"
#include "platform/ui/desktop.h"
#include "platform/ui/print_dialog.h"
#include "platform/ui/qt_cursor.h"
#include "platform/ui/qt_dialogs.h"
#include "platform/ui/qt_prompt.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/strings.h"
#include "sim_process.h"
#include "tests/fieldbus/profibus_relay.h"
#include "tests/support/build_paths.h"
#include "tests/support/own_shm.h"
#include "tests/support/road_engineering.h"
#include "tests/support/scratch.h"
#include "tests/support/talk.h"
#include "tool/app/pictures.h"
#include "tool/app/startup.h"
#include "tool/model/commands.h"
#include "tool/online/comm_settings.h"
#include "tool/online/device_info.h"
#include "tool/online/device_link.h"
#include "tool/online/device_services.h"
#include "tool/online/device_session.h"
#include "tool/online/line_names.h"
#include "tool/online/password.h"
#include "tool/settings/device_parameters.h"
#include "tool/settings/device_selection.h"
#include "tool/sheet/qt/sheet_window.h"
#include "tool/shell/tool_io.h"
#include "tool/trend/trend_command.h"
#include "window_road.h"

namespace zm::editor::test {
namespace {

const auto* world = ::testing::AddGlobalTestEnvironment(new zm::test::ScratchWorld("editor_window_road"));

// Download, Verify with its "-OK-" closed once by a click and once with Return, and the
// read back over Modbus and then over ISO 1745: what comes back is on the sheet, and the
// toolbar is as it was after the open.
TEST_F(WindowRoad, DownloadVerifyAndReadBack) {
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    const WindowShows opened = window_face();
    ASSERT_TRUE(opened.sheet);
    const auto sample = blocks();
    choose_line(true);
    ASSERT_FALSE(HasFatalFailure());
    download();
    ASSERT_FALSE(HasFatalFailure());

    activate();
    boxes_.expect("-OK-", click(QMessageBox::Ok));
    QTest::keyClick(window_.get(), Qt::Key_F3);
    boxes_.check_all_answered();
    activate();
    boxes_.expect("-OK-", press(Qt::Key_Return));
    QTest::keyClick(window_.get(), Qt::Key_F3);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());

    for (const bool modbus : {true, false}) {
        SCOPED_TRACE(modbus ? "Modbus" : "ISO 1745");
        if (!modbus)
            choose_line(false);
        ASSERT_FALSE(HasFatalFailure());
        // What the first read brought is in no file: the second asks to save it first. Nothing
        // else to answer: the read says nothing when all went well.
        if (!modbus)
            boxes_.expect("Zuerst sichern", click(QMessageBox::No));
        if (modbus) {
            choose(cmd::kReadEngineering);
        } else {
            click_toolbar(cmd::kReadEngineering);
        }
        boxes_.check_all_answered();
        // A new engineering, from the device, in no file yet.
        EXPECT_NE(shell_->model().project.file_path(), sample_);
        EXPECT_EQ(shell_->model().project.set_project_modified(-1), 1);
        EXPECT_EQ(blocks(), sample);
        EXPECT_EQ(window_face(), opened);
        EXPECT_TRUE(window_face().sheet)
            << "the sheet gave way to: "
            << (window_->message_pane() ? window_->message_pane()->toPlainText().toStdString() : "");
    }
}

// A download from the toolbar answered with Return on its boxes: the keyboard is back with
// the sheet afterwards, where a click on it would have put it, also on a desktop that does
// not hand it back by itself; Alt and a menu's letter open that menu, Datei as the others.
TEST_F(WindowRoad, MenuKeysAfterADownloadAnsweredByKeys) {
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    choose_line(true);
    ASSERT_FALSE(HasFatalFailure());
    boxes_.expect("", press(Qt::Key_Return));
    boxes_.expect("Download beendet", press(Qt::Key_Return));
    click_toolbar(cmd::kWriteEngineering);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());
    for (const auto& [position, key] : {std::pair{0, Qt::Key_D}, std::pair{5, Qt::Key_O}, std::pair{4, Qt::Key_G}}) {
        QMenu* menu = window_->menus().popup(position);
        ASSERT_NE(menu, nullptr);
        SCOPED_TRACE(menu->title().toStdString());
        ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == window_->sheet_window(); }, 5000))
            << "the keyboard is with " << (QApplication::focusWidget() ? "another widget" : "no widget");
        // The keys go where the keyboard is.
        QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
        ASSERT_TRUE(wait_until([&] { return menu->isVisible(); }, 5000));
        QTest::keyClick(menu, Qt::Key_Escape);
        QTest::keyClick(window_->menuBar(), Qt::Key_Escape);
        ASSERT_TRUE(wait_until([&] { return !menu->isVisible(); }, 5000));
    }
}

// Input given to the tool while a transfer runs, one more each time the transfer lets events
// run, none while a box of the transfer is open: keys where the keyboard is, each held for a
// repeat and rolled into the next before it is let go (the last stays down until release()),
// then clicks.
class InputDuringTransfer {
public:
    using Click = std::pair<QPointer<QWidget>, QPoint>;
    InputDuringTransfer(MainWindow& window, std::vector<QKeyCombination> keys, std::vector<Click> clicks = {})
        : window_(window), keys_(std::move(keys)), clicks_(std::move(clicks)) {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] { step(); });
        timer_.start();
    }
    ~InputDuringTransfer() { release(); }
    // Every key and click came while the transfer ran.
    bool all_given() const { return next_ == keys_.size() + clicks_.size(); }
    void release() {
        timer_.stop();
        if (held_) {
            QTest::keyRelease(target(), held_->key(), held_->keyboardModifiers());
            held_.reset();
        }
    }

private:
    QWidget* target() const { return QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &window_; }
    void step() {
        if (stepping_ || all_given() || !window_.busy() || QApplication::activeModalWidget() != nullptr)
            return;
        stepping_ = true;
        if (next_ < keys_.size()) {
            const QKeyCombination key = keys_[next_];
            QTest::keyPress(target(), key.key(), key.keyboardModifiers());
            QTest::keyPress(target(), key.key(), key.keyboardModifiers());
            if (held_)
                QTest::keyRelease(target(), held_->key(), held_->keyboardModifiers());
            held_ = key;
        } else if (const Click& click = clicks_[next_ - keys_.size()]; !click.first.isNull()) {
            QTest::mouseClick(click.first, Qt::LeftButton, {}, click.second);
        }
        ++next_;
        stepping_ = false;
    }

    MainWindow& window_;
    std::vector<QKeyCombination> keys_;
    std::vector<Click> clicks_;
    std::size_t next_ = 0;
    std::optional<QKeyCombination> held_;
    bool stepping_ = false;
    QTimer timer_;
};

// Every key of the window's accelerators pressed, every toolbar button and menu clicked during
// a download, a Verify and a read of a large engineering: each transfer ends as a clean one, and the engineering, the view and the
// toolbar are as they were; the online debug view's cycle waits for a Verify; Escape among
// those keys still cancels a Verify.
TEST_F(WindowRoad, NothingStartsInsideATransfer) {
    start("", 0, 0);
    ASSERT_FALSE(HasFatalFailure());
    model::Model& m = shell_->model();
    ASSERT_GE(zm::test::build_road_engineering(m), 300);
    m.project.set_project_modified(1);
    shell_->dispatch(cmd::kRepaint);
    choose_line(true);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<QKeyCombination> keys;
    for (const QShortcut* shortcut : window_->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly))
        keys.push_back(shortcut->key()[0]);
    ASSERT_GT(keys.size(), 38u) << "the accelerator table and F1";
    // Every toolbar button and every menu of the menu bar.
    std::vector<InputDuringTransfer::Click> clicks;
    for (QAction* a : window_->toolbar()->actions()) {
        if (!a->isSeparator())
            clicks.emplace_back(window_->toolbar()->widgetForAction(a), QPoint());
    }
    for (QAction* a : window_->menuBar()->actions())
        clicks.emplace_back(window_->menuBar(), window_->menuBar()->actionGeometry(a).center());

    struct Shows {
        std::set<std::pair<int, int>> blocks;
        int connections = 0;
        QWidget* middle = nullptr;
        int diagram = 0;
        std::vector<std::pair<bool, bool>> toolbar; // enabled, checked
        int survey = 0, edit = 0, online = 0, insert_type = 0, sheet = 0, hbar = 0, vbar = 0;
        double h_step = 0, v_step = 0;
        std::size_t help_opened = 0;
    };
    const auto same = [](const Shows& a, const Shows& b) {
        std::vector<std::pair<int, int>> gone, come;
        std::set_difference(a.blocks.begin(), a.blocks.end(), b.blocks.begin(), b.blocks.end(), std::back_inserter(gone));
        std::set_difference(b.blocks.begin(), b.blocks.end(), a.blocks.begin(), a.blocks.end(), std::back_inserter(come));
        EXPECT_TRUE(gone.empty() && come.empty()) << "blocks gone: " << testing::PrintToString(gone)
                                                  << ", come: " << testing::PrintToString(come);
        EXPECT_EQ(a.connections, b.connections);
        EXPECT_EQ(a.middle, b.middle);
        EXPECT_EQ(a.diagram, b.diagram);
        EXPECT_EQ(a.toolbar, b.toolbar);
        EXPECT_EQ(a.survey, b.survey);
        EXPECT_EQ(a.edit, b.edit);
        EXPECT_EQ(a.online, b.online);
        EXPECT_EQ(a.insert_type, b.insert_type);
        EXPECT_EQ(a.sheet, b.sheet);
        EXPECT_EQ(a.hbar, b.hbar);
        EXPECT_EQ(a.vbar, b.vbar);
        EXPECT_EQ(a.h_step, b.h_step);
        EXPECT_EQ(a.v_step, b.v_step);
        EXPECT_EQ(a.help_opened, b.help_opened);
    };
    const auto shows = [&] {
        Shows s;
        s.blocks = blocks();
        s.connections = m.tables.connection_count;
        s.middle = qobject_cast<QStackedWidget*>(window_->centralWidget())->currentWidget();
        s.diagram = window_->connection_state();
        for (QAction* a : window_->toolbar()->actions()) {
            if (!a->isSeparator())
                s.toolbar.emplace_back(a->isEnabled(), a->isChecked());
        }
        const SheetView& v = window_->sheet_window()->sheet().view;
        s.survey = v.survey_on;
        s.edit = v.edit_mode;
        s.online = shell_->online_state();
        s.insert_type = v.insert_type;
        s.sheet = v.current_sheet;
        s.hbar = v.hbar_pos;
        s.vbar = v.vbar_pos;
        s.h_step = v.h_step;
        s.v_step = v.v_step;
        s.help_opened = desktop_.opened.size();
        return s;
    };
    const auto verify_ok = [&] {
        activate();
        boxes_.expect("-OK-", click(QMessageBox::Ok));
        QTest::keyClick(window_.get(), Qt::Key_F3);
        boxes_.check_all_answered();
    };
    const auto read = [&] {
        boxes_.expect("Zuerst sichern", click(QMessageBox::No));
        click_toolbar(cmd::kReadEngineering);
        boxes_.check_all_answered();
    };
    Shows before = shows();
    // What the online debug view draws: in all, and while a transfer runs.
    struct Drawn {
        int all = 0, busy = 0;
    };
    const auto drawn = std::make_shared<Drawn>();
    const auto draw = shell_->online_view.paint;
    shell_->online_view.paint = [drawn, draw, &window = *window_](int row, int x, int y, int tx, int ty,
                                                                  const std::string& text) {
        ++drawn->all;
        drawn->busy += window.busy() ? 1 : 0;
        draw(row, x, y, tx, ty, text);
    };
    struct Transfer {
        const char* name;
        std::function<void()> run;
        bool replaces; // the engineering with the device's
        bool debug;    // in the online debug view
    };
    const Transfer transfers[] = {{"download", [&] { download(); }, false, false},
                                  {"Verify", verify_ok, false, false},
                                  {"Verify in the online debug view", verify_ok, false, true},
                                  {"read", read, true, false}};
    for (const auto& [name, transfer, replaces, debug] : transfers) {
        SCOPED_TRACE(name);
        // A read leaves the engineering as the device has it, out of edit mode: as one without
        // the keys leaves it.
        if (replaces) {
            read();
            ASSERT_FALSE(HasFatalFailure());
            before = shows();
        }
        activate();
        if (debug) {
            QTest::keyClick(window_.get(), Qt::Key_F4);
            ASSERT_TRUE(wait_until([&] { return drawn->all > 0; })) << "the debug view draws nothing";
        }
        InputDuringTransfer pressing(*window_, keys, clicks);
        transfer();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(pressing.all_given()) << "the transfer ended before all input was given";
        pressing.release();
        QApplication::processEvents();
        EXPECT_FALSE(window_->busy());
        if (debug) {
            // Its cycle waited for the transfer, and then went on: F4 among the keys ended nothing.
            EXPECT_EQ(drawn->busy, 0);
            const int seen = drawn->all;
            EXPECT_TRUE(wait_until([&] { return drawn->all > seen; })) << "the debug cycle did not go on";
            EXPECT_TRUE(shell_->online_debug_running());
            QTest::keyClick(window_.get(), Qt::Key_F4);
            EXPECT_FALSE(shell_->online_debug_running());
        }
        same(before, shows());
        // What the device holds is what the tool holds.
        verify_ok();
        ASSERT_FALSE(HasFatalFailure());
    }
    shell_->online_view.paint = draw;

    // Escape rolled in after a held key still ends the Verify: no result comes.
    activate();
    {
        InputDuringTransfer pressing(*window_, {QKeyCombination(Qt::ControlModifier, Qt::Key_N), QKeyCombination(Qt::Key_Escape)});
        QTest::keyClick(window_.get(), Qt::Key_F3);
        EXPECT_TRUE(pressing.all_given());
    }
    boxes_.check_all_answered();
    EXPECT_FALSE(window_->busy());
    same(before, shows());
    verify_ok();
}

// A value changed on the PC after the download: Verify names the block in its box, which is
// answered by a click while the window is busy.
// The first value of the first numbered block that has a real value, raised by 1: its row,
// or -1 when no block has one.
int raise_a_float(model::EngineeringTables& t) {
    for (int r = 0; r < t.block_count; ++r) {
        if (t.row(r).block_number > 0 && t.descriptor_of_row(r).n_float > 0) {
            t.float_value(r, 0) += 1.0f;
            return r;
        }
    }
    return -1;
}

TEST_F(WindowRoad, VerifyNamesTheBlockThatDiffers) {
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    choose_line(true);
    ASSERT_FALSE(HasFatalFailure());
    download();
    ASSERT_FALSE(HasFatalFailure());
    auto& t = shell_->model().tables;
    const int changed = raise_a_float(t);
    ASSERT_GE(changed, 0);
    activate();
    boxes_.expect(QStringLiteral("Block =%1").arg(t.row(changed).block_number), click(QMessageBox::Ok));
    QTest::keyClick(window_.get(), Qt::Key_F3);
    boxes_.check_all_answered();
}

// A full /dev/shm, which any user of the machine can fill: Verify, the debug view and the
// download each say so in a box in the tool's language that names /dev/shm, the
// communication dialog takes its line, and the engineering stays with its unsaved change;
// once there is room again the download and Verify go through. (/dev/shm is a tmpfs of the
// test's own: root only.)
TEST_F(WindowRoad, AFullSharedMemoryIsToldAndTheEngineeringKept) {
    zm::test::OwnSharedMemory shm(4 * 1024 * 1024);
    if (!shm.made())
        GTEST_SKIP() << shm.why();
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    choose_line(false);
    ASSERT_FALSE(HasFatalFailure());
    auto& t = shell_->model().tables;
    const int changed = raise_a_float(t);
    ASSERT_GE(changed, 0);
    const float edited = t.float_value(changed, 0);
    shell_->model().project.set_project_modified(1);
    const auto engineering = blocks();

    shm.fill(0);
    const QString told = "Kein Platz in /dev/shm";
    activate();
    boxes_.expect(told, click(QMessageBox::Ok));
    QTest::keyClick(window_.get(), Qt::Key_F3);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());
    activate();
    choose_answering(cmd::kDebug, {{told, click(QMessageBox::Ok)}});
    ASSERT_FALSE(HasFatalFailure());
    activate();
    boxes_.expect(told, click(QMessageBox::Ok));
    click_toolbar(cmd::kWriteEngineering);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());
    choose_line(false);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(blocks(), engineering);
    EXPECT_EQ(t.float_value(changed, 0), edited);
    EXPECT_EQ(shell_->model().project.set_project_modified(-1), 1) << "the change is marked saved";
    EXPECT_TRUE(window_->isVisible());

    shm.make_room();
    download();
    ASSERT_FALSE(HasFatalFailure());
    verify_ok();
}

// The sample with a power-on delay the device does not accept.
std::string with_power_on_delay(const std::string& path, int delay) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    // The settings line: baud, frequency, language, address, bus structure, switch, freeze,
    // power-on delay, protocol.
    const std::string key = "ger\xE4te_einstellung = ";
    const std::size_t at = text.find(key);
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos)
        return path;
    std::size_t from = at + key.size();
    for (int n = 0; n < 7; ++n)
        from = text.find(' ', from) + 1;
    text.replace(from, text.find(' ', from) - from, std::to_string(delay));
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A download that stops at a question: the device refuses the power-on delay. The close
// button of the window meanwhile is ignored; the question is answered by a click and, the
// next time, with Escape; the download goes on to its end each time.
TEST_F(WindowRoad, DownloadAsksAboutARefusedPowerOnDelay) {
    start(with_power_on_delay(sample_, 999));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(shell_->model().records.device_settings.values.power_on_delay, 999);
    choose_line(true);
    ASSERT_FALSE(HasFatalFailure());
    const auto refused = [this](Boxes::Answer answer) {
        return [this, answer] {
            boxes_.expect("Einschaltverz", [this, answer](QWidget& box) {
                QCloseEvent close;
                QApplication::sendEvent(window_->windowHandle(), &close);
                EXPECT_FALSE(close.isAccepted());
                EXPECT_TRUE(window_->isVisible());
                EXPECT_FALSE(shell_->ended());
                answer(box);
            });
        };
    };
    download(refused(click(QMessageBox::Ok)));
    ASSERT_FALSE(HasFatalFailure());
    download(refused(press(Qt::Key_Escape)));
}

// A device that holds no engineering: the read says so, and the engineering on the PC stays.
TEST_F(WindowRoad, ReadFromAnEmptyDevice) {
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    const WindowShows opened = window_face();
    const auto sample = blocks();
    choose_line(true);
    ASSERT_FALSE(HasFatalFailure());
    boxes_.expect("kein Engineering", click(QMessageBox::Ok));
    click_toolbar(cmd::kReadEngineering);
    boxes_.check_all_answered();
    EXPECT_EQ(blocks(), sample);
    EXPECT_EQ(shell_->model().project.file_path(), sample_);
    EXPECT_EQ(shell_->model().project.set_project_modified(-1), 0);
    EXPECT_EQ(window_face(), opened);
}

// An empty device of another operating version, read over ISO 1745 from the menu: OK on the
// version question, then the empty device is told, and nothing on the PC changed: not the
// engineering, its name, the version nor the file, which Ctrl+S writes as it was (with the
// date of the save).
TEST_F(WindowRoad, ReadFromAnEmptyDeviceOfAnotherVersion) {
    start(sample_, 32);
    ASSERT_FALSE(HasFatalFailure());
    const int version = shell_->model().versions.get_operating_version();
    ASSERT_NE(version, 32);
    const WindowShows opened = window_face();
    const QString title = window_->windowTitle();
    ASSERT_TRUE(title.contains("Sample.edg")) << title.toStdString();
    const auto sample = blocks();
    const auto file = [this] {
        std::ifstream in(sample_, std::ios::binary);
        std::string text(std::istreambuf_iterator<char>(in), {});
        const std::size_t date = text.find("Proj_upd:");
        if (date != std::string::npos)
            text.erase(date, text.find('\n', date) - date);
        return text;
    };
    const std::string saved = file();
    choose_line(false);
    ASSERT_FALSE(HasFatalFailure());
    boxes_.expect("weicht von der installierten Bedienversion", click(QMessageBox::Ok));
    QString looked;
    int bar = 0;
    boxes_.expect("kein Engineering", [&](QWidget& box) {
        looked = window_->status_text(0);
        bar = window_->progress();
        click(QMessageBox::Ok)(box);
    });
    choose(cmd::kReadEngineering);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(blocks(), sample);
    EXPECT_EQ(shell_->model().versions.get_operating_version(), version);
    EXPECT_EQ(shell_->model().project.file_path(), sample_);
    EXPECT_EQ(shell_->model().project.set_project_modified(-1), 0);
    EXPECT_EQ(window_->windowTitle(), title);
    EXPECT_EQ(window_face(), opened);
    // The look for a block showed where it was, by the numbers of the device's version: an
    // empty device of the ZM84-2 line is asked up to 101.
    EXPECT_TRUE(looked.contains("function block 101")) << looked.toStdString();
    EXPECT_EQ(bar, 10);
    EXPECT_EQ(window_->progress(), 0);

    activate();
    QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
    boxes_.check_all_answered();
    EXPECT_EQ(file(), saved);
}

// The device information from its toolbar button: it names the simulator's model and operating
// version (not the tool's), and its module button opens the module dialog; OK closes both.
TEST_F(WindowRoad, DeviceInformationShowsTheDevice) {
    start(sample_, 32);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(shell_->model().versions.get_operating_version(), 32);
    choose_line(false);
    ASSERT_FALSE(HasFatalFailure());
    QString model, version;
    boxes_.expect("Ger\u00e4teinformation", [&](QWidget& dialog) {
        auto* m = control<QLabel>(dialog, online::device_info_ids::kModel);
        auto* v = control<QLabel>(dialog, online::device_info_ids::kVersion);
        ASSERT_NE(m, nullptr);
        ASSERT_NE(v, nullptr);
        model = m->text();
        version = v->text();
        click_later(dialog, online::device_info_ids::kModuleButton);
    });
    boxes_.expect("Modulinformation", [](QWidget& dialog) { click_later(dialog, platform::kIdOk); });
    boxes_.expect("Ger\u00e4teinformation", [](QWidget& dialog) { click_later(dialog, platform::kIdOk); });
    click_toolbar(cmd::kDeviceInformation);
    boxes_.check_all_answered();
    EXPECT_EQ(model, "ZM84-2");
    EXPECT_TRUE(version.endsWith(": 2")) << version.toStdString();
}

// The date from which the PC's date `to`, written one field after another in the fields' own
// order with each set on the way applied, would pass through a set that is no date: the 31st
// of December before a month of fewer days, 29 February 2028 before a year without it. A
// month of 31 days in a leap year has none; the 31st of December stands in.
std::array<int, 3> awkward_date_before(const std::tm& to) {
    const int year = 1900 + to.tm_year, month = to.tm_mon + 1;
    const bool leap = year % 4 == 0;
    const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (days[month - 1] < 31 || leap)
        return {year, 12, 31};
    return {2028, 2, 29};
}

std::tm local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// Online > Set time, OK, on a line as slow as the device's own time: the device (on a pty
// that gives it 12 ticks, 1.2 s of its time, before each clock field) takes the date being
// set between any two fields. From a date whence the fields in their own order would pass
// through one that does not exist, the device still reaches the PC's date and time.
TEST_F(WindowRoad, SetTimeBringsTheDeviceToThePcsDateOnASlowLine) {
    face_ = Face::pty;
    sim_args_ = {"--control", "--tick-by-hand"};
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    PtyRelay line(sim_.pty, RecordCounter("4[1-5]", 25), 1000, {}, [this] { sim_.control("tick 12"); });
    ASSERT_TRUE(line.ok());
    const zm::test::ScopedEnv com1("ZM84_COM1", line.path());
    choose_line(false, 0);
    ASSERT_FALSE(HasFatalFailure());

    // The device's own date, set by the test on the simulated line beside the tool's.
    online::ZlinkDeviceLink link;
    online::DeviceSession device(link);
    device.set_link_parameters(18, 9600, kAddress, "");
    const auto device_clock = [&] {
        EXPECT_EQ(sim_.control("tick 10"), "ok") << "the date set is taken ten ticks after its last field";
        online::ProjectRecord r;
        EXPECT_TRUE(online::read_device_clock(device, 33, r));
        device.close();
        return std::vector<int>{r.year, r.month, r.day, r.hour, r.minute};
    };
    const std::tm before = local_now();
    const std::array<int, 3> from = awkward_date_before(before);
    const int fields[] = {from[0] % 100, from[1], from[2], 12, 0};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(device.send("004" + std::to_string(i + 1) + ",0,25=" + std::to_string(fields[i])).rc, 0);
    }
    ASSERT_EQ(device_clock(), (std::vector<int>{from[0], from[1], from[2], 12, 0}));

    activate();
    choose_answering(cmd::kDeviceTime, {{"Uhrzeit setzen", click(QMessageBox::Ok)}});
    const std::tm after = local_now();
    EXPECT_EQ(line.passed(), 6) << "a day of every month first, then the five fields";
    const std::vector<int> reached = device_clock();
    const auto fields_of = [](const std::tm& t) {
        return std::vector<int>{1900 + t.tm_year, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min};
    };
    // The minute may turn while the command runs.
    EXPECT_TRUE(reached == fields_of(before) || reached == fields_of(after))
        << ::testing::PrintToString(reached) << " for " << ::testing::PrintToString(fields_of(before));
}

// What `run` makes of the simulator's device, reached by the test on the simulated line
// beside the tool's.
template <typename Run> auto on_device(Run run) {
    online::ZlinkDeviceLink link;
    online::DeviceSession device(link);
    device.set_link_parameters(18, 9600, kAddress, "");
    auto result = run(device);
    device.close();
    return result;
}

// Online > Set time, the question left standing for almost two minutes, then OK: the device
// gets the PC's time of the OK (21:51:57), not that of the menu (21:50:01).
TEST_F(WindowRoad, SetTimeWritesThePcsTimeOfTheOk) {
    sim_args_ = {"--control", "--tick-by-hand"};
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    choose_line(false);
    ASSERT_FALSE(HasFatalFailure());
    std::tm chosen{};
    chosen.tm_year = 131, chosen.tm_mon = 4, chosen.tm_mday = 17;
    chosen.tm_hour = 21, chosen.tm_min = 50, chosen.tm_sec = 1, chosen.tm_isdst = -1;
    std::time_t pc = std::mktime(&chosen);
    ASSERT_NE(pc, std::time_t(-1));
    shell_->model().records.project_info.now = [&pc] { return pc; };

    activate();
    choose_answering(cmd::kDeviceTime, {{"Uhrzeit setzen", [&pc](QWidget& box) {
                                             pc += 116;
                                             click(QMessageBox::Ok)(box);
                                         }}});
    EXPECT_EQ(sim_.control("tick 10"), "ok") << "the date set is taken ten ticks after its last field";
    online::ProjectRecord r;
    ASSERT_TRUE(
        on_device([&r](online::DeviceSession& device) { return online::read_device_clock(device, 33, r); }));
    EXPECT_EQ((std::vector<int>{r.year, r.month, r.day, r.hour, r.minute}),
              (std::vector<int>{2031, 5, 17, 21, 51}));
}

// The password from the menu, on a device without one: a confirmation that differs is
// refused and the dialog stays; the matching one sets the password with its level. After a
// logout the device asks for a login: a wrong password is refused with its warning, the
// right one is taken, the device shows itself logged in (the state dialog, left by Cancel),
// and the tool warns of that as it ends.
TEST_F(WindowRoad, PasswordSetThenLogin) {
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    choose_line(false);
    ASSERT_FALSE(HasFatalFailure());
    namespace ids = online::password_ids;
    boxes_.expect("Passwort", [](QWidget& dialog) {
        type_into(dialog, ids::kPassword, "geheim");
        type_into(dialog, ids::kConfirmation, "geheix");
        pick(control<QComboBox>(dialog, ids::kLevel), 2);
        type_into(dialog, ids::kFailures, "5");
        click_later(dialog, platform::kIdOk);
    });
    boxes_.expect("Best\u00e4tigungsfehler", click(QMessageBox::Ok));
    boxes_.expect("Passwort", [](QWidget& dialog) {
        type_into(dialog, ids::kConfirmation, "geheim");
        click_later(dialog, platform::kIdOk);
    });
    choose(cmd::kPassword);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());

    // Who set the password is logged in; the logout arms it.
    boxes_.expect("Passwortstatus", [](QWidget& dialog) { click_later(dialog, ids::kLogout); });
    choose(cmd::kPassword);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());

    boxes_.expect("Login", [](QWidget& dialog) {
        type_into(dialog, ids::kPassword, "falsch");
        click_later(dialog, platform::kIdOk);
    });
    boxes_.expect("Falsches Passwort", click(QMessageBox::Ok));
    boxes_.expect("Login", [](QWidget& dialog) {
        type_into(dialog, ids::kPassword, "geheim");
        click_later(dialog, platform::kIdOk);
    });
    choose(cmd::kPassword);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());

    boxes_.expect("Passwortstatus", [](QWidget& dialog) { click_later(dialog, platform::kIdCancel); });
    choose(cmd::kPassword);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());

    // Left logged in, the device is open to anyone at its keys: the tool says so as it ends.
    end_logged_in();
}

// The simulator's entry of the line list stays chosen when the protocol changes: the line
// goes along to that protocol's simulator line, the status line names it, and the device
// answers over either protocol.
TEST_F(WindowRoad, ProtocolSwitchKeepsTheSimulatorEntry) {
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    choose_line(false);
    ASSERT_FALSE(HasFatalFailure());
    for (const bool modbus : {true, false}) {
        int shown_line = -1;
        boxes_.expect("Kommunikation", [&](QWidget& dialog) {
            pick(control<QComboBox>(dialog, online::comm_ids::kProtocol), modbus ? 1 : 0);
            shown_line = control<QComboBox>(dialog, online::comm_ids::kLine)->currentIndex();
            click_later(dialog, platform::kIdOk);
        });
        choose(cmd::kCommunication);
        boxes_.check_all_answered();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(shown_line, 8) << "SIM/ZM84";
        EXPECT_EQ(shell_->model().settings.values().modbus_protocol, modbus ? 1 : 0);
        EXPECT_EQ(shell_->model().link.get_link_line_number(), modbus ? 18 : 9);
        EXPECT_EQ(window_->status_text(2), "SIM/ZM84");

        QString model;
        boxes_.expect("Ger\u00e4teinformation", [&](QWidget& dialog) {
            model = control<QLabel>(dialog, online::device_info_ids::kModel)->text();
            click_later(dialog, platform::kIdOk);
        });
        click_toolbar(cmd::kDeviceInformation);
        boxes_.check_all_answered();
        EXPECT_EQ(model, "ZM84-2") << (modbus ? "Modbus" : "ISO 1745");
    }
}

// A password typed with an umlaut is taken and opens the device when typed again at the
// login; the euro sign, which the device cannot take, is refused by name and the dialog
// stays for another one.
TEST_F(WindowRoad, PasswordWithAnUmlautAndTheEuroSignRefused) {
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    choose_line(false);
    ASSERT_FALSE(HasFatalFailure());
    namespace ids = online::password_ids;
    const QString euro = QString::fromUtf8("\u20acuro5"), word = QString::fromUtf8("gr\u00fcn5");
    const auto twice = [](const QString& typed) {
        return [typed](QWidget& dialog) {
            type_into(dialog, ids::kPassword, typed);
            type_into(dialog, ids::kConfirmation, typed);
            click_later(dialog, platform::kIdOk);
        };
    };
    choose_answering(cmd::kPassword,
                     {{"Passwort", twice(euro)},
                      {QString::fromUtf8("Das Zeichen \"\u20ac\" ist in einem Passwort nicht m\u00f6glich"),
                       click(QMessageBox::Ok)},
                      {"Passwort", twice(word)}});
    ASSERT_FALSE(HasFatalFailure());
    choose_answering(cmd::kPassword, {{"Passwortstatus", [](QWidget& d) { click_later(d, ids::kLogout); }}});
    ASSERT_FALSE(HasFatalFailure());
    choose_answering(cmd::kPassword, {{"Login", [&](QWidget& dialog) {
                                           type_into(dialog, ids::kPassword, word);
                                           click_later(dialog, platform::kIdOk);
                                       }}});
    ASSERT_FALSE(HasFatalFailure());
    // Logged in again: the state dialog, left by Cancel, and the warning as the tool ends.
    choose_answering(cmd::kPassword,
                     {{"Passwortstatus", [](QWidget& d) { click_later(d, platform::kIdCancel); }}});
    end_logged_in();
}

// A device of a newer operating version than the tool's: the download says so and asks,
// then advises the version between them. Cancel on either question stops it; OK on both adapts the download
// to the device, which takes the engineering (the read brings the same blocks back).
TEST_F(WindowRoad, DownloadToANewerDevice) {
    start(sample_, 33);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(shell_->model().versions.get_operating_version(), 31);
    const auto sample = blocks();
    choose_line(true);
    ASSERT_FALSE(HasFatalFailure());

    for (const bool at_advice : {false, true}) {
        SCOPED_TRACE(at_advice ? "cancelled at the advice" : "cancelled at the versions");
        if (at_advice) {
            boxes_.expect(kNewerDevice, click(QMessageBox::Ok));
            boxes_.expect(kVersionAdvice, click(QMessageBox::Cancel));
        } else {
            boxes_.expect(kNewerDevice, click(QMessageBox::Cancel));
        }
        click_toolbar(cmd::kWriteEngineering);
        boxes_.check_all_answered();
        ASSERT_FALSE(HasFatalFailure());
    }

    adapting_download();
    boxes_.expect("Download beendet", click(QMessageBox::Ok));
    click_toolbar(cmd::kWriteEngineering);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());
    read_from_newer_device();
    EXPECT_EQ(blocks(), sample);
    EXPECT_EQ(shell_->model().versions.get_operating_version(), 33);
}

// Devices whose hardware code has the older form: 12900 (thousands 12 for the ZM84-2 type,
// hundreds 9) and 6900, whose thousands name a device of the X line while its hundreds make
// it a ZM84-2. What the read brings is saved through the save dialog and opened again
// without a word: the ZM84-2 code gives the ZM84-2 device with the order number's co of 0
// (not the thousands), and the other line's device is asked about first, OK going on with
// the engineering's own device.
TEST_F(WindowRoad, ReadFromADeviceWithAnOlderHardwareCodeReadsBack) {
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    const auto sample = blocks();
    choose_line(false);
    ASSERT_FALSE(HasFatalFailure());
    download();
    ASSERT_FALSE(HasFatalFailure());
    for (const int code : {12900, 6900}) {
        SCOPED_TRACE(code);
        // The same device, its engineering kept in its state file, now telling that code.
        sim_.stop();
        sim_.hardware_code = code;
        sim_.start(face_, false, shell_->model().versions.get_operating_version(),
                   (dir_ / "device.state").string(), sim_args_);
        ASSERT_FALSE(HasFatalFailure());
        if (code == 6900)
            boxes_.expect("HW=6   Err=1", click(QMessageBox::Ok));
        activate();
        click_toolbar(cmd::kReadEngineering);
        boxes_.check_all_answered();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(blocks(), sample);
        const model::device_record read = shell_->model().device.get_device_fields();
        EXPECT_EQ(read.gg, 6);
        EXPECT_EQ(read.co, 0);

        const std::string path = (dir_ / ("read" + std::to_string(code) + ".edg")).string();
        boxes_.expect("", file_named(path));
        activate();
        QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
        boxes_.check_all_answered();
        ASSERT_EQ(shell_->model().project.file_path(), path);
        ASSERT_EQ(shell_->model().project.set_project_modified(-1), 0);

        boxes_.expect("", file_named(path));
        activate();
        choose(cmd::kOpen);
        boxes_.check_all_answered();
        EXPECT_EQ(shell_->model().project.file_path(), path);
        EXPECT_EQ(blocks(), sample);
        EXPECT_EQ(shell_->model().device.get_device_fields(), read);
    }
}

// A device of a newer version that refuses a block's records, also as the download rebuilds
// them in the device's layout: the download asks whether to skip the block. No stops it
// there; Yes skips the block's record and the download goes on to its end, after which the
// read brings every block back.
TEST_F(WindowRoad, DownloadAsksAboutABlockTheDeviceRefuses) {
    sim_args_ = {"--control"};
    start(sample_, 33);
    ASSERT_FALSE(HasFatalFailure());
    const auto sample = blocks();
    const model::Model& m = shell_->model();
    int refused = -1;
    for (int r = 0; r < m.tables.block_count && refused < 0; ++r) {
        const model::value_counts& c = m.types.kind_counts(m.tables.row(r).type_index);
        if (m.tables.row(r).block_number > 0 && (c.sp != 0 || c.fp != 0))
            refused = r;
    }
    ASSERT_GE(refused, 0);
    const int number = m.tables.row(refused).block_number;
    const model::value_counts& counts = m.types.kind_counts(m.tables.row(refused).type_index);
    const bool configured = counts.sc != 0 || counts.fc != 0;
    // ISO 1745: a refused record is the device's NAK, which Modbus carries as an exception.
    choose_line(false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(sim_.control("refuse " + std::to_string(kAddress) + " " + std::to_string(number)), "ok");

    const QString configuration = QStringLiteral("Konfiguration von Block %1 nicht an").arg(number);
    const QString parameters = QStringLiteral("Parameter von Block %1 nicht an").arg(number);
    adapting_download();
    boxes_.expect(configured ? configuration : parameters, click(QMessageBox::No));
    // The refusal as the device reported it, and the device left offline.
    boxes_.expect(QStringLiteral("Konfigurationsfehler in Block %1").arg(number), [](QWidget& box) {
        EXPECT_TRUE(shown_text(box).contains("bleibt offline")) << shown_text(box).toStdString();
        click(QMessageBox::Ok)(box);
    });
    click_toolbar(cmd::kWriteEngineering);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());

    adapting_download();
    if (configured)
        boxes_.expect(configuration, click(QMessageBox::Yes));
    boxes_.expect(parameters, click(QMessageBox::Yes));
    boxes_.expect("Download beendet", click(QMessageBox::Ok));
    click_toolbar(cmd::kWriteEngineering);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());
    read_from_newer_device();
    EXPECT_EQ(blocks(), sample);
}

// A device that refuses the switch to offline answered: the download's box says the refusal
// and that the device stays online, over ISO 1745 (a NAK) and Modbus (an exception). It is
// online, and Verify finds its engineering as it was. A gateway's exception for the device
// that took the switch says that the device may be offline.
TEST_F(WindowRoad, ADownloadWhoseSwitchToOfflineIsRefusedSaysTheDeviceStaysOnline) {
    sim_args_ = {"--control"};
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    for (const bool modbus : {false, true}) {
        SCOPED_TRACE(modbus ? "Modbus" : "ISO 1745");
        choose_line(modbus);
        ASSERT_FALSE(HasFatalFailure());
        download();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(sim_.control("refuse " + std::to_string(kAddress) + " offline"), "ok");
        boxes_.expect("", [](QWidget& dialog) { click_later(dialog, platform::kIdOk); });
        boxes_.expect("Eng.Tool > ZM84", [modbus](QWidget& box) {
            const QString text = shown_text(box);
            const QString refusal = modbus ? QStringLiteral("Modbus-Ausnahme") : QStringLiteral("21,0,0=1");
            const QString online =
                QStringLiteral("Das Ger\u00e4t hat das Umschalten auf offline abgelehnt und bleibt online.");
            for (const QString& part : {refusal, online})
                EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in: " << text.toStdString();
            for (const char* not_said : {"offline.", "Baustein"})
                EXPECT_FALSE(text.contains(QString::fromUtf8(not_said))) << text.toStdString();
            click(QMessageBox::Ok)(box);
        });
        activate();
        click_toolbar(cmd::kWriteEngineering);
        boxes_.check_all_answered();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(on_device([](online::DeviceSession& device) { return device.send("0021,0,0").text; }),
                  "21=0");
        verify_ok();
        ASSERT_EQ(sim_.control("accept " + std::to_string(kAddress) + " offline"), "ok");
    }
    // A gateway's exception 11 (its device did not answer) is no refusal: the device took the
    // switch, and the box says that it may be offline.
    ASSERT_EQ(sim_.control("lose " + std::to_string(kAddress) + " offline"), "ok");
    boxes_.expect("", [](QWidget& dialog) { click_later(dialog, platform::kIdOk); });
    boxes_.expect("Eng.Tool > ZM84", [](QWidget& box) {
        const QString text = shown_text(box);
        for (const QString& part :
             {QStringLiteral("Das Gateway hat keine Antwort vom Ger\u00e4t (Modbus-Ausnahme 11)"),
              QStringLiteral("Das Ger\u00e4t ist m\u00f6glicherweise offline.")})
            EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in: " << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("abgelehnt"))) << text.toStdString();
        click(QMessageBox::Ok)(box);
    });
    activate();
    click_toolbar(cmd::kWriteEngineering);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(sim_.control("accept " + std::to_string(kAddress) + " offline"), "ok");
    EXPECT_EQ(on_device([](online::DeviceSession& device) { return device.send("0021,0,0").text; }), "21=1");
    EXPECT_EQ(on_device([](online::DeviceSession& device) { return device.send("0021,0,0=0").rc; }), 0);
    verify_ok();
}

// A COM port whose device is no serial port (a character device, a FIFO, a folder, a file):
// Verify says so and names it with the line, as a missing port is said, over ISO 1745 and
// Modbus RTU.
TEST_F(WindowRoad, AComPortThatIsNoSerialPortIsToldAsSuch) {
    start_tool(sample_, 3);
    ASSERT_FALSE(HasFatalFailure());
    const std::string fifo = (dir_ / "fifo").string(), folder = (dir_ / "folder").string(),
                      file = (dir_ / "file").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder);
    std::ofstream(file) << "not a port\n";
    for (const std::string& device : {std::string("/dev/null"), fifo, folder, file}) {
        const zm::test::ScopedEnv port("ZM84_COM1", device);
        for (const bool modbus : {false, true}) {
            SCOPED_TRACE(device + (modbus ? ", Modbus" : ", ISO 1745"));
            choose_line(modbus, 0);
            ASSERT_FALSE(HasFatalFailure());
            boxes_.expect("keine serielle Schnittstelle", [&device](QWidget& box) {
                const QString text = shown_text(box);
                for (const QString& part :
                     {QString::fromStdString(device) + QStringLiteral(" ist keine serielle Schnittstelle."),
                      QStringLiteral("COM 1  ")})
                    EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in: " << text.toStdString();
                EXPECT_FALSE(text.contains(QStringLiteral("ZLK"))) << text.toStdString();
                click(QMessageBox::Ok)(box);
            });
            activate();
            QTest::keyClick(window_.get(), Qt::Key_F3);
            boxes_.check_all_answered();
            ASSERT_FALSE(HasFatalFailure());
        }
    }
}

// An engineering of the X line for a device with the INTERBUS interface, its bus structure
// `structure`.
std::string interbus_engineering(const std::filesystem::path& dir, int structure) {
    std::ifstream in(std::filesystem::path(zm::test::source_dir()) / "tests/model/data/real_x07.edg",
                     std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    const auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
    };
    replace(" m1=2 ", " m1=4 ");
    // An hour within the day: the engineering opens without errors.
    replace(":  30 :", ":   3 :");
    // Every block in the first time slice, which this line has.
    replace(" 103  12 ", " 103  11 ");
    // Baud, frequency, language, address, bus structure, switch, freeze, power-on delay, protocol.
    replace("ger\xE4te_einstellung = 3 0 2 99 0 0",
            "ger\xE4te_einstellung = 3 0 2 99 " + std::to_string(structure) + " 0");
    const std::filesystem::path path = dir / "Interbus.edg";
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

// The bus structure the device keeps, from the words line of its state file; -1 for none.
int kept_structure(const std::filesystem::path& state) {
    std::ifstream in(state);
    for (std::string line; std::getline(in, line);) {
        int structure = -1;
        if (std::sscanf(line.c_str(), "words %d", &structure) == 1)
            return structure;
    }
    return -1;
}

// A download with the settings to an INTERBUS device whose bus structure differs from the
// engineering's: it asks, naming both. Cancel leaves the device's (the next download asks
// again); OK writes the engineering's, and the next download has nothing to ask.
TEST_F(WindowRoad, DownloadAsksAboutTheInterbusStructure) {
    // ZM84 with relays, INTERBUS and one extension, as the engineering says.
    sim_.hardware_code = 7541;
    // The tool starts on the ZM84-2 line: the engineering takes it to its own.
    boxes_.expect("Die Version 7 ZM84 des Engineerings weicht", click(QMessageBox::Ok));
    start(interbus_engineering(dir_, 2), 0, 4);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(shell_->model().device.get_device_variant(), 4);
    ASSERT_EQ(shell_->model().records.device_settings.values.interbus_structure, 2);
    ASSERT_TRUE(window_face().sheet) << "the sheet gave way to: "
                                     << (window_->message_pane()
                                             ? window_->message_pane()->toPlainText().toStdString()
                                             : "");
    choose_line(false);
    ASSERT_FALSE(HasFatalFailure());

    // The device's structure 0 against the engineering's 2.
    const QString question = "Ist-Zustand: A:Standardfkt.  ";
    const QString target = "Soll-Zustand: A:Standardfkt. mit PCP/2";
    const auto asked = [&](QMessageBox::StandardButton answer) {
        return [&, answer] {
            boxes_.expect(question, [&, answer](QWidget& box) {
                EXPECT_TRUE(shown_text(box).contains(target)) << shown_text(box).toStdString();
                click(answer)(box);
            });
        };
    };
    download(asked(QMessageBox::Cancel));
    ASSERT_FALSE(HasFatalFailure());
    download(asked(QMessageBox::Ok));
    ASSERT_FALSE(HasFatalFailure());
    download();
    ASSERT_FALSE(HasFatalFailure());
    // Code 1 is named as the settings dialog lists it, with code 2.
    shell_->model().records.device_settings.values.interbus_structure = 1;
    download([&] {
        boxes_.expect("Ist-Zustand: A:Standardfkt. mit PCP/2", [&](QWidget& box) {
            EXPECT_TRUE(shown_text(box).contains(target)) << shown_text(box).toStdString();
            click(QMessageBox::Cancel)(box);
        });
    });
    ASSERT_FALSE(HasFatalFailure());
    sim_.stop();
    EXPECT_EQ(kept_structure(dir_ / "device.state"), 2);
}

// On PROFIBUS 1, whose board's device hands the telegrams on to the simulator's TCP face: the
// download brackets its transfer without a question; the read and Verify first ask whether
// parameters go before process data. Yes brackets the transfer, No leaves the bracket out.
// Each result box comes after the bracket is closed.
TEST_F(WindowRoad, FieldbusTransfersAndTheTurboQuestion) {
    // Before the line driver first looks for its boards.
    setenv("ZM84_FIELDBUS_PLUGIN", ZM_PROFIBUS_RELAY, 1);
    fieldbus::test::ProfibusRelay* relay = fieldbus::test::profibus_relay(ZM_PROFIBUS_RELAY);
    ASSERT_NE(relay, nullptr);
    face_ = Face::tcp;
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    relay->relay_to(sim_.tcp_port);
    choose_line(false, 40);
    ASSERT_FALSE(HasFatalFailure());

    // The telegrams the device took, with the boxes between them as "[box]".
    std::vector<std::string> line;
    const auto seen = [&] {
        for (std::string& t : relay->take_telegrams())
            line.push_back(std::move(t));
    };
    const auto marked = [&](const std::string& mark, Boxes::Answer answer) {
        return [&, mark, answer](QWidget& box) {
            seen();
            line.push_back("[" + mark + "]");
            answer(box);
        };
    };
    const std::string on = "ZM0531,00,98=2", off = "ZM0531,00,98=-2";
    const auto at = [&](const std::string& what) {
        return std::find(line.begin(), line.end(), what) - line.begin();
    };
    const auto count = [&](const std::string& what) { return std::count(line.begin(), line.end(), what); };
    const auto last_telegram_before = [&](const std::string& mark) {
        const auto m = std::find(line.begin(), line.end(), mark);
        return m == line.begin() ? std::string() : *(m - 1);
    };

    seen();
    line.clear();
    boxes_.expect("", marked("overwrite", [](QWidget& dialog) { click_later(dialog, platform::kIdOk); }));
    boxes_.expect("Download beendet", marked("done", click(QMessageBox::Ok)));
    click_toolbar(cmd::kWriteEngineering);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());
    seen();
    ASSERT_EQ(count(on), 1) << ::testing::PrintToString(line);
    ASSERT_EQ(count(off), 1);
    EXPECT_LT(at("[overwrite]"), at(on));
    EXPECT_EQ(line[at(on) + 1], "ZM0521,00,00=1");
    EXPECT_EQ(line[at(off) - 1], "ZM0521,00,00=0");
    EXPECT_LT(at(off), at("[done]"));

    const QString turbo = "(Turbomode)";
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        line.clear();
        activate();
        // What the first read brought is in no file.
        if (!yes)
            boxes_.expect("Zuerst sichern", click(QMessageBox::No));
        boxes_.expect(turbo, marked("turbo", click(yes ? QMessageBox::Yes : QMessageBox::No)));
        click_toolbar(cmd::kReadEngineering);
        boxes_.check_all_answered();
        ASSERT_FALSE(HasFatalFailure());
        seen();
        line.push_back("[read]");
        activate();
        boxes_.expect(turbo, marked("turbo again", click(yes ? QMessageBox::Yes : QMessageBox::No)));
        boxes_.expect("-OK-", marked("OK", click(QMessageBox::Ok)));
        QTest::keyClick(window_.get(), Qt::Key_F3);
        boxes_.check_all_answered();
        ASSERT_FALSE(HasFatalFailure());
        seen();
        // The question comes before any record is read; Yes opens the bracket at once and
        // the last telegram closes it.
        const auto records_before = [&](const std::string& mark) {
            return std::count_if(line.begin(), line.begin() + at(mark),
                                 [](const std::string& t) { return t.rfind("ZM05B", 0) == 0; });
        };
        EXPECT_EQ(records_before("[turbo]"), 0) << ::testing::PrintToString(line);
        EXPECT_EQ(records_before("[turbo again]"), records_before("[read]"));
        if (yes) {
            EXPECT_EQ(count(on), 2) << ::testing::PrintToString(line);
            EXPECT_EQ(line[at("[turbo]") + 1], on);
            EXPECT_EQ(line[at("[turbo again]") + 1], on);
            EXPECT_EQ(last_telegram_before("[read]"), off);
            EXPECT_EQ(last_telegram_before("[OK]"), off);
        } else {
            EXPECT_EQ(count(on) + count(off), 0) << ::testing::PrintToString(line);
        }
        EXPECT_GT(at("[read]") - at("[turbo]"), 2) << "the read ran";
        EXPECT_GT(at("[OK]") - at("[turbo again]"), 2) << "the comparison ran";
        EXPECT_EQ(shell_->model().tables.block_count, 3);
    }
    relay->relay_to(0);
}

// ---- what has the sheet's place, the status line and the device dialog, by the user's hand ----

// The sample with its output block far to the right, wider than any window; with `faulty`
// the controller's set point above its range, which the check of an opened file lists.
std::string wide_sample(const std::string& sample, const std::filesystem::path& to, bool faulty) {
    std::ifstream in(sample, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string text = bytes.str();
    const auto replace = [&text](const std::string& what, const std::string& with) {
        const auto at = text.find(what);
        EXPECT_NE(at, std::string::npos) << what;
        if (at != std::string::npos)
            text.replace(at, what.size(), with);
    };
    replace("= 756 ", "= 2756 ");
    if (faulty)
        replace(" R_para: 0 60.000000", " R_para: 0 500.000000");
    std::ofstream(to, std::ios::binary) << text;
    return to.string();
}

// With "start in survey" set, a file wider than the window opens in the survey view, and
// what covered the sheet stays over it: the findings of the file's check, or the diagram.
TEST_F(WindowRoad, OpeningInTheSurveyViewKeepsTheFindingsAndTheDiagram) {
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    // Extras > Grundeinstellung: "Engineeringstart in Übersicht", OK.
    boxes_.expect("Einstellungen", [](QWidget& dialog) {
        auto* survey = control<QCheckBox>(dialog, settings::param_ids::kStartInSurvey);
        ASSERT_NE(survey, nullptr);
        QTest::mouseClick(survey, Qt::LeftButton, {}, QPoint(5, survey->height() / 2));
        ASSERT_TRUE(survey->isChecked());
        QTest::mouseClick(control<QPushButton>(dialog, platform::kIdOk), Qt::LeftButton);
    });
    choose(cmd::kBasicSettings);
    boxes_.check_all_answered();
    ASSERT_EQ(shell_->model().settings.get_start_in_survey(), 1);
    const auto survey_on = [this] { return window_->sheet_window()->sheet().view.survey_on; };
    // Datei > Öffnen: the dialog opens in the folder of the current file, beside which the
    // file lies; its name typed, Open clicked.
    const auto open_file = [this](const std::string& path) {
        const QString file_name = QString::fromStdString(std::filesystem::path(path).filename().string());
        boxes_.expect("", [file_name](QWidget& dialog) {
            QApplication::setActiveWindow(&dialog);
            auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr) << shown_text(dialog).toStdString();
            QTest::mouseClick(name, Qt::LeftButton);
            QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(name, file_name);
            // The completer's list, open over the dialog, would take the click.
            if (QCompleter* completer = name->completer(); completer && completer->popup()->isVisible())
                QTest::keyClick(completer->popup(), Qt::Key_Escape);
            ASSERT_EQ(name->text(), file_name);
            // The dialog looks the file up in the background before it offers to open it.
            auto* buttons = dialog.findChild<QDialogButtonBox*>();
            ASSERT_NE(buttons, nullptr);
            QPushButton* open = buttons->button(QDialogButtonBox::Open);
            ASSERT_NE(open, nullptr);
            ASSERT_TRUE(wait_until([open] { return open->isEnabled(); }));
            QTest::mouseClick(open, Qt::LeftButton);
        });
        choose(cmd::kOpen);
        boxes_.check_all_answered();
        activate();
    };

    open_file(wide_sample(sample_, dir_ / "faulty.edg", true));
    EXPECT_EQ(shell_->sheet_cover(), SheetCover::messages);
    EXPECT_TRUE(window_->message_pane()->isVisible());
    EXPECT_NE(window_->message_pane()->toPlainText().indexOf("Block 100: "), -1);
    EXPECT_EQ(survey_on(), 1);
    // Strg+A leaves the survey view beneath the findings, which stay; a click on them shows
    // the sheet.
    QApplication::setActiveWindow(window_.get());
    QTest::keyClick(window_.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(survey_on(), 0);
    EXPECT_EQ(shell_->sheet_cover(), SheetCover::messages);
    QTest::mouseClick(window_->message_pane()->viewport(), Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(shell_->sheet_cover(), SheetCover::sheet);
    EXPECT_EQ(survey_on(), 0);

    // Fenster > Anschlussplan, then a file without findings: the survey view beneath the diagram.
    choose(cmd::kConnectingDiagram);
    ASSERT_EQ(shell_->sheet_cover(), SheetCover::diagram);
    open_file(wide_sample(sample_, dir_ / "wide.edg", false));
    EXPECT_EQ(shell_->sheet_cover(), SheetCover::diagram);
    ASSERT_NE(window_->connection_window(), nullptr);
    EXPECT_TRUE(window_->connection_window()->isVisible());
    EXPECT_EQ(survey_on(), 1);
    // A click on the diagram shows the survey view.
    QTest::mouseClick(window_->connection_window(), Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_TRUE(wait_until([this] { return shell_->sheet_cover() != SheetCover::diagram; }));
    EXPECT_EQ(shell_->sheet_cover(), SheetCover::survey);
    EXPECT_TRUE(window_->sheet_window()->isVisible());
}

// A block type chosen from the palette while the diagram shows: the sheet comes back, in
// edit mode, and the next click on it places the block.
TEST_F(WindowRoad, ABlockTypeFromThePaletteBringsTheSheetBackForIt) {
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    const auto& view = window_->sheet_window()->sheet().view;
    choose(cmd::kEdit);
    ASSERT_EQ(view.edit_mode, 1);
    choose(cmd::kConnectingDiagram);
    ASSERT_EQ(shell_->sheet_cover(), SheetCover::diagram);
    choose(cmd::kPaletteFirst + shell_->model().types.get_type_index(130));
    EXPECT_EQ(shell_->sheet_cover(), SheetCover::sheet);
    EXPECT_TRUE(window_->sheet_window()->isVisible());
    EXPECT_EQ(view.edit_mode, 1);
    EXPECT_TRUE(window_->toolbar_action(cmd::kInsertFirst)->isEnabled());
    QTest::mouseClick(&window_->sheet_window()->canvas(), Qt::LeftButton, {}, QPoint(200, 420));
    ASSERT_EQ(shell_->model().tables.block_count, 4);
    EXPECT_EQ(shell_->model().types.get_block_type_of_index(shell_->model().tables.row(3).type_index), 130);
}

// A menu closed with Escape gives the status line back to the sheet's own hint: edit mode
// locked, or the block type being placed.
TEST_F(WindowRoad, AClosedMenuGivesTheStatusLineBackToTheSheet) {
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    const auto& view = window_->sheet_window()->sheet().view;
    const auto hover_and_close = [this] {
        QMenuBar* bar = window_->menuBar();
        QMenu* file = window_->menus().popup(0);
        QAction* save = window_->menus().action(cmd::kSave);
        ASSERT_TRUE(file != nullptr && save != nullptr);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
        ASSERT_TRUE(wait_until([&] { return file->isVisible(); }));
        for (int i = 0; i < 10 && file->activeAction() != save; ++i)
            QTest::keyClick(file, Qt::Key_Down);
        ASSERT_EQ(file->activeAction(), save);
        EXPECT_EQ(window_->status_text(0), platform::from_1252(shell_->hint_text(cmd::kSave)));
        QTest::keyClick(file, Qt::Key_Escape);
        ASSERT_TRUE(wait_until([&] { return !file->isVisible(); }));
        activate();
    };
    const QString locked = platform::from_1252(std::string(platform::load_string(0, 37)) + " ");
    ASSERT_EQ(view.edit_mode, 0);
    hover_and_close();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(window_->status_text(0), locked);
    // Edit mode on and a block type chosen: the type's name.
    choose(cmd::kEdit);
    choose(cmd::kPaletteFirst + shell_->model().types.get_type_index(130));
    ASSERT_EQ(view.edit_mode, 1);
    hover_and_close();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(window_->status_text(0), platform::from_1252(shell_->model().types.get_type_name(view.insert_type)));
}

// Gerät > Geräteauswahl with the eight-relay option in the settings: the third operating
// version chosen, then the third part of the order number typed with the OEM extensions.
// The version stays chosen and OEM offered, and OK takes both.
TEST_F(WindowRoad, TheOrderNumbersLastPartKeepsTheChosenVersion) {
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    // The option is no dialog's: the user writes it into the settings of the first start.
    shell_->model().project.set_project_modified(0);
    shell_->dispatch(999);
    window_.reset();
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    std::ofstream(settings_, std::ios::binary | std::ios::app) << "8Relais=1\r\n";
    shell_ = std::make_unique<Shell>(ShellServices{prompt_, files_, dialogs_, desktop_, io_, &cursors_},
                                     ShellOptions{zm::test::bin_dir(), settings_});
    window_ = start_zmtool(*shell_, sample_, false);
    ASSERT_NE(window_, nullptr);
    activate();
    ASSERT_EQ(shell_->model().versions.get_operating_version(), 31);

    const QString oem = platform::from_1252(platform::load_string(0, 4043));
    boxes_.expect("", [&](QWidget& dialog) {
        auto* version = control<QComboBox>(dialog, settings::device_ids::kVersion);
        pick(version, 2);
        type_into(dialog, settings::device_ids::kOrderSuffix, "1088x");
        EXPECT_EQ(version->currentIndex(), 2);
        for (const int list : {settings::device_ids::kExtensions, settings::device_ids::kExtensionsC}) {
            auto* extensions = control<QComboBox>(dialog, list);
            ASSERT_NE(extensions, nullptr);
            EXPECT_EQ(extensions->currentText(), oem) << list;
        }
        click_later(dialog, platform::kIdOk);
    });
    boxes_.expect("Order no. ge\u00e4ndert", click(QMessageBox::Ok));
    boxes_.expect("Bedienversion von 1 ZM84-2 auf die Version 3", click(QMessageBox::Ok));
    choose(cmd::kDeviceSelection);
    boxes_.check_all_answered();
    EXPECT_EQ(shell_->model().versions.get_operating_version(), 33);
    const auto& device = shell_->model().device.get_device_fields();
    EXPECT_EQ(device.m1, 1);
    EXPECT_EQ(device.sb, 8);
    EXPECT_EQ(device.sc, 8);
}

// Settings the tool can neither read nor make: a folder, a device, a link that loops, a file
// where their folder should be, a file the user may not read. The tool does not start: its
// box, in the language of a first start, names the file and why, and what is there stays
// as it was (the defaults written over it would lose the user's settings).
TEST_F(WindowRoad, SettingsThatCanNeitherBeReadNorCreatedEndTheStart) {
    namespace fs = std::filesystem;
    const fs::path plain = dir_ / "plain";
    std::ofstream(plain) << "a file where the folder should be";
    const std::string mine = "[Settings]\r\nlanguage=1\r\nFile1=/mine.edg\r\n";
    struct Case {
        fs::path path;
        std::function<void(const fs::path&)> make;
        const char* said; // UTF-8
        std::function<void(const fs::path&)> kept;
    };
    std::vector<Case> cases = {
        {dir_ / "folder.ini", [](const fs::path& p) { fs::create_directory(p); },
         "kann nicht gelesen werden: es ist ein Ordner.",
         [](const fs::path& p) { EXPECT_TRUE(fs::is_directory(p)); }},
        {dir_ / "device.ini", [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
         "kann nicht gelesen werden: es ist keine gew\u00f6hnliche Datei, sondern ein FIFO, "
         "ein Ger\u00e4t oder ein Socket.",
         [](const fs::path& p) { EXPECT_EQ(fs::read_symlink(p), "/dev/null"); }},
        {dir_ / "loop.ini", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
         "kann nicht gelesen werden: ihre symbolischen Verkn\u00fcpfungen bilden eine Schleife.",
         [](const fs::path& p) { EXPECT_EQ(fs::read_symlink(p), p.filename()); }},
        {plain / "ENG_ZM84-2.ini", [](const fs::path&) {},
         "fehlt und kann nicht angelegt werden: ein Teil ihres Pfades ist kein Ordner.",
         [&](const fs::path&) { EXPECT_TRUE(fs::is_regular_file(plain)); }},
    };
    // Root may read any file: another user's file is the process test's.
    if (::geteuid() != 0) {
        cases.push_back({dir_ / "unreadable.ini",
                         [&](const fs::path& p) {
                             std::ofstream(p, std::ios::binary) << mine;
                             fs::permissions(p, fs::perms::none);
                         },
                         "kann nicht gelesen werden: keine Berechtigung.",
                         [&](const fs::path& p) {
                             fs::permissions(p, fs::perms::owner_read);
                             std::ifstream in(p, std::ios::binary);
                             EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), mine);
                         }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        c.make(c.path);
        Shell shell(ShellServices{prompt_, files_, dialogs_, desktop_, io_, &cursors_},
                    ShellOptions{zm::test::bin_dir(), c.path});
        boxes_.expect("Fehler: Die Einstellungsdatei\n" + QString::fromStdString(c.path.string()) + "\n" +
                          QString::fromUtf8(c.said) + "\nZMTOOL wird beendet",
                      press(Qt::Key_Return));
        const auto window = start_zmtool(shell, sample_, false);
        boxes_.check_all_answered();
        EXPECT_EQ(window, nullptr);
        c.kept(c.path);
    }
}

// The settings written at the end, where the file became a folder or write-protected while
// the tool ran: the box says that they were not kept, and what is there stays as it was.
TEST_F(WindowRoad, SettingsThatCannotBeKeptAtTheEndAreToldAndTheFileStays) {
    namespace fs = std::filesystem;
    const QString not_kept = "Fehler: Die Einstellungen wurden nicht gesichert. Die Einstellungsdatei\n" +
                             QString::fromStdString(settings_.string()) + "\nbleibt, wie sie war: ";
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    fs::remove(settings_);
    fs::create_directory(settings_);
    std::ofstream(settings_ / "inside") << "keep";
    boxes_.expect(not_kept + "es ist ein Ordner.", click(QMessageBox::Ok));
    choose(cmd::kExit);
    boxes_.check_all_answered();
    EXPECT_TRUE(shell_->ended());
    ASSERT_TRUE(fs::is_directory(settings_));
    EXPECT_TRUE(fs::exists(settings_ / "inside"));

    // Again with a file the user made read-only meanwhile: it keeps its content.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    window_.reset();
    fs::remove_all(settings_);
    shell_ = std::make_unique<Shell>(ShellServices{prompt_, files_, dialogs_, desktop_, io_, &cursors_},
                                     ShellOptions{zm::test::bin_dir(), settings_});
    window_ = start_zmtool(*shell_, sample_, false);
    ASSERT_NE(window_, nullptr);
    activate();
    const std::string theirs = "[Settings]\r\nFile1=/theirs.edg\r\n";
    std::ofstream(settings_, std::ios::binary | std::ios::trunc) << theirs;
    fs::permissions(settings_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    boxes_.expect(not_kept + "keine Berechtigung.", press(Qt::Key_Return));
    choose(cmd::kExit);
    boxes_.check_all_answered();
    EXPECT_TRUE(shell_->ended());
    std::ifstream in(settings_, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), theirs);
}

// The trend program records beside the tool on the simulated Modbus line: an L1READ block
// numbered 1 on the controller's X, downloaded; Online > TREND starts the real trend
// program, which starts recording. While it polls, Verify, the download and the read back
// run three times each, every one answered, with an answered read of the trend program
// between each two. Once it has ended, every command opens the line again and is answered.
TEST_F(WindowRoad, TrendProgramRecordsBesideTheOnlineCommands) {
    const TrendFolders folders(dir_);
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    trend_road();
    ASSERT_FALSE(HasFatalFailure());
    // The recording desktop only notes the start: the test starts the program the same way.
    std::optional<zm::test::Talk> started;
    start_recording_trend(started);
    ASSERT_FALSE(HasFatalFailure());
    zm::test::Talk& zcurve = *started;
    // The result of each of its reads, and the controller's X it recorded ("poll 0 12.5"),
    // with the download it was taken beside or just after ("" for none).
    std::vector<int> reads;
    std::vector<std::pair<std::string, std::string>> recorded;
    std::string beside;
    const auto take_reads = [&] {
        for (std::string line; zcurve.take_line(&line);) {
            if (line.rfind("poll ", 0) == 0) {
                reads.push_back(std::stoi(line.substr(5)));
                if (reads.back() == 0) recorded.emplace_back(line.substr(line.find(' ', 5) + 1), beside);
            }
        }
    };
    // Waits, with the tool serving the trend program, until it has read the device again and
    // had its answer; after a download, until it has read the running engineering's value.
    const auto next_read = [&] {
        const std::size_t seen = recorded.size();
        const auto answered = [&] {
            for (std::size_t i = seen; i < recorded.size(); ++i) {
                if (beside.empty() || recorded[i].first == "150") return true;
            }
            return false;
        };
        ASSERT_TRUE(wait_until(
            [&] {
                take_reads();
                return answered() || zcurve.output_ended();
            },
            kBoxLimitMs))
            << "the trend program read nothing";
        ASSERT_TRUE(answered()) << "the trend program ended";
    };
    // The device computes the controller once a cycle: until its first cycle after the
    // download its X reads 0.
    beside = "download before the start";
    next_read();
    ASSERT_FALSE(HasFatalFailure());
    beside.clear();

    // The commands, each answered; the read asks first to save what is in no file.
    const auto verify = [&] {
        activate();
        boxes_.expect("-OK-", click(QMessageBox::Ok));
        QTest::keyClick(window_.get(), Qt::Key_F3);
        boxes_.check_all_answered();
    };
    const auto read_back = [&] {
        boxes_.expect("Zuerst sichern", click(QMessageBox::No));
        click_toolbar(cmd::kReadEngineering);
        boxes_.check_all_answered();
        EXPECT_TRUE(window_face().sheet) << "the read did not end on the sheet";
    };
    const std::function<void()> commands[] = {verify, [&] { download(); }, read_back};
    const char* const names[] = {"Verify", "download", "read back"};
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(std::string(names[c]) + " " + std::to_string(i + 1) + " beside the trend program");
            take_reads();
            if (c == 1) beside = names[c] + std::string(" ") + std::to_string(i + 1);
            commands[c]();
            ASSERT_FALSE(HasFatalFailure());
            next_read();
            ASSERT_FALSE(HasFatalFailure());
            beside.clear();
        }
    }

    // The trend program ends as its input does: it closes its line.
    zcurve.end_input();
    ASSERT_TRUE(wait_until(
        [&] {
            take_reads();
            return zcurve.output_ended();
        },
        kBoxLimitMs))
        << "the trend program did not end";
    EXPECT_EQ(zcurve.finish(), 0);
    // Every read had the device's answer: its values, or, in the middle of a download that
    // has not yet written block 1 again, the device's refusal (an exception answer).
    for (const int read : reads)
        EXPECT_TRUE(read == 0 || (read <= -201 && read >= -455)) << "a read of the trend program failed: " << read;
    // What it recorded is the device's value, whatever the locale of the programs: the
    // simulated input stands at the top of the sample's range, 150 degrees. From a download's
    // write of the controller until the device's next cycle has computed it, its X reads 0.
    ASSERT_FALSE(recorded.empty());
    for (const auto& [value, during] : recorded) {
        if (during.empty() || value != "0") {
            EXPECT_EQ(value, "150") << "the trend program recorded another value"
                                    << (during.empty() ? "" : " during the ") << during;
        }
    }
    // The line chosen again, as a user tries when a command fails: nothing changes.
    choose_line(true);
    ASSERT_FALSE(HasFatalFailure());
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(std::string(names[c]) + " " + std::to_string(i + 1) + " after the trend program");
            commands[c]();
            ASSERT_FALSE(HasFatalFailure());
        }
    }
}

} // namespace
} // namespace zm::editor::test

