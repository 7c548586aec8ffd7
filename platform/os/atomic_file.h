#pragma once
// Whole-file writes that never leave a half-written file: a crash or a full disk leaves
// either the old file or the new one.
#include <filesystem>
#include <string_view>
#include <sys/types.h>

#include "platform/os/os_error.h"

namespace zm::platform {

// What a symbolic link at the target's last component does: a save the user chose the
// path of keeps the link and replaces its file; a path taken from a command or a peer is
// refused there, so that it cannot reach a file the link hides.
enum class LinkRule { kFollow, kRefuse };

// Writes `bytes` to a new file beside `target` (same folder, unique name), flushes it to
// disk, checks the close, renames it over `target` and flushes the folder. A file that is
// replaced keeps its permissions (and its owner and group where the system allows); a new
// file gets `mode` less the umask. Only a regular file is replaced: a folder, FIFO,
// socket or device there is refused (the rename would put the file in its place). A
// symbolic link at `target` is kept and its file replaced, or refused by `links`. Temporary files beside the
// target that a killed save left (their writer's process is gone) are removed first. On failure the target is
// untouched, the temporary file is gone and `error` names the path. The one exception is a failed flush of
// the folder after the rename: the target then holds the new content, but the call still fails, since the
// content may not survive a power cut.
bool write_file_atomic(const std::filesystem::path& target, std::string_view bytes, OsError* error = nullptr,
                       mode_t mode = 0644, LinkRule links = LinkRule::kFollow);

// As write_file_atomic, without flushing to disk: a reader or the writer killed at any
// moment still finds the old file or the new one, but a power cut of this machine may lose
// the last writes. For files rewritten on every message (the simulated device's state),
// where a flush would hold up the answer by as long as the disk is busy.
bool replace_file_unflushed(const std::filesystem::path& target, std::string_view bytes,
                            OsError* error = nullptr, mode_t mode = 0644, LinkRule links = LinkRule::kFollow);

} // namespace zm::platform
