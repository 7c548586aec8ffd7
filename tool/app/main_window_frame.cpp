// The main window on the desktop: its place with the window manager's frame around it, as
// stored and as the next start finds it.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <functional>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

#include "tool/app/main_window.h"

namespace zm::editor {

namespace {

// The least size the window can be made, its frame and title bar included.
constexpr int kLeastWidth = 800, kLeastHeight = 600;
// How often the window is placed again while the window manager frames it.
constexpr int kPlacingTries = 5;
// How deep a window manager may nest the window in frames of its own.
constexpr int kMostFrames = 16;

// On X11 the X server's word on where the window and its frame lie. Qt's copy of it can be
// of a moment in the middle of the window manager's framing, and a window placed again after
// the manager has shown it races with the manager's own placing; so the frame is asked for
// before the window shows, and read where it is needed. Nothing off X11.
class X11Window {
public:
    explicit X11Window(const QWidget& window) {
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 != nullptr && x11->connection() != nullptr && window.windowHandle() != nullptr) {
            c_ = x11->connection();
            root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
            id_ = static_cast<xcb_window_t>(window.winId());
        }
    }
    explicit operator bool() const { return c_ != nullptr; }

    // The corner of the window's own area on the screen.
    std::optional<QPoint> position() const {
        auto* r = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, id_, root_, 0, 0), nullptr);
        if (r == nullptr) return std::nullopt;
        const QPoint at(r->dst_x, r->dst_y);
        std::free(r);
        return at;
    }

    // The window's own area on the screen. Qt's copy can be of a moment before the window
    // manager took the last placing: a configure the manager answers late comes in after it.
    std::optional<QRect> area() const {
        const std::optional<QPoint> at = position();
        auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, id_), nullptr);
        std::optional<QRect> r;
        if (at && g != nullptr) r = QRect(*at, QSize(g->width, g->height));
        std::free(g);
        return r;
    }

    // The frame around the window, once the window manager has made one: the sizes it has told
    // the window, or else those of the window it has put the window into (a manager such as
    // twm tells none).
    std::optional<QMargins> frame() const {
        const std::vector<uint32_t> e = cardinals(id_, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 4);
        if (e.size() == 4) return QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3])); // left, right, top, bottom
        return enclosing_frame();
    }

    // Asks a manager that offers it for the frame of the window not yet shown, and waits a
    // little for the answer: each look is a round trip it has answered by then or soon after.
    void ask_frame() const {
        const xcb_atom_t request = atom("_NET_REQUEST_FRAME_EXTENTS");
        if (!offered(request)) return;
        xcb_client_message_event_t ask{};
        ask.response_type = XCB_CLIENT_MESSAGE;
        ask.format = 32;
        ask.window = id_;
        ask.type = request;
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&ask));
        xcb_flush(c_);
        QElapsedTimer waited;
        waited.start();
        while (!frame() && waited.elapsed() < 1000) {
            QThread::msleep(2);
        }
    }

private:
    xcb_atom_t atom(const char* name) const {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 1, static_cast<uint16_t>(std::strlen(name)), name),
                                        nullptr);
        const xcb_atom_t a = r != nullptr ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(r);
        return a;
    }
    bool offered(xcb_atom_t what) const {
        const std::vector<uint32_t> all = cardinals(root_, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 4096);
        return what != XCB_ATOM_NONE && std::find(all.begin(), all.end(), what) != all.end();
    }
    std::vector<uint32_t> cardinals(xcb_window_t w, xcb_atom_t name, xcb_atom_t type, uint32_t count) const {
        std::vector<uint32_t> values;
        if (name == XCB_ATOM_NONE) return values;
        auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, name, type, 0, count), nullptr);
        if (r != nullptr && r->format == 32) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
            values.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return values;
    }
    // The root's child that holds the window, when the window manager has put the window into
    // one: the frame is what it adds around the window's own area, its border included.
    std::optional<QMargins> enclosing_frame() const {
        xcb_window_t top = id_;
        for (int depth = 0;; ++depth) {
            auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, top), nullptr);
            if (tree == nullptr) return std::nullopt;
            const xcb_window_t parent = tree->parent;
            std::free(tree);
            if (parent == root_ || parent == XCB_WINDOW_NONE) break;
            if (depth == kMostFrames) return std::nullopt;
            top = parent;
        }
        if (top == id_) return std::nullopt; // not framed (yet)
        auto* outer = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, top), nullptr);
        auto* inner = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, id_), nullptr);
        const std::optional<QPoint> at = position();
        std::optional<QMargins> m;
        if (outer != nullptr && inner != nullptr && at) {
            const int left = outer->x, top_edge = outer->y;
            const int right = outer->x + outer->width + 2 * outer->border_width;
            const int bottom = outer->y + outer->height + 2 * outer->border_width;
            m = QMargins(at->x() - left, at->y() - top_edge, right - (at->x() + inner->width),
                         bottom - (at->y() + inner->height));
            if (m->left() < 0 || m->top() < 0 || m->right() < 0 || m->bottom() < 0) m.reset();
        }
        std::free(outer);
        std::free(inner);
        return m;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t id_ = 0;
};

