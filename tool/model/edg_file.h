#pragma once
// The engineering file (.edg): a line-oriented text file of Windows-1252 bytes with CR LF
// line ends. The writer renders the whole engineering and replaces the file atomically;
// the reader fills a fresh engineering and swaps it in only when the whole file was read;
// the merge reader adds a file's blocks, connections and texts behind the open ones.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/os_error.h"

namespace zm::model {

struct Model;

// Results of the readers, as the open and import commands report them.
enum EdgResult : int {
    edg_read = 1,
    edg_refused = 0,
    edg_cannot_open = -1,
    edg_block_sequence = -2,
    edg_connection_sequence = -3,
    edg_blocks_full = -4,
    edg_int_pool_full = -5,
    edg_float_pool_full = -6,
    edg_text_pool_full = -7,
    edg_no_value_slot = -9,
    edg_too_many_vuser = -10,
    // The file ends before its project description or inside a block's values.
    edg_incomplete = -11,
    edg_too_many_connections = -80,
};

struct EdgStatus {
    int result = edg_read;
    // Line of the file the result concerns (from 1), 0 for the file as a whole.
    std::size_t line = 0;
    // What was wrong, naming the line, in the user's language; empty after success.
    std::string message;
    // The system's error number when the file itself could not be opened, read or written.
    int code = 0;
    // The user ended the read at one of its questions: not read, and nothing to report.
    bool cancelled = false;
    bool ok() const { return result >= edg_read; }
};

// The program version the writer stamps into the version line.
struct program_version {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned build = 0;
};
program_version this_program_version();

// The whole file as bytes; the change date of the project information is set to now.
// Nothing when a pin block's type does not hold exactly one integer value.
std::optional<std::string> format_engineering_file(Model& m, std::string* why = nullptr);

using FileWriter = std::function<bool(const std::filesystem::path&, std::string_view, platform::OsError*)>;

// Renders the file and replaces `path` with it; a failure leaves the old file as it was.
// 1 written, 0 failed (message says why).
EdgStatus write_engineering_file(Model& m, const std::filesystem::path& path, const FileWriter& writer = {});

// Replaces the open engineering with the file's. On failure the open engineering, its
// records, device and operating version stay as they were.
EdgStatus read_engineering_file(Model& m, const std::filesystem::path& path);
EdgStatus read_engineering_bytes(Model& m, std::string_view bytes);

// Adds the file's blocks (moved by dx, dy), connections and texts behind the open ones.
// All or nothing, as read.
EdgStatus merge_engineering_file(Model& m, const std::filesystem::path& path, int dx, int dy);
EdgStatus merge_engineering_bytes(Model& m, std::string_view bytes, int dx, int dy);

// The file the device read leaves for the reader, in a private folder of this process
// (never beside the user's files).
std::filesystem::path temporary_engineering_path();

// Open command: reads the file of the project's file path; on success the modified flag
// is cleared and the undo snapshot saved, on failure the warning box of the result (none
// when the user cancelled at one of the reader's questions).
EdgStatus open_project(Model& m);
// The box text for a reader result.
std::string read_result_text(int language, const EdgStatus& status);
// The box text of a file that was not read: the result's text, then the file, the line and
// what was wrong (1252 bytes, as every box text).
std::string read_failure_text(int language, const std::filesystem::path& path, const EdgStatus& status);

} // namespace zm::model
