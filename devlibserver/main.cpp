// ZB84FXX.kvl: the device-library server. Started by the parameter dialogs' client, it
// serves one channel named after its own process (after the start's number as well, or a
// fresh number after that, where that process number's names are not free), without a
// window, and ends with that client; started by hand with "/debug" it serves the channel of
// process number 0 and shows its window, from which it can be ended (without a display it
// reports on its standard error instead).
#include <QApplication>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <sys/stat.h>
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

// The read end of the pipe that the client that started this server handed it, or -1:
// the pipe ends when that client is gone.
int client_end() {
    const char* given = std::getenv(zm::devlib::kClientEndVariable);
    if (given == nullptr || std::to_string(zm::devlib::kClientEndDescriptor) != given) return -1;
    const int fd = zm::devlib::kClientEndDescriptor;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Whether the pipe from the client has ended: its client is gone. Anything written into
// it (nothing is) is read and let go.
bool client_gone(int fd) {
    char bytes[64];
    for (;;) {
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n == 0) return true;
        if (n < 0) return errno != EAGAIN && errno != EINTR;
    }
}

// Without a window: until serving ends (the client's end request, or the client gone) or
// a signal asks for the end, whichever comes first. The client that asked for the end
// waits for it, so it comes at once, not at the next look.
void serve_until_end(zm::devlib::ServerChannel& channel, const sigset_t& ending_signals, int client) {
    const int signal_fd = signalfd(-1, &ending_signals, SFD_CLOEXEC);
    if (signal_fd >= 0 && channel.end_fd() >= 0) {
        pollfd fds[3] = {{channel.end_fd(), POLLIN, 0}, {signal_fd, POLLIN, 0}, {client, POLLIN, 0}};
        for (;;) {
            const int n = ::poll(fds, client >= 0 ? 3 : 2, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || fds[0].revents != 0 || fds[1].revents != 0) break;
            if (client_gone(client)) break;
        }
    } else {
        const timespec period{0, 200 * 1000 * 1000};
        while (!channel.wait_finished(0)) {
            if (sigtimedwait(&ending_signals, nullptr, &period) > 0) break;
            if (client >= 0 && client_gone(client)) break;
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

    // A client that started this server knows it by the number it handed it, and this
    // server ends with that client from its first moment on: the client's end of their pipe
    // goes with the client, before or after the client found the server.
    std::uint64_t start_token = 0;
    int client = -1;
    if (const char* given = std::getenv(zm::devlib::kStartTokenVariable); given != nullptr && !debug) {
        start_token = std::strtoull(given, nullptr, 16);
        client = client_end();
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
        serve_until_end(*channel, ending_signals, client);
    }
    if (debug) std::fprintf(stderr, "ZB84FXX: ending\n");
    channel.reset(); // the worker stops before the names go
    return 0;
}
