/*
 * Accepts local stream connections and carries each through one conversation, driven by an epoll
 * set that the owner polls. Control runs from dispatch to accept_all for the listening socket, or
 * to serve for a connection; serve reads and passes each message to handle, which calls the
 * handler, whose data goes out through send_data. A handler can end a conversation while these
 * calls are still on the stack, so drop only marks a connection closed, and sweep erases it once
 * the outermost dispatch is done. Code that runs after a handler call therefore tests closed or
 * looks the connection up again by id.
 */
#include "platform/dde/server.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dde/channel.h"

namespace zm::platform::dde {

// Neither flag is set while the first message is awaited; open holds during the conversation, and
// closed from drop until sweep erases the object. drop clears open as it sets closed, so the two
// are not left set together.
struct Server::Connection {
    ConversationId id = 0;
    detail::Channel channel;
    bool open = false; // after an accepted initiate
    bool closed = false;
    explicit Connection(int fd) : channel(fd) {}
};

// Lengths count within the first 7 characters: "TRENDVIEW" matches "TrendViewer" (both cut to
// "trendvi"), but "Trend" does not, being 5 characters against 7.
bool names_match(std::string_view asked, std::string_view served) {
    if (asked.empty()) {
        return true;
    }
    asked = asked.substr(0, 7);
    served = served.substr(0, 7);
    return std::equal(asked.begin(), asked.end(), served.begin(), served.end(), [](char a, char b) {
        // tolower is undefined for negative values, which a plain char above 127 can be, hence the
        // casts.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// A failed epoll_create1 is not reported here: it leaves epoll_fd_ negative, and listen then
// refuses.
Server::Server(ServerHandler& handler, std::string application, std::string topic, int max_conversations)
    : handler_(handler), application_(std::move(application)), topic_(std::move(topic)),
      max_conversations_(max_conversations), epoll_fd_(::epoll_create1(EPOLL_CLOEXEC)) {}

Server::~Server() {
    // The handler may be going away with us: it hears nothing more.
    destroying_ = true;
    // Must come before epoll_fd_ is closed, since drop still takes each socket out of the epoll
    // set.
    terminate_all();
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        endpoint_lock_.release();
    }
    if (epoll_fd_ >= 0) {
        ::close(epoll_fd_);
    }
}

bool Server::listen(const std::filesystem::path& endpoint, OsError* error) {
    sockaddr_un address{};
    socklen_t length = 0;
    // One endpoint per server: a second call while listening fails and leaves the first socket as
    // it was.
    if (epoll_fd_ < 0 || listen_fd_ >= 0 || !detail::socket_address(endpoint, address, length)) {
        report(error, make_os_error(EINVAL, "cannot listen at", endpoint));
        return false;
    }
    // A socket left by a process that ended takes the name; one whose owner lives does not.
    OsError bind_error;
    const int fd = endpoint_lock_.bind(endpoint, SOCK_NONBLOCK | SOCK_CLOEXEC, &bind_error);
    if (fd < 0) {
        report(error, make_os_error(bind_error.code, "cannot listen at", endpoint));
        return false;
    }
    if (::listen(fd, 8) != 0) {
        // errno is read before close, which could overwrite it.
        report(error, make_os_error(errno, "cannot listen at", endpoint));
        ::close(fd);
        endpoint_lock_.release();
        return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    // Key 0 marks the listening socket in dispatch; conversation ids start at 1, so they do not
    // collide with it.
    ev.data.u64 = 0;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
    listen_fd_ = fd;
    endpoint_ = endpoint;
    return true;
}

void Server::watch(const Connection& c) {
    epoll_event ev{};
    // Write readiness is asked for only while output is pending. A socket with room is writable
    // all the time, and dispatch, which loops until epoll_wait has nothing, would not come to an
    // end.
    ev.events = EPOLLIN | (c.channel.wants_write() ? EPOLLOUT : 0u);
    ev.data.u64 = static_cast<std::uint64_t>(c.id);
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c.channel.fd(), &ev);
}

void Server::accept_all() {
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            // Usually EAGAIN, the queue being empty; other errors also end this round.
            return;
        }
        const auto uid = detail::peer_uid(fd);
        if (!uid || !peer_check_(*uid)) {
            ::close(fd); // another user's process gets nothing from us
            continue;
        }
        auto c = std::make_unique<Connection>(fd);
        c->id = next_id_++;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = static_cast<std::uint64_t>(c->id);
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
        connections_.emplace(c->id, std::move(c));
    }
}

void Server::dispatch() {
    // A depth rather than a flag, so that a dispatch called from inside a handler does not let
    // sweep erase connections the outer one still uses.
    ++dispatching_;
    epoll_event events[16];
    for (;;) {
        const int n = ::epoll_wait(epoll_fd_, events, 16, 0);
        if (n <= 0) {
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u64 == 0) {
                accept_all();
                continue;
            }
            // The event carries an id, not a pointer: a handler run for an earlier event of the
            // same batch may have ended this connection.
            const auto it = connections_.find(static_cast<ConversationId>(events[i].data.u64));
            if (it != connections_.end() && !it->second->closed) {
                serve(*it->second);
            }
        }
    }
    --dispatching_;
    sweep();
}

