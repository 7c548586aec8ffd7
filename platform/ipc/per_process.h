#pragma once
// A driver's per-process state beside its shared table: attached on first use, and again
// in a child after fork, whose inherited mappings and locks belong to its parent.
#include <cstdint>
#include <mutex>
#include <unistd.h>

namespace zm::platform {

// `State` has `pid`, `shared` (the payload, null while detached) and `table` (an optional
// SharedTable). `forget_parent` drops what else a forked child inherited; `attach` attaches
// the table and fills `shared` (false when it cannot). Returns the state, or null.
template <class State, class Forget, class Attach>
State* attach_per_process(State& state, Forget&& forget_parent, Attach&& attach) {
    const std::int32_t self = getpid();
    if (state.pid == self && state.shared != nullptr) return &state;
    // Its own mutex: an attach may call back into the driver, which takes the state's.
    static std::mutex attach_mutex;
    std::lock_guard<std::mutex> guard(attach_mutex);
    if (state.pid == self && state.shared != nullptr) return &state;
    if (state.pid != 0 && state.pid != self) {
        state.table.reset();
        state.shared = nullptr;
        forget_parent(state);
    }
    state.pid = self;
    return attach(state) ? &state : nullptr;
}

} // namespace zm::platform
