#pragma once
// A file of the user's choosing that a program writes in place (a printout to a file): what
// lies at the name is looked at before anything opens it, since opening a FIFO for writing
// waits for a reader that may never come, and a device or another user's file is no place
// for it either.
#include <filesystem>

namespace zm::platform {

// Why the file may not be written, told without opening anything: 0 when it may. EISDIR a
// folder; EINVAL a FIFO, socket or device (also behind a link); EPERM a file of another user;
// EACCES a write-protected file or a folder that takes no new file; ENOENT or ENOTDIR a
// folder on the way that is missing or no folder; ELOOP links in a loop; ENAMETOOLONG.
int output_file_refusal(const std::filesystem::path& path);

// Opens the file for writing, made when it is missing, without waiting and without taking a
// terminal, and checks what was opened, so that a name swapped meanwhile for something else
// is refused as well. The descriptor, or -1 with errno set as output_file_refusal tells.
int open_output_file(const std::filesystem::path& path);

} // namespace zm::platform
