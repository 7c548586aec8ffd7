#include "tool/app/startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <thread>

#include "platform/ui/qt_language.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/screen_fit.h"
#include "platform/ui/strings.h"
#include "tool/app/pictures.h"
#include "tool/shell/version.h"

namespace zm::editor {

namespace {

class SplashWindow final : public QWidget {
public:
    SplashWindow(int language)
        : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          picture_(splash_with_texts(language, qApp->devicePixelRatio())) {
        setFixedSize(kSplashWidth + 2, kSplashHeight + 2);
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            const QRect g = s->geometry();
            move(g.left() + (g.width() - width()) / 2, g.top() + (g.height() - height()) / 2);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(Qt::black);
        p.drawRect(0, 0, width() - 1, height() - 1);
        p.drawPixmap(1, 1, picture_);
    }

private:
    QPixmap picture_;
};

} // namespace

QPixmap splash_with_texts(int language, qreal dpr) {
    QPixmap pm = splash_picture(dpr);
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor grey(128, 128, 128), navy(0, 0, 128);
    // Texts are placed by their top-left corners, two lines with a grey shadow.
    auto text = [&](int pixel_height, int x, int y, const QString& s, bool shadow) {
        QFont f("Liberation Sans");
        f.setPixelSize(pixel_height);
        f.setWeight(QFont::Bold);
        p.setFont(f);
        const QFontMetrics fm(f);
        if (shadow) {
            p.setPen(grey);
            p.drawText(x + 1, y + 1 + fm.ascent(), s);
        }
        p.setPen(navy);
        p.drawText(x, y + fm.ascent(), s);
    };
    const std::string version = std::string(platform::load_string(language, 77)) +
                                program_version_text(program_version(), false);
    text(36, 267, 282, "ZMTOOL", true);
    text(24, 267, 317, platform::from_1252(version), true);
    text(12, 5, 332, platform::from_1252(platform::load_string(language, 58).substr(0, 24)), false);
    text(12, 5, 343, platform::from_1252(platform::load_string(language, 59).substr(0, 49)), false);
    return pm;
}

std::unique_ptr<MainWindow> start_zmtool(Shell& shell, const std::string& command_line, bool splash) {
    // The boxes of the start (the settings' warnings, a block server that is missing) lie on
    // the screen as every later one does; the main window fits them from its making on.
    auto boxes_fit = std::make_unique<platform::ScreenFit>();
    if (!shell.load()) {
        return nullptr;
    }
    // Qt's own boxes and dialogs speak the tool's language, from the first box on.
    platform::use_qt_language(shell.language());
    shell.language_changed = [](int language) { platform::use_qt_language(language); };
    auto window = std::make_unique<MainWindow>(shell);
    boxes_fit.reset();
    std::unique_ptr<SplashWindow> picture;
    QElapsedTimer since_open;
    if (splash) {
        picture = std::make_unique<SplashWindow>(shell.language());
        picture->show();
        picture->repaint();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        since_open.start();
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    const bool model_ready = shell.attach(*window);
    if (picture) {
        // The picture stays for its time even when the set-up was quicker.
        const qint64 duration = shell.fast_splash() ? 100 : 3000;
        const qint64 left = duration - since_open.elapsed();
        if (left > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(left));
        }
        picture.reset();
        QApplication::restoreOverrideCursor();
    }
    if (!model_ready) {
        return nullptr;
    }
    window->attach_sheet();
    window->apply_placement(shell.stored_rect());
    window->show();
    shell.finish_start_up(command_line);
    return window;
}

} // namespace zm::editor
