#include "platform/ipc/port_locks.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/ipc/object_places.h"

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

std::uint64_t port_sharers(const NamedLock& port_lock) {
    struct stat st {};
    if (fstat(port_lock.object_file(), &st) != 0) return 0;
    // Device and inode, mixed so that neighbouring inodes lie far apart.
    std::uint64_t x = static_cast<std::uint64_t>(st.st_ino) ^ (static_cast<std::uint64_t>(st.st_dev) << 40);
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

namespace {

constexpr const char* lock_users_name = "ZM84.lock_users";

// Removes the drivers' objects of the namespace whose names begin with `prefix` (as
// ipc_object_name puts it in front of a text), at every place: one look through /dev/shm.
void unlink_driver_objects(const std::string& prefix) {
    std::vector<std::string> names;
    for (int n = 0; n < port_lock_count; ++n) names.push_back(prefix + port_lock_name(n));
    for (const char* name : {open_lock_name, line_table_name, field_table_name}) names.push_back(prefix + name);
    unlink_places(names);
}

// The drivers' objects of other namespaces of this user (test runs, say) whose processes
// were all killed: nobody of theirs is left to remove them. A namespace's users' table may
// stand at another place of its name (object_places.h).
void sweep_abandoned_namespaces() {
    const std::string user = "zm84." + std::to_string(geteuid()) + ".";
    const std::string own = ipc_object_name(lock_users_name).substr(1);
    const std::string own_prefix = own.substr(0, own.size() - std::strlen(lock_users_name));
    std::vector<std::pair<std::string, std::string>> tables; // the entry and its namespace's prefix
    if (DIR* dir = opendir("/dev/shm")) {
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.rfind(user, 0) != 0) continue;
            const std::size_t at = name.rfind(lock_users_name);
            if (at == std::string::npos || !is_place_of(name.substr(at), lock_users_name)) continue;
            const std::string prefix = name.substr(0, at);
            if (prefix != own_prefix) tables.emplace_back(name, prefix);
        }
        closedir(dir);
    }
    for (const auto& [table, prefix] : tables) {
        SharedTable::remove_abandoned(table, [prefix = "/" + prefix] { unlink_driver_objects(prefix); });
    }
}

} // namespace

std::optional<SharedTable> join_lock_users(std::string* error) {
    sweep_abandoned_namespaces();
    return SharedTable::attach(lock_users_name, 8, [](void*) {}, nullptr, nullptr, error);
}

void leave_lock_users(SharedTable& users) {
    // The namespace of the table joined, not of the environment now: a program may have
    // changed it since (a test that puts its environment back, say).
    const std::string& own = users.object_name();
    users.detach([prefix = own.substr(0, own.rfind(lock_users_name))] { unlink_driver_objects(prefix); });
}

} // namespace zm::platform
