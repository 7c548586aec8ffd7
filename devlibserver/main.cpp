// ZB84FXX.kvl: the device-library server. Started by the parameter dialogs' client, it
// serves one channel named after its own process (after the start's number as well, where a
// server of another PID namespace holds that process number's), without a window; started by hand with
// "/debug" it serves the channel of process number 0 and shows its window, from which it
// can be ended (without a display it reports on its standard error instead).
#include <QApplication>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "devlibserver/channel_objects.h"
#include "devlibserver/requests.h"
#include "devlibserver/server_channel.h"
#include "devlibserver/server_window.h"

namespace {

bool have_display() {
    return std::getenv("QT_QPA_PLATFORM") != nullptr || std::getenv("DISPLAY") != nullptr ||
           std::getenv("WAYLAND_DISPLAY") != nullptr;
}

// The window's program: it ends when the window closes, and the window closes when the
// channel has ended or a signal asks for the end.
int serve_with_window(int argc, char** argv, zm::devlib::ServerChannel& channel, const sigset_t& ending_signals) {
    QApplication app(argc, argv);
    zm::devlib::ServerWindow window;
    window.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const timespec now{0, 0};
        if (channel.wait_finished(0) || sigtimedwait(&ending_signals, nullptr, &now) > 0) window.close();
    });
    poll.start(200);
    return app.exec();
}

// Without a window: until serving ends (the client's end request, or the client gone) or
// a signal asks for the end, whichever comes first. The client that asked for the end
// waits for it, so it comes at once, not at the next look.
void serve_until_end(zm::devlib::ServerChannel& channel, const sigset_t& ending_signals) {
    const int signal_fd = signalfd(-1, &ending_signals, SFD_CLOEXEC);
    if (signal_fd >= 0 && channel.end_fd() >= 0) {
        pollfd fds[2] = {{channel.end_fd(), POLLIN, 0}, {signal_fd, POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
        }
    } else {
        const timespec period{0, 200 * 1000 * 1000};
        while (!channel.wait_finished(0)) {
            if (sigtimedwait(&ending_signals, nullptr, &period) > 0) break;
        }
    }
    if (signal_fd >= 0) ::close(signal_fd);
}

} // namespace

int main(int argc, char** argv) {
    bool debug = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strstr(argv[i], "/debug") != nullptr) debug = true;
    }
    // Signals end the server through the channel, so that its names are removed.
    sigset_t ending_signals;
    sigemptyset(&ending_signals);
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending_signals, s);
    pthread_sigmask(SIG_BLOCK, &ending_signals, nullptr);

    // A client that started this server knows it by the number it handed it.
    std::uint64_t start_token = 0;
    if (const char* given = std::getenv(zm::devlib::kStartTokenVariable); given != nullptr && !debug) {
        start_token = std::strtoull(given, nullptr, 16);
    }
    zm::devlib::RequestServer requests;
    std::string error;
    auto channel = zm::devlib::ServerChannel::start(
        debug ? 0u : static_cast<std::uint32_t>(getpid()),
        [&requests](std::int32_t code, std::int32_t argument, std::uint8_t* data) {
            return requests.dispatch(code, argument, data);
        },
        &error, start_token);
    if (!channel) {
        std::fprintf(stderr, "ZB84FXX: %s\n", error.c_str());
        return 1;
    }
    if (debug) std::fprintf(stderr, "ZB84FXX: serving %s\n", channel->base().c_str());
    if (debug && have_display()) {
        serve_with_window(argc, argv, *channel, ending_signals);
    } else {
        serve_until_end(*channel, ending_signals);
    }
    if (debug) std::fprintf(stderr, "ZB84FXX: ending\n");
    channel.reset(); // the worker stops before the names go
    return 0;
}
