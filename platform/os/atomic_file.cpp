#include "platform/os/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zm::platform {
namespace {

namespace fs = std::filesystem;

// Follows links so that saving through a link updates the file it points to.
fs::path resolve_link(const fs::path& target) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(target, ec))) {
        return target;
    }
    fs::path real = fs::weakly_canonical(target, ec);
    return ec ? target : real;
}

// Opens a new file named ".<name>.<pid>.<n>.tmp" beside the target; the name is unique
// between processes (pid) and threads (counter), and O_EXCL guards against leftovers.
int create_temp(const fs::path& target, mode_t mode, fs::path& temp, OsError* error) {
    static std::atomic<unsigned> counter{0};
    static thread_local std::minstd_rand random{std::random_device{}()};
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                         std::to_string(counter++) + "." + std::to_string(random() % 100000) + ".tmp");
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EEXIST) {
            report(error, make_os_error(errno, "cannot create a temporary file for", target));
            return -1;
        }
    }
    report(error, make_os_error(EEXIST, "cannot create a temporary file for", target));
    return -1;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

// The rename is only durable once the folder entry is on disk.
int sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems cannot sync a folder; the rename itself has happened.
    return result == EINVAL ? 0 : result;
}

} // namespace

bool write_file_atomic(const fs::path& requested, std::string_view bytes, OsError* error, mode_t mode) {
    const fs::path target = resolve_link(requested);
    fs::path temp;
    const int fd = create_temp(target, mode, temp, error);
    if (fd < 0) {
        return false;
    }
    const char* step = nullptr;
    int code = 0;
    if (!write_all(fd, bytes)) {
        step = "cannot write";
        code = errno;
    } else if (::fsync(fd) != 0) {
        step = "cannot flush";
        code = errno;
    }
    // A failed close can be the first report of a failed write (NFS, quotas).
    if (::close(fd) != 0 && step == nullptr) {
        step = "cannot close";
        code = errno;
    }
    if (step == nullptr && ::rename(temp.c_str(), target.c_str()) != 0) {
        step = "cannot replace";
        code = errno;
    }
    if (step != nullptr) {
        ::unlink(temp.c_str());
        report(error, make_os_error(code, step, target));
        return false;
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (const int sync_code = sync_folder(folder); sync_code != 0) {
        // The new content is in place but may not survive a power cut: say so.
        report(error, make_os_error(sync_code, "replaced but cannot flush the folder of", target));
        return false;
    }
    return true;
}

} // namespace zm::platform
