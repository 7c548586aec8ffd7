#pragma once
// The error of a file or folder operation: the errno value for callers that map it
// to a result code, and a message that names the path for a person.
#include <cstring>
#include <filesystem>
#include <locale.h>
#include <string>
#include <string_view>

namespace zm::platform {

// strerror's text in the "C" locale: the messages that carry it are English, so the reason
// is too, whatever language the desktop's locale has.
inline const char* error_text(int code) {
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return ::strerror_l(code, c_locale);
}

struct OsError {
    int code = 0;
    std::string message;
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
