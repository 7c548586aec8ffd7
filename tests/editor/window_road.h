#pragma once
// The tool's real main window as a first start leaves it, against a zm84sim process, for the
// road tests: the boxes and dialogs the tool shows, each answered by real input when it is
// the modal window, the menus clicked through, the line chosen in the communication dialog
// and the download from the toolbar.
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
#include <QFileDialog>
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
#include <QToolButton>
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
#include <utility>
#include "platform/ui/desktop.h"
#include "platform/ui/print_dialog.h"
#include "platform/ui/qt_cursor.h"
#include "platform/ui/qt_dialogs.h"
#include "platform/ui/qt_prompt.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/strings.h"
#include "sim_process.h"
#include "tests/fieldbus/profibus_relay.h"
#include "tests/platform/scratch.h"
#include "tests/support/build_paths.h"
#include "tests/support/road_engineering.h"
#include "tests/support/scratch.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/talk.h"
#include "tests/support/x_desktop.h"
#include "tool/app/pictures.h"
#include "tool/app/startup.h"
#include "tool/model/commands.h"
#include "tool/online/comm_settings.h"
#include "tool/online/device_info.h"
#include "tool/online/line_names.h"
#include "tool/online/password.h"
#include "tool/settings/device_parameters.h"
#include "tool/settings/device_selection.h"
#include "tool/sheet/qt/sheet_window.h"
#include "tool/shell/tool_io.h"
#include "tool/trend/trend_command.h"
#include "tool_end.h"
#include "tests/support/kept_environment.h"

namespace zm::editor::test {

// How long a box may keep its answer waiting before the tool counts as hung.
constexpr qint64 kBoxLimitMs = 120000;

// The boxes of a download to a device of version 33 (the tool starts with 31): the versions
// differ, and the advice of the version between them.
inline const QString kNewerDevice = "Bedienversion 1 ZM84-2 ist nicht die Version 3 ZM84-2";
inline const QString kVersionAdvice = "sinnvoll Bedienversion 2 einzustellen";

inline QString shown_text(const QWidget& w) {
    if (const auto* box = qobject_cast<const QMessageBox*>(&w))
        return box->windowTitle() + ": " + box->text();
    return w.windowTitle();
}


// Run at 200 %, as the entries of the scaled roads set it.
inline bool at_200_percent() {
    const char* scale = std::getenv("QT_SCALE_FACTOR");
    return scale != nullptr && std::string(scale) == "2";
}

// A key on the box, where its focus is.
inline std::function<void(QWidget&)> press(Qt::Key key) {
    return [key](QWidget& w) { QTest::keyClick(w.focusWidget() != nullptr ? w.focusWidget() : &w, key); };
}

// Answers the boxes and dialogs the tool shows, in the order expected: each is taken when
// it is the modal window, checked and answered by real input. Runs in whatever loop is
// running, the boxes' own included.
class Boxes {
public:
    using Answer = std::function<void(QWidget&)>;

    Boxes() {
        poll_.setInterval(20);
        QObject::connect(&poll_, &QTimer::timeout, [this] { tick(); });
        poll_.start();
    }
    // The next box shows `text` (in its caption or its text) and is answered so.
    void expect(const QString& text, Answer answer) { steps_.push_back({text, std::move(answer)}); }
    // What must not outlive a test that ends on a hung box.
    std::function<void()> on_hang;
    // Every expected box came and took its answer.
    void check_all_answered() {
        for (const Step& s : steps_)
            ADD_FAILURE() << "no box with \"" << s.text.toStdString() << "\" came";
        steps_.clear();
        EXPECT_TRUE(answered_.isNull()) << "a box is still open: " << shown_text(*answered_).toStdString();
    }

private:
    struct Step {
        QString text;
        Answer answer;
    };

