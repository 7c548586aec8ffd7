#pragma once
// The asking side of a conversation: initiate with application and topic, then request,
// poke, execute, advise and unadvise; everything the server sends comes back through
// receive() in order (data, acknowledgements, its terminate). Watch fd() in an event loop
// and call receive(0), or wait in receive().
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dde/endpoint.h"
#include "platform/dde/message.h"

namespace zm::platform::dde {

namespace detail {
class Channel;
}

class Client {
public:
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void set_peer_check(PeerCheck check) { peer_check_ = std::move(check); }

    // Connects to the endpoint and initiates; true once the server acknowledged. A server
    // that is not armed, or serves other names, closes the connection: false. Waits at most
    // timeout_ms for the acknowledgement.
    bool connect(const std::filesystem::path& endpoint, std::string_view application, std::string_view topic,
                 int timeout_ms, OsError* error = nullptr);
    // The endpoint named by kEndpointVariable, when set.
    static std::optional<std::filesystem::path> endpoint_from_environment();

    bool connected() const { return channel_ != nullptr; }
    // The names from the server's acknowledgement.
    const std::string& application() const { return application_; }
    const std::string& topic() const { return topic_; }
    // Readable when a message may be waiting (-1 when not connected).
    int fd() const;

    bool request(const std::string& item, std::uint16_t format = kCfText);
    bool poke(const std::string& item, const std::string& data, std::uint16_t format = kCfText);
    bool execute(const std::string& command);
    bool advise(const std::string& item, std::uint16_t flags = 0, std::uint16_t format = kCfText);
    bool unadvise(const std::string& item);
    // Sends a terminate and closes.
    void terminate();

    // The next message from the server, waiting up to timeout_ms (0: only what has arrived,
    // -1: no limit); none on time-out or once the conversation has ended. A terminate from
    // the server is handed out, and the client is then no longer connected.
    std::optional<Message> receive(int timeout_ms);

private:
    bool send(const Message& m);
    void close();

    PeerCheck peer_check_ = same_user;
    std::unique_ptr<detail::Channel> channel_;
    bool peer_gone_ = false;
    std::string application_;
    std::string topic_;
};

} // namespace zm::platform::dde
