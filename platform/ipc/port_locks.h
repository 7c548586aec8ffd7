#pragma once
// The locks that make one serial port usable by several threads and processes, one
// request at a time. The line driver and the fieldbus driver take the same names, so
// they take turns on a port with each other too.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ipc/robust_lock.h"
#include "platform/ipc/shared_table.h"

namespace zm::platform {

// Longest wait for a port lock or the open lock, in milliseconds.
inline constexpr int port_lock_wait_ms = 10000;
// Port lock names exist for the line numbers 0 to 127 only.
inline constexpr int port_lock_count = 128;

// "SEM32_COM1" for line number 0 up to "SEM32_COM128" for 127; empty outside.
std::string port_lock_name(int line_number);
// The lock that serialises the open functions of the line driver.
inline constexpr const char* open_lock_name = "OPENZLKPORT";

std::optional<NamedLock> open_port_lock(int line_number, std::string* error = nullptr);

// The number the processes that share a port through `port_lock` have in common, and no
// others (another user's, another namespace's, another port lock's): the serial open claims
// the device for them (platform/os/port_claim.h). Taken from the lock's object, which every
// sharer keeps open while it uses the port; 0 when the system cannot say.
std::uint64_t port_sharers(const NamedLock& port_lock);

// The drivers' line tables; named here since the last driver process removes them too.
inline constexpr const char* line_table_name = "ZLINK32.line_table";
inline constexpr const char* field_table_name = "ZFIELD32.line_table";

// The port locks and the open lock belong to no process: a driver process joins their
// users before it opens any of them or a line table, and leaves as it detaches. The last
// one out removes their names and the line tables' (whose last processes may have been
// killed, leaving nobody else to), so a namespace (a test run's, say) leaves no objects
// behind; a process joining meanwhile waits for that under the users' lock and then makes
// them anew.
std::optional<SharedTable> join_lock_users(std::string* error = nullptr);
void leave_lock_users(SharedTable& users);

} // namespace zm::platform
