#pragma once
// A window closed as the user closes it: the window system's close event (its close box, the
// desktop's close key), which comes spontaneously to the window's handle, not the program's
// own QWidget::close().
#include <QCloseEvent>
#include <QCoreApplication>
#include <QSpontaneKeyEvent>
#include <QWidget>
#include <QWindow>

namespace zm::test {

inline void close_as_user(QWidget* window) {
    QCloseEvent close;
    QSpontaneKeyEvent::setSpontaneous(&close);
    QCoreApplication::sendEvent(window->windowHandle(), &close);
}

} // namespace zm::test
