/*
 * Turns failures of file access into texts in the user's language. An errno value is mapped to a
 * string number, and one without a text of its own is shown by its number; an OsError first goes
 * by its cause and falls back to the errno mapping. The unwritable variants pass that reason and
 * the file's path into one sentence. User names and paths are converted from UTF-8 to Windows-1252
 * before they enter a text.
 */
#include "tool/model/file_reasons.h"

#include <cerrno>
#include <pwd.h>
#include <vector>

#include "platform/os/cp1252.h"
#include "platform/ui/strings.h"

namespace zm::model {

std::string file_reason_text(int language, int code, bool reading) {
    if (reading && code == ENOENT) {
        return std::string(platform::load_string(language, 4649));
    }
    // 0 means no text of its own: EIO, for example, reaches the default and gives text 4992 with
    // the number in it.
    int reason = 0;
    switch (code) {
    case EISDIR: reason = 4972; break;
    // Opening a socket (or a FIFO without a reader, without waiting) tells ENXIO.
    case EINVAL:
    case ENXIO: reason = 4973; break;
    case EACCES: reason = 4974; break;
    case ELOOP: reason = 4975; break;
    case ENOTDIR: reason = 4976; break;
    case EPERM: reason = 4987; break;
    case ENOENT: reason = 4988; break;
    case ENOSPC:
    case EDQUOT: reason = 4989; break;
    case EROFS: reason = 4990; break;
    case ENAMETOOLONG: reason = 4991; break;
    default: break;
    }
    return reason != 0 ? std::string(platform::load_string(language, reason))
                       : platform::format_string(language, 4992, code);
}

namespace {

// A user as the system names them: "nobody (uid 65534)", or the number alone.
std::string user_named(uid_t uid) {
    // Holds the strings that entry points to, so it must live until the name is copied. If it is
    // too small, getpwuid_r returns an error and the number alone is shown.
    std::vector<char> buffer(16 * 1024);
    passwd entry{};
    passwd* found = nullptr;
    const std::string number = "uid " + std::to_string(uid);
    // An unknown user is no error for getpwuid_r: it returns 0 and leaves found null, so both are
    // tested.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0') {
        return platform::utf8_to_cp1252(found->pw_name) + " (" + number + ")";
    }
    return number;
}

} // namespace

std::string file_reason_text(int language, const platform::OsError& error) {
    using Cause = platform::OsError::Cause;
    switch (error.cause) {
    case Cause::strangers_file:
        return platform::format_string(language, 4979, user_named(error.owner).c_str());
    case Cause::shared_hard_link:
        return std::string(platform::load_string(language, 4980));
    case Cause::strangers_link:
        return platform::format_string(language, 4983, platform::utf8_to_cp1252(error.link.string()).c_str());
    case Cause::locked_folder:
        return std::string(platform::load_string(language, 4984));
    case Cause::locked_file:
        return std::string(platform::load_string(language, 4985));
    case Cause::not_permitted:
        return std::string(platform::load_string(language, 4982));
    case Cause::plain:
        break;
    }
    // A code of 0 would name no failure, so EIO stands in for it. reading stays false here, so a
    // missing path gives text 4988, not 4649.
    return file_reason_text(language, error.code != 0 ? error.code : EIO);
}

namespace {

std::string unwritable(int language, const std::filesystem::path& path, const std::string& why) {
    const std::string file = platform::utf8_to_cp1252(path.string());
    return platform::format_string(language, 4986, file.c_str(), why.c_str());
}

} // namespace

std::string unwritable_file_text(int language, const std::filesystem::path& path, int code) {
    return unwritable(language, path, file_reason_text(language, code));
}

std::string unwritable_file_text(int language, const std::filesystem::path& path,
                                 const platform::OsError& error) {
    return unwritable(language, path, file_reason_text(language, error));
}

} // namespace zm::model
