#include "platform/ipc/shared_memory.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/ipc/object_places.h"
#include "platform/os/os_error.h"
#include "platform/os/owner_lock.h"

namespace zm::platform {

namespace {

std::string sanitise(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        out += (u <= 0x20 || c == '/' || u >= 0x7F) ? '_' : c;
    }
    return out;
}

void set_error(std::string* error, std::string_view what, const std::string& name, int code) {
    if (error != nullptr) {
        *error = std::string(what) + " " + name + ": " + error_text(code);
    }
    errno = code; // what the caller tells its own callers
}

} // namespace

std::string ipc_object_name(std::string_view text) {
    std::string name = "/zm84." + std::to_string(geteuid()) + ".";
    if (const char* ns = std::getenv("ZM84_IPC_NAMESPACE"); ns != nullptr && *ns != '\0') {
        name += sanitise(ns) + ".";
    }
    return name + sanitise(text);
}

std::optional<SharedMemory> SharedMemory::open(std::string_view text, std::size_t size, bool* created,
                                               std::string* error) {
    // What is not ours under the name sends the object aside (see object_places.h).
    auto placed = open_placed(ipc_object_name(text), size, error);
    if (!placed) return std::nullopt;
    if (created != nullptr) *created = placed->made;
    return SharedMemory(static_cast<char*>(placed->mapping) + place_head_size, size, placed->fd,
                        std::move(placed->name), place_head_size);
}

int reserve_object(int fd, std::size_t size, const std::string& name, std::string* error) {
    // Sized as its pages are reserved: the object never has a size without them.
    const int code = size == 0 ? 0 : posix_fallocate(fd, 0, static_cast<off_t>(size));
    if (code == 0) return 0;
    if (error != nullptr) {
        *error = (code == ENOSPC ? "no room in /dev/shm for " : "cannot reserve room in /dev/shm for ") +
                 name + " (" + std::to_string(size) + " bytes): " + error_text(code);
    }
    errno = code;
    return code;
}

// Sizes and maps an object this process just made; on failure it goes again.
std::optional<SharedMemory> SharedMemory::size_new(int fd, const std::string& name, std::size_t size,
                                                   std::string* error) {
    const int reserved = reserve_object(fd, size, name, error);
    void* p = reserved == 0 ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (p == MAP_FAILED) {
        const int code = errno;
        // Only while the name is still this object's.
        if (still_named(fd, ("/dev/shm" + name).c_str())) shm_unlink(name.c_str());
        close(fd);
        if (reserved == 0) set_error(error, "cannot map", name, code);
        errno = code;
        return std::nullopt;
    }
    return SharedMemory(p, size, fd, name);
}

std::optional<SharedMemory> SharedMemory::make_owned(std::string_view text, std::size_t size,
                                                     std::string* error) {
    return make_owned(text, size, error, nullptr);
}

namespace {

enum class Named { made, taken, failed, unsupported };

// Makes the object nameless, holds it, gives it its size and only then its name, which fails
// when the name is taken: a sweep never sees it unheld. `unsupported` where the system makes
// no nameless file in /dev/shm or cannot name one (no /proc).
Named make_held_then_name(const std::string& name, std::size_t size, int* made_fd, std::string* error) {
    const int fd = ::open("/dev/shm", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT)
            return Named::unsupported;
        set_error(error, "cannot create", name, errno);
        return Named::failed;
    }
    if (!lock_owner_byte(fd, 0, false)) {
        set_error(error, "cannot hold", name, errno);
        close(fd);
        return Named::failed;
    }
    if (reserve_object(fd, size, name, error) != 0) {
        const int code = errno;
        close(fd);
        errno = code;
        return Named::failed;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, ("/dev/shm" + name).c_str(), AT_SYMLINK_FOLLOW) != 0) {
        const int code = errno;
        close(fd);
        // No /proc to name it through.
        if (code == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
            return Named::unsupported;
        set_error(error, "cannot create", name, code);
        return code == EEXIST ? Named::taken : Named::failed;
    }
    *made_fd = fd;
    return Named::made;
}

} // namespace

