#pragma once
// The two ends of a cable put between a program's serial port and a device's pty: a pty
// of the cable's own (the program opens `path`) and the device's pty, both raw. The one
// who holds it passes the bytes between `master` and `device`.
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace zm::test {

struct PtyCable {
    explicit PtyCable(const std::string& device_pty) {
        termios raw{};
        cfmakeraw(&raw);
        char name[256] = {};
        if (openpty(&master, &slave, name, &raw, nullptr) != 0) return;
        path = name;
        device = ::open(device_pty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (device >= 0) tcsetattr(device, TCSANOW, &raw);
    }
    ~PtyCable() {
        for (int fd : {master, slave, device}) {
            if (fd >= 0) ::close(fd);
        }
    }
    PtyCable(const PtyCable&) = delete;
    PtyCable& operator=(const PtyCable&) = delete;

    bool ok() const { return device >= 0 && !path.empty(); }

    int master = -1, slave = -1, device = -1;
    std::string path;
};

} // namespace zm::test
