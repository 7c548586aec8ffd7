// ZCURVE: started alone (trend sets from the trend-set file) or by the engineering tool with
// "ZM84_AUFRUF" (definitions over DDE). One instance a user: a second start brings the
// first one's window to the front through the instance socket and ends.
#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScreen>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "platform/os/xdg.h"
#include "trend/app/main_window.h"
#include "trend/core/program_settings.h"

namespace {

// The socket that stands for the main window's class name.
QString instance_socket() {
    const auto folder = zm::platform::runtime_dir();
    const std::string base = folder ? folder->string() : std::string("/tmp");
    return QString::fromStdString(base + "/ZCURVE_WClass");
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
    const zm::trend::StartMode mode = zm::trend::parse_command_line(line);

    const QString name = instance_socket();
    {
        QLocalSocket other;
        other.connectToServer(name);
        if (other.waitForConnected(500)) {
            other.write("front\n");
            other.waitForBytesWritten(500);
            return 0;
        }
    }
    QLocalServer::removeServer(name);
    QLocalServer server;
    server.setSocketOptions(QLocalServer::UserAccessOption);
    server.listen(name);

    zm::trend::MainWindow window(mode, zm::trend::settings_path());
    QObject::connect(&server, &QLocalServer::newConnection, &window, [&] {
        while (QLocalSocket* s = server.nextPendingConnection()) {
            s->deleteLater();
            window.showNormal();
            window.raise();
            window.activateWindow();
        }
    });
    window.show();
    window.start();

    // ZCURVE_SCREENSHOT=file.png: start the current set, let it record a few samples, grab
    // the screen with the trend window beside the main window, then end (the screenshot
    // script runs this under Xvfb).
    if (const char* shot = std::getenv("ZCURVE_SCREENSHOT"); shot != nullptr && *shot != 0) {
        const std::string file = shot;
        QTimer::singleShot(300, &window, [&window] { window.cmd_start_stop(); });
        QTimer::singleShot(600, &window, [&window] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w != &window && w->isVisible()) w->setGeometry(650, 0, 540, 480);
            }
        });
        QTimer::singleShot(7000, &window, [&window, file] {
            if (QScreen* s = QGuiApplication::primaryScreen()) s->grabWindow(0).save(QString::fromStdString(file));
            window.close();
        });
    }
    return app.exec();
}
