// Channels whose server is dead: a server killed (SIGKILL, a crash) cannot remove its four
// objects, so the next server or client to start removes them.
#include "devlibserver/channel_sweep.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "devlibserver/channel_objects.h"
#include "platform/ipc/shared_table.h"

namespace zm::devlib {

namespace {

enum class Served { unknown, alive, dead };

// What the mark at the head of an object says of its server; unknown when the object is
// not ours alone or the server has not marked it ready yet.
Served served_by_mark(const std::string& object) {
    const int fd = shm_open(("/" + object).c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return Served::unknown;
    struct stat st {};
    Served served = Served::unknown;
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
        static_cast<std::size_t>(st.st_size) >= sizeof(ServerMark)) {
        void* p = mmap(nullptr, sizeof(ServerMark), PROT_READ, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            const auto* mark = static_cast<const ServerMark*>(p);
            if (mark->mark.load() == kReadyMark) {
                served = platform::process_alive(mark->pid, mark->start_time) ? Served::alive : Served::dead;
            }
            munmap(p, sizeof(ServerMark));
        }
    }
    ::close(fd);
    return served;
}

// The process number in a channel's name: a server started by the client serves the one of
// its own process.
long process_number(const std::string& number) {
    char* end = nullptr;
    const long n = std::strtol(number.c_str(), &end, 16);
    return end != nullptr && *end == '\0' && number.size() == 8 ? n : -1;
}

} // namespace

int sweep_dead_channels() {
    const std::string user = "zm84." + std::to_string(geteuid()) + ".";
    const std::string service = std::string(DEVLIB_SERVICE) + ".";
    // Base name (with the user's prefix and any namespace) -> its objects.
    std::map<std::string, std::vector<std::string>> channels;
    if (DIR* dir = opendir("/dev/shm")) {
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.rfind(user, 0) != 0) continue;
            const std::size_t at = name.find("CServerApp::" + service);
            const std::size_t dot = name.rfind('.');
            if (at == std::string::npos || dot == std::string::npos || dot < at) continue;
            const std::string suffix = name.substr(dot);
            if (suffix != ".Request" && suffix != ".Ack" && suffix != ".Access" && suffix != ".Memory") continue;
            channels[name.substr(0, dot)].push_back(name);
        }
        closedir(dir);
    }
    int removed = 0;
    for (const auto& [base, objects] : channels) {
        Served served = Served::unknown;
        for (const char* suffix : {".Request", ".Ack", ".Access"}) {
            if (served == Served::unknown) served = served_by_mark(base + suffix);
        }
        if (served == Served::unknown) {
            // Not marked yet, or half removed: the number in the name tells, unless it is 0
            // (a server started by hand, whose objects say nothing more).
            const long n = process_number(base.substr(base.rfind('.') + 1));
            if (n <= 0 || !(kill(static_cast<pid_t>(n), 0) != 0 && errno == ESRCH)) continue;
        } else if (served == Served::alive) {
            continue;
        }
        for (const std::string& object : objects) {
            if (shm_unlink(("/" + object).c_str()) == 0) ++removed;
        }
    }
    return removed;
}

} // namespace zm::devlib
