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

std::optional<SharedTable> join_lock_users(std::string* error) {
    return SharedTable::attach("ZM84.lock_users", 8, [](void*) {}, nullptr, nullptr, error);
}

void leave_lock_users(SharedTable& users) {
    users.detach([] {
        for (int n = 0; n < port_lock_count; ++n) SharedMemory::unlink(port_lock_name(n));
        SharedMemory::unlink(open_lock_name);
        SharedMemory::unlink(line_table_name);
        SharedMemory::unlink(field_table_name);
    });
}

} // namespace zm::platform