void Server::sweep() {
    // Connections ended inside a handler are removed once nothing refers to them.
    if (dispatching_ > 0) {
        return;
    }
    for (auto it = connections_.begin(); it != connections_.end();) {
        it = it->second->closed ? connections_.erase(it) : std::next(it);
    }
}

void Server::wait(int timeout_ms) {
    pollfd p{epoll_fd_, POLLIN, 0};
    while (::poll(&p, 1, timeout_ms) < 0 && errno == EINTR) {
    }
    dispatch();
}

void Server::serve(Connection& c) {
    // The result is kept rather than acted on, so that messages which arrived before the peer
    // closed are still handled; the drop comes after the loop.
    const bool alive = c.channel.read_available() && c.channel.flush();
    while (!c.closed) {
        auto m = c.channel.next();
        if (!m)
            break;
        handle(c, *m);
    }
    if (!alive && !c.closed) {
        drop(c.id, false);
    } else if (!c.closed) {
        watch(c);
    }
}

void Server::handle(Connection& c, const Message& m) {
    const ConversationId id = c.id;
    if (!c.open) {
        // Only an initiate opens a conversation, and only one per arming.
        if (m.kind != Kind::Initiate || !armed_) {
            drop(id, false);
            return;
        }
        armed_ = false;
        // This connection is not open yet and so does not count itself: with a limit of 10, the
        // tenth finds 9 and opens, the eleventh finds 10 and is dropped.
        const auto open_count = std::count_if(connections_.begin(), connections_.end(), [](const auto& e) {
            return e.second->open && !e.second->closed;
        });
        if (!names_match(m.item, application_) || !names_match(m.data, topic_) ||
            open_count >= max_conversations_) {
            drop(id, false);
            return;
        }
        c.open = true;
        // Sent before on_open, so that data the handler sends from there follows the
        // acknowledgement.
        c.channel.send({Kind::Ack, kAckPositive, kCfText, application_, topic_});
        handler_.on_open(*this, id);
        return;
    }
    // Used after handler calls, which may have ended the conversation; then there is nobody left
    // to acknowledge to.
    auto ack = [&](bool positive, const std::string& item) {
        auto it = connections_.find(id);
        if (it != connections_.end() && !it->second->closed) {
            it->second->channel.send(
                {Kind::Ack, positive ? kAckPositive : std::uint16_t{0}, kCfText, item, {}});
        }
    };
    switch (m.kind) {
    case Kind::Request:
        if (!handler_.on_request(*this, id, m.item, m.format))
            ack(false, m.item);
        break;
    case Kind::Poke:
        ack(handler_.on_poke(*this, id, m.item, m.data, m.format), m.item);
        break;
    case Kind::Execute:
        ack(true, {});
        handler_.on_execute(*this, id, m.data);
        break;
    case Kind::Advise:
        ack(handler_.on_advise(*this, id, m.item, m.format, m.status), m.item);
        break;
    case Kind::Unadvise:
        ack(handler_.on_unadvise(*this, id, m.item), m.item);
        break;
    case Kind::Terminate:
        drop(id, false);
        break;
    case Kind::Initiate:
    case Kind::Ack:
    case Kind::Data:
        break; // nothing a client sends us in a conversation
    }
}

bool Server::send_data(ConversationId id, const std::string& item, const std::string& text, bool response) {
    const auto it = connections_.find(id);
    if (it == connections_.end() || it->second->closed || !it->second->open) {
        return false;
    }
    Connection& c = *it->second;
    // A failed send ends the conversation here, so on_close can run before this call returns
    // false. The entry itself stays in the map until a later sweep, which keeps references held by
    // serve valid.
    if (!c.channel.send({Kind::Data, response ? kDataResponse : std::uint16_t{0}, kCfText, item, text})) {
        drop(id, false);
        return false;
    }
    // If part of the message is still queued, this asks for the event that lets serve flush it.
    watch(c);
    return true;
}

void Server::drop(ConversationId id, bool send_terminate) {
    const auto it = connections_.find(id);
    if (it == connections_.end() || it->second->closed) {
        return;
    }
    Connection& c = *it->second;
    if (send_terminate) {
        c.channel.send({Kind::Terminate, 0, kCfText, {}, {}});
    }
    // Set before the handler hears of it: a terminate or send_data for this id from within
    // on_close finds the conversation ended and does nothing.
    c.closed = true;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c.channel.fd(), nullptr);
    // Closing wakes the peer; a send that the socket did not take is lost with the peer.
    ::shutdown(c.channel.fd(), SHUT_RDWR);
    // A connection refused at its initiate was never open, so the handler gets no on_close without
    // an on_open.
    if (c.open) {
        c.open = false;
        if (!destroying_)
            handler_.on_close(*this, id);
    }
}

void Server::terminate(ConversationId id) {
    drop(id, true);
    sweep();
}

void Server::terminate_all() {
    for (const auto& [id, c] : connections_) {
        drop(id, true);
    }
    sweep();
}

std::vector<ConversationId> Server::conversations() const {
    // A copy in ascending id order, which a caller can walk while ending the conversations it
    // names.
    std::vector<ConversationId> ids;
    for (const auto& [id, c] : connections_) {
        if (c->open && !c->closed)
            ids.push_back(id);
    }
    return ids;
}

} // namespace zm::platform::dde
