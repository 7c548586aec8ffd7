#pragma once
// The trend-set file: the sets of a trend program that runs on its own, as text lines
// ("def:", then per set its head, scales, channel lines and a dashed separator).
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/os/text_file.h"
#include "trend/core/trend_sets.h"

namespace zm::trend {

// The largest trend-set or settings file read: far above any the program writes (a trend-set
// file stays below 70 KB, the settings below 1 KB with the longest trend-set name), so a file
// past it is neither and is refused unread.
inline constexpr std::size_t kLargestFileBytes = std::size_t{1} << 20;

// The file's text (CRLF lines). The caller has fetched the channel blocks of open windows.
std::string trend_file_text(const TrendTables& tables);
// Writes it atomically; false when the file cannot be written.
bool write_trend_set_file(const std::filesystem::path& path, const TrendTables& tables);

// Reads into the tables until the first line that does not parse, or the separator after
// the 20th set: what was read stays, the rest keeps its values. Everything read is bounded
// (bound_set). The number of lines taken.
int read_trend_text(std::string_view text, TrendTables& tables);
// A missing file leaves the tables as they are; so does one that is a folder, unreadable,
// not text, empty or too large. `error`: the system's reason for an unreadable one, 0 when the name
// is no plain file.
platform::FileFault read_trend_set_file(const std::filesystem::path& path, TrendTables& tables,
                                        int* error = nullptr);

} // namespace zm::trend
