#include "platform/draw/qt/draw_window.h"

#include <QPaintEvent>
#include <QResizeEvent>

namespace zm::platform {

DrawWindow::DrawWindow(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    picture_ = QImage(1, 1, QImage::Format_RGB32);
    picture_.fill(Qt::white);
}

void DrawWindow::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.drawImage(event->rect(), picture_, event->rect());
}

void DrawWindow::resizeEvent(QResizeEvent*) { sync_size(); }

void DrawWindow::sync_size() const {
    const QSize size = this->size().expandedTo(QSize(1, 1));
    if (size == picture_.size()) {
        return;
    }
    QImage grown(size, QImage::Format_RGB32);
    grown.fill(Qt::white);
    QPainter p(&grown);
    p.drawImage(0, 0, picture_);
    p.end();
    picture_ = std::move(grown);
}

WindowDc::WindowDc(DrawWindow& window) : window_(window), painter_(&window.picture()) {
    dc_ = std::make_unique<QtDrawingContext>(painter_);
}

WindowDc::~WindowDc() {
    dc_.reset();
    painter_.end();
    window_.update();
}

BackBuffer::BackBuffer(DrawWindow& window, bool copy_window) : window_(window), client_(window.client_rect()) {
    surface_ = std::make_unique<ImageSurface>(client_.width(), client_.height());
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
    {
        QPainter p(&buffer->window().picture());
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, buffer->image());
    }
    buffer->window().update();
}

} // namespace zm::platform
