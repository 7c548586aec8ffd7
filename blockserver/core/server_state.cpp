#include "blockserver/core/server_state.h"

#include <memory>

namespace zm::blockserver {
namespace {
// Large (pools, store image): kept off the stack and out of every copy.
std::unique_ptr<ServerState> g_state = std::make_unique<ServerState>();
} // namespace

ServerState& state() { return *g_state; }

void reset_state() { g_state = std::make_unique<ServerState>(); }

} // namespace zm::blockserver
