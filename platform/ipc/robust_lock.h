#pragma once
// Process-shared robust mutexes with timed waits, and named locks built on them.
// A holder that dies does not block the others: the next waiter gets the lock with
// the outcome "owner died" and decides what that means for the data it guards.
#include <cstdint>
#include <functional>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <time.h>

#include "platform/ipc/shared_memory.h"

namespace zm::platform {

enum class LockResult { obtained, owner_died, timed_out, failed };

struct LockOutcome {
    LockResult result = LockResult::failed;
    int error = 0; // errno for `failed`

    // Both obtained and owner_died leave the caller holding the lock.
    bool held() const { return result == LockResult::obtained || result == LockResult::owner_died; }
};

// The moment timeout_ms from now on the monotonic clock, for the timed waits here.
timespec monotonic_deadline(int timeout_ms);

// Process-shared, robust and error-checking (a thread that locks twice gets a failure
// instead of a dead lock).
int init_robust_mutex(pthread_mutex_t* mutex);
// Waits at most timeout_ms on the monotonic clock; a negative time-out waits without limit.
LockOutcome lock_robust(pthread_mutex_t* mutex, int timeout_ms);
// 0 or the errno of the unlock (EPERM when this thread does not hold it).
int unlock_robust(pthread_mutex_t* mutex);

// A lock known by name to every process of the user.
class NamedLock {
public:
    static std::optional<NamedLock> open(std::string_view name, std::string* error = nullptr);

    LockOutcome lock(int timeout_ms) { return lock_robust(mutex(), timeout_ms); }
    int unlock() { return unlock_robust(mutex()); }
    const std::string& name() const { return name_; }

private:
    NamedLock(SharedMemory memory, std::string name) : memory_(std::move(memory)), name_(std::move(name)) {}
    pthread_mutex_t* mutex() const;
    SharedMemory memory_;
    std::string name_;
};

// Makes `memory` (created or opened) ready: the creator runs `init` and then marks the
// object ready; an opener waits up to two seconds for that mark. False when the mark
// never came (the creator died half-way); the caller then removes the name and retries.
bool settle_shared_object(void* memory, bool created, const std::function<void()>& init);
// Whether the creator of `memory` marked it ready.
bool shared_object_ready(const void* memory);

} // namespace zm::platform
