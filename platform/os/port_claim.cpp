#include "platform/os/port_claim.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

// The claim is made of record locks on the device's open file (open file description
// locks: those of one process's several opens are apart, and a duplicate shares them),
// which the system keeps for every process on the machine, whatever its user, namespace or
// rights, and frees with a process that dies. Each group of sharers has a byte of its own,
// chosen by its number. A sharer holds a read lock on every byte but its group's: any
// other group's try for a write lock on its own byte then fails, while a sharer of the same
// group finds its byte free. A claim first write-locks its group's byte, then read-locks the
// rest, then lets its byte go; two groups that claim at one moment each find the other's
// byte written and try again a moment later, so that one of them gets the port.
//
// Beside it a shared flock: a serial tool that takes the device with flock is refused while
// the sharers hold it, and one that holds it refuses them. Not TIOCEXCL: it refuses every
// later open of the device but root's, the sharers' own among them, and stops root not at
// all.

namespace zm::platform {

namespace {

// Group bytes lie at 1 up to 2^62; byte 0 and everything above belong to no group.
constexpr std::uint64_t group_span = (std::uint64_t{1} << 62) - 1;

int set_lock(int fd, short type, off_t start, off_t length) {
    struct flock f {};
    f.l_type = type;
    f.l_whence = SEEK_SET;
    f.l_start = start;
    f.l_len = length; // 0: to the end of every offset
    return fcntl(fd, F_OFD_SETLK, &f) == 0 ? 0 : errno;
}

// The kind of lock that stands in the way of a write lock on `byte`: F_RDLCK (a group holds
// the port), F_WRLCK (a claim under way) or F_UNLCK (none any more).
short standing_lock(int fd, off_t byte) {
    struct flock f {};
    f.l_type = F_WRLCK;
    f.l_whence = SEEK_SET;
    f.l_start = byte;
    f.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &f) != 0) return F_RDLCK;
    return f.l_type;
}

void pause_a_moment(int round, off_t own) {
    // Two claims that met take different pauses, so that one goes first next time.
    const long ms = 1 + (static_cast<long>(getpid()) + round + static_cast<long>(own % 3)) % 3;
    timespec t{0, ms * 1000000L};
    nanosleep(&t, nullptr);
}

bool busy(int code) { return code == EAGAIN || code == EACCES; }

std::int64_t now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// How long claims under way may hold this one up: each takes a few system calls, but a
// loaded machine may stop its process between them for a while.
constexpr std::int64_t claims_wait_ms = 5000;

} // namespace

int claim_serial_port(int fd, std::uint64_t sharers) {
    const auto own = static_cast<off_t>(1 + sharers % group_span);
    // A group that holds the port answers at once; claims under way take a few moments.
    int seen_held = 0;
    const std::int64_t deadline = now_ms() + claims_wait_ms;
    for (int round = 0; round == 0 || now_ms() < deadline; ++round) {
        if (round > 0) pause_a_moment(round, own);
        if (const int code = set_lock(fd, F_WRLCK, own, 1); code != 0) {
            if (!busy(code)) return code;
            // Read-locked: another group holds the port, or claims it and gives up a moment later.
            if (standing_lock(fd, own) == F_RDLCK && ++seen_held >= 5) return EBUSY;
            continue;
        }
        int code = set_lock(fd, F_RDLCK, 0, own);
        if (code == 0) code = set_lock(fd, F_RDLCK, own + 1, 0);
        if (code != 0) {
            set_lock(fd, F_UNLCK, 0, 0);
            if (!busy(code)) return code;
            continue; // another group's claim under way
        }
        set_lock(fd, F_UNLCK, own, 1);
        if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
            const int refused = errno;
            set_lock(fd, F_UNLCK, 0, 0);
            return refused == EWOULDBLOCK ? EBUSY : refused;
        }
        return 0;
    }
    return EBUSY;
}

} // namespace zm::platform
