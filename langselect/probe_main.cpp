// zlocsel_probe: brings Qt's platform up as the language dialog's library would in its host,
// makes a window there and says on which platform it came up. Where the platform cannot
// start, Qt ends this process instead of the host.
#include <QGuiApplication>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

#include "langselect/platform_probe.h"

namespace {

// Ended at once: nothing of Qt's end is needed here, and the sanitizers' leak check of so
// short a run would only list what Qt's threads hold at any exit.
[[noreturn]] void end(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // A platform without a screen (a framebuffer that did not open) ends the process at its
    // first window.
    if (QGuiApplication::primaryScreen() == nullptr) {
        std::fputs("no screen\n", stderr);
        end(2);
    }
    QWindow window;
    window.setSurfaceType(QSurface::RasterSurface);
    window.create();
    if (window.handle() == nullptr) {
        std::fputs("no window\n", stderr);
        end(3);
    }
    const std::string_view came_up = zm::langselect::kProbeCameUp;
    std::printf("%.*s%s\n", static_cast<int>(came_up.size()), came_up.data(),
                QGuiApplication::platformName().toLocal8Bit().constData());
    end(0);
}
