// ZCURVE: started alone (trend sets from the trend-set file) or by the engineering tool with
// "ZM84_AUFRUF" (definitions over DDE). One instance a user: a second start brings the
// first one's window to the front through the instance socket and ends, or runs in its
// place when the first ended before it answered.
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/dde/single_instance.h"
#include "platform/os/clock.h"
#include "platform/os/numbers.h"
#include "platform/ui/screen_fit.h"
#include "trend/app/main_window.h"
#include "trend/app/tool_link.h"
#include "trend/core/dde_client.h"
#include "trend/core/program_settings.h"
#include "trend/core/texts.h"

// The name the engineering tool finds a running trend program by.
static constexpr const char* kInstanceName = "ZCURVE";
// Knocks at holders that ended before they answered, before this start gives up the name.
static constexpr int kClaimRounds = 8;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
    const zm::trend::StartMode mode = zm::trend::parse_command_line(line);
    // The boxes of the start lie on the screen as every later one does; the main window fits
    // them from its making on.
    auto boxes_fit = std::make_unique<zm::platform::ScreenFit>();

    // ZCURVE_SCREENSHOT runs with nobody at the screen: what is wrong goes to stderr, where
    // a box would wait for ever.
    const char* shot = std::getenv("ZCURVE_SCREENSHOT");
    const bool unattended = shot != nullptr && *shot != 0;

    // Sockets of killed programs would otherwise stay in the runtime folder for good.
    zm::platform::dde::sweep_abandoned_endpoints();
    zm::platform::dde::SingleInstance instance;
    zm::platform::OsError error;
    // What keeps this start from running: said on stderr and, with someone at the screen, in a
    // box, or the user would wait for a window that never comes.
    const auto refuse = [&](const QString& text) {
        std::fprintf(stderr, "ZCURVE: %s\n", text.toLocal8Bit().constData());
        if (!unattended) QMessageBox::critical(nullptr, "ZCURVE", text);
        return 1;
    };
    // ZCURVE_KNOCK_STOP=1: this start stops itself (kill -STOP) once its knock is in, so that
    // a test can end the holder right then.
    const char* knock_stop = std::getenv("ZCURVE_KNOCK_STOP");
    const std::function<void()> knocked = [knock_stop] {
        if (knock_stop != nullptr && *knock_stop != 0) ::raise(SIGSTOP);
    };
    using zm::platform::dde::Knock;
    bool claimed = instance.claim(kInstanceName, &error);
    // A holder that ends while it is knocked at leaves the name free: this start takes it
    // then. Rounds run out only when each time another start has just taken the name and
    // does not listen yet; that counts as a copy that does not answer.
    for (int round = 0; !claimed && error.code == EADDRINUSE && round < kClaimRounds; ++round) {
        const Knock found =
            zm::platform::dde::raise_running_instance(kInstanceName, zm::platform::dde::kKnockAnswerMs, knocked);
        if (found == Knock::raised) return 0;
        // A copy that takes no knocks (stopped, or hung) cannot come to the front.
        if (found == Knock::silent) return refuse(QString::fromUtf8(zm::trend::text(mode.language, 161)));
        error = {};
        claimed = instance.claim(kInstanceName, &error);
    }
    if (!claimed) {
        if (error.code == EADDRINUSE) return refuse(QString::fromUtf8(zm::trend::text(mode.language, 161)));
        // An entry that is not ours to remove keeps the name.
        const QString where = QString::fromStdString(instance.fault().empty() ? error.message : instance.fault().string());
        return refuse(QString::fromUtf8(zm::trend::text(mode.language, 159)).arg(where) + "\n" +
                      QString::fromLocal8Bit(std::strerror(error.code)));
    }

    // Answered aside from here on: a later start learns at once that this one runs, also while
    // its loop is kept busy (the window's first showing, a load from the tool, which waits for
    // the tool's answer) on a busy machine. Where no thread can be had, the loop answers.
    instance.answer_aside();
    zm::trend::MainWindow window(mode, zm::trend::settings_path());
    boxes_fit.reset();
    QSocketNotifier knocks(instance.fd(), QSocketNotifier::Read);
    QObject::connect(&knocks, &QSocketNotifier::activated, &window, [&] {
        if (instance.take_raise_requests()) {
            window.showNormal();
            window.raise();
            window.activateWindow();
        }
    });
    zm::trend::TrendTables& tables = window.tables();
    zm::trend::DdeClient dde(tables, window.link(), [] { return zm::platform::current_clock().tick_ms(); });
    dde.from_tool = mode.from_tool;
    dde.load_counter = mode.from_tool ? zm::trend::kLoadStart : 0;
    dde.loading = mode.from_tool;
    zm::trend::DdeToolLink tool(window, dde);
    window.set_tool_link(&tool);
    if (unattended) {
        window.set_teller([](const std::string& text) { std::fprintf(stderr, "ZCURVE: %s\n", text.c_str()); });
        // The conversation's boxes stay, for whoever watches the screen; their words go to
        // stderr as well, for whoever reads the log.
        dde.hooks.warning = [box = dde.hooks.warning](const std::string& text) {
            std::fprintf(stderr, "ZCURVE: %s\n", text.c_str());
            if (box)
                box(text);
        };
    }
    window.show();
    window.start();

    // ZCURVE_SCREENSHOT=file.png: once the trends are in, start the current set, let it
    // record a few samples, grab the screen with the trend window beside the main window,
    // then end (the screenshot script runs this under Xvfb; tests run it offscreen).
    // ZCURVE_HOLD=1 beside it: the recording goes on until the standard input ends, and
    // each read of a set says its result and the first value it recorded on the standard
    // output ("poll 0 12.5"), and each upload the tool took whole says "uploaded", so that a
    // test lets it record beside another program for as long as it needs and sees every read
    // and every upload.
    QTimer shot_timer;
    int shot_step = 0;
    const char* hold_word = std::getenv("ZCURVE_HOLD");
    const bool hold = unattended && hold_word != nullptr && *hold_word != 0;
    bool input_ended = false;
    std::unique_ptr<QSocketNotifier> input;
    if (hold) {
        input = std::make_unique<QSocketNotifier>(0, QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, &window, [&] {
            char buffer[256];
            if (::read(0, buffer, sizeof buffer) <= 0) {
                input_ended = true;
                input->setEnabled(false);
            }
        });
        dde.hooks.uploaded = [] {
            std::fputs("uploaded\n", stdout);
            std::fflush(stdout);
        };
        window.poller().hooks.polled = [&window](int, std::int16_t result) {
            const std::string line =
                zm::platform::format_c("poll %d %g\n", result, static_cast<double>(window.poller().values[0]));
            std::fputs(line.c_str(), stdout);
            std::fflush(stdout);
        };
    }
    if (unattended) {
        const std::string file = shot;
        QObject::connect(&shot_timer, &QTimer::timeout, &window, [&, file] {
            if (shot_step == 0) {
                if (tool.load_counter() != 0 || window.loading()) return;
                window.cmd_start_stop();
            } else if (shot_step == 5) {
                // Beside the main window, as far as the screen has room for it there.
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (w != &window && w->isVisible()) {
                        w->setGeometry(650, 0, 540, 480);
                        zm::platform::ScreenFit::fit(*w);
                    }
                }
            } else if (shot_step == 70) {
                if (hold && !input_ended) return;
                if (QScreen* s = QGuiApplication::primaryScreen()) s->grabWindow(0).save(QString::fromStdString(file));
                window.close();
            }
            ++shot_step;
        });
        shot_timer.start(100);
    }
    const int rc = app.exec();
    window.close();
    window.set_tool_link(nullptr);
    return rc;
}
