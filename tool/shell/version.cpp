/*
 * Turns version numbers, device line and language into the texts and file names shown or opened by
 * the program. The functions keep no state; the language picks from three-entry tables after
 * clamp_language has made it a valid index.
 */
#include "tool/shell/version.h"

#include <cstdio>

namespace zm::editor {

namespace {
int clamp_language(int language) { return language < 0 || language > 2 ? 0 : language; }
} // namespace

ProgramVersion program_version() {
    // The braces refuse narrowing, so a constant above 65535 does not compile.
    return {ZM_VERSION_MAJOR, ZM_VERSION_MINOR, ZM_VERSION_BUILD, ZM_VERSION_SERVICE_RELEASE};
}

std::string program_version_text(const ProgramVersion& v, bool plain) {
    char text[64];
    if (plain) {
        std::snprintf(text, sizeof text, "%u.%u.%u", unsigned{v.major}, unsigned{v.minor}, unsigned{v.build});
    } else if (v.service_release == 0) {
        std::snprintf(text, sizeof text, "%u.%u.%u Beta", unsigned{v.major}, unsigned{v.minor}, unsigned{v.build});
    } else {
        // The build number is dropped here: 3, 2, 17 with service release 4 gives "3.2 SR4",
        // without one "3.2.17 Beta".
        std::snprintf(text, sizeof text, "%u.%u SR%u", unsigned{v.major}, unsigned{v.minor},
                      unsigned{v.service_release});
    }
    return text;
}

std::string manual_file_name(int device_line, int language) {
    static const char* const kLine[3] = {"ZM84", "ZM84-1", "ZM84-2"};
    static const char kLetter[3] = {'g', 'e', 'f'};
    const int line = device_line == 1 || device_line == 2 ? device_line : 0;
    return std::string(kLine[line]) + "ba" + kLetter[clamp_language(language)] + ".pdf";
}

std::filesystem::path manual_path(const std::string& setting, const std::filesystem::path& program_folder,
                                  int device_line, int language) {
    // The setting is taken as it stands, neither joined to the program folder nor checked for
    // existence.
    if (!setting.empty()) {
        return setting;
    }
    return program_folder / "DOK" / manual_file_name(device_line, language);
}

const char* module_document_prefix(int language) {
    static const char* const kPrefix[3] = {"g_", "e_", "f_"};
    return kPrefix[clamp_language(language)];
}

std::string help_file_name(int language) {
    static const char kLetter[3] = {'G', 'E', 'F'};
    return std::string("ZMTOOL") + kLetter[clamp_language(language)] + ".html";
}

std::string readme_program_name(int language) {
    static const char* const kName[3] = {"Liesmich", "Readme", "LisezMoi"};
    return kName[clamp_language(language)];
}

} // namespace zm::editor
