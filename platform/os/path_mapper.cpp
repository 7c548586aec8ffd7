/*
 * Rebuilds a Windows path as a local one: separators are unified, a drive letter or leading
 * backslash picks the base folder, and the remaining parts are added one by one, each looked up in
 * the folder reached so far. Folders are only read, so the result may name something that does not
 * exist.
 */
#include "platform/os/path_mapper.h"

#include "platform/os/xdg.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace zm::platform {

namespace {

// Folds ASCII letters only; other bytes, such as those of UTF-8 umlauts, must be equal.
bool same_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The entry of `folder` that matches `part`: the exact name when it exists, else the
// first whose name matches without regard to case, else `part` itself.
std::string resolve_part(const std::filesystem::path& folder, const std::string& part) {
    std::error_code ec;
    if (std::filesystem::exists(folder / part, ec)) return part;
    // A folder that is missing or cannot be read sets ec, which ends the search and leaves the
    // part as spelled.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (same_folded(name, part)) return name;
    }
    return part;
}

} // namespace

std::filesystem::path drive_root(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    std::filesystem::path c_root;
    if (const char* v = std::getenv("ZM84_DRIVE_ROOT"); v != nullptr && *v != '\0') {
        c_root = v;
    } else {
        c_root = state_home() / "zm84" / "C";
    }
    if (letter == 'C') return c_root;
    // With C at /data/C, drive D becomes /data/D.
    return c_root.parent_path() / std::string(1, letter);
}

std::optional<std::filesystem::path> map_windows_path(std::string_view path) {
    std::string text(path);
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
    // Tested before the single leading backslash below, which would otherwise place a server path
    // under drive C.
    if (text.rfind("\\\\", 0) == 0) return std::nullopt; // UNC
    std::filesystem::path base;
    bool rooted = false;
    if (text.size() >= 2 && text[1] == ':' &&
        ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
        // "C:a" without a backslash lands at the same place as "C:\a".
        base = drive_root(text[0]);
        text.erase(0, 2);
        rooted = true;
    } else if (!text.empty() && text[0] == '\\') {
        base = drive_root('C');
        rooted = true;
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\\', start);
        const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Refused even where it would stay inside, as in "a\..\b".
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.push_back(part);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::filesystem::path out = rooted ? base : std::filesystem::path();
    for (const std::string& part : parts) {
        // An empty out is searched as ".", but the result gets no "./" in front.
        out /= resolve_part(out.empty() ? std::filesystem::path(".") : out, part);
    }
    return out;
}

} // namespace zm::platform
