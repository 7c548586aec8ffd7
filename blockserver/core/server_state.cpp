#include "blockserver/core/server_state.h"

#include <cstring>
#include <memory>

namespace zm::blockserver {

ServerState::ServerState() {
    auto put_float = [this](uint32_t word, float f) { std::memcpy(&data_pool[word], &f, sizeof f); };
    put_float(kNullAnalogSource, 0.0f);
    data_pool[kNullDigitalSource] = 0;
    put_float(kOneAnalogSource, 1.0f);
    data_pool[kOneDigitalSource] = 1;
    put_float(kHighOpenSource, 1.5e37f);
    put_float(kLowOpenSource, -1.5e37f);
}

namespace {
// Large (pools, store image): kept off the stack and out of every copy.
std::unique_ptr<ServerState> g_owned = std::make_unique<ServerState>();
} // namespace

ServerState* detail::g_state = g_owned.get();

void reset_state() {
    g_owned = std::make_unique<ServerState>();
    detail::g_state = g_owned.get();
}

} // namespace zm::blockserver
