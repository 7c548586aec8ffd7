// The lock files that tie the sockets of the runtime folder to their owners, and the sweep
// of what killed programs left there.
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/dde/channel.h"
#include "platform/dde/endpoint.h"
#include "platform/os/owner_lock.h"
#include "platform/os/xdg.h"

namespace zm::platform::dde {

namespace {

constexpr off_t kOwnerByte = 0;  // held by the owner for the socket's life
constexpr off_t kChangeByte = 1; // held while the socket is bound or removed

std::filesystem::path lock_path(const std::filesystem::path& socket) {
    return socket.string() + ".lock";
}

// Whether a process takes connections at the path; refused means nobody listens.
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

// Removes the socket and its lock file when no process holds the lock; true when a socket
// went. A socket of ours that has no lock file gets one here, so a start that comes
// meanwhile waits for the sweep of it.
bool sweep(const std::filesystem::path& socket) {
    const std::filesystem::path lock = lock_path(socket);
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat st {};
    if (lock_owner_byte(fd, kChangeByte, false) && lock_owner_byte(fd, kOwnerByte, false) &&
        still_named(fd, lock.c_str())) {
        const bool is_socket = ::lstat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
        if (!is_socket || refused(socket)) {
            removed = is_socket && ::unlink(socket.c_str()) == 0;
            ::unlink(lock.c_str());
        }
    }
    ::close(fd);
    return removed;
}

} // namespace

int EndpointLock::bind(const std::filesystem::path& path, int socket_flags, OsError* error) {
    sockaddr_un address{};
    socklen_t length = 0;
    if (fd_ >= 0 || !detail::socket_address(path, address, length)) {
        report(error, make_os_error(fd_ >= 0 ? EBUSY : ENAMETOOLONG, "cannot hold", path));
        return -1;
    }
    const std::filesystem::path lock = lock_path(path);
    // A lock file removed between our open and our lock (its owner ended, a sweep took it)
    // is opened anew.
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            report(error, make_os_error(errno, "cannot hold", path));
            return -1;
        }
        // A change in progress is short: it is waited for, so the owner's byte is never
        // taken for a sweep's.
        if (!lock_owner_byte(fd, kChangeByte, true)) {
            report(error, make_os_error(errno, "cannot hold", path));
            ::close(fd);
            return -1;
        }
        if (!lock_owner_byte(fd, kOwnerByte, false)) {
            const int code = errno == EAGAIN || errno == EACCES ? EADDRINUSE : errno;
            report(error, make_os_error(code, "cannot hold", path));
            ::close(fd);
            return -1;
        }
        if (still_named(fd, lock.c_str())) {
            fd_ = fd;
        } else {
            ::close(fd);
        }
    }
    if (fd_ < 0) {
        report(error, make_os_error(EAGAIN, "cannot hold", path));
        return -1;
    }
    // A socket that takes connections has an owner whatever lock file now bears its lock's
    // name: one written over (a picture saved there, say) is free, the owner's is gone.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && !refused(path)) {
        report(error, make_os_error(EADDRINUSE, "cannot hold", path));
        ::close(fd_);
        fd_ = -1;
        return -1;
    }
    socket_ = path;
    // What is there was left by a process that ended: nobody holds its lock.
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | socket_flags, 0);
    const mode_t old_mask = ::umask(077);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::umask(old_mask);
    const int code = errno;
    unlock_owner_byte(fd_, kChangeByte);
    if (!bound) {
        report(error, make_os_error(code, "cannot hold", path));
        if (fd >= 0)
            ::close(fd);
        release();
        return -1;
    }
    return fd;
}

void EndpointLock::release() {
    if (fd_ < 0)
        return;
    // Only while our lock file bears the name is the name ours: one written over is another's
    // file, and the socket there may be the next owner's (ours, left, goes with a sweep).
    const std::filesystem::path lock = lock_path(socket_);
    if (still_named(fd_, lock.c_str())) {
        ::unlink(socket_.c_str());
        ::unlink(lock.c_str());
    }
    ::close(fd_);
    fd_ = -1;
}

int sweep_abandoned_endpoints() {
    const auto runtime = runtime_dir();
    if (!runtime)
        return 0;
    const auto folder = *runtime / "zm84";
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return 0;
    int removed = 0;
    for (const auto& entry : it) {
        std::filesystem::path path = entry.path();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid())
            continue;
        // A lock file whose socket is gone is swept as its socket would be.
        if (S_ISREG(st.st_mode) && path.extension() == ".lock") {
            path.replace_extension();
            if (::lstat(path.c_str(), &st) == 0)
                continue; // swept with its socket
        } else if (!S_ISSOCK(st.st_mode)) {
            continue;
        }
        removed += sweep(path) ? 1 : 0;
    }
    return removed;
}

} // namespace zm::platform::dde
