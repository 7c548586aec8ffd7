#pragma once
// The error of a file or folder operation: the errno value for callers that map it
// to a result code, and a message that names the path for a person.
#include <filesystem>
#include <string>
#include <string_view>

namespace zm::platform {

struct OsError {
    int code = 0;
    std::string message;
};

// "<what> <path>: <strerror(code)>", for example "cannot open /x/y.ini: No such file or directory".
OsError make_os_error(int code, std::string_view what, const std::filesystem::path& path);

// Stores into `out` when the caller asked for the error.
inline void report(OsError* out, OsError error) {
    if (out != nullptr) {
        *out = std::move(error);
    }
}

} // namespace zm::platform