std::optional<SharedMemory> SharedMemory::make_owned(std::string_view text, std::size_t size,
                                                     std::string* error, bool* taken) {
    const std::string name = ipc_object_name(text);
    const std::string path = "/dev/shm" + name;
    int held = -1;
    switch (make_held_then_name(name, size, &held, error)) {
    case Named::made: {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, held, 0);
        if (p != MAP_FAILED)
            return SharedMemory(p, size, held, name);
        const int code = errno;
        if (still_named(held, path.c_str()))
            shm_unlink(name.c_str());
        close(held);
        set_error(error, "cannot map", name, code);
        return std::nullopt;
    }
    case Named::taken:
        if (taken != nullptr)
            *taken = true;
        // Says what stands there: another user's needs that user or an administrator.
        if (error != nullptr)
            *error += " (" + describe_standing(name) + " stands there)";
        errno = EEXIST;
        return std::nullopt;
    case Named::failed:
        if (taken != nullptr)
            *taken = false;
        return std::nullopt;
    case Named::unsupported:
        break;
    }
    // A sweep that comes between making and locking finds the object free and takes it for
    // a dead maker's: its name is gone then, and the object is made again.
    for (int round = 0;; ++round) {
        const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int code = errno;
            if (taken != nullptr) *taken = code == EEXIST;
            set_error(error, "cannot create", name, code);
            // Says what stands there: another user's needs that user or an administrator.
            if (code == EEXIST && error != nullptr) *error += " (" + describe_standing(name) + " stands there)";
            return std::nullopt;
        }
        // Locked while still empty: a sweep that holds the byte a moment is waited for, and
        // one that comes later finds it held.
        if (!lock_owner_byte(fd, 0, true)) {
            const int code = errno;
            if (still_named(fd, path.c_str())) shm_unlink(name.c_str());
            close(fd);
            set_error(error, "cannot hold", name, code);
            return std::nullopt;
        }
        if (still_named(fd, path.c_str())) return size_new(fd, name, size, error);
        close(fd);
        if (round >= 8) {
            set_error(error, "cannot keep", name, EAGAIN);
            return std::nullopt;
        }
    }
}

std::optional<SharedMemory> SharedMemory::take_owned(std::string_view text, std::size_t size,
                                                     std::string* error, bool* taken) {
    const std::string object = ipc_object_name(text).substr(1);
    // A sweep that holds the old object a moment removes it itself: a few rounds see it go.
    for (int round = 0;; ++round) {
        remove_unowned(object);
        bool standing = false;
        auto made = make_owned(text, size, error, &standing);
        if (taken != nullptr) *taken = standing;
        if (made || !standing || round >= 8) return made;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool SharedMemory::unlink(std::string_view text) { return unlink_places(ipc_object_name(text)); }

bool SharedMemory::remove_name() const {
    return fd_ >= 0 && !name_.empty() && still_named(fd_, ("/dev/shm" + name_).c_str()) &&
           shm_unlink(name_.c_str()) == 0;
}

bool SharedMemory::unlink_own(std::string_view text) const {
    const std::string name = ipc_object_name(text);
    return fd_ >= 0 && still_named(fd_, ("/dev/shm" + name).c_str()) && shm_unlink(name.c_str()) == 0;
}

int open_own_object(const std::string& name, int flags) {
    struct stat named {};
    if (::lstat(("/dev/shm" + name).c_str(), &named) != 0) return -1;
    if (!S_ISREG(named.st_mode) || named.st_uid != geteuid()) {
        errno = EACCES;
        return -1;
    }
    // Not blocking: should a FIFO stand there after all, the open does not wait for a
    // writer.
    const int fd = shm_open(name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

std::optional<SharedMemory> SharedMemory::open_existing(std::string_view text, std::size_t size) {
    const std::string name = ipc_object_name(text);
    const int fd = open_own_object(name, O_RDWR);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    void* p = MAP_FAILED;
    // One open to others, or one not sized yet, is none.
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
        static_cast<std::size_t>(st.st_size) >= size) {
        p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (p == MAP_FAILED) {
        close(fd);
        return std::nullopt;
    }
    return SharedMemory(p, size, fd, name);
}

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : data_(other.data_), size_(other.size_), fd_(other.fd_), name_(std::move(other.name_)), head_(other.head_) {
    other.data_ = nullptr;
    other.size_ = 0;
    other.fd_ = -1;
}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this != &other) {
        if (data_ != nullptr) munmap(static_cast<char*>(data_) - head_, size_ + head_);
        if (fd_ >= 0) close(fd_);
        data_ = other.data_;
        size_ = other.size_;
        fd_ = other.fd_;
        name_ = std::move(other.name_);
        head_ = other.head_;
        other.data_ = nullptr;
        other.size_ = 0;
        other.fd_ = -1;
    }
    return *this;
}

SharedMemory::~SharedMemory() {
    if (data_ != nullptr) munmap(static_cast<char*>(data_) - head_, size_ + head_);
    // Closed, not unlocked: a child made by fork shares the open file, and the lock stays
    // its parent's.
    if (fd_ >= 0) close(fd_);
}

bool owner_holds(int fd) { return owner_of_byte(fd, 0) != ByteOwner::none; }

bool remove_unowned(const std::string& object) {
    const std::string name = "/" + object;
    // Another user's object, a link or a folder under a name of this user is not this
    // user's to remove.
    const int fd = open_own_object(name, O_RDWR);
    if (fd < 0) return false;
    struct stat st {};
    bool removed = false;
    // Whatever its size: a maker holds its object from before it sizes it, and one that did
    // not lock it yet finds its name gone and makes it again. Held only for the look: a
    // maker that waits for it goes on once it is closed.
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && lock_owner_byte(fd, 0, false) &&
        still_named(fd, ("/dev/shm" + name).c_str())) {
        removed = shm_unlink(name.c_str()) == 0;
    }
    close(fd);
    return removed;
}

} // namespace zm::platform
