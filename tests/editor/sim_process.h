#pragma once
// A zm84sim process for the road tests: one ZM84-2 device, its state kept in a file, on the
// simulated line, a pseudo terminal or TCP.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/support/spawn.h"

namespace zm::editor::test {

// The device's address, as the README's walk-through gives it.
inline constexpr int kAddress = 5;

enum class Face { simulated, pty, tcp };

// One zm84sim process with a ZM84-2 device at address 5, its state kept in a file.
class SimProcess {
public:
    ~SimProcess() { stop(); }

    void start(Face face, bool modbus, int version, const std::string& state,
               const std::vector<std::string>& extra = {}) {
        std::string device = std::to_string(address) + ":" + std::to_string(version);
        if (hardware_code >= 0)
            device += ":" + std::to_string(hardware_code);
        std::vector<std::string> argv = {std::string(zm::test::bin_dir()) + "/zm84sim",
                                         "--device",
                                         device,
                                         "--state",
                                         state,
                                         "--idle-timeout",
                                         "0"};
        // ISO 1745 offers the simulator as the simulated port COM10 (line 9); Modbus reaches
        // it by address on line 18, which every simulator serves.
        if (face == Face::simulated && !modbus)
            argv.insert(argv.end(), {"--com", "10"});
        if (face == Face::pty)
            argv.push_back("--pty");
        if (face == Face::tcp)
            argv.insert(argv.end(), {modbus ? "--modbus-tcp" : "--tcp", "0"});
        argv.insert(argv.end(), extra.begin(), extra.end());
        child_ = zm::test::spawn_reading(argv, false);
        ASSERT_GT(child_.pid, 0);
        for (std::string line = read_line(); line != "ready"; line = read_line()) {
            ASSERT_FALSE(line.empty()) << "zm84sim ended before it was ready";
            if (line.rfind("pty ", 0) == 0)
                pty = line.substr(4);
            if (line.rfind("tcp ", 0) == 0)
                tcp_port = std::stoi(line.substr(4));
            if (line.rfind("modbus-tcp ", 0) == 0)
                tcp_port = std::stoi(line.substr(11));
            if (line.rfind("control ", 0) == 0)
                control_path = line.substr(8);
        }
    }
    // One command on the simulator's control socket (--control) and its answer line.
    std::string control(const std::string& command) {
        if (control_fd_ < 0) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", control_path.c_str());
            control_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(control_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::close(control_fd_);
                control_fd_ = -1;
                return "cannot connect to " + control_path;
            }
        }
        const std::string line = command + "\n";
        if (::write(control_fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return "cannot write";
        std::string answer;
        for (char c = 0; ::read(control_fd_, &c, 1) == 1 && c != '\n';)
            answer += c;
        return answer;
    }
    // As a pulled plug: no goodbye, no last save.
    void kill_now() {
        if (child_.pid > 0)
            ::kill(child_.pid, SIGKILL);
        reap();
    }
    void stop() {
        if (child_.pid > 0)
            ::kill(child_.pid, SIGTERM);
        reap();
    }

    // The device's address on the line.
    int address = kAddress;
    // What the device says it is; 1000 is the device a new engineering is made for. Below
    // 0 the simulator's own choice: the first device of the line it runs.
    int hardware_code = 1000;
    std::string pty;
    int tcp_port = -1;
    std::string control_path;

private:
    int control_fd_ = -1;
    std::string read_line() {
        std::string line;
        for (;;) {
            pollfd p{child_.output, POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0)
                return line;
            char c = 0;
            if (::read(child_.output, &c, 1) != 1)
                return line;
            if (c == '\n')
                return line;
            line += c;
        }
    }
    void reap() {
        if (control_fd_ >= 0)
            ::close(control_fd_);
        control_fd_ = -1;
        if (child_.pid <= 0)
            return;
        ::close(child_.output);
        int status = 0;
        while (::waitpid(child_.pid, &status, 0) < 0 && errno == EINTR) {
        }
        child_ = {};
    }

    zm::test::Child child_;
};

} // namespace zm::editor::test
