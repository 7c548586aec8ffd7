/*
 * Joins the action, the path and, for a nonzero errno value, its text into one message.
 */
#include "platform/os/os_error.h"

namespace zm::platform {

OsError make_os_error(int code, std::string_view what, const std::filesystem::path& path) {
    OsError error;
    error.code = code;
    error.message.append(what).append(" ").append(path.string());
    if (code != 0) {
        error.message.append(": ").append(error_text(code));
    }
    return error;
}

} // namespace zm::platform