// An X11 window manager puts the frame's sizes into a property of the window once it has
// framed it, after the window has shown and without moving it (twm sets the window's state
// there): so every change of the window's properties is a moment to look, once the platform
// has taken it in.
class FrameWatch final : public QAbstractNativeEventFilter {
public:
    explicit FrameWatch(MainWindow& window, std::function<void()> look) : window_(window), look_(std::move(look)) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type == "xcb_generic_event_t") {
            const auto* e = static_cast<const xcb_generic_event_t*>(message);
            if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                static_cast<const xcb_property_notify_event_t*>(message)->window == window_.winId()) {
                QTimer::singleShot(0, &window_, look_);
            }
        }
        return false;
    }

private:
    MainWindow& window_;
    std::function<void()> look_;
};

} // namespace

QMargins MainWindow::frame_margins() const {
    if (const X11Window x{*this}) {
        return x.frame().value_or(QMargins());
    }
    // The platform's word, not the widget's copy of it, which may be of an earlier moment.
    // A frame being made can read as negative: no frame known yet.
    const QWindow* w = windowHandle();
    const QMargins m = w != nullptr ? w->frameMargins() : QMargins();
    return m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0 ? QMargins() : m;
}

bool MainWindow::in_normal_state() const { return !isMaximized() && !isMinimized() && !isFullScreen(); }

model::window_rect MainWindow::normal_placement() const {
    // The whole window with its frame and title bar, as the next start places it.
    // In the normal state the X server's word, as Qt's copy may be of an earlier moment. Once
    // maximized, Qt's record of the normal place: its copy of the present one may then still be
    // the normal place, the maximized one being known to the server alone.
    QRect inner = in_normal_state() ? geometry() : normalGeometry();
    if (in_normal_state()) {
        if (const X11Window x{*this}) {
            inner = x.area().value_or(inner);
        }
    }
    // A maximized window's frame is another than the normal window's (no border, the title
    // bar alone): the normal window's frame goes around the normal place.
    QMargins m = frame_margins();
    if (in_normal_state() && !m.isNull()) {
        normal_frame_ = m;
    } else if (!in_normal_state() && normal_frame_) {
        m = *normal_frame_;
    }
    const QRect r = inner.marginsAdded(m);
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

QRect placement_on_screen(const model::window_rect& r, const QRect& screen) {
    // In 64 bits: the numbers come from the settings file and their difference may not fit.
    // A screen smaller than the least size (a large scale on a small screen) holds the
    // window whole all the same: the screen wins.
    const auto size = [](int from, int to, int least, int room) {
        if (room > 0)
            least = std::min(least, room);
        return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{to} - from, least, std::max(least, room)));
    };
    const auto place = [](int at, int size, int first, int room) {
        return static_cast<int>(std::clamp<std::int64_t>(at, first, std::int64_t{first} + std::max(0, room - size)));
    };
    const int w = size(r.left, r.right, kLeastWidth, screen.width());
    const int h = size(r.top, r.bottom, kLeastHeight, screen.height());
    return {place(r.left, w, screen.left(), screen.width()), place(r.top, h, screen.top(), screen.height()), w, h};
}

void MainWindow::apply_placement(const model::window_rect& r) {
    stored_placement_ = r;
    // The platform window now: where the platform knows its frame before the window shows,
    // the first placement already takes it into account.
    create();
    if (const X11Window x{*this}) {
        x.ask_frame();
    }
    place_frame();
    // A window manager tells the frame only once it has framed the window: placed again then,
    // until the frame lies where it belongs.
    const QMargins m = frame_margins();
    placing_ = m.isNull();
    if (!placing_) normal_frame_ = m;
    placing_tries_ = 0;
    if (placing_ && frame_watch_ == nullptr) {
        frame_watch_ = std::make_unique<FrameWatch>(*this, [this] { frame_known(); });
        QCoreApplication::instance()->installNativeEventFilter(frame_watch_.get());
        windowHandle()->installEventFilter(this);
    }
}

QRect MainWindow::place_frame() {
    const model::window_rect& r = stored_placement_;
    // The screen the stored corner lies on, else the primary one.
    const QScreen* on = QGuiApplication::screenAt(QPoint(r.left, r.top));
    if (on == nullptr) {
        on = QGuiApplication::primaryScreen();
    }
    const QRect frame = placement_on_screen(r, on != nullptr ? on->availableGeometry() : QRect());
    // The least size and the stored rectangle are the whole window's; the frame is the
    // window manager's, around the window's own area.
    const QMargins m = frame_margins();
    const QSize least = on != nullptr
                            ? QSize(kLeastWidth, kLeastHeight).boundedTo(on->availableGeometry().size())
                            : QSize(kLeastWidth, kLeastHeight);
    setMinimumSize(std::max(0, least.width() - m.left() - m.right()),
                   std::max(0, least.height() - m.top() - m.bottom()));
    setGeometry(frame.marginsRemoved(m));
    return frame;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Shown on the screen: framed by now where a window manager frames it.
    if (watched == windowHandle() && event->type() == QEvent::Expose) {
        frame_known();
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    frame_known();
}

void MainWindow::frame_known() {
    // Placed for good: a move or a resize by the user asks the X server nothing.
    if (!placing_ && frame_watch_ == nullptr) {
        return;
    }
    const QMargins m = frame_margins();
    if (placing_ && !m.isNull()) {
        // The window manager may still be placing the window by its first request: asked
        // again, a few times, until it lies where it belongs.
        const QRect frame = place_frame();
        placing_ = geometry().marginsAdded(m) != frame && ++placing_tries_ < kPlacingTries;
        if (in_normal_state()) normal_frame_ = m;
    }
    if (!placing_ && frame_watch_ != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(frame_watch_.get());
        frame_watch_.reset();
    }
}

} // namespace zm::editor
