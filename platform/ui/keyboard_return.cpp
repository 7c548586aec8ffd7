#include "platform/ui/keyboard_return.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <xcb/xcb.h>

namespace zm::platform {

void take_x_keyboard(const QWidget& window) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr || window.windowHandle() == nullptr) return;
    xcb_connection_t* c = x11->connection();
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window.winId()), XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

KeyboardReturn::KeyboardReturn(QWidget& main, std::function<void()> settle)
    : main_(main), settle_(std::move(settle)) {
    qApp->installEventFilter(this);
}

KeyboardReturn::~KeyboardReturn() { qApp->removeEventFilter(this); }

bool KeyboardReturn::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Hide || !watched->isWidgetType()) return false;
    const auto* ending = static_cast<QWidget*>(watched);
    if (!ending->isWindow() || !ending->isModal()) return false;
    // The box has left the toolkit's modal windows by now: the one that stays is the one it
    // was over, the topmost of those that stay. Without one, the window it was opened over
    // (a trend window for its channel dialog) while that shows, else the main window.
    QWidget* stays = QApplication::activeModalWidget();
    if (stays == ending) stays = nullptr;
    QWidget* back = stays;
    if (back == nullptr && ending->parentWidget() != nullptr) {
        QWidget* over = ending->parentWidget()->window();
        if (over->isVisible() && !over->isMinimized()) back = over;
    }
    if (back == nullptr) back = &main_;
    if (!back->isVisible() || back->isMinimized()) return false;
    take_x_keyboard(*back);
    QTimer::singleShot(0, this, [this, target = QPointer<QWidget>(back), stays = QPointer<QWidget>(stays)] {
        // Not when the window has gone, another box has come meanwhile, or a menu or list is
        // open over the window.
        if (target.isNull() || !target->isVisible() || QApplication::activeModalWidget() != stays.data() ||
            QApplication::activePopupWidget() != nullptr) {
            return;
        }
        if (target == &main_ && settle_) settle_();
        // Asked for only when the window lacks it: an activation of a window that has it
        // can come back late, as a focus change that closes the menu opened meanwhile.
        if (!target->isActiveWindow()) target->activateWindow();
    });
    return false;
}

} // namespace zm::platform
