#include "platform/dde/single_instance.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dde/channel.h"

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
        ::unlink(path_.c_str());
    }
}

bool SingleInstance::claim(std::string_view name, OsError* error) {
    const auto path = endpoint_path(instance_name(name), error);
    if (!path || fd_ >= 0) {
        return false;
    }
    if (const int other = knock(*path); other >= 0) {
        ::close(other);
        return false;
    }
    sockaddr_un address{};
    socklen_t length = 0;
    if (!detail::socket_address(*path, address, length)) {
        report(error, make_os_error(ENAMETOOLONG, "cannot hold", *path));
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        report(error, make_os_error(errno, "cannot hold", *path));
        return false;
    }
    // Nobody answered: what is there was left by a process that ended.
    ::unlink(path->c_str());
    const mode_t old_mask = ::umask(077);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::umask(old_mask);
    // Two starts at once: the one that bound first holds the name.
    if (!bound || ::listen(fd, 4) != 0) {
        report(error, make_os_error(errno, "cannot hold", *path));
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = *path;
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
