#pragma once
// The Qt side of a trend window: the widget that draws a recorder, scrolls back through
// its history (wheel, arrow keys, Home/End) and shows the readout of the sample under the
// cursor (left click), and the channel dialog.
#include <QWidget>

#include "platform/trendwin/trend_recorder.h"

class QPainter;

namespace zm::trendwin {

// Draws the recorder into `area`: grid, both axis scales, the analog curves of the view,
// the digital lanes below them, the cursor and its readout. Used by the window and by
// drawing without one (pictures, benchmarks).
void paint_trend(QPainter& painter, const QRect& area, const TrendRecorder& recorder, int language);

class TrendWindow final : public QWidget {
public:
    TrendWindow(TrendRecorder& recorder, QWidget* parent = nullptr);
    void set_language(int language) { language_ = language; }
    int language() const { return language_; }
    // Set once the user closed the window (a close from the window system); the next cycle
    // tells the program.
    bool closed_by_user() const { return closed_; }
    void clear_closed() { closed_ = false; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QRect plot_area() const;

    TrendRecorder& recorder_;
    int language_ = 0;
    bool closed_ = false;
};

// The modal channel dialog: names, visibility, colours and scales; true on OK, with the
// edits in *config.
bool edit_channels(QWidget* parent, zcl_channel_config* config, int analog, int digital, int language);

} // namespace zm::trendwin
