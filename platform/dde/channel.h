#pragma once
// One end of a connection: frames in and out of a non-blocking local stream socket.
// Internal to the conversation library.
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>

#include "platform/dde/endpoint.h"
#include "platform/dde/message.h"

namespace zm::platform::dde::detail {

class Channel {
public:
    explicit Channel(int fd) : fd_(fd) {}
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    int fd() const { return fd_; }
    // Takes in what has arrived. False when the peer closed or sent a frame we refuse.
    bool read_available();
    // The next message read, in order.
    std::optional<Message> next();
    // Writes the message now, or keeps what the socket does not take yet.
    bool send(const Message& m);
    // Writes what is kept; false when the connection broke.
    bool flush();
    bool wants_write() const { return !out_.empty(); }

private:
    int fd_;
    std::string in_;
    std::string out_;
    std::deque<Message> messages_;
};

// The user of the process at the other end.
std::optional<uid_t> peer_uid(int fd);
// The socket address of a path; false when the path does not fit.
bool socket_address(const std::filesystem::path& path, sockaddr_un& address, socklen_t& length);

} // namespace zm::platform::dde::detail
