/*
 * Reads /proc to find this process's live children by program name, and to tell whether one of its
 * threads sits in a futex call.
 */
#include "tests/support/processes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/syscall.h>
#include <unistd.h>

namespace zm::test {

std::vector<pid_t> running_children(const std::string& program_name) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator("/proc", error)) {
        const std::string number = e.path().filename().string();
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // "pid (name) state parent ...": the name may hold blanks and parentheses.
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // The first opening and the last closing parenthesis bound the name, so "a) b" comes out
        // whole.
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= line.size())
            continue;
        const char state = line[close + 2];
        const long parent = std::strtol(line.c_str() + close + 4, nullptr, 10);
        // The kernel keeps 15 characters of a name, so "simulator-helper" is looked for as
        // "simulator-helpe". Zombies (Z) and dead ones (X) do not count.
        if (line.compare(open + 1, close - open - 1, program_name.substr(0, 15)) == 0 && parent == getpid() &&
            state != 'Z' && state != 'X') {
            found.push_back(static_cast<pid_t>(std::stol(number)));
        }
    }
    return found;
}

bool waits_for_a_lock(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long call = -1;
    // A running thread's entry holds a word instead of a call number, so the read fails and the
    // answer is false.
    return tid > 0 && (in >> call) && call == SYS_futex;
}

} // namespace zm::test
