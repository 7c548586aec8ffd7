// The road through the tool's real windows on a desktop whose window manager tells the tool
// little (twm: no frame sizes, no activation on request), against a zm84sim process, with the
// clicks and keys given through the X server as a user's are: they reach the window that has
// the X keyboard or lies under the pointer, and its menus only when the toolkit counts it as
// the active window.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include "tests/support/x_desktop.h"
#include "desktop_keys.h"
#include "window_road.h"

namespace zm::editor::test {
namespace {

zm::test::XDesktop* desktop = nullptr;

// The desktop before the application that runs on it, and the application gone before it.
class PlainDesktop : public ::testing::Environment {
public:
    void SetUp() override {
        desktop = new zm::test::XDesktop({{800, 600}}, zm::test::WindowManager::twm);
        ASSERT_TRUE(desktop->ok()) << desktop->error();
    }
    void TearDown() override {
        delete QApplication::instance();
        delete desktop;
        desktop = nullptr;
    }
};

const auto* world = ::testing::AddGlobalTestEnvironment(new zm::test::ScratchWorld("editor_desktop_road"));
const auto* plain = ::testing::AddGlobalTestEnvironment(new PlainDesktop);

// Boxes answered so far.
int answered = 0;

// Return through the X server once the box has the keyboard, as a user sees it come up and
// then types.
void return_key(QWidget& box) {
    ++answered;
    ASSERT_TRUE(wait_until([&] { return box.isActiveWindow(); }, zm::test::kDesktopWaitMs))
        << shown_text(box).toStdString() << " never has the keyboard; the X keyboard is with window "
        << desktop->keyboard_window();
    desktop->keys({XK_Return});
}

// Downloads started with a click on the toolbar, their boxes answered with Return: Alt+D,
// typed as soon as the last box ("Download beendet") has gone, opens the File menu.
TEST_F(WindowRoad, MenuKeysAfterADownloadOnAPlainDesktop) {
    // The simulated line over Modbus, as the communication dialog leaves it.
    std::ofstream(settings_, std::ios::binary) << "[Settings]\r\nPORT=COM " << online::line_at(8, true) << " 9600 "
                                               << kAddress << " 0 0\r\nmodbusProt=1\r\n";
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    QAction* write = window_->toolbar_action(cmd::kWriteEngineering);
    ASSERT_NE(write, nullptr);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("download " + std::to_string(round));
        boxes_.expect("", return_key);
        boxes_.expect("Download beendet", return_key);
        const QWidget* button = window_->toolbar()->widgetForAction(write);
        const QPoint at = button->mapToGlobal(button->rect().center());
        answered = 0;
        desktop->click(at.x(), at.y());
        // The boxes come and are answered in their own loops, inside this wait.
        ASSERT_TRUE(wait_until([&] { return answered == 2 && QApplication::activeModalWidget() == nullptr; }, 120000))
            << "the download's boxes: " << answered << " came";
        boxes_.check_all_answered();
        ASSERT_FALSE(HasFatalFailure());
        expect_alt_d_opens_the_file_menu(*desktop, *window_);
        ASSERT_FALSE(HasFatalFailure());
    }
}

} // namespace
} // namespace zm::editor::test
