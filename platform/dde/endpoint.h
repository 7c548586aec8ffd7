#pragma once
// Where conversations meet: local stream sockets in a private folder of the user's runtime
// folder, and the check of the peer's user on every connection.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <sys/types.h>

#include "platform/os/os_error.h"

namespace zm::platform::dde {

// The variable through which a program started by the tool learns the tool's endpoint.
inline constexpr const char* kEndpointVariable = "ZM84_DDE_ENDPOINT";

// The private folder of the endpoints in the runtime folder.
inline constexpr const char* kEndpointFolder = "zm84";

// <runtime folder>/zm84/<name>.sock; the folder is made (0700, ours) when missing.
std::optional<std::filesystem::path> endpoint_path(std::string_view name, OsError* error = nullptr);

// What ties a socket to the process that serves it: a lock file beside it ("<socket>.lock")
// whose first byte the owner keeps locked while the socket is its. A lock on an open file
// holds across network and process namespaces, where /proc/net/unix and process numbers do
// not reach, and goes with the owner's last descriptor, also when the owner is killed. The
// second byte is locked only while the socket changes (a start that binds it, a sweep that
// removes it), so neither finds the other half done.
class EndpointLock {
public:
    EndpointLock() = default;
    ~EndpointLock() { release(); }
    EndpointLock(const EndpointLock&) = delete;
    EndpointLock& operator=(const EndpointLock&) = delete;

    // Takes the name for this process when no living process holds it and binds a new socket
    // there, private to the user; `socket_flags` go to socket(). What one that ended left is
    // removed, and so is an entry of this user in another form (a link, a folder, a pipe)
    // while nobody listens at the socket; another user's entry stays. The socket, not yet
    // listening, or -1 with the error: EADDRINUSE when a living process holds the name, or a
    // socket of this user there takes connections (its owner's lock file was written over);
    // EPERM for another user's entry, listening or not. fault() then names the entry that
    // kept the name from being taken.
    int bind(const std::filesystem::path& path, int socket_flags, OsError* error = nullptr);
    const std::filesystem::path& fault() const { return fault_; }
    // Removes the socket and its lock file while the lock file is still the one this process
    // locked, and lets the name go: the owner's end.
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::filesystem::path socket_;
    std::filesystem::path fault_;
};

// Removes the sockets of the folder whose lock no process holds, as a program killed leaves
// them (a process that ends removes its own), with their lock files, and this user's entries
// in another form under a lock file's name; a start calls it once. A socket that still takes
// connections stays whatever its lock says. Answers how many sockets it removed.
int sweep_abandoned_endpoints();

// Says whether a peer of the given user may talk to us. The default takes only our own
// user; tests replace it to play another user's process.
using PeerCheck = std::function<bool(uid_t peer)>;
bool same_user(uid_t peer);

} // namespace zm::platform::dde
