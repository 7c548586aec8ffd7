#pragma once
// Writing a whole telegram to a port or a socket that may be full for a while.
#include <cstdint>

#include "platform/os/clock.h"

namespace zm::platform {

// How a write waits for room in a full output queue: 1 ms on the clock (a test's clock
// moves), or a poll for room of at most 10 ms.
enum class RoomWait { clock_1ms, poll_10ms };

// Writes all of `bytes` (send without SIGPIPE when `socket`), giving a full output queue
// `drain_ms` on `clock` to take the rest. 0 when all is out, the errno of a failed write,
// or -1 when the queue did not drain in time.
int write_all(int fd, const std::uint8_t* bytes, int length, Clock& clock, std::uint32_t drain_ms, RoomWait wait,
              bool socket = false);

} // namespace zm::platform
