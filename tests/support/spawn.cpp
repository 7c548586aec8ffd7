/*
 * Starts helper programs for tests with their output on a pipe, and brings back that output and
 * the exit status. spawn_on hands back a bare pid, the other starters a Child, which carries the
 * pid and the pipe's read end to the readers. read_some and read_until take output while the child
 * runs; finish or finish_within comes last, since it reads to the end, closes the read end and
 * reaps the child. A program that cannot start shows as a pid of -1 or, from spawn_reading_as, as
 * an exit status.
 */
#include "tests/support/spawn.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zm::test {

// posix_spawn does not search PATH, so argv[0] has to be a path. The descriptors passed in stay
// open in the caller, which closes them itself.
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
    // A test program run as one part of several (GoogleTest's shards) starts its children
    // whole: one that runs tests of its own (the program itself, run again) runs them all.
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry = *e;
        if (!entry.starts_with("GTEST_TOTAL_SHARDS=") && !entry.starts_with("GTEST_SHARD_INDEX=") &&
            !entry.starts_with("GTEST_SHARD_STATUS_FILE="))
            env.push_back(*e);
    }
    env.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

namespace {

// A child that `start` starts with its output on the write end it is given, and that end's
// pipe to read it from.
template <typename Start> Child reading(const Start& start) {
    Child child;
    int pipe_fd[2];
    // Close-on-exec keeps both ends out of every program started meanwhile; the copy that dup2
    // puts on 1 or 2 lacks the flag and so survives the exec.
    if (pipe2(pipe_fd, O_CLOEXEC) != 0) return child;
    const pid_t pid = start(pipe_fd[1]);
    // The end of the output is seen only once no write end is open, so this process must give up
    // its own, or a later read to the end would wait forever.
    close(pipe_fd[1]);
    if (pid <= 0) {
        close(pipe_fd[0]);
        return child;
    }
    child.pid = pid;
    child.output = pipe_fd[0];
    return child;
}

} // namespace

Child spawn_reading(const std::vector<std::string>& argv, bool with_errors) {
    if (argv.empty()) return {};
    return reading([&](int output) { return spawn_on(argv, -1, output, with_errors); });
}

Child spawn_with_input(const std::vector<std::string>& argv, int* input, bool with_errors) {
    int in[2], out[2];
    Child child;
    *input = -1;
    if (pipe2(in, O_CLOEXEC) != 0) return child;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return child;
    }
    // When the start fails, both pipe ends are still handed back: finish closes the output, and
    // the caller closes `input`. A child that reads its input to the end needs `input` closed
    // before finish, which would otherwise wait on it.
    child.pid = spawn_on(argv, in[0], out[1], with_errors);
    child.output = out[0];
    close(in[0]);
    close(out[1]);
    *input = in[1];
    return child;
}

std::vector<std::string> in_own_pid_namespace(std::vector<std::string> program, std::string* why) {
    const std::string unshare =
        std::filesystem::exists("/usr/bin/unshare") ? "/usr/bin/unshare" : "/bin/unshare";
    std::vector<std::string> argv = {unshare, "--pid", "--fork", "--mount-proc", "--kill-child"};
    std::vector<std::string> probe = argv;
    probe.push_back("/bin/true");
    // Runs /bin/true behind the same options, so a refusal shows here, with unshare's own message,
    // and not as a failure of `program`.
    Child tried = spawn_reading(probe, true);
    std::string said;
    if (tried.pid < 0 || finish(tried, &said) != 0) {
        *why = "no PID namespace of its own here (unshare needs CAP_SYS_ADMIN): " + said;
        return {};
    }
    argv.insert(argv.end(), program.begin(), program.end());
    return argv;
}

std::string read_some(const Child& child, std::size_t count) {
    std::string text;
    while (text.size() < count) {
        char buffer[256];
        // Never asks for more than is still wanted: for a count of 300, at most 256 bytes, then at
        // most the rest. What follows stays in the pipe for the next reader.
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
        // One byte at a time, so that nothing after the mark is taken from the pipe.
        const std::string more = read_some(child, 1);
        if (more.empty()) break;
        text += more;
    }
    return text;
}

int finish(Child& child, std::string* output) {
    // The largest size_t means no limit. The pipe is emptied before the wait, because a child
    // blocked on a full pipe would never exit.
    std::string rest = read_some(child, static_cast<std::size_t>(-1));
    if (output != nullptr) *output += rest;
    close(child.output);
    child.output = -1;
    // A child that never started has nothing to wait for: waitpid(-1) would reap another.
    if (child.pid <= 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    child.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int finish_within(Child& child, int limit_ms, std::string* output) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        pollfd p{child.output, POLLIN, 0};
        // Each round waits only for the time left: with a limit of 1000 ms and output at 300 ms,
        // the next poll gets about 700. Once none is left, ready is 0 without a poll, so a child
        // that keeps writing is ended too.
        const int ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0 && child.pid > 0) {
            kill(child.pid, SIGKILL);
            finish(child, output);
            return -2;
        }
        char buffer[256];
        const ssize_t n = ready > 0 ? read(child.output, buffer, sizeof buffer) : 0;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return finish(child, output); // the output ended: the child ends or has
        if (output != nullptr) output->append(buffer, static_cast<std::size_t>(n));
    }
}

Child spawn_reading_as(const std::vector<std::string>& argv, uid_t uid, bool with_errors) {
    if (argv.empty()) return {};
    // Made before the fork: the child only calls what is safe between a fork and an exec.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return reading([&](int output) {
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(output, 1);
            if (with_errors) dup2(output, 2);
            // The groups go first: after setuid the process no longer has the right to change
            // them.
            if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(126);
            execve(args[0], args.data(), environ);
            // _exit, unlike exit, runs no exit handlers and flushes none of the stdio buffers
            // copied from the test.
            _exit(127);
        }
        return pid;
    });
}

} // namespace zm::test
