/*
 * Checks on an X desktop that windows and controls lie where a user can reach them, and drives
 * them with X keys and clicks. Widget geometry from Qt is turned into X pixels and compared with
 * what the desktop helper reports of frames, areas and the keyboard. Windows settle over time, so
 * the checks poll with qWaitFor, which keeps Qt's events running, and their messages show the last
 * values seen. Keys go to whichever window has the keyboard, so a new window must have it before
 * Escape is typed.
 */
#include "tests/support/screen_check.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLayoutItem>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <X11/keysym.h>
#include <algorithm>
#include <cstdlib>

namespace zm::test {

XRect on_x(const QWidget& w, const QRect& r) {
    const double scale = w.devicePixelRatioF();
    const QPoint at = w.mapToGlobal(r.topLeft());
    return {int(at.x() * scale), int(at.y() * scale), int(r.width() * scale), int(r.height() * scale)};
}

std::string window_text(const QWidget& w) {
    if (const auto* box = qobject_cast<const QMessageBox*>(&w))
        return (box->windowTitle() + ": " + box->text()).toStdString();
    return w.windowTitle().toStdString();
}

// Touching an edge still counts: x 1820 with width 100 fits a screen 1920 wide, one pixel more
// does not.
bool ScreenCheck::on_screen(const XRect& r) const {
    return r.x >= 0 && r.y >= 0 && r.x + r.width <= screen_.first && r.y + r.height <= screen_.second;
}

// No value while the window has no frame extents, which the polling callers take as not there yet.
std::optional<XRect> ScreenCheck::frame(unsigned long window) const {
    if (!desktop_.frame_extents(window))
        return std::nullopt;
    return desktop_.frame_of(window);
}

void ScreenCheck::expect_on_screen(const QWidget& w) const {
    std::optional<XRect> f, area;
    XRect inside;
    const auto within = [](const XRect& a, const XRect& b) {
        return a.x >= b.x && a.y >= b.y && a.x + a.width <= b.x + b.width && a.y + a.height <= b.y + b.height;
    };
    // Where the toolkit takes the window's inside to lie is where the X server has it, to the
    // scale's rounding of a place: until then the toolkit lays the window out for another size.
    const double scale = w.devicePixelRatioF();
    // Sizes must match exactly; only the place may differ, by up to one logical pixel's worth of X
    // pixels.
    const auto agree = [scale](const XRect& a, const XRect& b) {
        return a.width == b.width && a.height == b.height && std::abs(a.x - b.x) <= scale && std::abs(a.y - b.y) <= scale;
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            inside = on_x(w, w.rect());
            // The area is asked for last, so "no place" in the message can also mean that an
            // earlier condition failed.
            return (f = frame(w.winId())) && on_screen(*f) && within(inside, *f) &&
                   (area = desktop_.area_of(w.winId())) && agree(inside, *area);
        },
        kDesktopWaitMs))
        << window_text(w) << " lies at " << (f ? to_string(*f) : "no frame") << ", its inside at "
        << to_string(inside) << " (the X server has it at " << (area ? to_string(*area) : "no place")
        << "), on a screen of " << screen_.first << "x" << screen_.second;
}

// For windows known by their X id alone, such as another process's: just the frame is checked, as
// there is no widget to compare it with.
void ScreenCheck::expect_on_screen(unsigned long window, const std::string& what) const {
    std::optional<XRect> f;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (f = frame(window)) && on_screen(*f); }, kDesktopWaitMs))
        << what << " (\"" << desktop_.title(window) << "\") lies at " << (f ? to_string(*f) : "no frame")
        << ", on a screen of " << screen_.first << "x" << screen_.second;
}

std::vector<unsigned long> ScreenCheck::windows_of(pid_t pid, std::size_t count) const {
    std::vector<unsigned long> windows;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (windows = desktop_.client_windows(pid)).size() >= count; }, kDesktopWaitMs))
        << "process " << pid << " shows " << windows.size() << " windows, not " << count;
    // A shortfall is a failure that does not stop the test, so the list may hold fewer than
    // `count`: callers must look at its size before indexing.
    return windows;
}

bool ScreenCheck::switch_to(unsigned long window) const {
    // The manager hands the keyboard on as its list goes; one that counts another window as
    // the last one had (the program gave the keyboard on itself meanwhile) goes there first.
    for (int tries = 0; tries < 4; ++tries) {
        if (!desktop_.next_window())
            return false;
        if (QTest::qWaitFor([&] { return desktop_.keyboard_window() == window; }, 2000))
            return true;
    }
    return false;
}

void ScreenCheck::choose_by_keys(pid_t pid, unsigned int menu_key, unsigned int item_key) const {
    desktop_.keys({XK_Alt_L, menu_key});
    std::vector<unsigned long> menus;
    // The item key waits for the menu, as it could otherwise reach the window itself. A failed
    // ASSERT returns from this method alone; the caller runs on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(menus = desktop_.popup_windows(pid)).empty(); }, kDesktopWaitMs))
        << "no menu opened; the X keyboard is with window " << desktop_.keyboard_window();
    const std::optional<XRect> menu = desktop_.frame_of(menus.front());
    EXPECT_TRUE(menu && on_screen(*menu)) << "the menu lies at " << (menu ? to_string(*menu) : "no place");
    desktop_.keys({item_key});
}

