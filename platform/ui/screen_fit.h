#pragma once
// The program's windows inside the screen's free area. A large scale on a small screen (200 %
// on 1024 x 768 leaves 512 x 384 to lay out in) makes dialogs, the toolkit's file and print
// dialogs among them, larger than the screen, their buttons out of reach: each window of the
// program but its main window is cut to the free area, frame and all, and moved onto it as it
// shows, and again when it grows or its frame becomes known.
#include <QMargins>
#include <QObject>
#include <QRect>

class QWidget;

namespace zm::platform {

// The frame `frame` cut to `area` and moved onto it, as near its place as it fits.
QRect fitted_frame(const QRect& frame, const QRect& area);

// The free area of the screen `w` shows on (its owner's, else the primary screen).
QRect free_screen_area(const QWidget* w);

// The frame the window manager puts around the window `w`: its own once known, before that
// the one its owner's window (or another framed window of the program) has.
QMargins window_frame(const QWidget& w);

class ScreenFit final : public QObject {
public:
    // Watches every window of the application but `main`, which places itself; none is left
    // alone without one (the boxes before the main window exists).
    explicit ScreenFit(const QWidget* main = nullptr);
    ~ScreenFit() override;
    ScreenFit(const ScreenFit&) = delete;
    ScreenFit& operator=(const ScreenFit&) = delete;

    // Fits `w` (a window) to the free area of its screen. A window whose layout needs more
    // room than there is keeps its controls at their least size: they scroll, the row of
    // its buttons stays in sight.
    static void fit(QWidget& w);

    // The window `w` fitted as every window is here, from its first show on, whether or not
    // the application fits its windows: a library's windows in the host's application. A
    // ScreenFit leaves such a window to itself.
    static void watch(QWidget& w);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const QWidget* main_;
};

} // namespace zm::platform
