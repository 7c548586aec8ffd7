#pragma once
// The program's version text and the names of its manuals and help files.
#include <cstdint>
#include <filesystem>
#include <string>

namespace zm::editor {

struct ProgramVersion {
    std::uint16_t major, minor, build, service_release;
};

// The version this program was built as.
ProgramVersion program_version();

// plain: "major.minor.build"; otherwise "major.minor.build Beta" without a service
// release and "major.minor SRn" with one.
std::string program_version_text(const ProgramVersion& v, bool plain);

// The manual of the device line (0 X, 1 F, 2 ZM84-2; others as 0) in the language.
std::string manual_file_name(int device_line, int language);
// The manual path from the settings when it is not empty, else folder/DOK/<manual>.
std::filesystem::path manual_path(const std::string& setting, const std::filesystem::path& program_folder,
                                  int device_line, int language);
// "g_", "e_" or "f_": the prefix of the module documents.
const char* module_document_prefix(int language);
// "ZMTOOLG.html", "ZMTOOLE.html" or "ZMTOOLF.html": the tool's own help pages.
std::string help_file_name(int language);
// The readme program of the language: "Liesmich", "Readme" or "LisezMoi".
std::string readme_program_name(int language);

} // namespace zm::editor
