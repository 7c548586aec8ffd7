#pragma once
// Process-shared robust mutexes with timed waits, and named locks built on them.
// A holder that dies does not block the others: the next waiter gets the lock with
// the outcome "owner died" and decides what that means for the data it guards.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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
// instead of a dead lock). The holder is known by its thread number, which is only one
// within a PID namespace.
int init_robust_mutex(pthread_mutex_t* mutex);
// Waits at most timeout_ms on the monotonic clock; a negative time-out waits without limit.
LockOutcome lock_robust(pthread_mutex_t* mutex, int timeout_ms);
// 0 or the errno of the unlock (EPERM when this thread does not hold it).
int unlock_robust(pthread_mutex_t* mutex);

// A lock known by name to every process of the user. A process holds it through a lock on
// its open file of the lock's object, never by a thread number: numbers of two PID
// namespaces on one /dev/shm are alike, a lock on an open file is not, and it goes with a
// holder that is killed. The threads of one process take turns on a mutex of their own
// first. A thread that holds it and locks again fails (EDEADLK) instead of waiting for
// itself; one that does not hold it cannot unlock it (EPERM).
class NamedLock {
public:
    static std::optional<NamedLock> open(std::string_view name, std::string* error = nullptr);

    // Waits at most timeout_ms (negative: without limit). owner_died: the last holder was
    // killed holding it, so what it guards may be half done.
    LockOutcome lock(int timeout_ms);
    // 0 or the errno: EPERM when this thread does not hold it.
    int unlock();
    const std::string& name() const { return name_; }

    NamedLock(NamedLock&&) noexcept;
    NamedLock& operator=(NamedLock&&) noexcept;
    ~NamedLock();

private:
    struct Turns;
    NamedLock(SharedMemory memory, std::string name);
    LockOutcome take_object(const std::chrono::steady_clock::time_point* deadline);
    SharedMemory memory_;
    std::string name_;
    std::unique_ptr<Turns> turns_;
};

// Makes `memory` (created or opened) ready: the creator runs `init` and then marks the
// object ready; an opener waits up to two seconds for that mark. False when the mark
// never came (the creator died half-way); the caller then removes the name and retries.
bool settle_shared_object(void* memory, bool created, const std::function<void()>& init);
// Whether the creator of `memory` marked it ready.
bool shared_object_ready(const void* memory);

} // namespace zm::platform
