#include "platform/os/output_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/atomic_file.h"

namespace zm::platform {

namespace {

// Why a file may not be written in place, and what the number alone does not tell.
struct Refusal {
    int code = 0;
    OsError::Cause cause = OsError::Cause::plain;
    uid_t owner = 0;
};

// Why an existing file in the folder `folder` may not be written over, by what stat told of it.
Refusal refusal_of(const struct stat& st, bool writable, int folder) {
    if (S_ISDIR(st.st_mode))
        return {EISDIR};
    if (!S_ISREG(st.st_mode))
        return {EINVAL};
    const bool shared = folder_open_to_all(folder);
    if (st.st_uid != ::geteuid()) {
        return shared ? Refusal{EPERM, OsError::Cause::strangers_file, st.st_uid} : Refusal{EPERM};
    }
    // The mode bits count as well: root may write any file.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || !writable)
        return {EACCES};
    // Another name of the file may lie anywhere (one the system's protected_hardlinks would not
    // have let another user make): what is written in place there is written there too.
    if (shared && st.st_nlink > 1)
        return {EACCES, OsError::Cause::shared_hard_link};
    return {};
}

OsError error_of(const Refusal& refusal, const std::filesystem::path& path) {
    if (refusal.cause == OsError::Cause::strangers_file) {
        return strangers_file_error(refusal.code, "cannot write", path, refusal.owner);
    }
    OsError error = make_os_error(refusal.code, "cannot write", path);
    if (refusal.cause == OsError::Cause::shared_hard_link) {
        error.message = "cannot write " + path.string() +
                        ": it has a further name (a hard link) and lies in a folder open to all";
        error.cause = refusal.cause;
    }
    return error;
}

// Why the file the target names may not be written; none when it may. A missing file may be
// made when `make`.
Refusal refusal_at(const SaveTarget& target, bool make) {
    struct stat st {};
    if (::fstatat(target.folder(), target.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return refusal_of(st, ::faccessat(target.folder(), target.name().c_str(), W_OK, 0) == 0,
                          target.folder());
    }
    if (errno != ENOENT || !make)
        return {errno};
    // Nothing there yet (or a link to nothing, whose file is made): the folder takes it.
    return {::faccessat(target.folder(), ".", W_OK | X_OK, 0) == 0 ? 0 : EACCES};
}

// The file a write to `path` reaches, its links followed as a save follows them.
std::optional<SaveTarget> reached(const std::filesystem::path& path, OsError* error) {
    if (path.empty()) {
        report(error, {ENOENT, "no file named"});
        return std::nullopt;
    }
    return SaveTarget::open(path, error, LinkRule::kFollow);
}

// Reports the refusal and sets errno to its code; -1.
int refused(const Refusal& refusal, const std::filesystem::path& path, OsError* error) {
    report(error, error_of(refusal, path));
    errno = refusal.code;
    return -1;
}

int open_checked(const std::filesystem::path& path, OsError* error, bool make) {
    OsError why;
    const std::optional<SaveTarget> target = reached(path, &why);
    if (!target) {
        errno = why.code != 0 ? why.code : EIO;
        why.code = errno;
        report(error, std::move(why));
        return -1;
    }
    if (const Refusal refusal = refusal_at(*target, make); refusal.code != 0) {
        return refused(refusal, path, error);
    }
    // Without waiting: a FIFO put there meanwhile answers at once (ENXIO without a reader). A
    // link put at the end of the chain meanwhile is not followed.
    const int fd =
        ::openat(target->folder(), target->name().c_str(),
                 O_WRONLY | (make ? O_CREAT : 0) | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return refused({errno == ENXIO || errno == ELOOP ? EINVAL : errno}, path, error);
    }
    struct stat st {};
    const Refusal refusal = ::fstat(fd, &st) != 0 ? Refusal{errno} : refusal_of(st, true, target->folder());
    if (refusal.code != 0) {
        ::close(fd);
        return refused(refusal, path, error);
    }
    return fd;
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
    if (!target) {
        const int code = why.code != 0 ? why.code : EIO;
        why.code = code;
        report(error, std::move(why));
        return code;
    }
    const Refusal refusal = refusal_at(*target, true);
    if (refusal.code != 0) {
        report(error, error_of(refusal, path));
    }
    return refusal.code;
}

int open_output_file(const std::filesystem::path& path, OsError* error) {
    return open_checked(path, error, true);
}

int open_existing_output_file(const std::filesystem::path& path, OsError* error) {
    return open_checked(path, error, false);
}

std::FILE* fopen_output_file(const std::filesystem::path& path, bool append, bool make) {
    const int fd = open_checked(path, nullptr, make);
    if (fd < 0) {
        return nullptr;
    }
    // "a" puts every write at the end; "w" of a descriptor leaves the content, which goes first.
    std::FILE* file = append || ::ftruncate(fd, 0) == 0 ? ::fdopen(fd, append ? "ab" : "wb") : nullptr;
    if (file == nullptr) {
        ::close(fd);
    }
    return file;
}

OutputFileStream::OutputFileStream(const std::filesystem::path& path) : std::ostream(&buffer_) {
    buffer_.path = path;
    buffer_.fd = open_output_file(path, &buffer_.error);
    if (buffer_.fd >= 0 && ::ftruncate(buffer_.fd, 0) != 0) {
        buffer_.error = make_os_error(errno, "cannot empty", path);
        ::close(buffer_.fd);
        buffer_.fd = -1;
    }
    if (buffer_.fd < 0) {
        setstate(std::ios::badbit);
    }
}

OutputFileStream::~OutputFileStream() {
    if (buffer_.fd >= 0) {
        ::close(buffer_.fd);
    }
}

OutputFileStream::Buffer::int_type OutputFileStream::Buffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    const char one = traits_type::to_char_type(c);
    return xsputn(&one, 1) == 1 ? c : traits_type::eof();
}

std::streamsize OutputFileStream::Buffer::xsputn(const char* text, std::streamsize count) {
    if (fd < 0) {
        return 0;
    }
    for (std::streamsize done = 0; done < count;) {
        const ssize_t n = ::write(fd, text + done, static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = make_os_error(n < 0 ? errno : EIO, "cannot write", path);
            ::close(fd);
            fd = -1;
            return done;
        }
        done += n;
    }
    return count;
}

} // namespace zm::platform
