#pragma once
// A driver's per-process state beside its shared table: attached on first use, and again
// in a child after fork, whose inherited mappings and locks belong to its parent.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace zm::platform {

namespace detail {
inline std::atomic<std::int32_t> cached_pid{0};
inline void renew_cached_pid() { cached_pid.store(getpid(), std::memory_order_relaxed); }
} // namespace detail

// This process's id without a system call on every driver call: a fork handler renews it
// in the child. (A child made by a raw clone, without the fork handlers, is not supported.)
inline std::int32_t current_pid() {
    const std::int32_t cached = detail::cached_pid.load(std::memory_order_relaxed);
    if (cached != 0) return cached;
    static const bool renewed_on_fork = pthread_atfork(nullptr, nullptr, detail::renew_cached_pid) == 0;
    const std::int32_t self = getpid();
    // Without the handler a cached id could outlive a fork: ask every time instead.
    if (renewed_on_fork) detail::cached_pid.store(self, std::memory_order_relaxed);
    return self;
}

// `State` has `pid`, `shared` (the payload, null while detached) and `table` (an optional
// SharedTable). `forget_parent` drops what else a forked child inherited; `attach` attaches
// the table and fills `shared` (false when it cannot). Returns the state, or null.
template <class State, class Forget, class Attach>
State* attach_per_process(State& state, Forget&& forget_parent, Attach&& attach) {
    const std::int32_t self = current_pid();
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
