/*
 * Makes a Unix socket file by binding a fresh socket from within the target folder, then closes it
 * and goes back to the folder it started in.
 */
#include "tests/support/odd_files.h"

#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zm::test {

bool make_socket_file(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    sockaddr_un address{};
    // The name must leave room for its closing zero: of Linux's 108 bytes, 107 characters can be
    // used.
    if (name.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const int folder = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    const int here = ::open(".", O_RDONLY | O_DIRECTORY);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    bool made = false;
    if (folder >= 0 && here >= 0 && fd >= 0 && ::fchdir(folder) == 0) {
        made = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        // Going back stands first in the condition, so it happens even when bind failed.
        made = ::fchdir(here) == 0 && made;
    }
    for (const int d : {fd, here, folder}) {
        if (d >= 0) ::close(d);
    }
    return made;
}

} // namespace zm::test
