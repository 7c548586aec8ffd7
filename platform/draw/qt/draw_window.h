#pragma once
// A window that keeps its picture: everything shown is composed in a back buffer and
// copied in one transfer into the window's own image, which the window paints from.
// Inverting marks (rubber bands, selection marks) are drawn straight onto that image,
// so that drawing them a second time removes them.
#include <QImage>
#include <QWidget>
#include <utility>
#include <memory>

#include "platform/draw/qt/qt_drawing_context.h"

namespace zm::platform {

class DrawWindow : public QWidget {
public:
    explicit DrawWindow(QWidget* parent = nullptr);
    // The window's picture, of its client size (white where nothing was drawn yet).
    const QImage& picture() const {
        sync_size();
        return picture_;
    }
    QImage& picture() {
        sync_size();
        return picture_;
    }
    Rect client_rect() const {
        const QSize size = client_size();
        return {0, 0, size.width(), size.height()};
    }
    // Takes a whole picture of the client size as the window's own, in place of copying
    // it over the old one; false (and nothing changed) for another size.
    bool adopt_picture(QImage& picture);
    // The picture it replaced last, to draw the next one into (a null image for none): a
    // window-sized image is costly to make, and the sheet paints whole pictures often.
    QImage take_spare_picture() { return std::exchange(spare_, QImage()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QSize client_size() const { return size().expandedTo(QSize(1, 1)); }
    // The picture follows the widget's size when it is asked for, also while the window
    // is hidden (and gets no resize events); what was drawn stays where it was. It is made
    // on first use, so the resizes of a start before anything is drawn cost nothing.
    void sync_size() const;
    mutable QImage picture_;
    QImage spare_;
};

// Draws directly on a window's picture for as long as it lives, then shows the change.
class WindowDc {
public:
    explicit WindowDc(DrawWindow& window);
    ~WindowDc();
    DrawingContext& dc() { return *dc_; }

private:
    DrawWindow& window_;
    QPainter painter_;
    std::unique_ptr<QtDrawingContext> dc_;
};

// An off-screen image of the window's client size at creation; a window resized while
// a buffer is open keeps the old size until the next buffer.
class BackBuffer {
public:
    BackBuffer(DrawWindow& window, bool copy_window);
    ~BackBuffer();
    DrawingContext& dc() { return surface_->dc(); }
    const Rect& client_rect() const { return client_; }
    const QImage& image() const { return surface_->image(); }
    DrawWindow& window() { return window_; }
    // Ends the drawing and hands the picture over; the buffer is spent.
    QImage finish() { return surface_->take(); }

private:
    DrawWindow& window_;
    Rect client_;
    std::unique_ptr<ImageSurface> surface_;
};

using BackBufferPtr = std::unique_ptr<BackBuffer>;

// The buffer filled white.
BackBufferPtr begin_back_buffer_white(DrawWindow* window);
// The buffer holding what the window shows now, to draw over it.
BackBufferPtr begin_back_buffer_copy(DrawWindow* window);
DrawingContext* get_back_buffer_dc(BackBuffer* buffer);
// Copies the whole buffer to the window at 0, 0 and frees it; nothing for none.
void end_back_buffer(BackBufferPtr buffer);

} // namespace zm::platform
