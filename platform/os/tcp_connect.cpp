/*
 * Starts a non-blocking connect and, when it does not finish at once, waits for its outcome with
 * poll. A failure after the socket exists closes it, so the caller has a descriptor to close only
 * when `fd` is not -1.
 */
#include "platform/os/tcp_connect.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/os/clock.h"

namespace zm::platform {

namespace {

// The errno comes in as a value, taken before close, which may change it.
TcpConnection failed(int fd, int error, bool timed_out = false) {
    ::close(fd);
    return {-1, error, timed_out};
}

} // namespace

TcpConnection tcp_connect(std::uint32_t address, std::uint16_t port, int timeout_ms, bool reset_on_close) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return {-1, errno, false};
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (reset_on_close) {
        const linger hard{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return {fd, 0, false};
    if (errno != EINPROGRESS) return failed(fd, errno);
    // Real time, not the process clock: the peer answers in real time.
    SteadyClock steady;
    // A negative timeout counts as 0; the cast alone would turn -1 into 4294967295.
    const std::uint32_t deadline = steady.tick_ms() + static_cast<std::uint32_t>(timeout_ms > 0 ? timeout_ms : 0);
    pollfd pfd{fd, POLLOUT, 0};
    int ready;
    do {
        ready = poll(&pfd, 1, static_cast<int>(ms_left(steady.tick_ms(), deadline)));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return failed(fd, ETIMEDOUT, true);
    if (ready < 0) return failed(fd, errno);
    int error = 0;
    socklen_t length = sizeof error;
    // Being writable only means that the attempt is over: a refused connection wakes poll too.
    // SO_ERROR tells the outcome, 0 for a connection.
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) return failed(fd, error);
    return {fd, 0, false};
}

} // namespace zm::platform
