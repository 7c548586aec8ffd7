#pragma once
// The running (not ended) children of this process with a program name, from /proc: a
// test finds the helper process a library started for it.
#include <string>
#include <sys/types.h>
#include <vector>

namespace zm::test {

std::vector<pid_t> running_children(const std::string& program_name);

// Whether thread `tid` of this process waits in the system for a lock (a futex), as its
// entry in /proc tells; false while it runs or waits for anything else.
bool waits_for_a_lock(pid_t tid);

} // namespace zm::test
