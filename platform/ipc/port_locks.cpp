#include "platform/ipc/port_locks.h"

namespace zm::platform {

std::string port_lock_name(int line_number) {
    if (line_number < 0 || line_number >= port_lock_count) return {};
    return "SEM32_COM" + std::to_string(line_number + 1);
}

std::optional<NamedLock> open_port_lock(int line_number, std::string* error) {
    const std::string name = port_lock_name(line_number);
    if (name.empty()) {
        if (error != nullptr) *error = "no port lock for line number " + std::to_string(line_number);
        return std::nullopt;
    }
    return NamedLock::open(name, error);
}

} // namespace zm::platform
