/*
 * Runs the asking side of a conversation over one Channel. connect() opens the socket, checks the
 * server's user, sends an Initiate and waits for a positive Ack; the request methods then just
 * build a message and pass it to send(). Answers come back through receive(), which empties the
 * channel's queue before it waits for more bytes. The channel pointer is the connected state:
 * close() drops it, and peer_gone_ marks a connection that has ended but may still hold unread
 * messages.
 */
#include "platform/dde/client.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/dde/channel.h"

namespace zm::platform::dde {

namespace {

// Waits for the socket; false on time-out. -1 waits without limit.
bool wait_for(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, timeout_ms);
        // A hang-up or error also counts as ready, whatever events were asked for; the read or
        // write that follows finds out.
        if (n >= 0)
            return n > 0;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

Client::Client() = default;
Client::~Client() {
    terminate();
}

std::optional<std::filesystem::path> Client::endpoint_from_environment() {
    const char* value = std::getenv(kEndpointVariable);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

int Client::fd() const {
    return channel_ ? channel_->fd() : -1;
}

bool Client::connect(const std::filesystem::path& endpoint, std::string_view application,
                     std::string_view topic, int timeout_ms, OsError* error) {
    terminate();
    sockaddr_un address{};
    socklen_t length = 0;
    if (!detail::socket_address(endpoint, address, length)) {
        report(error, make_os_error(EINVAL, "cannot connect to", endpoint));
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        report(error, make_os_error(errno, "cannot connect to", endpoint));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const auto uid = detail::peer_uid(fd);
    // The check comes before a byte is sent, so a refused server does not learn the application or
    // topic.
    if (!uid || !peer_check_(*uid)) {
        report(error, make_os_error(EACCES, "another user serves", endpoint));
        ::close(fd);
        return false;
    }
    // Local sockets connect at once; from here on nothing blocks.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    // The channel owns the descriptor from here, so later failures must not close it directly; a
    // failed send() has already dropped the channel.
    channel_ = std::make_unique<detail::Channel>(fd);
    if (!send({Kind::Initiate, 0, kCfText, std::string(application), std::string(topic)})) {
        report(error, make_os_error(EPIPE, "cannot initiate at", endpoint));
        return false;
    }
    auto ack = receive(timeout_ms);
    if (!ack || ack->kind != Kind::Ack || !ack->positive()) {
        report(error, make_os_error(ECONNREFUSED, "no conversation at", endpoint));
        close();
        return false;
    }
    application_ = ack->item;
    topic_ = ack->data;
    return true;
}

bool Client::send(const Message& m) {
    if (!channel_) {
        return false;
    }
    if (!channel_->send(m)) {
        close();
        return false;
    }
    // Messages are small: what the socket did not take is written out before we go on,
    // so that nothing is left behind unsent.
    while (channel_->wants_write()) {
        if (!wait_for(channel_->fd(), POLLOUT, -1) || !channel_->flush()) {
            close();
            return false;
        }
    }
    return true;
}

bool Client::request(const std::string& item, std::uint16_t format) {
    return send({Kind::Request, 0, format, item, {}});
}
bool Client::poke(const std::string& item, const std::string& data, std::uint16_t format) {
    return send({Kind::Poke, 0, format, item, data});
}
bool Client::execute(const std::string& command) {
    return send({Kind::Execute, 0, kCfText, {}, command});
}
// The flags travel in the message's status field.
bool Client::advise(const std::string& item, std::uint16_t flags, std::uint16_t format) {
    return send({Kind::Advise, flags, format, item, {}});
}
bool Client::unadvise(const std::string& item) {
    return send({Kind::Unadvise, 0, kCfText, item, {}});
}

void Client::terminate() {
    if (channel_) {
        // This is one attempt without waiting: what the socket does not take is dropped with the
        // channel.
        channel_->send({Kind::Terminate, 0, kCfText, {}, {}});
        close();
    }
}

// Messages still queued go with the channel. The flag is reset so that the next connection does
// not start with its peer counted as gone.
void Client::close() {
    channel_.reset();
    peer_gone_ = false;
}

std::optional<Message> Client::receive(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (!channel_) {
            return std::nullopt;
        }
        if (auto m = channel_->next()) {
            // The message has already left the queue, so it outlives the channel closed here.
            if (m->kind == Kind::Terminate)
                close();
            return m;
        }
        if (peer_gone_) {
            // Everything it sent before it went has been handed out.
            close();
            return std::nullopt;
        }
        int wait_ms = timeout_ms;
        if (timeout_ms > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Bytes that complete no message must not restart the wait: of 500 ms, 300 are left if
            // half a frame came after 200. The floor of zero matters because poll takes a negative
            // time as no limit.
            wait_ms = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        if (!wait_for(channel_->fd(), POLLIN, wait_ms)) {
            return std::nullopt;
        }
        if (!channel_->read_available()) {
            // The channel stays for now, since the same read may have queued messages; these are
            // handed out first, one per call.
            peer_gone_ = true;
        }
    }
}

} // namespace zm::platform::dde
