#pragma once
// A TCP connection as both drivers make it: a non-blocking socket, closed on exec, with
// Nagle off, connected within a deadline.
#include <cstdint>

namespace zm::platform {

struct TcpConnection {
    int fd = -1;            // the connected socket (non-blocking), or -1
    int error = 0;          // the errno when no connection came; ETIMEDOUT when the wait ran out
    bool timed_out = false; // the peer did not answer within the wait
};

// Connects to an IPv4 address (host order) within `timeout_ms` of real time; a signal
// during the wait does not cut it short. `reset_on_close` sets SO_LINGER to zero, so that
// closing the socket resets the connection at once (a bridge is free for the next
// client); otherwise a close ends it in the ordinary way.
TcpConnection tcp_connect(std::uint32_t address, std::uint16_t port, int timeout_ms, bool reset_on_close);

} // namespace zm::platform
