#pragma once
// The error of a file or folder operation: the errno value for callers that map it
// to a result code, and a message that names the path for a person.
#include <cstring>
#include <filesystem>
#include <locale.h>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>

namespace zm::platform {

// strerror's text in the "C" locale: the messages that carry it are English, so the reason
// is too, whatever language the desktop's locale has.
inline const char* error_text(int code) {
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return ::strerror_l(code, c_locale);
}

struct OsError {
    // What the number alone does not tell the user, where a writer found out more.
    enum class Cause {
        plain,
        // A link of another user in a folder open to all, which is not followed (`link`).
        strangers_link,
        // The folder, or the file, is locked against changes (immutable or append-only).
        locked_folder,
        locked_file,
        // Refused (EPERM) for no reason the writer could see.
        not_permitted,
        // Another user's file (`owner`) in a folder open to all, which is not written over.
        strangers_file,
        // A file that has a further name (a hard link) and lies in a folder open to all: a
        // write in place would change it under that other name as well.
        shared_hard_link,
    };
    OsError() = default;
    OsError(int code, std::string message) : code(code), message(std::move(message)) {}

    int code = 0;
    std::string message;
    Cause cause = Cause::plain;
    std::filesystem::path link;
    uid_t owner = 0;
};

// "<what> <path>: <error_text(code)>", for example "cannot open /x/y.ini: No such file or directory".
OsError make_os_error(int code, std::string_view what, const std::filesystem::path& path);

// Stores into `out` when the caller asked for the error.
inline void report(OsError* out, OsError error) {
    if (out != nullptr) {
        *out = std::move(error);
    }
}

} // namespace zm::platform
