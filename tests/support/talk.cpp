/*
 * Runs a helper program over two pipes and exchanges lines with it. Output gathers in pending_
 * through fill(), and whole_line() cuts lines from it for both the waiting line() and the
 * non-waiting take_line(). finish() closes the input, drains the output, then reaps the helper.
 */
#include "tests/support/talk.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/spawn.h"

namespace zm::test {

Talk::Talk(const std::vector<std::string>& argv, bool with_errors) {
    int in[2], out[2];
    if (argv.empty() || pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    const pid_t pid = spawn_on(argv, in[0], out[1], with_errors);
    // The child's ends must be closed here: while this process held out[1], reading the output
    // would never reach its end.
    close(in[0]);
    close(out[1]);
    if (pid <= 0) {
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
        // Killed first, as finish() waits without a limit.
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

bool Talk::fill(int limit_ms) {
    if (output_ < 0 || ended_) return false;
    pollfd p{output_, POLLIN, 0};
    int ready = 0;
    while ((ready = poll(&p, 1, limit_ms)) < 0 && errno == EINTR) {
    }
    // A time-out leaves ended_ unset, so a later call can still read.
    if (ready <= 0) return false;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(output_, buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
    if (n <= 0) {
        ended_ = true;
        return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool Talk::whole_line(std::string* line) {
    const std::size_t end = pending_.find('\n');
    if (end == std::string::npos) return false;
    *line = pending_.substr(0, end);
    // From "ab\ncd" the caller gets "ab", and "cd" stays for the next call.
    pending_.erase(0, end + 1);
    return true;
}

std::string Talk::line(int limit_ms) {
    std::string text;
    while (!whole_line(&text)) {
        // An unfinished line is not returned: it stays in pending_, where later output can
        // complete it.
        if (!fill(limit_ms)) return text;
    }
    return text;
}

bool Talk::take_line(std::string* line) {
    while (fill(0)) {
    }
    return whole_line(line);
}

void Talk::end_input() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

std::string Talk::ask(const std::string& text) { return say(text) ? line() : std::string(); }

int Talk::finish(std::string* rest) {
    end_input();
    if (output_ >= 0) {
        while (fill(-1)) {
        }
        if (rest != nullptr) *rest += pending_;
        pending_.clear();
        close(output_);
        output_ = -1;
    }
    if (pid_ <= 0) return -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Forgets the reaped process, so that the destructor does not signal its number and a second
    // finish() returns -1.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace zm::test