    void tick() {
        if (busy_)
            return;
        busy_ = true;
        QWidget* modal = QApplication::activeModalWidget();
        if (!answered_.isNull() && modal == answered_) {
            // The answer was given; a box that keeps it waiting hangs the tool, and no
            // closing from here is sure to end it: the test ends with the failure.
            if (since_.elapsed() > kBoxLimitMs) {
                ADD_FAILURE() << "the box \"" << shown_text(*modal).toStdString()
                              << "\" did not take its answer in " << kBoxLimitMs / 1000 << " s";
                if (on_hang)
                    on_hang();
                zm::test::remove_process_folder();
                std::fflush(stdout);
                std::fflush(stderr);
                std::_Exit(1);
            }
            busy_ = false;
            return;
        }
        answered_.clear();
        if (modal != nullptr && modal->isVisible()) {
            Step step{{}, press(Qt::Key_Escape)};
            if (steps_.empty()) {
                ADD_FAILURE() << "a box nobody expected: " << shown_text(*modal).toStdString();
            } else {
                step = std::move(steps_.front());
                steps_.pop_front();
                EXPECT_TRUE(shown_text(*modal).contains(step.text))
                    << "expected a box with \"" << step.text.toStdString()
                    << "\", shown: " << shown_text(*modal).toStdString();
            }
            answered_ = modal;
            since_.start();
            step.answer(*modal);
        }
        busy_ = false;
    }