// `open` has to return while the new window still stands, as the checks and the Escape come after
// it.
void ScreenCheck::expect_opened_on_screen(pid_t pid, const std::function<void()>& open, const std::string& what,
                                          unsigned long back_to) const {
    const std::vector<unsigned long> before = desktop_.client_windows(pid);
    // The first window of the process that was not there before, or 0, which is no window's id in
    // X.
    const auto opened = [&] {
        for (const unsigned long w : desktop_.client_windows(pid)) {
            if (std::find(before.begin(), before.end(), w) == before.end()) return w;
        }
        return 0UL;
    };
    open();
    unsigned long window = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (window = opened()) != 0; }, kDesktopWaitMs))
        << what << " did not open; the X keyboard is with window " << desktop_.keyboard_window();
    expect_on_screen(window, what);
    // Escape once it has the keyboard: typed before, it would go to the window under it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop_.keyboard_window() == window; }, kDesktopWaitMs))
        << what << " never has the keyboard; it is with window " << desktop_.keyboard_window();
    desktop_.keys({XK_Escape});
    // Every window that came since the start must be gone, including one that the first opened.
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened() == 0; }, kDesktopWaitMs)) << what << " stays after Escape";
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop_.keyboard_window() == back_to; }, kDesktopWaitMs))
        << "after " << what << " the keyboard is with window " << desktop_.keyboard_window() << ", not " << back_to;
}

void ScreenCheck::click_on_screen(QWidget* control) const {
    ASSERT_NE(control, nullptr);
    click_on_screen(control, control->rect());
}

void ScreenCheck::click_on_screen(QWidget* control, const QRect& part) const {
    ASSERT_NE(control, nullptr);
    const auto window = static_cast<unsigned long>(control->window()->winId());
    if (desktop_.active_window()) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return desktop_.active_window() == window; }, kDesktopWaitMs))
            << "the window manager names window " << desktop_.active_window().value_or(0) << " active, not "
            << window_text(*control->window());
    }
    expect_on_screen(*control->window());
    // Taken after the window has settled, since a place read earlier could be out of date when the
    // click lands.
    const XRect r = on_x(*control, part);
    if (on_screen(r) && hidden_by(*control, part).empty()) {
        desktop_.click(r.x + r.width / 2, r.y + r.height / 2);
        return;
    }
    ADD_FAILURE() << control->metaObject()->className() << " \"" << control->objectName().toStdString()
                  << "\" lies off the screen at " << to_string(r) << hidden_by(*control, part);
    // The failure is recorded, yet Qt still delivers the click straight to the control, so the
    // rest of the test can go on.
    QTest::mouseClick(control, Qt::LeftButton, {}, part.center());
}

// Names the ancestors that clip the part, empty when none does: a part 80 wide at x 50 sticks out
// of a parent 100 wide. Siblings lying over it are not looked at.
std::string ScreenCheck::hidden_by(const QWidget& c, const QRect& part) {
    std::string by;
    // The window itself is the last one tested, as a dialog's parent does not clip it.
    for (const QWidget* up = c.parentWidget(); up != nullptr; up = up->isWindow() ? nullptr : up->parentWidget()) {
        const QRect r(c.mapTo(up, part.topLeft()), part.size());
        if (!up->rect().contains(r))
            by += std::string(" cut by ") + up->metaObject()->className() + " " + up->objectName().toStdString() +
                  " of " + std::to_string(up->width()) + "x" + std::to_string(up->height()) + " at " +
                  std::to_string(r.x()) + "," + std::to_string(r.y());
    }
    return by;
}

void ScreenCheck::scroll_to(QWidget& window, QWidget* control) {
    // Works from the inside out through nested scroll areas, bringing the control to the middle of
    // each: with its centre at 500 and a viewport 200 wide, the bar goes to 400, or to the nearest
    // end of its range.
    for (QWidget* up = control->parentWidget(); up != nullptr && up != &window; up = up->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(up);
        if (area == nullptr || area->widget() == nullptr)
            continue;
        const QPoint middle = control->mapTo(area->widget(), control->rect().center());
        area->horizontalScrollBar()->setValue(middle.x() - area->viewport()->width() / 2);
        area->verticalScrollBar()->setValue(middle.y() - area->viewport()->height() / 2);
    }
    QApplication::processEvents();
}

void ScreenCheck::expect_usable(QWidget& window) const {
    int controls = 0;
    for (QWidget* c : window.findChildren<QWidget*>()) {
        const bool takes = qobject_cast<QAbstractSpinBox*>(c) != nullptr || qobject_cast<QComboBox*>(c) != nullptr ||
                           qobject_cast<QAbstractButton*>(c) != nullptr;
        // isVisibleTo asks whether the control would show along with the window, so those on
        // hidden pages are left out.
        if (!takes || !c->isVisibleTo(&window))
            continue;
        ++controls;
        const std::string name = c->metaObject()->className() + std::string(" ") + c->objectName().toStdString();
        // The least size a layout gives it: its hint, or the least size it was given (the
        // toolkit's file dialog gives its small buttons and its folder list one).
        const QSize least = QWidgetItem(c).minimumSize();
        // As the window's layout settles (a fit that has just changed its size is laid out
        // once its events have run), and as a user scrolls to it.
        std::string cut;
        const bool whole = QTest::qWaitFor(
            [&] {
                if (c->width() < least.width() || c->height() < least.height())
                    return false;
                scroll_to(window, c);
                cut = hidden_by(*c, c->rect());
                return cut.empty() && on_screen(on_x(*c, c->rect()));
            },
            kDesktopWaitMs);
        EXPECT_TRUE(c->width() >= least.width() && c->height() >= least.height())
            << name << " is " << c->width() << "x" << c->height() << ", at least " << least.width() << "x"
            << least.height();
        // A control that is too small has failed just above, so this speaks only of one large
        // enough but cut or off the screen.
        EXPECT_TRUE(whole || c->width() < least.width() || c->height() < least.height())
            << name << " cannot be brought into view whole: " << to_string(on_x(*c, c->rect())) << cut;
    }
    // A window without a single such control would otherwise pass unchecked.
    EXPECT_GT(controls, 0) << window_text(window);
}

} // namespace zm::test
