/*
 * Turns a COM number into a device path, taking the first source that has a text for it, and opens
 * such a path as a claimed terminal. The two functions share no state; a path from the first is
 * what the second takes as its device.
 */
#include "platform/os/com_map.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/os/os_error.h"
#include "platform/os/port_claim.h"
#include "platform/os/registry.h"

namespace zm::platform {

std::string com_device_path(int port_number, const Registry* registry) {
    if (port_number < 1) return {};
    const std::string name = "COM" + std::to_string(port_number);
    // A variable that is set but empty counts as unset, so the registry is still asked.
    if (const char* v = std::getenv(("ZM84_" + name).c_str()); v != nullptr && *v != '\0') return v;
    std::optional<std::string> configured;
    if (registry != nullptr) {
        configured = registry->get_string("Software\\Qoravex\\ZLINK32", name);
    } else {
        configured = Registry::load().get_string("Software\\Qoravex\\ZLINK32", name);
    }
    if (configured && !configured->empty()) return *configured;
    return "/dev/ttyS" + std::to_string(port_number - 1);
}

int open_serial_device(const std::string& device, std::uint64_t sharers, int* error, std::string* why) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int code = fd < 0 ? errno : 0;
    if (fd >= 0 && !isatty(fd)) code = ENOTTY;
    if (code == 0) code = claim_serial_port(fd, sharers);
    // The code was kept before this, as close may change errno.
    if (code != 0 && fd >= 0) ::close(fd);
    if (code == 0) return fd;
    *error = code;
    *why = "open " + device + ": " + error_text(code);
    if (code == EACCES) *why += " (the user must be in the dialout group)";
    if (code == EBUSY) *why += " (the port is busy)";
    // A folder is no serial port either: told as the other devices that are none.
    if (code == ENOTTY || code == EISDIR) *why += " (not a serial port)";
    // Changed only after the text is made, so that *why keeps the system's words for a folder.
    if (code == EISDIR) *error = ENOTTY;
    return -1;
}

} // namespace zm::platform
