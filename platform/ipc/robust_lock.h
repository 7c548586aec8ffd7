#pragma once
// Locks shared by processes, with timed waits. A holder that dies does not block the
// others: the next taker gets the lock with the outcome "owner died" and decides what that
// means for the data it guards.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// A lock in shared memory that processes of any PID namespace take without a system call
// while nobody else wants it. The word holds the holder's id; each process that uses the
// lock draws an id once and holds a lock on the id's byte of the object's open file (far
// behind its data) for as long as it keeps the file open, so the id is known alive or dead
// through the file, whatever its process number means elsewhere, and it dies with a holder
// that is killed. Only a taker that finds the word held asks the system: it sleeps on the
// word and looks every few milliseconds whether the holder still lives, since a killed
// holder wakes nobody. Zero-filled memory is a lock that is free and was never held.
struct LockWord {
    std::atomic<std::uint32_t> word;    // 0: free; else the holder's id, and `waiting_bit`
    std::atomic<std::uint32_t> next_id; // the ids drawn so far
};
static_assert(sizeof(LockWord) == 8 && std::atomic<std::uint32_t>::is_always_lock_free,
              "the kernel waits on the word itself");

// Points of a take and a release at which a process killed there leaves the word in
// another state. A test stops its process at one of them to kill it there; none in service.
enum class LockStep { id_drawn, taken, waiting_marked, releasing, released };
void set_lock_step_hook(void (*hook)(LockStep step));

// One process's hand on a LockWord in the object whose open file is `fd` (both owned by the
// caller and kept while this lives). The threads of a process share its id and take turns
// on a mutex of their own first. A thread that holds the lock and takes it again fails
// (EDEADLK) instead of waiting for itself; one that does not hold it cannot let it go (EPERM).
// A child made by fork shares its parent's open file, and so its id: it opens its own.
class WordLock {
public:
    WordLock(LockWord* state, int fd);
    WordLock(WordLock&&) noexcept;
    WordLock& operator=(WordLock&&) noexcept;
    ~WordLock();

    // Waits at most timeout_ms (negative: without limit). owner_died: the last holder was
    // killed holding it, so what it guards may be half done.
    LockOutcome lock(int timeout_ms);
    // 0 or the errno: EPERM when this thread does not hold it.
    int unlock();

private:
    struct Turns;
    LockOutcome take(const std::chrono::steady_clock::time_point* deadline);
    bool draw_id();
    bool alive(std::uint32_t id) const;
    LockWord* state_;
    int fd_;
    std::uint32_t id_ = 0; // drawn at the first take
    std::unique_ptr<Turns> turns_;
};

// A lock known by name to every process of the user: a LockWord in a shared object of
// that name.
class NamedLock {
public:
    static std::optional<NamedLock> open(std::string_view name, std::string* error = nullptr);

    LockOutcome lock(int timeout_ms) { return lock_.lock(timeout_ms); }
    int unlock() { return lock_.unlock(); }
    const std::string& name() const { return name_; }
    // The open file of the lock's object: one object (device and inode) for every process
    // that shares the lock.
    int object_file() const { return memory_.fd(); }

    NamedLock(NamedLock&&) noexcept = default;
    NamedLock& operator=(NamedLock&&) noexcept = default;

private:
    NamedLock(SharedMemory memory, std::string name);
    SharedMemory memory_;
    std::string name_;
    WordLock lock_;
};

enum class Settled {
    ready,
    maker_gone, // the maker died before the object was ready: the caller removes the name and retries
    maker_busy, // the maker lives but made nothing ready within the wait (stopped, say)
};
// Makes `memory` (created or opened) ready: the creator runs `init`, marks the object ready
// and lets its making byte go (object_places.h); an opener waits for that mark while the
// maker holds the byte, at most maker_wait_ms. A maker that is stopped keeps its object:
// it is told from a dead one by its byte, never by the time it takes.
Settled settle_shared_object(const SharedMemory& memory, bool created, const std::function<void()>& init);
inline constexpr int maker_wait_ms = 10000;
// Whether the creator of `memory` marked it ready.
bool shared_object_ready(const void* memory);

} // namespace zm::platform
