#include "platform/os/com_map.h"

#include <cstdlib>

#include "platform/os/registry.h"

namespace zm::platform {

std::string com_device_path(int port_number, const Registry* registry) {
    if (port_number < 1) return {};
    const std::string name = "COM" + std::to_string(port_number);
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

} // namespace zm::platform
