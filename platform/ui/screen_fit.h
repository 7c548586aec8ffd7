#pragma once
// The program's windows inside the screen's free area. A large scale on a small screen (200 %
// on 1024 x 768 leaves 512 x 384 to lay out in) makes dialogs, the toolkit's file and print
// dialogs among them, larger than the screen, their buttons out of reach: each window of the
// program but its main window is cut to the free area and moved onto it as it shows.
#include <QObject>
#include <QRect>

class QWidget;

namespace zm::platform {

// The frame `frame` cut to `area` and moved onto it, as near its place as it fits.
QRect fitted_frame(const QRect& frame, const QRect& area);

// The free area of the screen `w` shows on (its owner's, else the primary screen).
QRect free_screen_area(const QWidget* w);

class ScreenFit final : public QObject {
public:
    // Watches every window of the application but `main`, which places itself.
    explicit ScreenFit(const QWidget& main);
    ~ScreenFit() override;
    ScreenFit(const ScreenFit&) = delete;
    ScreenFit& operator=(const ScreenFit&) = delete;

    // Fits `w` (a window) to the free area of its screen.
    static void fit(QWidget& w);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const QWidget& main_;
};

} // namespace zm::platform
