#include "platform/os/output_file.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/atomic_file.h"

namespace zm::platform {

namespace {

// Why an existing file may not be written over, by what stat told of it.
int refusal_of(const struct stat& st, bool writable) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if (st.st_uid != ::geteuid()) return EPERM;
    // The mode bits count as well: root may write any file.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || !writable) return EACCES;
    return 0;
}

// Why the file the target names may not be written; 0 when it may.
int refusal_at(const SaveTarget& target) {
    struct stat st {};
    if (::fstatat(target.folder(), target.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return refusal_of(st, ::faccessat(target.folder(), target.name().c_str(), W_OK, 0) == 0);
    }
    if (errno != ENOENT)
        return errno;
    // Nothing there yet (or a link to nothing, whose file is made): the folder takes it.
    return ::faccessat(target.folder(), ".", W_OK | X_OK, 0) == 0 ? 0 : EACCES;
}

// The file a write to `path` reaches, its links followed as a save follows them.
std::optional<SaveTarget> reached(const std::filesystem::path& path, OsError* error) {
    if (path.empty()) {
        report(error, {ENOENT, "no file named"});
        return std::nullopt;
    }
    return SaveTarget::open(path, error, LinkRule::kFollow);
}

} // namespace

bool write_protected(const std::filesystem::path& path) {
    // A link that is not followed protects nothing: the write itself refuses it and says why.
    const std::optional<SaveTarget> target = reached(path, nullptr);
    struct stat st {};
    return target && ::fstatat(target->folder(), target->name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode) &&
           ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
            ::faccessat(target->folder(), target->name().c_str(), W_OK, 0) != 0);
}

bool write_unless_protected(const std::filesystem::path& path, std::string_view bytes, OsError* error) {
    if (write_protected(path)) {
        report(error, {EACCES, "cannot replace " + path.string() + ": it is write-protected"});
        return false;
    }
    return write_file_atomic(path, bytes, error);
}

int output_file_refusal(const std::filesystem::path& path, OsError* error) {
    OsError why;
    const std::optional<SaveTarget> target = reached(path, &why);
    const int code = !target ? (why.code != 0 ? why.code : EIO) : refusal_at(*target);
    if (target && code != 0) {
        why = make_os_error(code, "cannot write", path);
    }
    if (code != 0) {
        report(error, std::move(why));
    }
    return code;
}

int open_output_file(const std::filesystem::path& path) {
    OsError why;
    const std::optional<SaveTarget> target = reached(path, &why);
    if (const int code = target ? refusal_at(*target) : why.code != 0 ? why.code : EIO; code != 0) {
        errno = code;
        return -1;
    }
    // Without waiting: a FIFO put there meanwhile answers at once (ENXIO without a reader). A
    // link put at the end of the chain meanwhile is not followed.
    const int fd = ::openat(target->folder(), target->name().c_str(),
                            O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == ENXIO || errno == ELOOP)
            errno = EINVAL;
        return -1;
    }
    struct stat st {};
    const int code = ::fstat(fd, &st) != 0 ? errno : refusal_of(st, true);
    if (code != 0) {
        ::close(fd);
        errno = code;
        return -1;
    }
    return fd;
}

} // namespace zm::platform
