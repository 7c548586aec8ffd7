#pragma once
// An event in process-shared memory that resets itself when a waiter takes it: one word,
// set and taken atomically, and the kernel's wait queue on that word. Nothing is ever
// held, so a process that dies at any point leaves the event usable; a setter pays one
// system call, a waiter none when the event is already set, and a waiter whose answer
// comes within microseconds (a server on another core) looks for it briefly before it
// sleeps, where the process may run on more than one core.
#include <atomic>
#include <cstdint>

namespace zm::platform {

struct RobustEvent {
    std::atomic<std::uint32_t> signaled;
};

// Makes a fresh event in memory the caller just created, not signaled.
void init_robust_event(RobustEvent* event);
void set_robust_event(RobustEvent* event);
void reset_robust_event(RobustEvent* event);
// Waits up to timeout_ms (a negative time-out does not wait) and takes the event: true
// when it was set.
bool wait_robust_event(RobustEvent* event, int timeout_ms);

} // namespace zm::platform
