#pragma once
// The keyboard handed back to the window a modal box or dialog leaves. A window manager that
// does not do so itself (twm) leaves it with nobody once the box has gone, and then no key of
// the program, Alt and a menu's letter included, reaches it.
#include <QObject>
#include <functional>

class QWidget;

namespace zm::platform {

// Puts the X keyboard on the window at once and waits until the server has done it, so that
// keys typed from now on reach it. Nothing off X11.
void take_x_keyboard(const QWidget& window);

// An application filter while it lives: once a modal box or dialog has gone, the window it
// leaves takes the X keyboard at once, and the toolkit's activation once the box's caller
// has gone on. That window is the modal one that stays open (the dialog the box was over),
// else the window the box was opened over while it shows, else `main` while it shows;
// `settle` then puts the focus within `main` where a click would.
class KeyboardReturn final : public QObject {
public:
    explicit KeyboardReturn(QWidget& main, std::function<void()> settle = {});
    ~KeyboardReturn() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& main_;
    std::function<void()> settle_;
};

} // namespace zm::platform
