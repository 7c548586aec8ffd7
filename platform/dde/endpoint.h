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

// <runtime folder>/zm84/<name>.sock; the folder is made (0700, ours) when missing.
std::optional<std::filesystem::path> endpoint_path(std::string_view name, OsError* error = nullptr);

// Removes the sockets of the folder that no living process holds, as a program killed
// leaves them (a process that ends removes its own); a start calls it once. Answers how
// many it removed.
int sweep_abandoned_endpoints();

// Says whether a peer of the given user may talk to us. The default takes only our own
// user; tests replace it to play another user's process.
using PeerCheck = std::function<bool(uid_t peer)>;
bool same_user(uid_t peer);

} // namespace zm::platform::dde
