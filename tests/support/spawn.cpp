#include "tests/support/spawn.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zm::test {

pid_t spawn_on(const std::vector<std::string>& argv, int input, int output, bool with_errors) {
    if (argv.empty()) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    if (with_errors) posix_spawn_file_actions_adddup2(&actions, output, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

Child spawn_reading(const std::vector<std::string>& argv, bool with_errors) {
    Child child;
    int pipe_fd[2];
    if (argv.empty() || pipe2(pipe_fd, O_CLOEXEC) != 0) return child;
    const pid_t pid = spawn_on(argv, -1, pipe_fd[1], with_errors);
    close(pipe_fd[1]);
    if (pid <= 0) {
        close(pipe_fd[0]);
        return child;
    }
    child.pid = pid;
    child.output = pipe_fd[0];
    return child;
}

std::string read_some(const Child& child, std::size_t count) {
    std::string text;
    while (text.size() < count) {
        char buffer[256];
        const ssize_t n = read(child.output, buffer, std::min(sizeof buffer, count - text.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

std::string read_until(const Child& child, const std::string& mark) {
    std::string text;
    while (text.find(mark) == std::string::npos) {
        const std::string more = read_some(child, 1);
        if (more.empty()) break;
        text += more;
    }
    return text;
}

int finish(Child& child, std::string* output) {
    std::string rest = read_some(child, static_cast<std::size_t>(-1));
    if (output != nullptr) *output += rest;
    close(child.output);
    child.output = -1;
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    child.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace zm::test
