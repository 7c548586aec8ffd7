#include "platform/ipc/robust_event.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/ipc/robust_lock.h"

namespace zm::platform {

namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the kernel waits on the word itself");

// Not private: the word lies in memory that other processes map.
long futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value, const timespec* until) {
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, until, nullptr,
                     FUTEX_BITSET_MATCH_ANY);
}

bool take(RobustEvent* e) {
    return e->signaled.exchange(0, std::memory_order_acq_rel) != 0;
}

// How often a waiter looks before it sleeps: a few microseconds' worth, well below the
// cost of falling asleep and being woken.
constexpr int kLooks = 200;

// Only another core can set the event while this one looks: where the process may run on
// one core alone, looking only delays the setter, which then runs once the waiter sleeps.
// The affinity set is read once; it is inherited by the processes this one starts.
int looks_before_sleep() {
    static const int looks = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        // A set too large to read is many cores.
        return sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) > 1 ? kLooks : 0;
    }();
    return looks;
}

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

void init_robust_event(RobustEvent* e) {
    e->signaled.store(0, std::memory_order_release);
}

void set_robust_event(RobustEvent* e) {
    e->signaled.store(1, std::memory_order_release);
    // Every sleeper wakes and one of them takes it; the others sleep again.
    futex(&e->signaled, FUTEX_WAKE, INT_MAX, nullptr);
}

void reset_robust_event(RobustEvent* e) {
    e->signaled.store(0, std::memory_order_release);
}

bool wait_robust_event(RobustEvent* e, int timeout_ms) {
    if (take(e))
        return true;
    if (timeout_ms <= 0)
        return false;
    for (int i = 0, looks = looks_before_sleep(); i < looks; ++i) {
        relax();
        if (e->signaled.load(std::memory_order_relaxed) != 0 && take(e))
            return true;
    }
    const timespec until = monotonic_deadline(timeout_ms);
    for (;;) {
        // Sleeps only while the word is still 0: a set between the look and the sleep
        // is not missed.
        const long rc = futex(&e->signaled, FUTEX_WAIT_BITSET, 0, &until);
        const int error = rc != 0 ? errno : 0;
        if (take(e))
            return true;
        // Woken, interrupted, or set and taken by another waiter meanwhile: sleep again.
        if (error != 0 && error != EAGAIN && error != EINTR)
            return false;
    }
}

} // namespace zm::platform
