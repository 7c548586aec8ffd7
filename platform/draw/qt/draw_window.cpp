/*
 * Shows a window from an image it keeps, and swaps finished back buffers into that image rather
 * than copying them where size and format allow. A buffer draws into the spare image left by the
 * previous swap, so two images can take turns. Painting reads only the kept image and never
 * resizes it; the resize happens when the picture is next asked for.
 */
#include "platform/draw/qt/draw_window.h"

#include <QPaintEvent>
#include <QResizeEvent>

namespace zm::platform {

// Qt does not erase behind an opaque widget, so paintEvent must cover the whole exposed area
// itself.
DrawWindow::DrawWindow(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void DrawWindow::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // Beyond what was drawn (none yet, or a window grown since) the picture is white.
    const QRect drawn = event->rect() & picture_.rect();
    if (!drawn.isEmpty()) {
        p.drawImage(drawn, picture_, drawn);
    }
    const QRegion rest = QRegion(event->rect()) - QRegion(drawn);
    for (const QRect& r : rest) {
        p.fillRect(r, Qt::white);
    }
}

void DrawWindow::resizeEvent(QResizeEvent*) {}

bool DrawWindow::adopt_picture(QImage& picture) {
    if (picture.size() != client_size() || picture.format() != QImage::Format_RGB32) {
        return false;
    }
    // After the swap the caller's image holds the old picture, which becomes the spare, and the
    // caller is left with a null image.
    std::swap(picture_, picture);
    spare_ = std::exchange(picture, QImage());
    return true;
}

void DrawWindow::sync_size() const {
    const QSize size = client_size();
    if (size == picture_.size()) {
        return;
    }
    QImage sized(size, QImage::Format_RGB32);
    // Only what the old picture does not cover is filled.
    const QRect kept = sized.rect() & picture_.rect();
    QPainter p(&sized);
    const QRegion rest = QRegion(sized.rect()) - QRegion(kept);
    for (const QRect& r : rest) {
        p.fillRect(r, Qt::white);
    }
    if (!kept.isEmpty()) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(kept.topLeft(), picture_, kept);
    }
    // The painter must let go of the image before it is moved into place.
    p.end();
    picture_ = std::move(sized);
}

WindowDc::WindowDc(DrawWindow& window) : window_(window), painter_(&window.picture()) {
    dc_ = std::make_unique<QtDrawingContext>(painter_);
}

WindowDc::~WindowDc() {
    // The context draws through painter_, so it goes first; the painter then ends before the
    // repaint is asked for.
    dc_.reset();
    painter_.end();
    window_.update();
}

BackBuffer::BackBuffer(DrawWindow& window, bool copy_window) : window_(window), client_(window.client_rect()) {
    surface_ = std::make_unique<ImageSurface>(window.take_spare_picture(), int(client_.width()),
                                              int(client_.height()));
    if (copy_window) {
        auto& dc = static_cast<QtDrawingContext&>(surface_->dc());
        dc.painter().setCompositionMode(QPainter::CompositionMode_Source);
        dc.painter().drawImage(0, 0, window.picture());
        dc.painter().setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
}

BackBuffer::~BackBuffer() = default;

BackBufferPtr begin_back_buffer_white(DrawWindow* window) {
    return window ? std::make_unique<BackBuffer>(*window, false) : nullptr;
}

BackBufferPtr begin_back_buffer_copy(DrawWindow* window) {
    return window ? std::make_unique<BackBuffer>(*window, true) : nullptr;
}

DrawingContext* get_back_buffer_dc(BackBuffer* buffer) { return buffer ? &buffer->dc() : nullptr; }

void end_back_buffer(BackBufferPtr buffer) {
    if (!buffer) {
        return;
    }
    // A buffer of the window's whole size replaces its picture; copying it would give the
    // same pixels, after making and filling a second image of that size.
    QImage image = buffer->finish();
    // Adoption fails if the window was resized meanwhile: an 800 x 600 buffer in a window now 1000
    // x 600 covers the left 800 columns, and the other 200 keep what picture() holds there.
    if (!buffer->window().adopt_picture(image)) {
        QPainter p(&buffer->window().picture());
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, image);
    }
    buffer->window().update();
}

} // namespace zm::platform
