/*
 * Finds where an endpoint's socket lives and moves framed messages over a connected socket.
 * Received bytes gather in in_ until decode() can cut whole frames from them, and the messages
 * wait in a queue for next(). Outgoing frames pass through out_, which keeps what the socket did
 * not take until flush() runs again. The free functions build socket addresses and tell which user
 * is at the other end.
 */
#include "platform/dde/channel.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/os/xdg.h"

namespace zm::platform::dde {

std::optional<std::filesystem::path> endpoint_path(std::string_view name, OsError* error) {
    const auto runtime = runtime_dir(error);
    if (!runtime) {
        return std::nullopt;
    }
    const auto folder = *runtime / kEndpointFolder;
    if (!ensure_private_folder(folder, error)) {
        return std::nullopt;
    }
    return folder / (std::string(name) + ".sock");
}

bool same_user(uid_t peer) {
    return peer == ::geteuid();
}

namespace detail {

Channel::~Channel() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool Channel::read_available() {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n > 0) {
            in_.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes mean the peer closed, which counts as not open, like a real error. This is
        // settled while errno is still recv's, and frames that came ahead of the close are still
        // queued below.
        const bool open = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        for (;;) {
            Message m;
            std::size_t used = 0;
            const Decoded d = decode(in_, m, used);
            if (d == Decoded::Bad) {
                return false;
            }
            if (d == Decoded::Incomplete) {
                break;
            }
            in_.erase(0, used);
            messages_.push_back(std::move(m));
        }
        return open;
    }
}

std::optional<Message> Channel::next() {
    if (messages_.empty()) {
        return std::nullopt;
    }
    Message m = std::move(messages_.front());
    messages_.pop_front();
    return m;
}

bool Channel::send(const Message& m) {
    // Appending behind bytes kept from an earlier send keeps the frames whole and in order.
    out_ += encode(m);
    return flush();
}

bool Channel::flush() {
    while (!out_.empty()) {
        const ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
        if (n > 0) {
            out_.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A full socket is no failure: true comes back with out_ not empty, which
            // wants_write() shows.
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    return true;
}

std::optional<uid_t> peer_uid(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) {
        return std::nullopt;
    }
    return cred.uid;
}

bool socket_address(const std::filesystem::path& path, sockaddr_un& address, socklen_t& length) {
    const std::string& text = path.native();
    address = {};
    address.sun_family = AF_UNIX;
    // The ending null needs room too: with Linux's 108-byte sun_path, 107 characters fit and 108
    // do not.
    if (text.empty() || text.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, text.data(), text.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + text.size() + 1);
    return true;
}

} // namespace detail
} // namespace zm::platform::dde
