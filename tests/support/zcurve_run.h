#pragma once
// What the tests of ZCURVE as a process share: a folder of a test's own, a file read whole,
// a look at a socket, a copy of the program stopped (kill -STOP) once it holds its name, and
// a process ended however the test ends.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "tests/support/build_paths.h"
#include "tests/support/spawn.h"

namespace zm::test::zcurve {

// A folder of this test's own, removed at the end whether it passes or fails.
struct Scratch {
    explicit Scratch(const std::string& what, const std::filesystem::path& below = std::filesystem::temp_directory_path())
        : path(below / ("zm_zcurveproc_" + what + "_" + std::to_string(getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::filesystem::path path;
};

inline std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether a process takes connections at the socket `path`.
inline bool answers(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool taken = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return taken;
}

// Ends a process and waits for it at the end of the scope, whatever comes first; a stopped
// one goes on to take its end.
struct Ended {
    zm::test::Child& child;
    ~Ended() {
        if (child.pid > 0) {
            ::kill(child.pid, SIGTERM);
            ::kill(child.pid, SIGCONT);
            zm::test::finish(child);
        }
    }
};

// Whether the process is stopped, as its entry in /proc says.
inline bool stopped(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const std::size_t end = line.rfind(')');
    return end != std::string::npos && line.size() > end + 2 && line[end + 2] == 'T';
}

// ZCURVE started alone in the environment the test set up, and stopped (kill -STOP) once it
// holds its name at `socket`: a copy that takes no knocks. False when it did not get so far.
inline bool start_stopped(zm::test::Child& zcurve, const std::filesystem::path& socket) {
    zcurve = zm::test::spawn_reading({std::string(zm::test::bin_dir()) + "/ZCURVE"}, true);
    if (zcurve.pid <= 0)
        return false;
    for (int i = 0; i < 3000 && !answers(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!answers(socket) || ::kill(zcurve.pid, SIGSTOP) != 0)
        return false;
    for (int i = 0; i < 3000 && !stopped(zcurve.pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return stopped(zcurve.pid);
}

} // namespace zm::test::zcurve
