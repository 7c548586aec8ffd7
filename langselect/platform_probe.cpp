#include "langselect/platform_probe.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zm::langselect {
namespace {

// Far beyond any platform's start on a loaded machine: only a display server that takes the
// connection and never answers keeps the helper so long.
constexpr int kProbeLimitMs = 30000;
// What is kept of the helper's words, its last ones: Qt's reasons fit many times over, and a
// host that has Qt list its plugins (QT_DEBUG_PLUGINS) still gets the helper's own line.
constexpr std::size_t kSaidKept = 65536;

// The helper started with its output and errors on `out` and nothing else of the host's
// open files; its signals as a fresh program has them. -1 and `error` when it did not start.
pid_t spawn_probe(const std::filesystem::path& probe, int out, int& error) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if ((error = posix_spawn_file_actions_init(&actions)) != 0)
        return -1;
    if ((error = posix_spawnattr_init(&attributes)) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    const std::string path = probe.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    if ((error = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0)) == 0 &&
        (error = posix_spawn_file_actions_adddup2(&actions, out, 1)) == 0 &&
        (error = posix_spawn_file_actions_adddup2(&actions, out, 2)) == 0 &&
        (error = posix_spawn_file_actions_addclosefrom_np(&actions, 3)) == 0 &&
        (error = posix_spawnattr_setsigdefault(&attributes, &all)) == 0 &&
        (error = posix_spawnattr_setsigmask(&attributes, &none)) == 0 &&
        (error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK)) ==
            0) {
        error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Reads `in` to its end; false when the end did not come within the limit.
bool read_to_end(int in, std::string& said) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProbeLimitMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            return false;
        pollfd p{in, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return got == 0;
        said.append(buffer, static_cast<std::size_t>(got));
        if (said.size() > 2 * kSaidKept)
            said.erase(0, said.size() - kSaidKept);
    }
}

// How the helper ended, for the reason told.
std::string ending(int status) {
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status))
        return "ended with status " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

} // namespace

bool platform_shows_windows(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower != "offscreen" && lower != "minimal" && lower != "vkkhrdisplay";
}

ProbeAnswer probe_platform(const std::filesystem::path& probe) {
    ProbeAnswer answer;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        answer.reason = std::string("no pipe to its platform's helper: ") + std::strerror(errno);
        return answer;
    }
    // Above the standard descriptors, which the helper's are made from: a host that closed
    // its own may be handed one of them here.
    const int read_end = ::fcntl(ends[0], F_DUPFD_CLOEXEC, 3);
    int error = errno;
    const int write_end = read_end >= 0 ? ::fcntl(ends[1], F_DUPFD_CLOEXEC, 3) : -1;
    if (read_end >= 0)
        error = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    const pid_t pid = write_end >= 0 ? spawn_probe(probe, write_end, error) : -1;
    if (write_end >= 0)
        ::close(write_end);
    if (pid < 0) {
        if (read_end >= 0)
            ::close(read_end);
        answer.reason =
            "its platform's helper " + probe.string() + " does not start: " + std::strerror(error);
        return answer;
    }
    const bool ended = read_to_end(read_end, answer.said);
    ::close(read_end);
    // The helper is this process's child until it is waited for: the number is still its.
    if (!ended)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    // The helper's own line, the last it writes, at the start of a line.
    std::size_t at = answer.said.rfind(kProbeCameUp);
    while (at != std::string::npos && at != 0 && answer.said[at - 1] != '\n')
        at = answer.said.rfind(kProbeCameUp, at - 1);
    std::string platform;
    if (at != std::string::npos) {
        const std::size_t name = at + kProbeCameUp.size();
        const std::size_t end = std::min(answer.said.find('\n', name), answer.said.size());
        platform = answer.said.substr(name, end - name);
        answer.said.erase(at, end + 1 - at);
    }
    if (!ended) {
        answer.reason = "its platform did not come up within " + std::to_string(kProbeLimitMs / 1000) + " s";
    } else if (platform.empty()) {
        answer.reason = "its platform does not start (its helper " + ending(status) + ")";
    } else if (!platform_shows_windows(platform)) {
        answer.reason = "the platform \"" + platform + "\" shows no window to a user";
    } else {
        answer.shows = true;
    }
    return answer;
}

} // namespace zm::langselect
