#include "tests/support/talk.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zm::test {

Talk::Talk(const std::vector<std::string>& argv, bool with_errors) {
    int in[2], out[2];
    if (argv.empty() || pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (with_errors) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        return;
    }
    pid_ = pid;
    input_ = in[1];
    output_ = out[0];
}

Talk::~Talk() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        finish();
    }
}

bool Talk::say(const std::string& line) {
    if (input_ < 0) return false;
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(input_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string Talk::line(int limit_ms) {
    std::string text;
    for (;;) {
        pollfd p{output_, POLLIN, 0};
        const int ready = poll(&p, 1, limit_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return text;
        char c = 0;
        const ssize_t n = read(output_, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') return text;
        text += c;
    }
}

std::string Talk::ask(const std::string& text) { return say(text) ? line() : std::string(); }

int Talk::finish(std::string* rest) {
    if (input_ >= 0) close(input_);
    input_ = -1;
    if (output_ >= 0) {
        char buffer[256];
        for (;;) {
            const ssize_t n = read(output_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (rest != nullptr) rest->append(buffer, static_cast<std::size_t>(n));
        }
        close(output_);
        output_ = -1;
    }
    if (pid_ <= 0) return -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace zm::test
