#include "platform/ipc/robust_event.h"

#include <cerrno>
#include <ctime>

#include "platform/ipc/robust_lock.h"

namespace zm::platform {

namespace {

bool lock(RobustEvent* e) { return lock_robust(&e->mutex, 5000).held(); }

} // namespace

void init_robust_event(RobustEvent* e) {
    init_robust_mutex(&e->mutex);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&e->cond, &attr);
    pthread_condattr_destroy(&attr);
    e->signaled = 0;
}

void set_robust_event(RobustEvent* e) {
    if (!lock(e)) return;
    e->signaled = 1;
    pthread_cond_broadcast(&e->cond);
    unlock_robust(&e->mutex);
}

void reset_robust_event(RobustEvent* e) {
    if (!lock(e)) return;
    e->signaled = 0;
    unlock_robust(&e->mutex);
}

bool wait_robust_event(RobustEvent* e, int timeout_ms) {
    if (!lock(e)) return false;
    const timespec until = monotonic_deadline(timeout_ms < 0 ? 0 : timeout_ms);
    while (e->signaled == 0) {
        const int rc = pthread_cond_timedwait(&e->cond, &e->mutex, &until);
        if (rc == EOWNERDEAD) pthread_mutex_consistent(&e->mutex);
        else if (rc != 0) break;
    }
    const bool taken = e->signaled != 0;
    e->signaled = 0;
    unlock_robust(&e->mutex);
    return taken;
}

} // namespace zm::platform
