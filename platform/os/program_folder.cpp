/*
 * Turns library names written for Windows into paths beside the running executable. A name is cut
 * to its last component and given the Linux extension, then joined to the folder found through
 * /proc/self/exe. An empty name is passed on as an empty path, since joining it would yield the
 * folder itself.
 */
#include "platform/os/program_folder.h"

#include <algorithm>
#include <cctype>

namespace zm::platform {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // A plain char may be negative, which std::tolower must not be given.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::filesystem::path program_folder() {
    // The executable does not move while it runs.
    static const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    return folder;
}

std::string library_file_name(std::string_view windows_name) {
    // Names from Windows-era data may use either separator.
    const auto slash = windows_name.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        windows_name.remove_prefix(slash + 1);
    }
    if (windows_name.empty() || windows_name == "." || windows_name == "..") {
        return {};
    }
    // The last dot decides: "A.B.DLL" gives "A.B.so", while "A.B" counts as having the extension
    // ".B" and stays as it is.
    const auto dot = windows_name.rfind('.');
    if (dot == std::string_view::npos) {
        return std::string(windows_name) + ".so";
    }
    if (equals_ignoring_case(windows_name.substr(dot), ".dll")) {
        return std::string(windows_name.substr(0, dot)) + ".so";
    }
    return std::string(windows_name);
}

std::filesystem::path program_library_path(std::string_view windows_name) {
    const std::string file = library_file_name(windows_name);
    if (file.empty()) {
        return {};
    }
    return program_folder() / file;
}

std::string linked_library_file_name(std::string_view base) {
    return "lib" + std::string(base) + ".so";
}

} // namespace zm::platform
