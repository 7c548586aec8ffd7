#pragma once
// Keys typed through the X server of a test's desktop into the tool's real window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <X11/keysym.h>
#include <string>

#include "tests/support/x_desktop.h"
#include "tool/app/main_window.h"
#include "tool/shell/ui_tables.h"
#include "tool_end.h"

namespace zm::editor::test {

// Alt+D opens the File menu (the German menus of a first start), which Escape closes again.
inline void expect_alt_d_opens_the_file_menu(const zm::test::XDesktop& x, MainWindow& window) {
    QMenu* file = window.menus().popup(kFilePopup);
    ASSERT_NE(file, nullptr);
    // A manager that hands the keyboard on itself when a window goes (openbox) first takes it
    // to a window of its own: keys typed before it has named the next window active are its,
    // a user's as well. twm names none and leaves the keyboard to the tool alone.
    const auto tool = static_cast<unsigned long>(window.winId());
    // It names the window active before it hands the keyboard over, and under load the
    // hand-over may come a while later: keys typed in between go to the window it leaves.
    if (x.active_window()) {
        EXPECT_TRUE(wait_until([&] { return x.active_window() == tool; }, 10000))
            << "the window manager names window " << x.active_window().value_or(0) << " active";
        EXPECT_TRUE(wait_until([&] { return x.keyboard_window() == tool; }, 10000))
            << "the X keyboard stays with window " << x.keyboard_window();
    }
    const auto active = [] {
        const QWidget* w = QApplication::activeWindow();
        return w != nullptr ? w->metaObject()->className() + std::string(" ") + w->windowTitle().toStdString()
                            : std::string("none");
    };
    x.keys({XK_Alt_L, XK_d});
    EXPECT_TRUE(wait_until([&] { return file->isVisible(); }, 10000))
        << "Alt+D opened nothing: the X keyboard is with window " << x.keyboard_window() << ", the tool's is "
        << tool << ", the active one " << x.active_window().value_or(0) << "; Qt's active window: " << active();
    for (int open = 0; QApplication::activePopupWidget() != nullptr && open < 4; ++open) {
        x.keys({XK_Escape});
        wait_until([] { return QApplication::activePopupWidget() == nullptr; }, 2000);
    }
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
}

} // namespace zm::editor::test
