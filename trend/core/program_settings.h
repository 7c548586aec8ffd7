#pragma once
// What the trend program keeps between runs (its settings file: line, rate and address,
// the protocol, the trend-set file) and what its command line says.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/os/os_error.h"
#include "platform/os/text_file.h"
#include "trend/core/device_access.h"

namespace zm::trend {

inline constexpr const char* kStartWord = "ZM84_AUFRUF";
inline constexpr int kFileNameChars = 127;

struct StartMode {
    bool from_tool = false; // started by the engineering tool: definitions over DDE
    int language = 0;
};
// The first 399 characters of the command line: the start word, directly followed by a
// language number, selects the mode started from the engineering tool.
StartMode parse_command_line(std::string_view line);

// The settings file in the per-user configuration folder.
std::filesystem::path settings_path();

// Reads whole lines in any order: "com=" with all three numbers sets the link, "Modbus="
// the protocol, "FileName=" the trend-set file. A name longer than kFileNameChars is not
// taken (nor cut): it goes whole to `long_name`, for the caller to tell and to keep. A
// missing file changes nothing; nor does one that is a folder, unreadable, not text, empty
// or too large. `error`: the system's reason for an unreadable one, 0 when the name is no plain file.
void read_settings_text(std::string_view text, DeviceAccess& link, std::string* file_name,
                        std::string* long_name = nullptr);
platform::FileFault read_settings(const std::filesystem::path& path, DeviceAccess& link,
                                  std::string* file_name, int* error = nullptr,
                                  std::string* long_name = nullptr);
std::string settings_text(const DeviceAccess& link, const std::string& file_name);
// False, with the reason in `error`, when the file could not be written: it stays as it was.
bool write_settings(const std::filesystem::path& path, const DeviceAccess& link, const std::string& file_name,
                    platform::OsError* error = nullptr);

} // namespace zm::trend
