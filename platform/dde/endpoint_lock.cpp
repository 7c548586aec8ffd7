// The lock files that tie the sockets of the runtime folder to their owners, and the sweep
// of what killed programs left there.
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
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

// Whether nobody takes connections at the path: nothing there, or no socket, or one that
// refuses.
bool nobody_listens(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || refused(path);
}

// The lock file at the path, made when missing: a plain file of this user, or -1 with errno
// (EEXIST for an entry of another kind or another user's file). Never follows a link.
int open_lock_file(const std::filesystem::path& lock) {
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        return fd;
    ::close(fd);
    errno = EEXIST;
    return -1;
}

// Holds the folder of the endpoints while an entry in it is replaced: two processes that meet
// the same entry then never remove the lock file the first of them made in its place.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
            }
        }
    }
    ~FolderLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

// Removes what stands at `entry` when it is this user's and no lock file (a link, a folder,
// a pipe, a socket) while nobody listens at `socket`: nothing holds a lock on it, so the name
// is free. Another user's entry, a folder with something in it, or a plain file that cannot
// be opened stays; `error` then names it. True when the name is clear of it.
bool clear_odd_entry(const std::filesystem::path& entry, const std::filesystem::path& socket, int open_error,
                     std::filesystem::path* fault, OsError* error) {
    const auto fail = [&](int code, const std::filesystem::path& path) {
        if (fault != nullptr)
            *fault = path;
        report(error, make_os_error(code, "cannot hold", path));
        return false;
    };
    const FolderLock folder(entry.parent_path());
    if (!folder.held())
        return fail(errno, entry.parent_path());
    // The open failed for the entry's form; what has gone or become a lock file meanwhile
    // (another start cleared it) is opened anew. Any other failure is said.
    const bool form = open_error == EEXIST || open_error == ELOOP || open_error == EISDIR || open_error == ENXIO;
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0)
        return errno == ENOENT && form ? true : fail(errno == ENOENT ? open_error : errno, entry);
    if (st.st_uid != ::geteuid())
        return fail(EPERM, entry);
    if (S_ISREG(st.st_mode))
        return form ? true : fail(open_error, entry);
    if (!nobody_listens(socket))
        return fail(EADDRINUSE, socket);
    if ((S_ISDIR(st.st_mode) ? ::rmdir(entry.c_str()) : ::unlink(entry.c_str())) != 0 && errno != ENOENT)
        return fail(errno, entry);
    return true;
}

// Removes the socket and its lock file when no process holds the lock; true when a socket
// went. A socket of ours that has no lock file gets one here, so a start that comes
// meanwhile waits for the sweep of it; a lock file in another form is replaced first.
bool sweep(const std::filesystem::path& socket) {
    const std::filesystem::path lock = lock_path(socket);
    int fd = open_lock_file(lock);
    if (fd < 0 && clear_odd_entry(lock, socket, errno, nullptr, nullptr))
        fd = open_lock_file(lock);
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
    fault_.clear();
    const auto fail = [&](int code, const std::filesystem::path& at) {
        fault_ = at;
        report(error, make_os_error(code, "cannot hold", at));
        return -1;
    };
    sockaddr_un address{};
    socklen_t length = 0;
    if (fd_ >= 0 || !detail::socket_address(path, address, length))
        return fail(fd_ >= 0 ? EBUSY : ENAMETOOLONG, path);
    const std::filesystem::path lock = lock_path(path);
    // A lock file removed between our open and our lock (its owner ended, a sweep took it)
    // is opened anew, and so is the name once an entry in another form has left it.
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        const int fd = open_lock_file(lock);
        if (fd < 0) {
            if (!clear_odd_entry(lock, path, errno, &fault_, error))
                return -1;
            continue;
        }
        // A change in progress is short: it is waited for, so the owner's byte is never
        // taken for a sweep's.
        if (!lock_owner_byte(fd, kChangeByte, true)) {
            const int code = errno;
            ::close(fd);
            return fail(code, lock);
        }
        if (!lock_owner_byte(fd, kOwnerByte, false)) {
            const int code = errno == EAGAIN || errno == EACCES ? EADDRINUSE : errno;
            ::close(fd);
            return fail(code, lock);
        }
        if (still_named(fd, lock.c_str())) {
            fd_ = fd;
        } else {
            ::close(fd);
        }
    }
    if (fd_ < 0)
        return fail(EAGAIN, lock);
    // Another user's entry stays and is named, whether a process listens there or not. Its
    // owner is looked at first: a knock at another user's socket may be refused for its mode
    // alone, which says nothing of a listener.
    struct stat st {};
    const bool others = ::lstat(path.c_str(), &st) == 0 && st.st_uid != ::geteuid();
    // A socket that takes connections has an owner whatever lock file now bears its lock's
    // name: one written over (a picture saved there, say) is free, the owner's is gone.
    if (!others && !nobody_listens(path)) {
        ::close(fd_);
        fd_ = -1;
        return fail(EADDRINUSE, path);
    }
    socket_ = path;
    // What is there was left by a process that ended, or put there in another form: nobody
    // holds its lock.
    int code = others ? EPERM : 0;
    if (code == 0 && ::lstat(path.c_str(), &st) == 0) {
        if (st.st_uid != ::geteuid())
            code = EPERM;
        else if ((S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) != 0 && errno != ENOENT)
            code = errno;
    }
    const int fd = code == 0 ? ::socket(AF_UNIX, SOCK_STREAM | socket_flags, 0) : -1;
    const mode_t old_mask = ::umask(077);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::umask(old_mask);
    if (code == 0 && !bound)
        code = errno;
    unlock_owner_byte(fd_, kChangeByte);
    if (!bound) {
        if (fd >= 0)
            ::close(fd);
        // Our lock file goes; what stands at the socket's name is not ours to remove.
        if (still_named(fd_, lock.c_str()))
            ::unlink(lock.c_str());
        ::close(fd_);
        fd_ = -1;
        socket_.clear();
        return fail(code, path);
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
    const auto folder = *runtime / kEndpointFolder;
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
        // A lock file whose socket is gone is swept as its socket would be, and so is an
        // entry in another form under a lock file's name.
        if (path.extension() == ".lock") {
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
