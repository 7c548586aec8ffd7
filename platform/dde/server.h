#pragma once
// The serving side of conversations. The server listens on a local socket and answers one
// initiate per arming: the first initiate after arm() clears the arming whatever it asks,
// and a conversation opens only when its application and topic match ours. It runs in the
// owner's event loop: watch fd() for input and call dispatch(), or call wait(). Handlers run
// inside dispatch(); they may send and terminate, but must not destroy the server.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dde/endpoint.h"
#include "platform/dde/message.h"

namespace zm::platform::dde {

namespace detail {
class Channel;
}

using ConversationId = int;
class Server;

class ServerHandler {
public:
    virtual ~ServerHandler() = default;
    // The answers to a request go out through Server::send_data; false: a negative
    // acknowledgement is sent instead.
    virtual bool on_request(Server& server, ConversationId c, const std::string& item,
                            std::uint16_t format) = 0;
    // True: a positive acknowledgement.
    virtual bool on_poke(Server& server, ConversationId c, const std::string& item, const std::string& data,
                         std::uint16_t format) = 0;
    // Called after the positive acknowledgement went out.
    virtual void on_execute(Server& server, ConversationId c, const std::string& command) = 0;
    // True: a positive acknowledgement. Pushed data for a link goes through send_data.
    virtual bool on_advise(Server&, ConversationId, const std::string& /*item*/, std::uint16_t /*format*/,
                           std::uint16_t /*flags*/) {
        return false;
    }
    // An empty item: every link of the conversation. True: something was removed.
    virtual bool on_unadvise(Server&, ConversationId, const std::string& /*item*/) { return false; }
    // The conversation has opened or ended (by either side).
    virtual void on_open(Server&, ConversationId) {}
    virtual void on_close(Server&, ConversationId) {}
};

// Application and topic compared without regard to case on their first 7 characters; an
// empty name asked for matches.
bool names_match(std::string_view asked, std::string_view served);

class Server {
public:
    Server(ServerHandler& handler, std::string application, std::string topic, int max_conversations = 10);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens at the path (a stale socket there is replaced); the socket is 0600.
    bool listen(const std::filesystem::path& endpoint, OsError* error = nullptr);
    const std::filesystem::path& endpoint() const { return endpoint_; }
    void set_peer_check(PeerCheck check) { peer_check_ = std::move(check); }

    void arm() { armed_ = true; }
    bool armed() const { return armed_; }

    // Readable when there is something to dispatch.
    int fd() const { return epoll_fd_; }
    // Handles everything that has arrived, without waiting.
    void dispatch();
    // Waits up to timeout_ms (-1: no limit) for something to arrive, then dispatches it.
    void wait(int timeout_ms);

    // A data message on the conversation: an answer to a request (`response`) or pushed
    // for an advise link. False when the conversation is not open.
    bool send_data(ConversationId c, const std::string& item, const std::string& text, bool response);
    // Ends the conversation: a terminate goes out and the connection closes.
    void terminate(ConversationId c);
    void terminate_all();
    std::vector<ConversationId> conversations() const;

private:
    struct Connection;
    void accept_all();
    void serve(Connection& c);
    void handle(Connection& c, const Message& m);
    void drop(ConversationId id, bool send_terminate);
    void watch(const Connection& c);
    void sweep();

    ServerHandler& handler_;
    std::string application_;
    std::string topic_;
    int max_conversations_;
    PeerCheck peer_check_ = same_user;
    std::filesystem::path endpoint_;
    EndpointLock endpoint_lock_;
    int listen_fd_ = -1;
    int epoll_fd_ = -1;
    std::atomic<bool> armed_ = false;
    int dispatching_ = 0;
    bool destroying_ = false;
    ConversationId next_id_ = 1;
    std::map<ConversationId, std::unique_ptr<Connection>> connections_;
};

} // namespace zm::platform::dde
