// ZCURVE at 200 % on a small screen of a real desktop: an Xvfb server whose window manager
// (openbox) frames every window with its title bar as a user's desktop does. The screen comes
// from ZM_TEST_SCREEN, the scale from QT_SCALE_FACTOR=2 (the test's entries set both). The
// main window, its dialogs and boxes, the toolkit's file dialogs, the trend window and the
// trend window library's channel dialog each lie whole on the screen, frame and all, as the X
// server has them, with their controls usable; what is clicked is clicked through the X
// server, which reaches a control only where it lies on the screen. The program itself,
// started alone, likewise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <X11/keysym.h>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

#include "tests/support/build_paths.h"
#include "tests/support/desktop_application.h"
#include "tests/support/kept_environment.h"
#include "tests/support/screen_check.h"
#include "tests/support/talk.h"
#include "tests/support/x_desktop.h"
#include "trend/app/dialogs.h"
#include "trend/app/main_window.h"
#include "zcurvelib.h"

namespace zm::trend {
namespace {

namespace fs = std::filesystem;
using zm::test::kDesktopWaitMs;

zm::test::XDesktop* desktop = nullptr;

const auto* scaled = ::testing::AddGlobalTestEnvironment(new zm::test::DesktopApplication(
    desktop, {zm::test::screen_from_environment()}, zm::test::WindowManager::openbox, "test_trend_scaled_desktop"));

// The button that ends a dialog or box without a change: Cancel, or a box's only button.
QAbstractButton* ending_button(QWidget& w) {
    if (auto* cancel = w.findChild<QPushButton*>(QStringLiteral("item%1").arg(kItemCancel)))
        return cancel; // the program's own dialogs
    auto* buttons = w.findChild<QDialogButtonBox*>();
    if (buttons == nullptr)
        return nullptr;
    for (QAbstractButton* b : buttons->buttons()) {
        if (buttons->buttonRole(b) == QDialogButtonBox::RejectRole)
            return b;
    }
    return buttons->buttons().size() == 1 ? buttons->buttons().front() : nullptr;
}

class ScaledTrendDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(desktop, nullptr);
        if (std::getenv("QT_SCALE_FACTOR") == nullptr || std::string(std::getenv("QT_SCALE_FACTOR")) != "2")
            GTEST_SKIP() << "not at 200 % (QT_SCALE_FACTOR=2)";
        check_.emplace(*desktop, zm::test::screen_from_environment());
        // Short: the program's socket lies in its runtime folder, a socket's path has room
        // for 107 bytes, and the temporary folder may lie deep already.
        static int tests = 0;
        folder_ = fs::temp_directory_path() / ("zmtsd" + std::to_string(::getpid()) + "-" + std::to_string(++tests));
        fs::create_directories(folder_ / "run");
        fs::permissions(folder_ / "run", fs::perms::owner_all);
        // The sets' line leads nowhere: their polls fail at once.
        ::setenv("ZM84_COM1", (folder_ / "no-port").c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // `open` opens a modal dialog or box, which lies whole on the screen with its controls
    // usable; then `end` (Cancel, unless given) is clicked through the X server, and it goes.
    // An `end` that gives no button has ended it itself.
    void expect_modal_on_screen(const std::function<void()>& open, const std::string& what,
                                const std::function<QAbstractButton*(QWidget&)>& end = ending_button) {
        SCOPED_TRACE(what);
        QPointer<QWidget> seen;
        bool answered = false;
        QTimer look;
        // Looked at from inside its own loop, in which it runs.
        QObject::connect(&look, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (answered || modal == nullptr || !modal->isVisible())
                return;
            answered = true;
            seen = modal;
            check_->expect_on_screen(*modal);
            check_->expect_usable(*modal);
            if (QAbstractButton* button = end(*modal))
                check_->click_on_screen(button);
        });
        look.start(20);
        open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered && (seen.isNull() || !seen->isVisible()); }, kDesktopWaitMs))
            << (answered ? "it stays" : "it never came");
        look.stop();
        if (!seen.isNull() && seen->isVisible())
            seen->close();
    }

    // A menu's item clicked through the X server, the menu on the screen.
    void choose(MainWindow& w, int menu, int item) {
        QMenuBar* bar = w.menuBar();
        QAction* title = bar->actions().value(menu);
        ASSERT_NE(title, nullptr);
        QMenu* popup = title->menu();
        check_->click_on_screen(bar, bar->actionGeometry(title));
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, kDesktopWaitMs))
            << title->text().toStdString() << " did not open: the pointer is over the window at "
            << zm::test::to_string(desktop->frame_of(desktop->pointer_window()).value_or(zm::test::XRect{}))
            << ", the main window's frame is at "
            << zm::test::to_string(desktop->frame_of(w.winId()).value_or(zm::test::XRect{}));
        QAction* entry = popup->actions().value(item);
        ASSERT_NE(entry, nullptr);
        const zm::test::XRect place = zm::test::on_x(*popup, popup->actionGeometry(entry));
        EXPECT_TRUE(check_->on_screen(place)) << entry->text().toStdString() << " lies at " << zm::test::to_string(place);
        desktop->click(place.x + place.width / 2, place.y + place.height / 2);
    }

    // The window has the X keyboard: the window manager gave it to it.
    void expect_keyboard(const QWidget& w) {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return desktop->keyboard_window() == static_cast<unsigned long>(w.winId()); }, kDesktopWaitMs))
            << zm::test::window_text(w) << " does not have the keyboard; window " << desktop->keyboard_window()
            << " has it";
    }

    zm::test::KeptEnvironment kept_;
    std::optional<zm::test::ScreenCheck> check_;
    fs::path folder_;
};

