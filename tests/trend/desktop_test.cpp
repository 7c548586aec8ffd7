// ZCURVE's windows on a desktop of the test's own (Xvfb and the window manager ZM_TEST_MANAGER
// names: twm unless "openbox"), their keys typed through the X server as a user's are: they
// reach the window that has the X keyboard, and its menus only when the toolkit counts it as
// active. twm hands the keyboard to nobody when a box goes; openbox to the window the box was
// opened over.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <X11/keysym.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/desktop_application.h"
#include "tests/support/kept_environment.h"
#include "tests/support/x_desktop.h"
#include "trend/app/main_window.h"

namespace zm::trend {
namespace {

zm::test::XDesktop* desktop = nullptr;

bool on_twm() {
    const char* m = std::getenv("ZM_TEST_MANAGER");
    return m == nullptr || std::string(m) != "openbox";
}

const auto* plain = ::testing::AddGlobalTestEnvironment(new zm::test::DesktopApplication(
    desktop, {{1024, 768}}, on_twm() ? zm::test::WindowManager::twm : zm::test::WindowManager::openbox,
    "trend_desktop_test"));

// Each test's settings in a folder of its own.
class TrendDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(desktop, nullptr);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::filesystem::temp_directory_path() / ("zm_trend_desktop_" + std::string(info->name()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

// The Info box (Help > Info) and the language dialog (Options > Language), each opened with
// the keys and ended with Return once it has the keyboard, as a user sees it come up and then
// types: once it has gone the window has the keyboard again, and Alt+D opens the File menu.
TEST_F(TrendDesktop, KeysReachTheWindowAfterTheInfoBoxAndTheLanguageDialog) {
    MainWindow w({false, 0}, folder_ / "zcurve.ini");
    w.start();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, zm::test::kDesktopWaitMs));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, zm::test::kDesktopWaitMs));
    const auto popup = [&](int n) { return w.menuBar()->actions().value(n)->menu(); };
    QMenu* file = popup(0);
    struct Case {
        const char* what;
        QMenu* menu;
        unsigned int menu_key, item_key;
    };
    const Case cases[] = {
        {"the Info box", popup(2), XK_h, XK_i},
        {"the language dialog", popup(1), XK_o, XK_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool answered = false;
        QElapsedTimer since;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (box == nullptr || !box->isVisible()) return;
            if (!since.isValid()) since.start();
            if (!answered && box->isActiveWindow()) {
                answered = true;
                desktop->keys({XK_Return});
            } else if (since.elapsed() > zm::test::kDesktopWaitMs) {
                ADD_FAILURE() << (answered ? "it stays" : "it never has the keyboard") << ": the X keyboard is with window "
                              << desktop->keyboard_window();
                answered = true;
                box->close();
            }
        });
        look.start(20);
        desktop->keys({XK_Alt_L, c.menu_key});
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.menu->isVisible(); }, zm::test::kDesktopWaitMs)) << "no menu";
        desktop->keys({c.item_key});
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered && QApplication::activeModalWidget() == nullptr; }, zm::test::kDesktopWaitMs))
            << "it never came, or stays";
        look.stop();
        // The window manager hands the keyboard back on its own time: keys typed before
        // that go to no window, as a user's would.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return w.isActiveWindow() && desktop->keyboard_window() == static_cast<unsigned long>(w.winId()); },
            zm::test::kDesktopWaitMs))
            << "the window never has the keyboard again: it is with window " << desktop->keyboard_window()
            << ", the program's is " << w.winId();
        desktop->keys({XK_Alt_L, XK_d});
        EXPECT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, zm::test::kDesktopWaitMs))
            << "Alt+D opened nothing: the X keyboard is with window " << desktop->keyboard_window() << ", the program's is "
            << w.winId();
        for (int open = 0; QApplication::activePopupWidget() != nullptr && open < 4; ++open) {
            desktop->keys({XK_Escape});
            (void)QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000);
        }
        ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
    }
}

// Options > Dialog, chosen with the mouse over a running set, ended with Return once the
// channel dialog has the keyboard: the keys stay with the set's trend window, which the dialog
// was opened over, as the window manager hands them back; the program does not take them to
// its main window.
TEST_F(TrendDesktop, TheTrendWindowHasTheKeysAfterItsChannelDialog) {
    // twm has the user place a window that names no place of its own (a trend window) by hand.
    if (on_twm()) GTEST_SKIP() << "a desktop whose manager places new windows itself";
    // The set's line leads nowhere: its polls fail at once.
    const zm::test::ScopedEnv port("ZM84_COM1", (folder_ / "no-port").string());
    MainWindow w({false, 0}, folder_ / "zcurve.ini");
    w.start();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, zm::test::kDesktopWaitMs));
    const auto click = [](const QWidget* widget, const QRect& r) {
        const QPoint at = widget->mapToGlobal(r.center());
        desktop->click(at.x(), at.y());
    };
    QPushButton* start = nullptr;
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
        if (b->text() == "Start") start = b;
    }
    ASSERT_NE(start, nullptr);
    click(start, start->rect());
    QWidget* trend = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* t : QApplication::topLevelWidgets()) {
                if (t != &w && t->isVisible() && t->isWindow() && !t->isModal()) trend = t;
            }
            return trend != nullptr;
        },
        10000))
        << "no trend window";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(trend, zm::test::kDesktopWaitMs));

    bool answered = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || !dialog->isVisible() || answered) return;
        if (dialog->isActiveWindow()) {
            answered = true;
            desktop->keys({XK_Return});
        }
    });
    look.start(20);
    QMenuBar* bar = w.menuBar();
    QMenu* options = bar->actions().value(1)->menu();
    click(bar, bar->actionGeometry(options->menuAction()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return options->isVisible(); }, zm::test::kDesktopWaitMs)) << "no Options menu";
    click(options, options->actionGeometry(options->actions().value(2)));
    const bool ended = QTest::qWaitFor([&] { return answered && QApplication::activeModalWidget() == nullptr; }, 20000);
    look.stop();
    if (QWidget* stays = QApplication::activeModalWidget()) stays->close();
    ASSERT_TRUE(ended) << "the channel dialog never came, never had the keyboard, or stays";
    EXPECT_TRUE(QTest::qWaitFor([&] { return trend->isActiveWindow(); }, zm::test::kDesktopWaitMs))
        << "the X keyboard is with window " << desktop->keyboard_window() << ", the trend window is "
        << trend->winId();
    EXPECT_EQ(desktop->keyboard_window(), static_cast<unsigned long>(trend->winId()));
}

} // namespace
} // namespace zm::trend
