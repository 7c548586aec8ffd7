/*
 * Keeps the recent files in order of use and sorts out the command line. Start-up asks
 * command_line_file first and turns to command_line_problem only when no path came back. Both
 * strip quotes alike, but the limit of 5 characters counts the line with its quotes.
 */
#include "tool/shell/recent_files.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>

#include "platform/os/cp1252.h"
#include "platform/ui/strings.h"
#include "tool/model/file_reasons.h"

namespace zm::editor {

void update_recent_files(RecentFiles& r, const std::string& path) {
    if (!path.empty() && path.front() == '*') {
        return;
    }
    std::size_t at = r.size() - 1; // not in the list: the last one drops out
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (r[i] == path) {
            at = i;
            break;
        }
    }
    // Runs from the back so that no entry is overwritten before it is copied: a, b, c, d with path
    // c becomes c, a, b, d. The path must not refer to an entry of the list, as the shift would
    // change it.
    for (std::size_t i = at; i > 0; --i) {
        r[i] = r[i - 1];
    }
    r[0] = path;
}

namespace {

std::string without_quotes(std::string path) {
    if (!path.empty() && path.front() == '"') {
        path.erase(0, 1);
    }
    if (!path.empty() && path.back() == '"') {
        path.pop_back();
    }
    return path;
}

} // namespace

std::optional<std::string> command_line_file(const std::string& line) {
    if (line.size() < 5) {
        return std::nullopt;
    }
    const std::string path = without_quotes(line);
    if (path.empty() || path.size() >= PATH_MAX) {
        return std::nullopt;
    }
    return path;
}

std::optional<std::string> command_line_problem(const std::string& line, int language) {
    const std::string path = without_quotes(line);
    // Must come before the check for 5 or more characters, which would return nothing for such a
    // line.
    if (path.size() >= PATH_MAX) {
        // Too long for any file, and for a line of a box: its beginning names it.
        constexpr std::size_t kShown = 80;
        return platform::utf8_to_cp1252(path.substr(0, kShown)) + "...: " +
               model::file_reason_text(language, ENAMETOOLONG);
    }
    if (line.empty() || line.size() >= 5) {
        return std::nullopt;
    }
    if (path.empty()) {
        return std::string(platform::load_string(language, 4648));
    }
    struct stat st {};
    // A name that cannot be queried ends here without a word, like a plain file.
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return platform::utf8_to_cp1252(path) + ": " + model::file_reason_text(language, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
}

} // namespace zm::editor
