// ZCURVE's window on a desktop whose window manager hands the keyboard to nobody when a box
// goes (Xvfb and twm), its keys typed through the X server as a user's are: they reach the
// window that has the X keyboard, and its menus only when the toolkit counts it as active.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <X11/keysym.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "tests/support/x_desktop.h"
#include "trend/app/main_window.h"

namespace zm::trend {
namespace {

zm::test::XDesktop* desktop = nullptr;

// The desktop before the application that runs on it, and the application gone before it.
class PlainDesktop : public ::testing::Environment {
public:
    void SetUp() override {
        desktop = new zm::test::XDesktop({{1024, 768}}, zm::test::WindowManager::twm);
        ASSERT_TRUE(desktop->ok()) << desktop->error();
        static int argc = 1;
        static char name[] = "trend_desktop_test";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override {
        delete QApplication::instance();
        delete desktop;
        desktop = nullptr;
    }
};
const auto* plain = ::testing::AddGlobalTestEnvironment(new PlainDesktop);

// The Info box (Help > Info) and the language dialog (Options > Language), each opened with
// the keys and ended with Return once it has the keyboard, as a user sees it come up and then
// types: Alt+D, typed as soon as it has gone, opens the File menu.
TEST(TrendDesktop, KeysReachTheWindowAfterTheInfoBoxAndTheLanguageDialog) {
    ASSERT_NE(desktop, nullptr);
    const auto folder = std::filesystem::temp_directory_path() / ("zm_trend_desktop_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    struct Removed {
        std::filesystem::path path;
        ~Removed() { std::filesystem::remove_all(path); }
    } const removed{folder};
    MainWindow w({false, 0}, folder / "zcurve.ini");
    w.start();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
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
            } else if (since.elapsed() > 10000) {
                ADD_FAILURE() << (answered ? "it stays" : "it never has the keyboard") << ": the X keyboard is with window "
                              << desktop->keyboard_window();
                answered = true;
                box->close();
            }
        });
        look.start(20);
        desktop->keys({XK_Alt_L, c.menu_key});
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.menu->isVisible(); }, 10000)) << "no menu";
        desktop->keys({c.item_key});
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered && QApplication::activeModalWidget() == nullptr; }, 30000))
            << "it never came, or stays";
        look.stop();
        desktop->keys({XK_Alt_L, XK_d});
        EXPECT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 10000))
            << "Alt+D opened nothing: the X keyboard is with window " << desktop->keyboard_window() << ", the program's is "
            << w.winId();
        for (int open = 0; QApplication::activePopupWidget() != nullptr && open < 4; ++open) {
            desktop->keys({XK_Escape});
            (void)QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000);
        }
        ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
    }
}

} // namespace
} // namespace zm::trend
