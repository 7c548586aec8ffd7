#pragma once
// Checks of a window at a large scale on a small screen of a test's own desktop (x_desktop.h):
// its frame, as the X server has it, lies whole on the screen; its controls can be brought
// into view whole and at their least size; buttons are clicked through the X server, which
// reaches them only where they lie on the screen. For the windows of the test's own Qt
// application, and, by their X windows, for those of another program.
#include <QRect>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "tests/support/x_desktop.h"

class QWidget;

namespace zm::test {

// A rectangle of the widget in the X server's pixels (twice Qt's at 200 %).
XRect on_x(const QWidget& w, const QRect& r);

// The window's title, and a box's text after it.
std::string window_text(const QWidget& w);

class ScreenCheck {
public:
    ScreenCheck(const XDesktop& desktop, std::pair<int, int> screen) : desktop_(desktop), screen_(screen) {}

    bool on_screen(const XRect& r) const;
    // The window's frame once the window manager has framed it.
    std::optional<XRect> frame(unsigned long window) const;

    // The window framed and whole on the screen, as it settles, and where the toolkit takes it
    // to lie (clicks at a control's place reach it); where it lies when it never does.
    void expect_on_screen(const QWidget& w) const;
    // Another program's window (`what` names it in a failure).
    void expect_on_screen(unsigned long window, const std::string& what) const;

    // The windows of the process `pid` once it shows at least `count` (openbox lists them),
    // in the order they came; those it shows when it never does.
    std::vector<unsigned long> windows_of(pid_t pid, std::size_t count) const;
    // Alt+Tab until the window has the keyboard, as a user does who lands on another window
    // first; false when it never has it.
    bool switch_to(unsigned long window) const;
    // A command of the menus of the process `pid`, typed through the X server to its window
    // that has the keyboard: Alt and the menu's letter, then, once the menu shows (whole on
    // the screen), the item's letter.
    void choose_by_keys(pid_t pid, unsigned int menu_key, unsigned int item_key) const;
    // `open` opens a window of the process `pid` beside those it shows: it lies whole on the
    // screen, Escape ends it, and the keyboard goes to the window `back_to`, as the user sees
    // before typing on. `what` names it in a failure.
    void expect_opened_on_screen(pid_t pid, const std::function<void()>& open, const std::string& what,
                                 unsigned long back_to) const;

    // A click through the X server on the middle of the control, where it lies on the screen,
    // once the window manager names its window active: a window that went just before (a
    // dialog that ended) may lie over it until then. A control that lies off the screen fails
    // the test and is clicked from here, so that the test goes on.
    void click_on_screen(QWidget* control) const;
    // The same on the part `part` of the control (a menu bar's menu).
    void click_on_screen(QWidget* control, const QRect& part) const;

    // Every control that takes a value or a click can be brought into view whole, at no less
    // than its least size: a control squeezed below it shows a few pixels or nothing.
    void expect_usable(QWidget& window) const;

    // The control in the middle of the scroll areas around it, where it scrolls, as a user
    // brings it there with the scroll bars.
    static void scroll_to(QWidget& window, QWidget* control);
    // What of the widget's part `part` the widgets around it cut off, "" when it shows whole.
    static std::string hidden_by(const QWidget& c, const QRect& part);

    const std::pair<int, int>& screen() const { return screen_; }

private:
    const XDesktop& desktop_;
    std::pair<int, int> screen_;
};

} // namespace zm::test