// The main window alone, as a user starts the program without the tool: its menus' dialogs,
// the Change button's sampling dialog, the box of a channel dialog asked for without a trend,
// then the Start button's trend window and Options > Dialog, the channel dialog over it. Change
// and Start lie where the panels scroll at this size: they are scrolled to first.
TEST_F(ScaledTrendDesktop, TheMainWindowItsDialogsAndTheTrendWindowLieOnTheScreen) {
    MainWindow w({false, 0}, folder_ / "zcurve.ini");
    w.start();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, kDesktopWaitMs));
    check_->expect_on_screen(w);
    expect_keyboard(w);
    struct Item {
        int menu, item;
        const char* what;
    };
    const Item items[] = {
        {0, 0, "Datei > Öffnen"},     {0, 1, "Datei > Speichern unter"}, {1, 0, "Optionen > Kommunikation"},
        {1, 1, "Optionen > Sprache"}, {2, 0, "Hilfe > Info"},
    };
    for (const Item& i : items) {
        // The language dialog ends with Escape: its buttons each choose a language.
        const bool language = i.menu == 1 && i.item == 1;
        expect_modal_on_screen([&] { choose(w, i.menu, i.item); }, i.what, [&](QWidget& d) -> QAbstractButton* {
            if (!language) {
                QAbstractButton* cancel = ending_button(d);
                EXPECT_NE(cancel, nullptr) << "no button ends " << zm::test::window_text(d);
                return cancel;
            }
            expect_keyboard(d);
            desktop->keys({XK_Escape});
            return nullptr;
        });
        expect_keyboard(w);
    }
    QPushButton* change = nullptr;
    QPushButton* start = nullptr;
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
        if (b->text() == QString::fromUtf8("Ändern"))
            change = b;
        if (b->text() == "Start")
            start = b;
    }
    ASSERT_TRUE(change != nullptr && start != nullptr);
    expect_modal_on_screen(
        [&] {
            zm::test::ScreenCheck::scroll_to(w, change);
            check_->click_on_screen(change);
        },
        "the sampling dialog");
    expect_keyboard(w);
    expect_modal_on_screen([] { desktop->keys({XK_v}); }, "the box of no trend");
    expect_keyboard(w);

    zm::test::ScreenCheck::scroll_to(w, start);
    check_->click_on_screen(start);
    QWidget* trend = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* t : QApplication::topLevelWidgets()) {
                if (t != &w && t->isVisible() && t->windowType() == Qt::Window)
                    trend = t;
            }
            return trend != nullptr;
        },
        kDesktopWaitMs))
        << "no trend window";
    check_->expect_on_screen(*trend);
    // The trend window took the keyboard as it came; the window manager's Alt+Tab gives it to
    // the main window again, which the trend window may cover on a small screen.
    expect_keyboard(*trend);
    ASSERT_TRUE(check_->switch_to(static_cast<unsigned long>(w.winId())))
        << "Alt+Tab did not take the keyboard to the main window; it is with window " << desktop->keyboard_window();
    expect_keyboard(w);
    expect_modal_on_screen([&] { choose(w, 1, 2); }, "the channel dialog", [](QWidget& d) -> QAbstractButton* {
        auto* buttons = d.findChild<QDialogButtonBox*>();
        return buttons != nullptr ? buttons->button(QDialogButtonBox::Ok) : nullptr;
    });
}

