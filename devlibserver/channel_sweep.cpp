// Channels whose server is dead: a server killed (SIGKILL, a crash) cannot remove its four
// objects, so the next server or client to start removes them.
#include "devlibserver/channel_sweep.h"

#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "devlibserver/channel_objects.h"
#include "platform/ipc/shared_memory.h"

namespace zm::devlib {

int sweep_dead_channels() {
    const std::string user = "zm84." + std::to_string(geteuid()) + ".";
    const std::string service = std::string(DEVLIB_SERVICE) + ".";
    std::vector<std::string> objects;
    if (DIR* dir = opendir("/dev/shm")) {
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.rfind(user, 0) != 0) continue;
            const std::size_t at = name.find("CServerApp::" + service);
            const std::size_t dot = name.rfind('.');
            if (at == std::string::npos || dot == std::string::npos || dot < at) continue;
            const std::string suffix = name.substr(dot);
            if (suffix != ".Request" && suffix != ".Ack" && suffix != ".Access" && suffix != ".Memory") continue;
            objects.push_back(name);
        }
        closedir(dir);
    }
    // The server holds each of its objects from before it sizes it to its end: one whose
    // hold is free was left by a server that died (also one half made or half removed),
    // whatever PID namespace it ran in; its process number would say nothing here.
    int removed = 0;
    for (const std::string& object : objects) removed += platform::remove_unowned(object) ? 1 : 0;
    return removed;
}

std::vector<std::string> channel_bases_beginning(const std::string& base) {
    const std::string stem = platform::ipc_object_name(base).substr(1);
    const std::string request = request_name("");
    std::vector<std::string> bases;
    if (DIR* dir = opendir("/dev/shm")) {
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.size() < stem.size() + request.size() || name.rfind(stem, 0) != 0 ||
                name.compare(name.size() - request.size(), std::string::npos, request) != 0) {
                continue;
            }
            // Nothing, or a dot and eight hexadecimal digits, between the base and the suffix.
            const std::string fresh = name.substr(stem.size(), name.size() - stem.size() - request.size());
            const bool hex = fresh.size() == 9 && fresh[0] == '.' &&
                             fresh.find_first_not_of("0123456789ABCDEF", 1) == std::string::npos;
            if (fresh.empty()) {
                bases.insert(bases.begin(), base);
            } else if (hex) {
                bases.push_back(base + fresh);
            }
        }
        closedir(dir);
    }
    return bases;
}

} // namespace zm::devlib
