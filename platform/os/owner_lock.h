#pragma once
// Who owns a file or a shared object, told by a lock rather than by a process number. An
// open-file lock belongs to the open file, not to a process number, so it holds across PID
// and network namespaces, where /proc and process numbers do not reach, and it goes with the
// owner's last descriptor, also when the owner is killed. Two descriptors opened apart
// exclude each other as two processes do; a child made by fork shares its parent's.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace zm::platform {

inline struct flock one_byte(short type, off_t byte) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = byte;
    l.l_len = 1;
    return l;
}

// Locks one byte for writing through `fd` (waiting for a holder when `wait`); false when
// another open file holds it (errno EAGAIN) or the lock failed.
inline bool lock_owner_byte(int fd, off_t byte, bool wait) {
    struct flock l = one_byte(F_WRLCK, byte);
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &l) == 0) return true;
        if (errno != EINTR) return false;
    }
}

inline void unlock_owner_byte(int fd, off_t byte) {
    struct flock l = one_byte(F_UNLCK, byte);
    ::fcntl(fd, F_OFD_SETLK, &l);
}

enum class ByteOwner { none, other, unknown };

// Whether another open file than `fd`'s holds the byte, without taking it. Unknown when the
// system cannot say: a caller takes that for a living owner.
inline ByteOwner owner_of_byte(int fd, off_t byte) {
    struct flock l = one_byte(F_WRLCK, byte);
    if (::fcntl(fd, F_OFD_GETLK, &l) != 0) return ByteOwner::unknown;
    return l.l_type == F_UNLCK ? ByteOwner::none : ByteOwner::other;
}

// Whether the path still names the open file: a lock on a file that was removed (or
// replaced) meanwhile holds nothing.
inline bool still_named(int fd, const char* path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path, &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

} // namespace zm::platform