// The trend window library in a host of its own that fits none of its windows: the trend
// window and its channel dialog lie whole on the screen all the same, the dialog's rows
// scrolling, its OK clicked through the X server.
TEST_F(ScaledTrendDesktop, TheLibrarysWindowsLieOnTheScreenInAnyHost) {
    const intptr_t h = ApTrendCreate(nullptr, 7, 1000, 100, 1, 7, 12);
    ASSERT_NE(h, 0);
    ASSERT_EQ(ApTrendSetTitle(h, "Kessel"), 0);
    ApTrendShowFrame(h, 5);
    QWidget* trend = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* t : QApplication::topLevelWidgets()) {
                if (t->isVisible() && t->windowTitle() == "Kessel")
                    trend = t;
            }
            return trend != nullptr;
        },
        kDesktopWaitMs));
    check_->expect_on_screen(*trend);
    expect_keyboard(*trend);
    int result = -1;
    expect_modal_on_screen(
        [&] { QTimer::singleShot(0, [&] { result = ApTrendChannelConfigDialog(h); }); }, "the channel dialog",
        [](QWidget& d) -> QAbstractButton* {
            auto* buttons = d.findChild<QDialogButtonBox*>();
            return buttons != nullptr ? buttons->button(QDialogButtonBox::Ok) : nullptr;
        });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ApTrendDestroy(h), 0);
}

// The program as a user starts it alone: its main window; Datei > Öffnen and Speichern unter
// by the keys; Space on the Start button, which has the focus, and the trend window; the
// channel dialog over it by its key; Datei > Beenden ends it.
TEST_F(ScaledTrendDesktop, TheProgramStartedAloneLiesOnTheScreen) {
    ::setenv("XDG_RUNTIME_DIR", (folder_ / "run").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    ::unsetenv("ZCURVE_SCREENSHOT");
    zm::test::Talk zcurve({std::string(zm::test::bin_dir()) + "/ZCURVE"}, true);
    ASSERT_TRUE(zcurve.running());
    const pid_t pid = zcurve.pid();
    const std::vector<unsigned long> shown = check_->windows_of(pid, 1);
    ASSERT_EQ(shown.size(), 1u);
    const unsigned long main = shown[0];
    check_->expect_on_screen(main, "the main window");
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop->keyboard_window() == main; }, kDesktopWaitMs))
        << "the main window never has the keyboard";
    check_->expect_opened_on_screen(pid, [&] { check_->choose_by_keys(pid, XK_d, XK_f); }, "Datei > Öffnen", main);
    check_->expect_opened_on_screen(pid, [&] { check_->choose_by_keys(pid, XK_d, XK_u); }, "Datei > Speichern unter",
                                    main);
    desktop->keys({XK_space});
    const std::vector<unsigned long> with_trend = check_->windows_of(pid, 2);
    ASSERT_EQ(with_trend.size(), 2u) << "Space on the Start button showed no trend window";
    check_->expect_on_screen(with_trend[1], "the trend window");
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop->keyboard_window() == with_trend[1]; }, kDesktopWaitMs));
    ASSERT_TRUE(check_->switch_to(main)) << "Alt+Tab did not take the keyboard to the main window";
    // The keyboard goes back to the trend window the dialog was over.
    check_->expect_opened_on_screen(pid, [] { desktop->keys({XK_v}); }, "the channel dialog", with_trend[1]);
    ASSERT_TRUE(check_->switch_to(main)) << "Alt+Tab did not take the keyboard to the main window";
    check_->choose_by_keys(pid, XK_d, XK_b);
    std::string said;
    EXPECT_EQ(zcurve.finish(&said), 0) << said;
}

} // namespace
} // namespace zm::trend
