#include "platform/dde/single_instance.h"

#include <cerrno>
#include <unistd.h>

#include "platform/dde/channel.h"
#include "platform/os/xdg.h"

namespace zm::platform::dde {

namespace {

// A connected socket to the holder of the path, or -1.
int knock(const std::filesystem::path& path) {
    sockaddr_un address{};
    socklen_t length = 0;
    if (!detail::socket_address(path, address, length)) {
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        return fd;
    }
    if (fd >= 0)
        ::close(fd);
    return -1;
}

std::string instance_name(std::string_view name) {
    return std::string(name) + ".instance";
}

} // namespace

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) {
        ::close(fd_);
        lock_.release();
    }
}

bool SingleInstance::claim(std::string_view name, OsError* error) {
    fault_.clear();
    if (fd_ >= 0) {
        return false;
    }
    const auto path = endpoint_path(instance_name(name), error);
    if (!path) {
        const auto runtime = runtime_dir();
        fault_ = runtime ? *runtime / kEndpointFolder : std::filesystem::path();
        return false;
    }
    // The name's lock decides, not a knock: a holder between its bind and its listen
    // refuses a knock as a socket left by a process that ended does. Two starts at once:
    // the one that took the lock first holds the name.
    const int fd = lock_.bind(*path, SOCK_NONBLOCK | SOCK_CLOEXEC, error);
    if (fd < 0) {
        fault_ = lock_.fault();
        return false;
    }
    if (::listen(fd, 4) != 0) {
        fault_ = *path;
        report(error, make_os_error(errno, "cannot hold", *path));
        ::close(fd);
        lock_.release();
        return false;
    }
    fd_ = fd;
    return true;
}

bool SingleInstance::take_raise_requests() {
    bool asked = false;
    for (;;) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return asked;
        }
        const auto uid = detail::peer_uid(fd);
        asked = asked || (uid && peer_check_(*uid));
        ::close(fd);
    }
}

bool raise_running_instance(std::string_view name) {
    const auto path = endpoint_path(instance_name(name));
    if (!path) {
        return false;
    }
    const int fd = knock(*path);
    if (fd < 0) {
        return false;
    }
    const auto uid = detail::peer_uid(fd);
    ::close(fd);
    return uid && same_user(*uid);
}

} // namespace zm::platform::dde
