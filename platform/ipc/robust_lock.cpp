#include "platform/ipc/robust_lock.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

namespace zm::platform {

namespace {

constexpr std::uint32_t ready_mark = 0x5A4D5244; // "ZMRD"

struct LockObject {
    std::atomic<std::uint32_t> ready;
    std::uint32_t reserved;
    pthread_mutex_t mutex;
};

} // namespace

timespec monotonic_deadline(int timeout_ms) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

int init_robust_mutex(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    const int rc = pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return rc;
}

LockOutcome lock_robust(pthread_mutex_t* mutex, int timeout_ms) {
    int rc;
    if (timeout_ms < 0) {
        rc = pthread_mutex_lock(mutex);
    } else {
        const timespec deadline = monotonic_deadline(timeout_ms);
        do {
            rc = pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
        } while (rc == EINTR);
    }
    switch (rc) {
    case 0:
        return {LockResult::obtained, 0};
    case EOWNERDEAD:
        // The data it guards is ours to repair; the lock itself stays usable.
        pthread_mutex_consistent(mutex);
        return {LockResult::owner_died, 0};
    case ETIMEDOUT:
        return {LockResult::timed_out, 0};
    default:
        return {LockResult::failed, rc};
    }
}

int unlock_robust(pthread_mutex_t* mutex) { return pthread_mutex_unlock(mutex); }

bool settle_shared_object(void* memory, bool created, const std::function<void()>& init) {
    auto* ready = static_cast<std::atomic<std::uint32_t>*>(memory);
    if (created) {
        init();
        ready->store(ready_mark, std::memory_order_release);
        return true;
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (ready->load(std::memory_order_acquire) != ready_mark) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool shared_object_ready(const void* memory) {
    return static_cast<const std::atomic<std::uint32_t>*>(memory)->load(std::memory_order_acquire) == ready_mark;
}

std::optional<NamedLock> NamedLock::open(std::string_view name, std::string* error) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool created = false;
        auto memory = SharedMemory::open(name, sizeof(LockObject), &created, error);
        if (!memory) return std::nullopt;
        auto* object = static_cast<LockObject*>(memory->data());
        if (settle_shared_object(object, created, [object] { init_robust_mutex(&object->mutex); })) {
            return NamedLock(std::move(*memory), std::string(name));
        }
        SharedMemory::unlink(name);
    }
    if (error != nullptr) *error = "lock " + std::string(name) + " never became ready";
    return std::nullopt;
}

pthread_mutex_t* NamedLock::mutex() const { return &static_cast<LockObject*>(memory_.data())->mutex; }

} // namespace zm::platform
