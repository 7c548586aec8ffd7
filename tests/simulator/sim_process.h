#pragma once
// zm84sim as a separate process for the tests that drive it as a user does: the process, its
// control socket, the front keys as a script and the telegrams that download an engineering.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "sim_fixture.h"
#include "tests/support/spawn.h"

namespace zm::sim::test {

// One connection to the control socket.
class ControlClient {
public:
    explicit ControlClient(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~ControlClient() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool connected() const { return fd_ >= 0; }
    bool send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // The next answer line; empty when the simulator closed the connection (or said nothing
    // for a long while).
    std::string line() {
        std::string text;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0)
                return text;
            char c = 0;
            if (::read(fd_, &c, 1) != 1 || c == '\n')
                return text;
            text += c;
        }
    }
    // True when the simulator closed its end (all it sent before is read first).
    bool closed() {
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0)
                return false;
            char c = 0;
            const ssize_t n = ::read(fd_, &c, 1);
            if (n == 0 || (n < 0 && errno == ECONNRESET))
                return true;
            if (n < 0)
                return false;
        }
    }
    std::string run(const std::string& command) { return send(command + "\n") ? line() : "cannot send"; }

private:
    int fd_ = -1;
};

// A zm84sim process with one device at address 5 (by default a ZM84-2 of operating version
// 33; "5:22" or "5:9" with an older line's catalogue), its output and errors read line by line.
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& extra, const std::string& device = "5:33") {
        std::vector<std::string> argv = {std::string(zm::test::bin_dir()) + "/zm84sim", "--device", device,
                                         "--control", "--tick-by-hand"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        child_ = zm::test::spawn_reading(argv, true);
        for (std::string line = next_line(); line != "ready"; line = next_line()) {
            if (line.empty())
                return; // ended before it was ready
            if (line.rfind("control ", 0) == 0)
                control_path = line.substr(8);
            if (line.rfind("pty ", 0) == 0)
                pty = line.substr(4);
        }
        ready = true;
    }
    ~SimProcess() { end(); }
    // The next line it printed; empty when it ended or said nothing for a long while.
    std::string next_line() {
        std::string line;
        for (;;) {
            pollfd p{child_.output, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0)
                return line;
            char c = 0;
            if (::read(child_.output, &c, 1) != 1 || c == '\n')
                return line;
            line += c;
        }
    }
    // Ends it as a user does (SIGTERM): its exit status and what it printed meanwhile.
    int end(std::string* output = nullptr) {
        if (child_.pid <= 0)
            return -1;
        ::kill(child_.pid, SIGTERM);
        return zm::test::finish(child_, output);
    }

    bool ready = false;
    std::string control_path, pty;

private:
    zm::test::Child child_;
};

struct Scratch {
    std::filesystem::path folder = scratch_folder() / "process";
    Scratch() {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Short presses ("enter", "down", "up"), key 1 held for 35 ticks ("hold-f") and plain ticks
// ("tick 4"), two ticks after each key; "press up" and "release up" hold a key over the
// ticks between them.
inline void keys(ControlClient& control, const std::string& script) {
    std::istringstream in(script);
    for (std::string word; in >> word;) {
        if (word == "tick" || word == "press" || word == "release") {
            std::string what;
            in >> what;
            ASSERT_EQ(control.run(word + (word == "tick" ? " " : " 5 ") + what), "ok") << word << " " << what;
            continue;
        }
        if (word == "hold-f") {
            ASSERT_EQ(control.run("press 5 f"), "ok");
            ASSERT_EQ(control.run("tick 35"), "ok");
            ASSERT_EQ(control.run("release 5 f"), "ok");
        } else {
            ASSERT_EQ(control.run("key 5 " + word), "ok") << word;
        }
        ASSERT_EQ(control.run("tick 2"), "ok");
    }
}

inline void send_all(std::int16_t h, const std::vector<std::string>& telegrams) {
    for (const std::string& t : telegrams) EXPECT_EQ(send(h, "ZM05" + t).rc, 0) << t;
}

// The constants of CONST 99, C 1 for the ABIN 100 behind it and the rest 0: the ABIN's
// outputs z 1.. are the bits of C 1.
inline std::string c1_telegram(int c1) {
    std::string t = "B2,99,0=126,16," + std::to_string(c1);
    for (int i = 2; i <= 16; ++i) t += ",0";
    return t + ",0";
}

// The wiring of CONST 99 -> ABIN 100.
inline const std::vector<std::string> kConstToAbin = {
    "B4,99,0=126,0,4,1,0,0,0", "B4,100,0=71,0,22,1,0,1,99,1,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"};

} // namespace zm::sim::test
