#include "platform/ipc/robust_lock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <ctime>
#include <linux/futex.h>
#include <mutex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "platform/os/owner_lock.h"

namespace zm::platform {

namespace {

constexpr std::uint32_t ready_mark = 0x5A4D5244; // "ZMRD"

struct LockObject {
    std::atomic<std::uint32_t> ready;
    // Counts the releases: a waiter sleeps on it until the next one.
    std::atomic<std::uint32_t> releases;
    // 1 from a take to its release: a taker that finds it set follows a holder that was
    // killed holding the lock.
    std::atomic<std::uint32_t> held;
    std::uint32_t reserved;
};

// The byte of the object whose lock on an open file is the lock.
constexpr off_t holder_byte = offsetof(LockObject, held);

// A holder that is killed wakes nobody; its lock goes at once, and a waiter looks again at
// least this often.
constexpr int dead_holder_look_ms = 20;

static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the kernel waits on the word itself");

// Sleeps while *word is `seen`, at most timeout_ms. Not private: other processes map it.
void sleep_on(std::atomic<std::uint32_t>* word, std::uint32_t seen, int timeout_ms) {
    const timespec slice{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT, seen, &slice, nullptr, 0);
}

void wake_all(std::atomic<std::uint32_t>* word) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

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

// The threads of one process share its open file, and so its lock on it: they take turns
// here first, and the holder is known by its thread.
struct NamedLock::Turns {
    std::timed_mutex mutex;
    std::atomic<std::thread::id> holder{};
};

NamedLock::NamedLock(SharedMemory memory, std::string name)
    : memory_(std::move(memory)), name_(std::move(name)), turns_(std::make_unique<Turns>()) {}
NamedLock::NamedLock(NamedLock&&) noexcept = default;
NamedLock& NamedLock::operator=(NamedLock&&) noexcept = default;
NamedLock::~NamedLock() = default;

std::optional<NamedLock> NamedLock::open(std::string_view name, std::string* error) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool created = false;
        auto memory = SharedMemory::open(name, sizeof(LockObject), &created, error);
        if (!memory) return std::nullopt;
        // Made zero-filled: released, and never held.
        if (settle_shared_object(memory->data(), created, [] {})) {
            return NamedLock(std::move(*memory), std::string(name));
        }
        SharedMemory::unlink(name);
    }
    if (error != nullptr) *error = "lock " + std::string(name) + " never became ready";
    return std::nullopt;
}

LockOutcome NamedLock::lock(int timeout_ms) {
    using clock = std::chrono::steady_clock;
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    const clock::time_point* until = timeout_ms < 0 ? nullptr : &deadline;
    if (turns_->holder.load() == std::this_thread::get_id()) return {LockResult::failed, EDEADLK};
    if (until == nullptr) {
        turns_->mutex.lock();
    } else if (!turns_->mutex.try_lock_until(deadline)) {
        return {LockResult::timed_out, 0};
    }
    const LockOutcome outcome = take_object(until);
    if (outcome.held()) {
        turns_->holder.store(std::this_thread::get_id());
    } else {
        turns_->mutex.unlock();
    }
    return outcome;
}

LockOutcome NamedLock::take_object(const std::chrono::steady_clock::time_point* deadline) {
    using namespace std::chrono;
    auto* object = static_cast<LockObject*>(memory_.data());
    for (;;) {
        // Read before the try: a release between the try and the sleep ends the sleep.
        const std::uint32_t releases = object->releases.load(std::memory_order_acquire);
        if (lock_owner_byte(memory_.fd(), holder_byte, false)) {
            const bool died = object->held.exchange(1, std::memory_order_acq_rel) != 0;
            return {died ? LockResult::owner_died : LockResult::obtained, 0};
        }
        if (errno != EAGAIN && errno != EACCES) return {LockResult::failed, errno};
        int slice = dead_holder_look_ms;
        if (deadline != nullptr) {
            const auto left = duration_cast<milliseconds>(*deadline - steady_clock::now()).count();
            if (left <= 0) return {LockResult::timed_out, 0};
            slice = static_cast<int>(std::min<long long>(slice, left));
        }
        sleep_on(&object->releases, releases, slice);
    }
}

int NamedLock::unlock() {
    if (!turns_ || turns_->holder.load() != std::this_thread::get_id()) return EPERM;
    auto* object = static_cast<LockObject*>(memory_.data());
    turns_->holder.store(std::thread::id{});
    object->held.store(0, std::memory_order_release);
    unlock_owner_byte(memory_.fd(), holder_byte);
    object->releases.fetch_add(1, std::memory_order_acq_rel);
    wake_all(&object->releases);
    turns_->mutex.unlock();
    return 0;
}

} // namespace zm::platform