    QTimer poll_;
    std::deque<Step> steps_;
    QPointer<QWidget> answered_;
    QElapsedTimer since_;
    bool busy_ = false;
};

// The answers, as a user gives them.
inline Boxes::Answer click(QMessageBox::StandardButton which) {
    return [which](QWidget& w) {
        auto* box = qobject_cast<QMessageBox*>(&w);
        ASSERT_NE(box, nullptr) << shown_text(w).toStdString();
        QAbstractButton* button = box->button(which);
        ASSERT_NE(button, nullptr) << shown_text(w).toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    };
}

template <typename T> T* control(QWidget& dialog, int id) {
    return dialog.findChild<T*>(QStringLiteral("control%1").arg(id));
}

// Clicks the dialog's button once the answer has returned: what the click opens (a box, a
// further dialog) runs its own loop, in which the next answers are given.
inline void click_later(QWidget& dialog, int id) {
    QPointer<QPushButton> button = control<QPushButton>(dialog, id);
    ASSERT_FALSE(button.isNull()) << "no button " << id << " in " << shown_text(dialog).toStdString();
    QTimer::singleShot(0, [button] {
        if (!button.isNull())
            QTest::mouseClick(button, Qt::LeftButton);
    });
}

// Replaces what the edit holds by typing, as a user does: click, select all, type.
inline void type_into(QWidget& dialog, int id, const QString& text) {
    auto* edit = control<QLineEdit>(dialog, id);
    ASSERT_NE(edit, nullptr) << "no edit " << id << " in " << shown_text(dialog).toStdString();
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    for (const QChar c : text) {
        // A letter beyond ASCII comes as a keyboard gives it: a key with its text.
        if (c.unicode() < 0x80)
            QTest::keyClick(edit, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    EXPECT_EQ(edit->text(), text);
}

// A file dialog answered as a user does: the path typed into its name field, then Return.
// The dialog is made the active window first, as a window manager does: the field's
// completion keeps the folders typed on the way selected while the field has no focus.
inline Boxes::Answer file_named(const std::string& path) {
    return [path](QWidget& dialog) {
        auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr) << shown_text(dialog).toStdString();
        QApplication::setActiveWindow(&dialog);
        QTest::mouseClick(name, Qt::LeftButton);
        ASSERT_TRUE(name->hasFocus());
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, QString::fromStdString(path));
        EXPECT_EQ(name->text().toStdString(), path);
        // The names the typing offered go first, as a user leaves them with Escape.
        if (QCompleter* offered = name->completer(); offered != nullptr && offered->popup()->isVisible())
            QTest::keyClick(offered->popup(), Qt::Key_Escape);
        QTest::keyClick(name, Qt::Key_Return);
    };
}

// Opens the drop-down list with a click and clicks the entry.
inline void pick(QComboBox* combo, int position) {
    ASSERT_NE(combo, nullptr);
    ASSERT_LT(position, combo->count());
    QTest::mouseClick(combo, Qt::LeftButton, {}, QPoint(combo->width() - 6, combo->height() / 2));
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(list->isVisible()) << "the list did not open";
    const QRect entry = list->visualRect(combo->model()->index(position, 0));
    // As a hand does: a moment for the list, onto the entry, click.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseMove(list->viewport(), entry.center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
    ASSERT_EQ(combo->currentIndex(), position)
        << "entry " << entry.x() << "," << entry.y() << " " << entry.width() << "x" << entry.height()
        << " in " << list->viewport()->width() << "x" << list->viewport()->height() << " visible "
        << list->isVisible() << " count " << combo->count();
}

// The communication dialog filled in: protocol, line, address, OK.
inline Boxes::Answer communication(bool modbus, int line) {
    return [modbus, line](QWidget& dialog) {
        pick(control<QComboBox>(dialog, online::comm_ids::kProtocol), modbus ? 1 : 0);
        const int position = online::line_position(line, modbus);
        ASSERT_GE(position, 0);
        pick(control<QComboBox>(dialog, online::comm_ids::kLine), position);
        auto* address = control<QLineEdit>(dialog, online::comm_ids::kAddress);
        ASSERT_NE(address, nullptr);
        QTest::mouseClick(address, Qt::LeftButton);
        QTest::keyClick(address, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(address, QString::number(kAddress));
        auto* ok = control<QPushButton>(dialog, platform::kIdOk);
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
    };
}

// The folders of a road with the trend program: the sockets of the tool's conversation and of
// the trend program's single instance in a short folder of the road's own, the trend
// program's settings in `settings`. Both as they were afterwards.
class TrendFolders {
public:
    explicit TrendFolders(const std::filesystem::path& settings)
        : runtime_(std::filesystem::temp_directory_path() / ("zmwrt" + std::to_string(::getpid()))),
          runtime_env_("XDG_RUNTIME_DIR", runtime_.path().string()), settings_env_("XDG_CONFIG_HOME", settings.string()) {
        std::filesystem::permissions(runtime_.path(), std::filesystem::perms::owner_all);
    }

private:
    zm::test::RemovedFolder runtime_;
    platform::test::ScopedEnv runtime_env_;
    platform::test::ScopedEnv settings_env_;
};

// What the trend program says while it records beside the tool: a line for each read
// ("poll 0 12.5") and for each upload the tool took whole ("uploaded"), gathered as the road
// goes.
class TrendSays {
public:
    explicit TrendSays(zm::test::Talk& zcurve) : zcurve_(zcurve) {}
    // Takes what has come; true once its output ended.
    bool take() {
        for (std::string line; zcurve_.take_line(&line);)
            text += line + "\n";
        return zcurve_.output_ended();
    }
    // A read answered after those taken so far.
    bool read_answered() {
        const std::size_t seen = text.size();
        return wait_until([&] { return take() || text.find("poll 0 ", seen) != std::string::npos; },
                          kBoxLimitMs) &&
               !zcurve_.output_ended();
    }
    // An upload the tool took whole, since the start.
    bool uploaded() {
        return wait_until([&] { return take() || text.find("uploaded\n") != std::string::npos; },
                          kBoxLimitMs) &&
               !zcurve_.output_ended();
    }
    // Its input ends, and so does it; false when it goes on.
    bool end() {
        zcurve_.end_input();
        return wait_until([&] { return take(); }, kBoxLimitMs);
    }
    std::string text;

private:
    zm::test::Talk& zcurve_;
};

// The X desktop of a road with the trend program: the tool's window stays offscreen, and the
// programs started after the road as before.
class TrendDesktop {
public:
    TrendDesktop() : x({{1280, 800}}) {}
    const platform::test::ScopedEnv display{"DISPLAY", std::nullopt};
    const platform::test::ScopedEnv qt{"QT_QPA_PLATFORM", "offscreen"};
    const zm::test::XDesktop x;
};

inline bool have_desktop_programs() {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xwininfo"}) {
        if (!std::filesystem::exists(tool))
            return false;
    }
    return true;
}

// A road with the trend program on an X desktop of the road's own: the trend program's
// folders, the desktop, the program and what it says; each made when the road comes to it.
struct TrendProgramRoad {
    std::optional<TrendFolders> folders;
    std::optional<TrendDesktop> desktop;
    std::optional<zm::test::Talk> zcurve;
    std::optional<TrendSays> says;
};

class WindowRoad : public ::testing::Test {
    // Each test finds the environment the one before it found.
    zm::test::KeptEnvironment kept_environment_;

protected:
    static void SetUpTestSuite() {
        static char name[] = "editor_window_road_tests";
        make_test_application(name);
    }

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = zm::test::process_folder() / info->name();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        settings_ = dir_ / "ENG_ZM84-2.ini";
        boxes_.on_hang = [this] { sim_.kill_now(); };
        sample_ = (dir_ / "Sample.edg").string();
        std::filesystem::copy_file(std::filesystem::path(zm::test::bin_dir()) / "Sample.edg", sample_);
    }

