#pragma once
// A file of the user's choosing that a program writes in place (a printout to a file): what
// lies at the name is looked at before anything opens it, since opening a FIFO for writing
// waits for a reader that may never come, and a device or another user's file is no place
// for it either.
#include <filesystem>
#include <string_view>

#include "platform/os/os_error.h"

namespace zm::platform {

// Why the file may not be written, told without opening anything: 0 when it may. EISDIR a
// folder; EINVAL a FIFO, socket or device (also behind a link); EPERM a file of another user;
// EACCES a write-protected file or a folder that takes no new file; ENOENT or ENOTDIR a
// folder on the way that is missing or no folder; ELOOP links in a loop; ENAMETOOLONG. Links
// are followed as a save follows them: another user's link in a folder open to all is refused
// (EACCES), and `error` then names it.
int output_file_refusal(const std::filesystem::path& path, OsError* error = nullptr);

// Whether a file lies at the name that may not be written over: one that this user may not
// write, or that nobody may (no write bit at all: root passes the access check on any file,
// but a file made read-only is to stay so whoever saves). Nothing there is not protected, and
// neither is what a link that a save refuses to follow leads to.
bool write_protected(const std::filesystem::path& path);

// write_file_atomic, except over a write-protected file, which stays as it is (EACCES).
bool write_unless_protected(const std::filesystem::path& path, std::string_view bytes, OsError* error = nullptr);

// Opens the file for writing, made when it is missing, without waiting and without taking a
// terminal, and checks what was opened, so that a name swapped meanwhile for something else
// is refused as well. The descriptor, or -1 with errno set as output_file_refusal tells.
int open_output_file(const std::filesystem::path& path);

} // namespace zm::platform
