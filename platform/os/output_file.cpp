#include "platform/os/output_file.h"

#include <cerrno>
#include <fcntl.h>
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

} // namespace

bool write_protected(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0);
}

bool write_unless_protected(const std::filesystem::path& path, std::string_view bytes, OsError* error) {
    if (write_protected(path)) {
        report(error, {EACCES, "cannot replace " + path.string() + ": it is write-protected"});
        return false;
    }
    return write_file_atomic(path, bytes, error);
}

int output_file_refusal(const std::filesystem::path& path) {
    if (path.empty()) return ENOENT;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        return refusal_of(st, ::access(path.c_str(), W_OK) == 0);
    }
    if (errno != ENOENT) return errno;
    // Nothing there yet (or a link to nothing, whose file is made): the folder takes it.
    std::filesystem::path folder = path.parent_path();
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::error_code ignored;
        const std::filesystem::path target = std::filesystem::read_symlink(path, ignored);
        folder = target.is_absolute() ? target.parent_path() : (path.parent_path() / target).parent_path();
    }
    if (folder.empty()) folder = ".";
    if (::stat(folder.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : EACCES;
}

int open_output_file(const std::filesystem::path& path) {
    if (const int code = output_file_refusal(path); code != 0) {
        errno = code;
        return -1;
    }
    // Without waiting: a FIFO put there meanwhile answers at once (ENXIO without a reader).
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == ENXIO) errno = EINVAL;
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
