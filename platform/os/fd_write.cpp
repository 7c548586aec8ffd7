/*
 * Writes in a loop until all bytes are out, an error ends it or the time is up; a partial write
 * just moves the start forward.
 */
#include "platform/os/fd_write.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zm::platform {

int write_all(int fd, const std::uint8_t* bytes, int length, Clock& clock, std::uint32_t drain_ms, RoomWait wait,
              bool socket) {
    // Fixed once, so progress does not extend the time.
    const std::uint32_t deadline = clock.tick_ms() + drain_ms;
    int done = 0;
    while (done < length) {
        const auto rest = static_cast<std::size_t>(length - done);
        const ssize_t n = socket ? ::send(fd, bytes + done, rest, MSG_NOSIGNAL) : ::write(fd, bytes + done, rest);
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return errno;
        // Asked only after a write that took nothing, so the first write is tried even with a
        // drain_ms of 0.
        if (deadline_passed(clock.tick_ms(), deadline)) return -1;
        if (wait == RoomWait::clock_1ms) {
            clock.sleep_ms(1);
        } else {
            pollfd pfd{fd, POLLOUT, 0};
            // The result is not needed: the next write shows whether there is room or an error.
            poll(&pfd, 1, 10);
        }
    }
    return 0;
}

} // namespace zm::platform
