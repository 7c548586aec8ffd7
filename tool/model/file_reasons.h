#pragma once
// Why a file could not be read or written, in the user's language: the common reasons from
// the string table, the rare ones by the system's error number.
#include <filesystem>
#include <string>

#include "platform/os/os_error.h"

namespace zm::model {

// The reason for an errno value, for the end of a sentence ("es ist ein Ordner"). Reading,
// a missing file is itself what is missing, not its folder.
std::string file_reason_text(int language, int code, bool reading = false);

// The reason of a writer's error: what it found behind the number (another user's link, which
// the text names, or a lock against changes) where it found more, else the number's.
std::string file_reason_text(int language, const platform::OsError& error);

// "The file <path> cannot be written: <reason>." (Windows-1252), for a file the user chose.
std::string unwritable_file_text(int language, const std::filesystem::path& path, int code);
std::string unwritable_file_text(int language, const std::filesystem::path& path,
                                 const platform::OsError& error);

} // namespace zm::model
