// ZB84FXX.kvl: the device-library server. Started by the parameter dialogs' client, it
// serves one channel named after its own process; started by hand with "/debug" it serves
// the channel of process number 0 and reports on its standard error.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "devlibserver/requests.h"
#include "devlibserver/server_channel.h"

int main(int argc, char** argv) {
    bool debug = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strstr(argv[i], "/debug") != nullptr) debug = true;
    }
    // Signals end the server through the channel, so that its names are removed.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    zm::devlib::RequestServer requests;
    std::string error;
    auto channel = zm::devlib::ServerChannel::start(
        debug ? 0u : static_cast<std::uint32_t>(getpid()),
        [&requests](std::int32_t code, std::int32_t argument, std::uint8_t* data) {
            return requests.dispatch(code, argument, data);
        },
        &error);
    if (!channel) {
        std::fprintf(stderr, "ZB84FXX: %s\n", error.c_str());
        return 1;
    }
    if (debug) std::fprintf(stderr, "ZB84FXX: serving %s\n", channel->base().c_str());
    const timespec period{0, 200 * 1000 * 1000};
    while (!channel->wait_finished(0)) {
        if (sigtimedwait(&signals, nullptr, &period) > 0) break;
    }
    if (debug) std::fprintf(stderr, "ZB84FXX: ending\n");
    channel.reset();
    return 0;
}
