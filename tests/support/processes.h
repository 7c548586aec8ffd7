#pragma once
// The running (not ended) children of this process with a program name, from /proc: a
// test finds the helper process a library started for it.
#include <string>
#include <sys/types.h>
#include <vector>

namespace zm::test {

std::vector<pid_t> running_children(const std::string& program_name);

} // namespace zm::test
