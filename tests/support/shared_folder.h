#pragma once
// A folder open to all users and kept to its entries' owners (mode 1777, as /tmp), the links
// another user makes in it, and a private file and folder those links point at: for the tests
// of saves that must not follow another user's link there. Only root can act as another user,
// so a test without root skips (see `skip`).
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
        const std::filesystem::path folder = in.empty() ? shared : in;
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            return "cannot open " + folder.string() + ": " + std::strerror(errno);
        // Made before the fork: the child only calls what is safe between a fork and an exit.
        const std::string to = target.string();
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
            ::_exit(::symlinkat(to.c_str(), dir, name.c_str()) == 0 ? 0 : errno);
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
            return "the link " + name + " is not the other user's";
        }
        return {};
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
    static constexpr const char* kSecret = "root's own private content";
};

} // namespace zm::test
