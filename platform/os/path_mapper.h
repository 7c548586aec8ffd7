#pragma once
// Fixed Windows paths that data and settings name ("C:\QXS-DEBUG\ZlkDebug.Log",
// "\QXS-ZVQX\DEMODATA.QXS") map to a per-user folder. Both separators are accepted and each part is looked up
// without regard to case, since Windows-era data names files that way.
#include <filesystem>
#include <optional>
#include <string_view>

namespace zm::platform {

// The folder that stands for drive C: $ZM84_DRIVE_ROOT when set, else
// $XDG_STATE_HOME/zm84/C (default ~/.local/state/zm84/C). Another drive letter L is the
// folder L beside it.
std::filesystem::path drive_root(char letter = 'C');

// "C:\a\b", "c:/a/b" and "\a\b" (the current drive, taken as C) map below the drive
// root; a relative path stays relative, with '/' separators. Each existing part is
// matched without regard to case; missing parts keep the given spelling. Refused (none):
// UNC paths and paths with a ".." part, which could leave the drive's folder.
std::optional<std::filesystem::path> map_windows_path(std::string_view windows_path);

} // namespace zm::platform
