#include "platform/os/os_error.h"

#include <cstring>

namespace zm::platform {

OsError make_os_error(int code, std::string_view what, const std::filesystem::path& path) {
    OsError error;
    error.code = code;
    error.message.append(what).append(" ").append(path.string());
    if (code != 0) {
        // strerror_r in its GNU form may return a static string instead of filling buf.
        char buf[256];
        error.message.append(": ").append(::strerror_r(code, buf, sizeof buf));
    }
    return error;
}

} // namespace zm::platform
