#include "platform/ipc/process_end.h"

#include <cerrno>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/ipc/shared_table.h"

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

namespace zm::platform {

int open_process_end(std::int32_t pid, std::uint64_t start_time) {
    if (pid <= 0 || start_time == 0)
        return -1;
    // Descriptors of process ids are close-on-exec from their start.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u));
    if (fd < 0)
        return -1;
    // Asked after opening: the descriptor holds the process it names, so a number taken
    // over by a new process is seen here and not later.
    if (!process_alive(pid, start_time)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

ProcessWait wait_process_end(int process_fd, int wake_fd) {
    pollfd fds[2] = {{process_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (fds[0].revents & POLLNVAL) != 0 || (fds[1].revents & POLLNVAL) != 0)
            return ProcessWait::failed;
        if (fds[1].revents != 0)
            return ProcessWait::woken;
        if (fds[0].revents != 0)
            return ProcessWait::ended;
    }
}

} // namespace zm::platform
