#include "platform/ui/screen_fit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace zm::platform {

QRect fitted_frame(const QRect& frame, const QRect& area) {
    if (area.isEmpty())
        return frame;
    const QSize size = frame.size().boundedTo(area.size());
    const int x = std::clamp(frame.left(), area.left(), area.left() + area.width() - size.width());
    const int y = std::clamp(frame.top(), area.top(), area.top() + area.height() - size.height());
    return {QPoint(x, y), size};
}

QRect free_screen_area(const QWidget* w) {
    const QScreen* screen = nullptr;
    for (const QWidget* at = w; at != nullptr && screen == nullptr; at = at->parentWidget()) {
        if (at->windowHandle() != nullptr)
            screen = at->windowHandle()->screen();
    }
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

ScreenFit::ScreenFit(const QWidget& main) : main_(main) {
    qApp->installEventFilter(this);
}

ScreenFit::~ScreenFit() {
    qApp->removeEventFilter(this);
}

void ScreenFit::fit(QWidget& w) {
    // The frame the window manager adds, where it is known yet.
    const QWindow* handle = w.windowHandle();
    QMargins m = handle != nullptr ? handle->frameMargins() : QMargins();
    if (m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0)
        m = QMargins();
    const QRect frame = w.geometry().marginsAdded(m);
    const QRect fitted = fitted_frame(frame, free_screen_area(&w));
    if (fitted == frame)
        return;
    const QRect inner = fitted.marginsRemoved(m);
    // A layout's least size gives way to the screen.
    if (inner.size() != w.size())
        w.setMinimumSize(w.minimumSize().boundedTo(inner.size()));
    w.setGeometry(inner);
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        const Qt::WindowType type = w->windowType();
        if (w->isWindow() && w != &main_ && (type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet)) {
            fit(*w);
            // Once more after the window's own placement as it shows (a dialog centres
            // itself over its owner then).
            QTimer::singleShot(0, w, [guarded = QPointer<QWidget>(w)] {
                if (!guarded.isNull() && guarded->isVisible())
                    fit(*guarded);
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zm::platform
