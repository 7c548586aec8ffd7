#pragma once
// A serial port held for the processes that share it through one port lock, and for them
// alone. Several processes of one user and namespace each open the device themselves and
// take turns under the port's lock; a process that does not take that lock (another user's,
// another namespace's, a serial tool's) would write its telegrams between theirs and read
// their answers. Such an opener is refused while one of the sharers has the port open.
#include <cstdint>

namespace zm::platform {

// Claims the open port `fd` for the sharers whose common number is `sharers` (a number all
// processes of one port lock have, and no others: port_sharers in platform/ipc). 0, or
// EBUSY when others hold the device (other sharers, or a tool that holds it with flock);
// another errno when the system refuses the locks. The claim lasts while this open file
// (with its duplicates) stays open, and goes with a process that is killed.
int claim_serial_port(int fd, std::uint64_t sharers);

} // namespace zm::platform
