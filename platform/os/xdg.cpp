/*
 * Finds the per-user folders and creates folders on request. The config and state paths are only
 * computed, from an environment variable or else from the home folder, and nothing is created for
 * them. The runtime folder is different: its fallback under /tmp is created and checked before the
 * path is handed out. Failures come back as false or an empty optional, with the details in the
 * caller's OsError.
 */
#include "platform/os/xdg.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zm::platform {
namespace {

namespace fs = std::filesystem;

// An empty variable counts as unset too: its first character is the terminator, not a slash.
std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return fs::path(value);
}

fs::path home_folder() {
    if (auto home = absolute_env("HOME")) {
        return *home;
    }
    // Services and cron jobs may run without $HOME.
    std::vector<char> buf(16 * 1024);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 even when the user has no entry, and then leaves found null, so both
    // are tested. The strings of the entry lie in buf; the path copies pw_dir before buf goes.
    if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return fs::path(found->pw_dir);
    }
    return fs::temp_directory_path();
}

} // namespace

fs::path config_home() {
    // The argument of value_or is evaluated first, so home_folder runs even when the variable is
    // set.
    return absolute_env("XDG_CONFIG_HOME").value_or(home_folder() / ".config");
}

fs::path state_home() {
    return absolute_env("XDG_STATE_HOME").value_or(home_folder() / ".local" / "state");
}

std::optional<fs::path> runtime_dir(OsError* error) {
    if (auto dir = absolute_env("XDG_RUNTIME_DIR")) {
        std::error_code ec;
        // With ec a missing or unreadable folder gives false instead of an exception, and the
        // fallback is tried.
        if (fs::is_directory(*dir, ec)) {
            return dir;
        }
    }
    // The uid keeps users apart in the shared folder: uid 1000 gets /tmp/zm84-1000.
    fs::path fallback = fs::path("/tmp") / ("zm84-" + std::to_string(::getuid()));
    if (!ensure_private_folder(fallback, error)) {
        if (error != nullptr) {
            error->message +=
                "; it stands in for XDG_RUNTIME_DIR, which names no folder: set XDG_RUNTIME_DIR to "
                "a folder of this user's own";
        }
        return std::nullopt;
    }
    return fallback;
}

bool ensure_folder(const fs::path& folder, OsError* error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        report(error, make_os_error(ec.value(), "cannot create the folder", folder));
        return false;
    }
    // create_directories accepts an existing file as the last component without an error.
    if (!fs::is_directory(folder, ec)) {
        report(error, make_os_error(ENOTDIR, "cannot create the folder", folder));
        return false;
    }
    return true;
}

bool ensure_private_folder(const fs::path& folder, OsError* error) {
    // An existing entry is no failure yet; the checks below decide whether it can be used. mkdir
    // makes one level only, so the parent must exist.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        report(error, make_os_error(errno, "cannot create the folder", folder));
        return false;
    }
    // lstat: a link planted by someone else must not be followed.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        report(error, make_os_error(errno, "cannot inspect the folder", folder));
        return false;
    }
    // Since lstat describes the link itself, a link to a folder fails here as well.
    if (!S_ISDIR(st.st_mode)) {
        report(error, make_os_error(ENOTDIR, "not a private folder:", folder));
        return false;
    }
    if (st.st_uid != ::getuid()) {
        // Someone put it there first: it is not used, and the user is told whose it is and
        // how to give the programs a folder of their own.
        report(error, OsError{EPERM, "the folder " + folder.string() + " belongs to another user (uid " +
                                         std::to_string(st.st_uid) + "), not to this one (uid " +
                                         std::to_string(::getuid()) + ")"});
        return false;
    }
    // 077 picks the rights of group and others: 0755 leaves 055 and is tightened, 0700 leaves 0
    // and needs no chmod.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        report(error, make_os_error(errno, "cannot make the folder private:", folder));
        return false;
    }
    return true;
}

} // namespace zm::platform
