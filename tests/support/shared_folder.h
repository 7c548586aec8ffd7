#pragma once
// A folder open to all users and kept to its entries' owners (mode 1777, as /tmp), the links,
// FIFOs and files another user makes in it, and a private file and folder those links point at: for
// the tests of writers that must not follow another user's link there, nor wait on a FIFO. Only root can act
// as another user, so a test without root skips (see `skip`).
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zm::test {

class SharedFolder {
public:
    // nobody: the other user.
    static constexpr uid_t kOther = 65534;

    // Below `root`: "shared" (1777, this user's), "private" (0700) with "secret" (0600).
    explicit SharedFolder(const std::filesystem::path& root)
        : shared(root / "shared"), private_folder(root / "private"), secret(private_folder / "secret"),
          made(private_folder / "made") {
        namespace fs = std::filesystem;
        fs::create_directories(shared);
        fs::create_directories(private_folder);
        ::chmod(shared.c_str(), 01777);
        ::chmod(private_folder.c_str(), 0700);
        std::ofstream(secret, std::ios::binary) << kSecret;
        ::chmod(secret.c_str(), 0600);
        if (::geteuid() != 0)
            skip = "only root can make the links of another user";
    }

    // A symbolic link `name` in the folder `in` (by default the shared one) to `target`, made by
    // the user `uid` itself: a child that became that user makes it through a descriptor of the
    // folder, so no folder on the way needs to be open to that user. Empty when made, else why not.
    std::string link_as(uid_t uid, const std::filesystem::path& target, const std::string& name,
                        const std::filesystem::path& in = {}) const {
        // Made before the fork: the child only calls what is safe between a fork and an exit.
        const std::string to = target.string();
        return made_as(uid, name, in,
                       [&to, &name](int dir) { return ::symlinkat(to.c_str(), dir, name.c_str()); });
    }

    // A FIFO `name` (mode `mode`) in the folder `in` (by default the shared one), made by the user
    // `uid` itself as link_as makes a link. Empty when made, else why not.
    std::string fifo_as(uid_t uid, const std::string& name, mode_t mode = 0622,
                        const std::filesystem::path& in = {}) const {
        return made_as(uid, name, in, [&name, mode](int dir) { return ::mkfifoat(dir, name.c_str(), mode); });
    }

    // The FIFO `name` of the user `uid` in the folder `in`, as fifo_as makes it, held open by its
    // user for reading and writing with `text` in it: no open of it waits for the other end.
    // The descriptor (-1 when not made), which the caller closes.
    int held_fifo_as(uid_t uid, const std::string& name, const std::string& text,
                     const std::filesystem::path& in = {}) const {
        const std::filesystem::path folder = in.empty() ? shared : in;
        if (!fifo_as(uid, name, 0622, folder).empty())
            return -1;
        const int fd = ::open((folder / name).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 && ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // A file `name` holding `text` in the folder `in` (by default the shared one), made by the
    // user `uid` itself as link_as makes a link. Empty when made, else why not.
    std::string file_as(uid_t uid, const std::string& name, const std::string& text,
                        const std::filesystem::path& in = {}) const {
        return made_as(uid, name, in, [&name, &text](int dir) {
            const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0)
                return -1;
            const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            return ::close(fd) == 0 && whole ? 0 : -1;
        });
    }

    // The two links of the other user a save is tried through: `to_secret` to the private file,
    // `to_made` to a file not yet there in the private folder. Empty when made, else why not.
    std::string plant(const std::string& to_secret, const std::string& to_made) const {
        const std::string first = link_as(kOther, secret, to_secret);
        return first.empty() ? link_as(kOther, made, to_made) : first;
    }

    // What became of the private folder: empty while the secret holds what it held and the
    // folder nothing else (no file made through a link, no temporary file).
    std::string private_changes() const {
        std::ifstream in(secret, std::ios::binary);
        const std::string now(std::istreambuf_iterator<char>(in), {});
        std::string seen = now == kSecret ? "" : "the secret now holds: " + now.substr(0, 80) + "; ";
        for (const auto& entry : std::filesystem::directory_iterator(private_folder)) {
            if (entry.path() != secret)
                seen += "made " + entry.path().string() + "; ";
        }
        return seen;
    }

    const std::filesystem::path shared, private_folder, secret, made;
    std::string skip;

private:
    // `name` in the folder `in` (by default the shared one), made by `make`(the folder's
    // descriptor) in a child that became the user `uid`; `make` answers as the system call does.
    template <typename Make>
    std::string made_as(uid_t uid, const std::string& name, const std::filesystem::path& in,
                        Make make) const {
        const std::filesystem::path folder = in.empty() ? shared : in;
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            return "cannot open " + folder.string() + ": " + std::strerror(errno);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
            ::_exit(make(dir) == 0 ? 0 : errno);
        }
        ::close(dir);
        int status = -1;
        if (child < 0 || ::waitpid(child, &status, 0) != child)
            return "cannot start the other user's process";
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return "the other user could not make " + name + ": " + std::strerror(WEXITSTATUS(status));
        }
        struct stat st {};
        if (::fstatat(AT_FDCWD, (folder / name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != uid) {
            return name + " is not the other user's";
        }
        return {};
    }

    static constexpr const char* kSecret = "root's own private content";
};

} // namespace zm::test
