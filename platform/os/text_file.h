#pragma once
// Whole small text files (settings, trend sets, archives) read without exceptions: what
// kept a file from being read comes back as a fault and a sentence that names the file,
// so a program can say it and go on with its defaults.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace zm::platform {

enum class FileFault {
    none,
    missing,    // no such file: nothing to say, the defaults apply
    folder,     // the name is a folder
    unreadable, // cannot be opened or read (permissions, not a plain file, a read error)
    not_text,   // holds control bytes no text has (NUL and the like): a binary file
    empty,
    too_large,  // larger than the caller's limit: not read
};

struct TextFile {
    std::string text;    // what was read (also for not_text)
    FileFault fault = FileFault::none;
    std::string problem; // for a person, naming the file; empty for none and missing
    // For unreadable: the system's error number, or 0 when the name is no plain file (a
    // pipe, a device), so that a program can say either in its own words.
    int error = 0;
};

// For a caller whose files have no size of their own to bound them.
inline constexpr std::size_t kAnySize = static_cast<std::size_t>(-1);

// A file of more than `max_bytes` is too_large: refused by its size before it is read, and
// never read past the limit, so a huge file costs neither the time nor the memory to hold it.
TextFile read_text_file(const std::filesystem::path& path, std::size_t max_bytes);

// The whole of a plain file of at most `max_bytes` that the program writes back at the same
// name (a state file): opened without waiting and judged by what was opened, its links
// followed as a save follows them, so never through another user's link in a folder open to
// all. Its bytes are not judged (no not_text, no empty): that is the caller's format. A
// folder on the path that is missing makes the file missing, as for a save that makes it.
TextFile read_saved_file(const std::filesystem::path& path, std::size_t max_bytes);

// The first `limit` bytes of a plain file (fewer when it is shorter), read without waiting and
// never through another user's link in a folder open to all (as a save follows links); none
// when it is missing, is no plain file (a FIFO, a device, a folder) or cannot be read.
std::optional<std::string> read_file_head(const std::filesystem::path& path, std::size_t limit);

// The file may hold something of the user's that was not read: writing it anew would lose it.
inline bool content_unread(FileFault fault) {
    return fault == FileFault::folder || fault == FileFault::unreadable || fault == FileFault::not_text ||
           fault == FileFault::too_large;
}

} // namespace zm::platform