    void TearDown() override {
        boxes_.check_all_answered();
        // Ending is no part of these roads: nothing to save.
        end_tool(shell_, window_);
        sim_.stop();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // The tool as the user starts it on an engineering, with the settings of its first
    // start, and a simulator with a device of the operating version the tool starts with
    // (or of `device_version`).
    void start(const std::string& engineering, int device_version = 0, int block_count = 3) {
        start_tool(engineering, block_count);
        ASSERT_FALSE(HasFatalFailure());
        sim_.start(face_, false,
                   device_version != 0 ? device_version : shell_->model().versions.get_operating_version(),
                   (dir_ / "device.state").string(), sim_args_);
        ASSERT_FALSE(HasFatalFailure());
    }

    // The tool alone, as `start` starts it, for a road that does not go online.
    void start_tool(const std::string& engineering, int block_count) {
        shell_ = std::make_unique<Shell>(ShellServices{prompt_, files_, dialogs_, desktop_, io_, &cursors_},
                                         ShellOptions{zm::test::bin_dir(), settings_});
        window_ = start_zmtool(*shell_, engineering, false);
        ASSERT_NE(window_, nullptr);
        window_->set_print_dialogs(printing_);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        activate();
        ASSERT_EQ(shell_->model().tables.block_count, block_count) << "the engineering did not open";
    }

    // The device dialog: the type and the version at that place of its list (-1 the last), OK.
    void choose_device(int type, int version_position) {
        boxes_.expect("", [type, version_position](QWidget& dialog) {
            pick(control<QComboBox>(dialog, settings::device_ids::kType), type);
            auto* versions = control<QComboBox>(dialog, settings::device_ids::kVersion);
            ASSERT_NE(versions, nullptr);
            pick(versions, version_position < 0 ? versions->count() - 1 : version_position);
            click_later(dialog, platform::kIdOk);
        });
        choose(cmd::kDeviceSelection);
        boxes_.check_all_answered();
        activate();
    }

    void activate() {
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        // A menu whose command showed no box stays the active window on the offscreen
        // platform once it closed; a window manager gives the activation back to the window.
        if (QApplication::activeWindow() != window_.get())
            QApplication::setActiveWindow(window_.get());
    }

    // Clicks through the menu bar and the menus down to the command's item.
    void choose(int command) {
        QAction* item = window_->menus().action(command);
        ASSERT_NE(item, nullptr);
        // The menu bar's untitled overflow list keeps the menus that once did not fit: no
        // way to the item while they fit.
        const auto owner = [](QAction* a) -> QMenu* {
            for (QObject* o : a->associatedObjects()) {
                if (auto* m = qobject_cast<QMenu*>(o); m != nullptr && !m->title().isEmpty())
                    return m;
            }
            return nullptr;
        };
        std::vector<QAction*> way{item};
        for (QMenu* m = owner(item); m != nullptr; m = owner(m->menuAction()))
            way.insert(way.begin(), m->menuAction());
        ASSERT_GE(way.size(), 2u);
        // Down the menus from the one the first step opened.
        const auto down = [way] {
            QMenu* menu = way[0]->menu();
            for (std::size_t i = 1; i < way.size(); ++i) {
                ASSERT_TRUE(wait_until([&] { return menu->isVisible(); }))
                    << menu->title().toStdString() << " did not open";
                ASSERT_TRUE(way[i]->isEnabled()) << way[i]->text().toStdString() << " is grey";
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(way[i]).center());
                menu = way[i]->menu();
            }
        };
        QMenuBar* bar = window_->menuBar();
        auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
        if (more != nullptr && more->isVisible() && more->menu() != nullptr && more->menu()->actions().contains(way[0])) {
            // A menu the bar has no room for (a large scale on a small screen) is behind the
            // bar's button at its end, whose list runs a loop of its own while it shows: the way
            // goes on from inside that loop.
            QMenu* list = more->menu();
            QTimer::singleShot(0, list, [list, way, down] {
                ASSERT_TRUE(wait_until([&] { return list->isVisible(); })) << "the menu bar's list did not open";
                QTest::mouseClick(list, Qt::LeftButton, {}, list->actionGeometry(way[0]).center());
                down();
            });
            QTest::mouseClick(more, Qt::LeftButton);
            return;
        }
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(way[0]).center());
        down();
    }

    // Öffnen and Speichern unter from the menus: each file dialog checked, then closed with
    // Escape.
    void each_file_dialog(const std::function<void(QWidget& dialog)>& check) {
        for (const int command : {cmd::kOpen, cmd::kSaveAs}) {
            SCOPED_TRACE(command);
            boxes_.expect("", [&check](QWidget& dialog) {
                EXPECT_NE(qobject_cast<QFileDialog*>(&dialog), nullptr) << shown_text(dialog).toStdString();
                check(dialog);
                press(Qt::Key_Escape)(dialog);
            });
            choose(command);
            boxes_.check_all_answered();
            activate();
        }
    }

    // The command from the menus, and the boxes it shows, answered in this order.
    void choose_answering(int command, std::initializer_list<std::pair<QString, Boxes::Answer>> boxes) {
        for (const auto& [text, answer] : boxes)
            boxes_.expect(text, answer);
        choose(command);
        boxes_.check_all_answered();
    }

    // The tool ends with the device left logged in: it warns of that first.
    void end_logged_in() {
        boxes_.expect("Letzter Zustand des Passworts", click(QMessageBox::Ok));
        shell_->model().project.set_project_modified(0);
        shell_->dispatch(999);
        boxes_.check_all_answered();
        EXPECT_TRUE(shell_->ended());
    }

    // Verify on F3, its "-OK-" closed with a click.
    void verify_ok() {
        activate();
        boxes_.expect("-OK-", click(QMessageBox::Ok));
        QTest::keyClick(window_.get(), Qt::Key_F3);
        boxes_.check_all_answered();
    }

    void click_toolbar(int command) {
        QAction* a = window_->toolbar_action(command);
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(a->isEnabled());
        QTest::mouseClick(window_->toolbar()->widgetForAction(a), Qt::LeftButton);
    }

    // The line, "SIM/ZM84" unless given.
    void choose_line(bool modbus, int line = -1) {
        if (line < 0)
            line = online::line_at(8, modbus);
        boxes_.expect("Kommunikation", communication(modbus, line));
        choose(cmd::kCommunication);
        boxes_.check_all_answered();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(shell_->model().settings.values().modbus_protocol, modbus ? 1 : 0);
        ASSERT_EQ(shell_->model().link.get_link_line_number(), line);
        ASSERT_EQ(shell_->model().link.get_link_address(), kAddress);
    }

    // The download from the toolbar: the overwrite question, then the boxes `more` adds,
    // then its result.
    void download(const std::function<void()>& more = {}) {
        boxes_.expect("", [](QWidget& dialog) {
            auto* ok = control<QPushButton>(dialog, platform::kIdOk);
            ASSERT_NE(ok, nullptr) << shown_text(dialog).toStdString();
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        if (more)
            more();
        boxes_.expect("Download beendet", click(QMessageBox::Ok));
        click_toolbar(cmd::kWriteEngineering);
        boxes_.check_all_answered();
    }

    // A download to a device of version 33 taken on to the device: OK on the versions, on
    // the advice and on the overwrite question; the boxes that follow are the caller's.
    void adapting_download() {
        boxes_.expect(kNewerDevice, click(QMessageBox::Ok));
        boxes_.expect(kVersionAdvice, click(QMessageBox::Ok));
        boxes_.expect("", [](QWidget& dialog) { click_later(dialog, platform::kIdOk); });
    }
    // The read from a device of version 33 takes its version for the tool, and says so.
    void read_from_newer_device() {
        boxes_.expect("weicht von der installierten Bedienversion 3 ZM84-2 ab", click(QMessageBox::Ok));
        click_toolbar(cmd::kReadEngineering);
        boxes_.check_all_answered();
    }

    // The road to the trend program: an L1READ block numbered 1 on the sample's controller's
    // X, the simulated line over Modbus, the download, Online > TREND, whose start the
    // recording desktop notes.
    void trend_road() {
        add_trend_block();
        ASSERT_FALSE(HasFatalFailure());
        choose_line(true);
        ASSERT_FALSE(HasFatalFailure());
        download();
        ASSERT_FALSE(HasFatalFailure());
        activate();
        choose(cmd::kTrend);
        ASSERT_FALSE(HasFatalFailure());
        boxes_.check_all_answered();
        ASSERT_EQ(desktop_.started.size(), 1u);
    }

    // The trend program started as the tool started it, recording until its input ends and
    // saying each of its reads ("poll 0 12.5") and each upload the tool took whole
    // ("uploaded"), its errors too when asked.
    void start_recording_trend(std::optional<zm::test::Talk>& zcurve, bool with_errors = false) {
        ASSERT_EQ(desktop_.started.size(), 1u);
        const platform::test::ScopedEnv shot("ZCURVE_SCREENSHOT", (dir_ / "trend.png").string());
        const platform::test::ScopedEnv hold("ZCURVE_HOLD", "1");
        zcurve.emplace(std::vector<std::string>{desktop_.started[0], trend::kStartWord}, with_errors);
        ASSERT_TRUE(zcurve->running());
    }

    // The trend road from the start, then the trend program on an X desktop of the road's
    // own, started as the tool started it and recording with its errors, once it has read the
    // device and, when asked, once the tool took its start's upload (what it sends from then on
    // comes from what the road does). Skipped without the desktop's programs.
    void trend_program_road(TrendProgramRoad& road, bool start_uploaded = false) {
        if (!have_desktop_programs())
            GTEST_SKIP() << "Xvfb, openbox or xwininfo is missing (scripts/deps.sh installs them)";
        road.folders.emplace(dir_);
        start(sample_);
        ASSERT_FALSE(HasFatalFailure());
        trend_road();
        ASSERT_FALSE(HasFatalFailure());
        road.desktop.emplace();
        ASSERT_TRUE(road.desktop->x.ok()) << road.desktop->x.error();
        // The recording desktop only notes the start: the test starts the program the same
        // way, on the X desktop.
        start_recording_trend(road.zcurve, true);
        ASSERT_FALSE(HasFatalFailure());
        road.says.emplace(*road.zcurve);
        ASSERT_TRUE(road.says->read_answered()) << "the trend program read nothing: " << road.says->text;
        if (start_uploaded) {
            ASSERT_TRUE(road.says->uploaded())
                << "the trend program's start was not uploaded: " << road.says->text;
        }
    }

    // An L1READ block numbered 1 fed by the sample controller's X.
    void add_trend_block() {
        model::Model& m = shell_->model();
        int controller = -1;
        for (int r = 0; r < m.tables.block_count; ++r) {
            if (m.types.get_block_type_of_index(m.tables.row(r).type_index) == 90)
                controller = r;
        }
        ASSERT_GE(controller, 0);
        const int trend = m.project.append_block_row(m.types.get_type_index(100));
        ASSERT_GE(trend, 0);
        model::fill_block_defaults(m, trend);
        model::block_row& row = m.tables.row(trend);
        row.x = 600;
        row.y = 300;
        row.block_number = 1;
        row.sample_code = 11;
        row.value_slot = -2; // no value slot
        const model::type_descriptor& td = m.tables.descriptor_of_row(trend);
        m.project.append_connection(model::connection_row{controller, model::kFirstPin + 1, trend,
                                                          model::kFirstPin + td.analog_out + td.digital_out, 0},
                                    model::route_row{});
        m.project.set_project_modified(1);
    }

    // What the window shows: the sheet (not the message list) in its middle, and which
    // toolbar buttons can be clicked.
    struct WindowShows {
        bool sheet = false;
        std::vector<bool> buttons;
        bool operator==(const WindowShows&) const = default;
    };
    WindowShows window_face() const {
        WindowShows f;
        auto* middle = qobject_cast<QStackedWidget*>(window_->centralWidget());
        f.sheet = middle != nullptr && middle->currentWidget() == window_->sheet_window();
        for (QAction* a : window_->toolbar()->actions()) {
            if (!a->isSeparator())
                f.buttons.push_back(a->isEnabled());
        }
        return f;
    }

    // The middle of a block, in the sheet window.
    QPoint block_middle(int row) const {
        const model::block_row& b = shell_->model().tables.row(row);
        const auto g = window_->sheet_window()->sheet().geometry.get_block_rect(row);
        const auto& v = window_->sheet_window()->sheet().view;
        return {b.x + (g[0] + g[2]) / 2 - v.scroll_x, b.y + g[3] / 2 - v.scroll_y};
    }
    QWidget* sheet() const { return &window_->sheet_window()->canvas(); }
    void click_block(int row) { QTest::mouseClick(sheet(), Qt::LeftButton, {}, block_middle(row)); }

    // The engineering's blocks: number and type.
    std::set<std::pair<int, int>> blocks() const {
        std::set<std::pair<int, int>> out;
        const model::Model& m = shell_->model();
        for (int r = 0; r < m.tables.block_count; ++r) {
            out.emplace(m.tables.row(r).block_number,
                        m.types.get_block_type_of_index(m.tables.row(r).type_index));
        }
        return out;
    }

    std::filesystem::path dir_, settings_;
    std::string sample_;
    platform::QtPrompt prompt_;
    platform::QtFileDialogs files_{nullptr};
    platform::QtDialogs dialogs_{nullptr, named_icon};
    platform::RecordingDesktop desktop_;
    platform::ScriptedPrintDialogs printing_;
    platform::QtCursors cursors_;
    ToolEngineeringIo io_{prompt_};
    std::unique_ptr<Shell> shell_;
    std::unique_ptr<MainWindow> window_;
    Boxes boxes_;
    SimProcess sim_;
    std::vector<std::string> sim_args_; // more of the simulator's options
    Face face_ = Face::simulated;       // where the simulator serves
};

} // namespace zm::editor::test
