#include "platform/os/atomic_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zm::platform {

namespace fs = std::filesystem;

namespace {

// A descriptor closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool open_to_all(const struct stat& folder) {
    return (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
}

// Whether the system, with protected_symlinks and protected_regular on, lets this user follow
// the link, or open to write the file, `entry` that lies in `folder`: always in a folder that
// is not open to all; there only an entry of this user's own or of the folder's owner.
bool owners_rule_allows(const struct stat& folder, const struct stat& entry) {
    if (entry.st_uid == ::geteuid() || !open_to_all(folder)) {
        return true;
    }
    return folder.st_uid == entry.st_uid;
}

} // namespace

OsError strangers_file_error(int code, std::string_view what, const fs::path& path, uid_t owner) {
    OsError refused{code, std::string(what) + " " + path.string() + ": it is another user's (uid " +
                              std::to_string(owner) + "), in a folder open to all"};
    refused.cause = OsError::Cause::strangers_file;
    refused.owner = owner;
    return refused;
}

bool folder_open_to_all(int folder) {
    struct stat st {};
    return ::fstat(folder, &st) == 0 && open_to_all(st);
}

// Follows the links of a path as the system does, one name at a time on descriptors, so that
// the rule of links in shared folders holds at every link on the way, whatever the system's
// own setting, and no name looked at can be swapped for another between the look and its use.
struct LinkWalk {
    // As many links as the system itself follows in one path.
    static constexpr int kMostLinks = 40;
    OsError* error;
    int followed = 0;

    // The target of the link `link` (a descriptor of the link itself) lying in `folder`, when
    // this user may follow it. `shown` spells the link for messages.
    std::optional<fs::path> read(int folder, int link, const struct stat& st, const fs::path& shown) {
        if (++followed > kMostLinks) {
            report(error, make_os_error(ELOOP, "cannot follow the links of", shown));
            return std::nullopt;
        }
        struct stat dir {};
        if (::fstat(folder, &dir) != 0) {
            report(error, make_os_error(errno, "cannot follow the link", shown));
            return std::nullopt;
        }
        if (!owners_rule_allows(dir, st)) {
            OsError refused{EACCES, "cannot follow the link " + shown.string() +
                                        ": it is another user's (uid " + std::to_string(st.st_uid) +
                                        "), in a folder open to all"};
            refused.cause = OsError::Cause::strangers_link;
            refused.link = shown;
            report(error, std::move(refused));
            return std::nullopt;
        }
        char named[PATH_MAX];
        const ssize_t size = ::readlinkat(link, "", named, sizeof named);
        if (size < 0 || static_cast<std::size_t>(size) == sizeof named) {
            report(error, make_os_error(size < 0 ? errno : ENAMETOOLONG, "cannot follow the link", shown));
            return std::nullopt;
        }
        return fs::path(std::string(named, static_cast<std::size_t>(size)));
    }

