#pragma once
// An event in process-shared memory that resets itself when a waiter takes it: a robust
// mutex, a condition variable on the monotonic clock and a flag. A holder that dies leaves
// the event usable (the next locker repairs the mutex).
#include <cstdint>
#include <pthread.h>

namespace zm::platform {

struct RobustEvent {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    std::int32_t signaled;
};

// Makes a fresh event in memory the caller just created, not signaled.
void init_robust_event(RobustEvent* event);
void set_robust_event(RobustEvent* event);
void reset_robust_event(RobustEvent* event);
// Waits up to timeout_ms (a negative time-out does not wait) and takes the event: true
// when it was set.
bool wait_robust_event(RobustEvent* event, int timeout_ms);

} // namespace zm::platform
