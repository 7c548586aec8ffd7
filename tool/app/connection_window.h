#pragma once
// The connection diagram's window: it takes the sheet's place while it is shown. A left
// click closes it (command 18), a right click opens the device selection.
#include <functional>

#include "platform/draw/qt/draw_window.h"

namespace zm::editor {

class ConnectionWindow final : public platform::DrawWindow {
public:
    explicit ConnectionWindow(QWidget* parent);
    // Draws the diagram into the client area.
    std::function<void(platform::DrawingContext& dc, int width, int height)> painter;
    std::function<void()> left_click;
    std::function<void()> right_click;
    // Composes the diagram now, into a white back buffer copied to the window.
    void refresh();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

} // namespace zm::editor
