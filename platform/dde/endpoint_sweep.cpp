// What killed programs leave in the runtime folder: their sockets, which nobody removes.
#include <cerrno>
#include <fstream>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/dde/channel.h"
#include "platform/os/xdg.h"

namespace zm::platform::dde {

namespace {

// The paths that sockets of living processes are bound to (this network namespace's).
std::set<std::string> bound_paths() {
    std::set<std::string> paths;
    std::ifstream in("/proc/net/unix");
    std::string line;
    std::getline(in, line); // the column names
    while (std::getline(in, line)) {
        // Seven columns, then the path when the socket has one.
        std::size_t at = 0;
        for (int column = 0; column < 7 && at != std::string::npos; ++column) {
            at = line.find_first_not_of(' ', at);
            at = at == std::string::npos ? at : line.find(' ', at);
        }
        if (at == std::string::npos)
            continue;
        at = line.find_first_not_of(' ', at);
        if (at != std::string::npos && line[at] == '/')
            paths.insert(line.substr(at));
    }
    return paths;
}

// Whether a process takes connections at the path; refused means nobody holds it.
bool refused(const std::filesystem::path& path) {
    sockaddr_un address{};
    socklen_t length = 0;
    if (!detail::socket_address(path, address, length))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool no_one =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 && errno == ECONNREFUSED;
    ::close(fd);
    return no_one;
}

} // namespace

int sweep_abandoned_endpoints() {
    const auto runtime = runtime_dir();
    if (!runtime)
        return 0;
    const auto folder = *runtime / "zm84";
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return 0;
    const std::set<std::string> bound = bound_paths();
    int removed = 0;
    for (const auto& entry : it) {
        const std::filesystem::path& path = entry.path();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // A socket still bound may be between its bind and its listen: never touched. One
        // that no process has bound is asked, for a holder in another namespace.
        if (bound.count(path.string()) != 0 || !refused(path))
            continue;
        if (::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace zm::platform::dde
