/*
 * Showing, resizing and outside calls all end in refresh, which hands a new white buffer to the
 * painter callback; mouse releases go to the two click callbacks.
 */
#include "tool/app/connection_window.h"

#include <QMouseEvent>

namespace zm::editor {

ConnectionWindow::ConnectionWindow(QWidget* parent) : platform::DrawWindow(parent) {
    setObjectName("AnschlussWndClass");
}

void ConnectionWindow::refresh() {
    // A call while hidden draws nothing and is not lost: showEvent draws when the window appears.
    if (!isVisible() || !painter) {
        return;
    }
    auto buffer = platform::begin_back_buffer_white(this);
    const platform::Rect client = buffer->client_rect();
    painter(buffer->dc(), client.right, client.bottom);
    // The buffer is given up here, so its dc must not be used afterwards.
    platform::end_back_buffer(std::move(buffer));
}

void ConnectionWindow::mouseReleaseEvent(QMouseEvent* event) {
    // Run after the click has been handled: the window may hide meanwhile.
    if (event->button() == Qt::LeftButton && left_click) {
        left_click();
    } else if (event->button() == Qt::RightButton && right_click) {
        right_click();
    }
}

void ConnectionWindow::resizeEvent(QResizeEvent* event) {
    platform::DrawWindow::resizeEvent(event);
    refresh();
}

void ConnectionWindow::showEvent(QShowEvent* event) {
    platform::DrawWindow::showEvent(event);
    refresh();
}

} // namespace zm::editor
