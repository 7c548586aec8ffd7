#include "platform/os/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zm::platform {
namespace {

namespace fs = std::filesystem;

// The file a chain of links at `target` ends in, whether or not it exists yet, so that
// saving through a link updates (or makes) the file it names and keeps the link. A relative
// link is read from the folder of the link. A chain that does not end (a loop) is refused.
std::optional<fs::path> resolve_links(const fs::path& target, OsError* error) {
    // As many links as the system itself follows in one path.
    constexpr int kMostLinks = 40;
    fs::path path = target;
    for (int hop = 0; hop <= kMostLinks; ++hop) {
        char named[PATH_MAX];
        const ssize_t size = ::readlink(path.c_str(), named, sizeof named);
        if (size < 0) {
            if (errno == EINVAL || errno == ENOENT || errno == ENOTDIR) {
                return path; // not a link, or nothing there: the chain ends here
            }
            report(error, make_os_error(errno, "cannot follow the link", path));
            return std::nullopt;
        }
        if (static_cast<std::size_t>(size) == sizeof named) {
            report(error, make_os_error(ENAMETOOLONG, "cannot follow the link", path));
            return std::nullopt;
        }
        const fs::path next(std::string(named, static_cast<std::size_t>(size)));
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    report(error, make_os_error(ELOOP, "cannot follow the links of", target));
    return std::nullopt;
}

// What a temporary name says of its target: the whole name while the temporary name still
// fits in a folder entry (NAME_MAX bytes), else the name's head and a hash of all of it, so
// that a target with a name of the longest length saves too. The head ends between two
// characters of UTF-8.
std::string temp_stem(const std::string& name) {
    // "." stem "." pid "." counter "." random ".tmp", each number at its longest.
    constexpr std::size_t kLongestStem = NAME_MAX - (1 + 1 + 10 + 1 + 10 + 1 + 5 + 4);
    if (name.size() <= kLongestStem) {
        return name;
    }
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a: the same in every process
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    std::size_t head = kLongestStem - 1 - 16;
    while (head > 0 && (static_cast<unsigned char>(name[head]) & 0xC0) == 0x80) {
        --head;
    }
    return name.substr(0, head) + "~" + hex;
}

// Opens a new file named ".<stem>.<pid>.<n>.<random>.tmp" beside the target; the name is
// unique between processes (pid) and threads (counter), and O_EXCL guards against leftovers.
int create_temp(const SaveTarget& target, mode_t mode, std::string& temp, OsError* error) {
    static std::atomic<unsigned> counter{0};
    static thread_local std::minstd_rand random{std::random_device{}()};
    const std::string stem = temp_stem(target.name());
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = "." + stem + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) +
               "." + std::to_string(random() % 100000) + ".tmp";
        const int fd = ::openat(target.folder(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EEXIST) {
            report(error, make_os_error(errno, "cannot create a temporary file for", target.path()));
            return -1;
        }
    }
    report(error, make_os_error(EEXIST, "cannot create a temporary file for", target.path()));
    return -1;
}

// The writer's pid when `name` is one of our temporary names for `target_name`, else 0.
pid_t temp_writer(std::string_view name, const std::string& target_name) {
    const std::string prefix = "." + temp_stem(target_name) + ".";
    constexpr std::string_view suffix = ".tmp";
    if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - suffix.size()) != suffix) {
        return 0;
    }
    std::string_view rest = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    long fields[3] = {};
    for (long& field : fields) {
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), field);
        if (ec != std::errc() || end == rest.data() || field < 0) {
            return 0;
        }
        rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
        if (&field != &fields[2]) {
            if (rest.empty() || rest[0] != '.') {
                return 0;
            }
            rest.remove_prefix(1);
        }
    }
    return rest.empty() && fields[0] > 0 && fields[0] <= INT_MAX ? static_cast<pid_t>(fields[0]) : 0;
}

