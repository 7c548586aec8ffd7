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

#include "platform/ipc/object_places.h"
#include "platform/os/owner_lock.h"

namespace zm::platform {

namespace {

constexpr std::uint32_t ready_mark = 0x5A4D5244; // "ZMRD"

struct LockObject {
    std::atomic<std::uint32_t> ready;
    LockWord lock;
    std::uint32_t reserved;
};

// Set while someone sleeps on the word, or may: the holder wakes a sleeper as it lets go.
constexpr std::uint32_t waiting_bit = 0x80000000u;
constexpr std::uint32_t id_mask = ~waiting_bit;
// Where the ids' bytes lie in the object's file: far behind whatever the object keeps or
// its users lock themselves. A lock on a file may lie beyond its end.
constexpr off_t id_bytes = off_t{1} << 40;

// A holder that is killed wakes nobody; a taker looks again at least this often.
constexpr int dead_holder_look_ms = 20;

std::atomic<void (*)(LockStep)> step_hook{nullptr};

inline void step(LockStep at) {
    if (auto hook = step_hook.load(std::memory_order_relaxed)) hook(at);
}

// Sleeps while the word is `seen`, at most timeout_ms. Not private: other processes map it.
void sleep_on(std::atomic<std::uint32_t>* word, std::uint32_t seen, int timeout_ms) {
    const timespec slice{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT, seen, &slice, nullptr, 0);
}

void wake_one(std::atomic<std::uint32_t>* word) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

void wake_all(std::atomic<std::uint32_t>* word) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace

void set_lock_step_hook(void (*hook)(LockStep)) { step_hook.store(hook); }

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

Settled settle_shared_object(const SharedMemory& memory, bool created, const std::function<void()>& init) {
    auto* ready = static_cast<std::atomic<std::uint32_t>*>(memory.data());
    if (created) {
        init();
        ready->store(ready_mark, std::memory_order_release);
        unlock_owner_byte(memory.fd(), making_byte);
        wake_all(ready);
        return Settled::ready;
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(maker_wait_ms);
    for (;;) {
        const std::uint32_t seen = ready->load(std::memory_order_acquire);
        if (seen == ready_mark) return Settled::ready;
        // The mark comes before the byte goes: looked at again once the byte is free.
        if (owner_of_byte(memory.fd(), making_byte) == ByteOwner::none) {
            const bool marked = ready->load(std::memory_order_acquire) == ready_mark;
            return marked ? Settled::ready : Settled::maker_gone;
        }
        if (std::chrono::steady_clock::now() > give_up) return Settled::maker_busy;
        // A maker that dies wakes nobody: looked at again now and then.
        sleep_on(ready, seen, dead_holder_look_ms);
    }
}

bool shared_object_ready(const void* memory) {
    return static_cast<const std::atomic<std::uint32_t>*>(memory)->load(std::memory_order_acquire) == ready_mark;
}

// The threads of one process share its id: they take turns here first, and the holder is
// known by its thread.
struct WordLock::Turns {
    std::timed_mutex mutex;
    std::atomic<std::thread::id> holder{};
};

WordLock::WordLock(LockWord* state, int fd) : state_(state), fd_(fd), turns_(std::make_unique<Turns>()) {}
WordLock::WordLock(WordLock&&) noexcept = default;
WordLock& WordLock::operator=(WordLock&&) noexcept = default;
// The id's byte is not let go: a child made by fork shares the open file and may hold it.
// It goes with the last descriptor of the file.
WordLock::~WordLock() = default;

LockOutcome WordLock::lock(int timeout_ms) {
    using clock = std::chrono::steady_clock;
    if (turns_->holder.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        return {LockResult::failed, EDEADLK};
    }
    clock::time_point deadline{};
    if (timeout_ms < 0) {
        turns_->mutex.lock();
    } else {
        deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
        if (!turns_->mutex.try_lock_until(deadline)) return {LockResult::timed_out, 0};
    }
    const LockOutcome outcome = take(timeout_ms < 0 ? nullptr : &deadline);
    if (outcome.held()) {
        turns_->holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    } else {
        turns_->mutex.unlock();
    }
    return outcome;
}

// Under the turns: the id is this process's alone from here on.
bool WordLock::draw_id() {
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::uint32_t id = state_->next_id.fetch_add(1, std::memory_order_relaxed) & id_mask;
        // Held already: the count went round to a process that still lives.
        if (id != 0 && lock_owner_byte(fd_, id_bytes + id, false)) {
            id_ = id;
            step(LockStep::id_drawn);
            return true;
        }
        if (id != 0 && errno != EAGAIN && errno != EACCES) return false;
    }
    errno = EAGAIN;
    return false;
}

// Whether the process that drew `id` still holds it. Its own open file does not see this
// process's locks; under the turns no thread of this process holds the word, so a word
// with this process's id was left by one that died before it (the ids went round).
bool WordLock::alive(std::uint32_t id) const {
    return id != id_ && owner_of_byte(fd_, id_bytes + id) != ByteOwner::none;
}

LockOutcome WordLock::take(const std::chrono::steady_clock::time_point* deadline) {
    using namespace std::chrono;
    if (id_ == 0 && !draw_id()) return {LockResult::failed, errno};
    std::uint32_t seen = 0;
    if (state_->word.compare_exchange_strong(seen, id_, std::memory_order_acquire, std::memory_order_relaxed)) {
        step(LockStep::taken);
        return {LockResult::obtained, 0};
    }
    // Taken from here on with the waiting bit: others may sleep on the word too.
    const std::uint32_t mine = id_ | waiting_bit;
    for (;;) {
        seen = state_->word.load(std::memory_order_relaxed);
        if (seen == 0 || !alive(seen & id_mask)) {
            const bool died = seen != 0;
            if (state_->word.compare_exchange_strong(seen, mine, std::memory_order_acquire,
                                                     std::memory_order_relaxed)) {
                step(LockStep::taken);
                return {died ? LockResult::owner_died : LockResult::obtained, 0};
            }
            continue;
        }
        if ((seen & waiting_bit) == 0) {
            if (!state_->word.compare_exchange_strong(seen, seen | waiting_bit, std::memory_order_relaxed)) continue;
            seen |= waiting_bit;
            step(LockStep::waiting_marked);
        }
        int slice = dead_holder_look_ms;
        if (deadline != nullptr) {
            const auto left = duration_cast<milliseconds>(*deadline - steady_clock::now()).count();
            if (left <= 0) return {LockResult::timed_out, 0};
            slice = static_cast<int>(std::min<long long>(slice, left));
        }
        sleep_on(&state_->word, seen, slice);
    }
}

int WordLock::unlock() {
    if (!turns_ || turns_->holder.load(std::memory_order_relaxed) != std::this_thread::get_id()) return EPERM;
    turns_->holder.store(std::thread::id{}, std::memory_order_relaxed);
    step(LockStep::releasing);
    const std::uint32_t before = state_->word.exchange(0, std::memory_order_release);
    step(LockStep::released);
    if ((before & waiting_bit) != 0) wake_one(&state_->word);
    turns_->mutex.unlock();
    return 0;
}

NamedLock::NamedLock(SharedMemory memory, std::string name)
    : memory_(std::move(memory)), name_(std::move(name)),
      lock_(&static_cast<LockObject*>(memory_.data())->lock, memory_.fd()) {}

std::optional<NamedLock> NamedLock::open(std::string_view name, std::string* error) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool created = false;
        auto memory = SharedMemory::open(name, sizeof(LockObject), &created, error);
        if (!memory) return std::nullopt;
        // Made zero-filled: free, and never held.
        switch (settle_shared_object(*memory, created, [] {})) {
        case Settled::ready: return NamedLock(std::move(*memory), std::string(name));
        case Settled::maker_gone: memory->remove_name(); continue;
        case Settled::maker_busy:
            if (error != nullptr) *error = "lock " + std::string(name) + " is made by a stopped process";
            errno = EBUSY;
            return std::nullopt;
        }
    }
    if (error != nullptr) *error = "lock " + std::string(name) + " never became ready";
    errno = EAGAIN;
    return std::nullopt;
}

} // namespace zm::platform
