#include "tool/shell/recent_files.h"

#include <climits>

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
    for (std::size_t i = at; i > 0; --i) {
        r[i] = r[i - 1];
    }
    r[0] = path;
}

std::optional<std::string> command_line_file(const std::string& line) {
    if (line.size() < 5) {
        return std::nullopt;
    }
    std::string path = line;
    if (path.front() == '"') {
        path.erase(0, 1);
    }
    if (!path.empty() && path.back() == '"') {
        path.pop_back();
    }
    if (path.empty() || path.size() >= PATH_MAX) {
        return std::nullopt;
    }
    return path;
}

} // namespace zm::editor