// Removes the temporary files a killed save left beside the target. Only our names for
// this target count, and only when their writer's pid is gone and no writer holds the
// file's lock (a writer in another pid namespace, or a pid taken over, keeps its lock
// until its rename). Whatever cannot be judged stays.
void remove_stale_temps(const SaveTarget& target) {
    // A descriptor of its own: closing the listing closes it.
    const int listing = ::openat(target.folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (dir == nullptr) {
        if (listing >= 0) {
            ::close(listing);
        }
        return;
    }
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t writer = temp_writer(entry->d_name, target.name());
        if (writer == 0 || writer == self || ::kill(writer, 0) == 0 || errno != ESRCH) {
            continue;
        }
        const int fd =
            ::openat(target.folder(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(target.folder(), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            ::unlinkat(target.folder(), entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

// Gives the temporary file the owner, group and permissions of the file it replaces, so a
// save does not widen (or narrow) who may read it. Only the owner may be refused: a file
// of another user then becomes ours, still with its permissions.
int take_over_attributes(int fd, const struct stat& old) {
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM && errno != EINVAL) {
        return errno;
    }
    return ::fchmod(fd, old.st_mode & 0777) == 0 ? 0 : errno;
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
int sync_folder(const SaveTarget& target) {
    if (::fsync(target.folder()) == 0) {
        return 0;
    }
    // Some file systems cannot sync a folder; the rename itself has happened. A folder we
    // may not read was opened only to reach its entries, and cannot be flushed by us.
    return errno == EINVAL ? 0 : errno == EBADF ? EACCES : errno;
}

} // namespace

namespace {

// Why the target may not be replaced (what lies there), or null when it may: nothing, or a
// regular file (through a link only when links are followed).
const char* unreplaceable(const SaveTarget& target, LinkRule links, int* code) {
    struct stat st {};
    if (::fstatat(target.folder(), target.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return nullptr; // nothing there yet (or not reachable: the temporary file says why)
    }
    if (S_ISLNK(st.st_mode)) {
        if (links == LinkRule::kRefuse) {
            *code = ELOOP;
            return "a symbolic link";
        }
        if (::fstatat(target.folder(), target.name().c_str(), &st, 0) != 0) {
            return nullptr; // a dangling link: its file is made
        }
    }
    *code = EINVAL;
    if (S_ISREG(st.st_mode))
        return nullptr;
    if (S_ISDIR(st.st_mode)) {
        *code = EISDIR;
        return "a folder";
    }
    if (S_ISFIFO(st.st_mode))
        return "a FIFO";
    if (S_ISSOCK(st.st_mode))
        return "a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "a device";
    return "not a regular file";
}

// How a finished temporary file takes the target's name: 0, or the errno value and the step
// that failed.
struct Placed {
    int code = 0;
    const char* step = nullptr;
};

// Writes `bytes` to a new temporary file beside the target, with `old`'s owner and
// permissions when it replaces that file, and hands it to `place`. On failure the temporary
// file is gone and `error` names the target; after it the folder is flushed when asked.
template <typename Place>
bool write_beside(const SaveTarget& target, std::string_view bytes, OsError* error, mode_t mode, bool flush,
                  const struct stat* old, const char* done, Place place) {
    // Before the new temporary file: on a full disk, what a killed save left frees the room.
    remove_stale_temps(target);
    std::string temp;
    // A file that is replaced is private until it has its permissions.
    const int fd = create_temp(target, old != nullptr ? 0600 : mode, temp, error);
    if (fd < 0) {
        return false;
    }
    // The lock tells a later save that this temporary file is being written; a second
    // descriptor holds it from before the write until after the rename.
    const int lock = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? ::dup(fd) : -1;
    if (lock >= 0) {
        ::fcntl(lock, F_SETFD, FD_CLOEXEC);
    }
    Placed failed;
    if (old != nullptr && (failed.code = take_over_attributes(fd, *old)) != 0) {
        failed.step = "cannot keep the permissions of";
    } else if (!write_all(fd, bytes)) {
        failed = {errno, "cannot write"};
    } else if (flush && ::fsync(fd) != 0) {
        failed = {errno, "cannot flush"};
    }
    // A failed close can be the first report of a failed write (NFS, quotas).
    if (::close(fd) != 0 && failed.step == nullptr) {
        failed = {errno, "cannot close"};
    }
    if (failed.step == nullptr) {
        failed = place(temp);
    }
    if (failed.step != nullptr) {
        ::unlinkat(target.folder(), temp.c_str(), 0);
    }
    if (lock >= 0) {
        ::close(lock);
    }
    if (failed.step != nullptr) {
        report(error, make_os_error(failed.code, failed.step, target.path()));
        return false;
    }
    if (const int sync_code = flush ? sync_folder(target) : 0; sync_code != 0) {
        // The new content is in place but may not survive a power cut: say so.
        report(error, make_os_error(sync_code, done, target.path()));
        return false;
    }
    return true;
}

bool replace_at(const SaveTarget& target, std::string_view bytes, OsError* error, mode_t mode, bool flush,
                LinkRule links) {
    int refused_code = 0;
    if (const char* what = unreplaceable(target, links, &refused_code)) {
        report(error, OsError{refused_code, "cannot replace " + target.path().string() + ": it is " + what});
        return false;
    }
    struct stat old {};
    const bool replacing =
        ::fstatat(target.folder(), target.name().c_str(), &old, 0) == 0 && S_ISREG(old.st_mode);
    return write_beside(target, bytes, error, mode, flush, replacing ? &old : nullptr,
                        "replaced but cannot flush the folder of", [&](const std::string& temp) {
                            Placed placed;
                            // Checked again just before the rename: what came there meanwhile is
                            // not replaced either.
                            if (unreplaceable(target, links, &placed.code) != nullptr) {
                                placed.step = "cannot replace what came meanwhile at";
                            } else if (::renameat(target.folder(), temp.c_str(), target.folder(),
                                                  target.name().c_str()) != 0) {
                                placed = {errno, "cannot replace"};
                            }
                            return placed;
                        });
}

// Puts the finished temporary file at the name only while nothing is there. Where the file
// system cannot rename without replacing, a hard link does the same.
Placed place_new(const SaveTarget& target, const std::string& temp) {
    if (::renameat2(target.folder(), temp.c_str(), target.folder(), target.name().c_str(),
                    RENAME_NOREPLACE) == 0) {
        return {};
    }
    if (errno == EINVAL || errno == ENOSYS) {
        if (::linkat(target.folder(), temp.c_str(), target.folder(), target.name().c_str(), 0) == 0) {
            ::unlinkat(target.folder(), temp.c_str(), 0);
            return {};
        }
    }
    return {errno, errno == EEXIST ? "cannot create what came meanwhile at" : "cannot create"};
}

bool replace_file(const fs::path& requested, std::string_view bytes, OsError* error, mode_t mode, bool flush,
                  LinkRule links) {
    std::optional<SaveTarget> target = SaveTarget::open(requested, error);
    if (!target) {
        return false;
    }
    int refused_code = 0;
    if (const char* what = unreplaceable(*target, links, &refused_code)) {
        report(error, OsError{refused_code, "cannot replace " + requested.string() + ": it is " + what});
        return false;
    }
    // A link at the name is followed to the end of its chain, by its names; the folder the
    // chain ends in is then opened and kept. A link found at the end after that came
    // meanwhile and is not replaced.
    struct stat st {};
    if (links == LinkRule::kFollow &&
        ::fstatat(target->folder(), target->name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
        const std::optional<fs::path> real = resolve_links(requested, error);
        if (!real || !(target = SaveTarget::open(*real, error))) {
            return false;
        }
    }
    return replace_at(*target, bytes, error, mode, flush, LinkRule::kRefuse);
}

} // namespace

std::optional<SaveTarget> SaveTarget::open(const fs::path& path, OsError* error) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") {
        report(error, OsError{EISDIR, "cannot replace " + path.string() + ": it is a folder"});
        return std::nullopt;
    }
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        // A folder we may write and search but not list: its entries are still reached.
        fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
        report(error, make_os_error(errno, "cannot open the folder of", path));
        return std::nullopt;
    }
    return SaveTarget(fd, name, path);
}

SaveTarget::SaveTarget(SaveTarget&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)), name_(std::move(other.name_)),
      path_(std::move(other.path_)) {}

SaveTarget& SaveTarget::operator=(SaveTarget&& other) noexcept {
    if (this != &other) {
        if (folder_ >= 0) {
            ::close(folder_);
        }
        folder_ = std::exchange(other.folder_, -1);
        name_ = std::move(other.name_);
        path_ = std::move(other.path_);
    }
    return *this;
}

SaveTarget::~SaveTarget() {
    if (folder_ >= 0) {
        ::close(folder_);
    }
}

bool create_file_atomic(const fs::path& requested, std::string_view bytes, OsError* error, mode_t mode) {
    std::optional<SaveTarget> target = SaveTarget::open(requested, error);
    if (!target) {
        return false;
    }
    // A link to nothing names the file to make; a link to a file is a file that is there.
    struct stat st {};
    if (::fstatat(target->folder(), target->name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode) && ::fstatat(target->folder(), target->name().c_str(), &st, 0) != 0 &&
        errno == ENOENT) {
        const std::optional<fs::path> real = resolve_links(requested, error);
        if (!real || !(target = SaveTarget::open(*real, error))) {
            return false;
        }
    }
    return write_beside(*target, bytes, error, mode, true, nullptr, "created but cannot flush the folder of",
                        [&](const std::string& temp) { return place_new(*target, temp); });
}

bool write_file_atomic_at(const SaveTarget& target, std::string_view bytes, OsError* error, mode_t mode) {
    return replace_at(target, bytes, error, mode, true, LinkRule::kRefuse);
}

bool write_file_atomic(const fs::path& target, std::string_view bytes, OsError* error, mode_t mode,
                       LinkRule links) {
    return replace_file(target, bytes, error, mode, true, links);
}

bool replace_file_unflushed(const fs::path& target, std::string_view bytes, OsError* error, mode_t mode,
                            LinkRule links) {
    return replace_file(target, bytes, error, mode, false, links);
}

} // namespace zm::platform