    // A descriptor (O_PATH) of the folder `folder` names, looked up from the folder `start`
    // (not used for an absolute path), which `shown` spells; `asked` is the path an error names.
    int open_folder(int start, const fs::path& folder, fs::path shown, const fs::path& asked) {
        // The names still to take, the next one last.
        std::vector<std::string> pending;
        for (const fs::path& part : folder) {
            pending.push_back(part.string());
        }
        std::reverse(pending.begin(), pending.end());
        Fd at(::openat(start, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        int code = at.get() < 0 ? errno : 0;
        while (code == 0 && !pending.empty()) {
            const std::string name = std::move(pending.back());
            pending.pop_back();
            if (name.empty() || name == ".") {
                continue;
            }
            if (name == "/") {
                at = Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                code = at.get() < 0 ? errno : 0;
                shown = "/";
                continue;
            }
            Fd next(::openat(at.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat st {};
            if (next.get() < 0 || ::fstat(next.get(), &st) != 0) {
                code = errno;
            } else if (S_ISLNK(st.st_mode)) {
                const std::optional<fs::path> target = read(at.get(), next.get(), st, shown / name);
                if (!target) {
                    return -1;
                }
                std::vector<std::string> parts;
                for (const fs::path& part : *target) {
                    parts.push_back(part.string());
                }
                pending.insert(pending.end(), parts.rbegin(), parts.rend());
            } else if (!S_ISDIR(st.st_mode)) {
                code = ENOTDIR;
            } else {
                at = std::move(next);
                shown /= name;
            }
        }
        if (code != 0) {
            report(error, make_os_error(code, "cannot open the folder of", asked));
            return -1;
        }
        return at.release();
    }

    // The folder of `path` opened from `start`, and its name; `shown` spells the path.
    std::optional<SaveTarget> target(int start, const fs::path& path, const fs::path& shown) {
        const std::string name = path.filename().string();
        if (name.empty() || name == "." || name == "..") {
            report(error, OsError{EISDIR, "cannot replace " + shown.string() + ": it is a folder"});
            return std::nullopt;
        }
        Fd found(open_folder(start, path.parent_path(), shown.parent_path(), shown));
        if (found.get() < 0) {
            return std::nullopt;
        }
        // Opened for reading as well, to be listed and flushed; a folder we may write and
        // search but not list is still reached through the first.
        const int listed = ::openat(found.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return SaveTarget(listed >= 0 ? listed : found.release(), name, shown);
    }

    // Follows the links at the target's name to the end of their chain; the target is then
    // the file the last one names, there or not, and keeps the path it was given.
    bool follow(SaveTarget& target) {
        const fs::path given = target.path_;
        fs::path at = given;
        for (;;) {
            Fd link(::openat(target.folder(), target.name().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat st {};
            if (link.get() < 0 || ::fstat(link.get(), &st) != 0) {
                if (errno == ENOENT) {
                    return true; // nothing there: the file is made
                }
                report(error, make_os_error(errno, "cannot follow the link", at));
                return false;
            }
            if (!S_ISLNK(st.st_mode)) {
                return true;
            }
            const std::optional<fs::path> next = read(target.folder(), link.get(), st, at);
            if (!next) {
                return false;
            }
            // A relative link is read from its own folder.
            at = at.parent_path() / *next;
            std::optional<SaveTarget> hop = this->target(target.folder(), *next, at);
            if (!hop) {
                return false;
            }
            target = std::move(*hop);
            target.path_ = given;
        }
    }
};

namespace {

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
// until its rename). In a folder open to all, as /tmp, only this user's own files count:
// one of another user's there that takes such a name is theirs. Whatever cannot be judged
// stays.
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
    const bool shared = folder_open_to_all(listing);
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
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
            (!shared || opened.st_uid == ::geteuid()) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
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

// Whether the file or folder is locked against changes (immutable or append-only): not even
// root may then replace or remove what is in it.
bool locked(int fd) {
    int flags = 0;
    return fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

// What lies behind EPERM from a step of a save, which the number alone does not say: a file
// locked against changes; another user's file (in a sticky folder); else a refusal the writer
// cannot see into.
void explain_not_permitted(const SaveTarget& target, OsError* error) {
    if (error == nullptr || error->code != EPERM) {
        return;
    }
    const int file = ::openat(target.folder(), target.name().c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    const bool theirs = file >= 0 && ::fstat(file, &st) == 0 && st.st_uid != ::geteuid();
    error->cause = locked(file) ? OsError::Cause::locked_file
                   : theirs     ? OsError::Cause::plain
                                : OsError::Cause::not_permitted;
    if (file >= 0) {
        ::close(file);
    }
}

// Writes `bytes` to a new temporary file beside the target, with `old`'s owner and
// permissions when it replaces that file, and hands it to `place`. On failure the temporary
// file is gone and `error` names the target; after it the folder is flushed when asked.
template <typename Place>
bool write_beside(const SaveTarget& target, std::string_view bytes, OsError* error, mode_t mode, bool flush,
                  const struct stat* old, const char* done, Place place) {
    // A locked folder takes no save, and an append-only one would keep the temporary file.
    if (locked(target.folder())) {
        report(error, make_os_error(EPERM, "cannot write into the folder of", target.path()));
        if (error != nullptr) {
            error->cause = OsError::Cause::locked_folder;
        }
        return false;
    }
    // Before the new temporary file: on a full disk, what a killed save left frees the room.
    remove_stale_temps(target);
    std::string temp;
    // A file that is replaced is private until it has its permissions.
    const int fd = create_temp(target, old != nullptr ? 0600 : mode, temp, error);
    if (fd < 0) {
        explain_not_permitted(target, error);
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
        explain_not_permitted(target, error);
        return false;
    }
    if (const int sync_code = flush ? sync_folder(target) : 0; sync_code != 0) {
        // The new content is in place but may not survive a power cut: say so.
        report(error, make_os_error(sync_code, done, target.path()));
        return false;
    }
    return true;
}

// Whether the target is another user's regular file in a folder open to all, which the system
// with protected_regular does not let this user open to write: a save would take their name
// and hand them what this user wrote (or, without the right to hand it, take their file). The
// error names the owner.
bool strangers_file(const SaveTarget& target, OsError* error) {
    struct stat folder {};
    struct stat st {};
    if (::fstat(target.folder(), &folder) != 0 ||
        ::fstatat(target.folder(), target.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || owners_rule_allows(folder, st)) {
        return false;
    }
    report(error, strangers_file_error(EACCES, "cannot replace", target.path(), st.st_uid));
    return true;
}

bool replace_at(const SaveTarget& target, std::string_view bytes, OsError* error, mode_t mode, bool flush,
                LinkRule links) {
    int refused_code = 0;
    if (const char* what = unreplaceable(target, links, &refused_code)) {
        report(error, OsError{refused_code, "cannot replace " + target.path().string() + ": it is " + what});
        return false;
    }
    if (strangers_file(target, error)) {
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
                            } else if (strangers_file(target, nullptr)) {
                                placed = {EACCES,
                                          "cannot replace another user's file that came meanwhile at"};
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
    // A link at the name is followed to the end of its chain, and the folder the chain ends in
    // is opened and kept; a link found at the end after that came meanwhile and is not replaced.
    const std::optional<SaveTarget> target = SaveTarget::open(requested, error, links);
    return target && replace_at(*target, bytes, error, mode, flush, LinkRule::kRefuse);
}

} // namespace

std::optional<SaveTarget> SaveTarget::open(const fs::path& path, OsError* error, LinkRule links) {
    LinkWalk walk{error};
    std::optional<SaveTarget> target = walk.target(AT_FDCWD, path, path);
    if (target && links == LinkRule::kFollow && !walk.follow(*target)) {
        return std::nullopt;
    }
    return target;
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
    // A link to nothing names the file to make; a link to a file is a file that is there, and
    // the name at the end of the chain is found taken.
    const std::optional<SaveTarget> target = SaveTarget::open(requested, error, LinkRule::kFollow);
    if (!target) {
        return false;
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
