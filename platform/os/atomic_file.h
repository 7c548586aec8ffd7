#pragma once
// Whole-file writes that never leave a half-written file: a crash or a full disk leaves
// either the old file or the new one.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/os/os_error.h"

namespace zm::platform {

// What a symbolic link at the target's last component does: a save the user chose the
// path of keeps the link and replaces its file; a path taken from a command or a peer is
// refused there, so that it cannot reach a file the link hides.
//
// Whatever the rule, every link on the way (in the folders of the path and in a chain at the
// name) is followed as the system follows it with fs.protected_symlinks on, whatever the
// system's setting: a link in a folder that everyone may write to and that keeps entries to
// their owners (sticky, as /tmp) is refused (EACCES, the error names the link) unless it is
// this user's own or the folder owner's. Another user could otherwise lead a save onto any
// file this user may write, or make a file wherever this user may.
enum class LinkRule { kFollow, kRefuse };

// Whether the folder (a descriptor) is open to all and keeps its entries to their owners:
// sticky and writable by all, as /tmp. There the system's rules of protected_symlinks and
// protected_regular hold, whatever its settings: another user's link is not followed (unless
// the folder is that user's), and another user's file is not written over.
bool folder_open_to_all(int folder);

// The error of a write refused over another user's file in a folder open to all, which names
// the owner: "<what> <path>: it is another user's (uid N), in a folder open to all".
OsError strangers_file_error(int code, std::string_view what, const std::filesystem::path& path, uid_t owner);

// The folder of a file to be saved, opened once, and the file's name in it. A save through it
// does every step in that folder (the checks of what is there, the temporary file, the
// rename, the removal of the temporary file on failure, the flush), whatever a name on the
// path comes to mean meanwhile: a folder of the path swapped for a link cannot make the file
// written another than the file checked.
class SaveTarget {
public:
    // Opens the folder of `path`, following the links on the way now, once. A path that names
    // a folder by its form ("x/", ".", "..") is refused. With kFollow, links at the name are
    // followed to the end of their chain, and the target is the file the last one names
    // (there or not); its path() stays the path as given.
    static std::optional<SaveTarget> open(const std::filesystem::path& path, OsError* error = nullptr,
                                          LinkRule links = LinkRule::kRefuse);
    SaveTarget(SaveTarget&& other) noexcept;
    SaveTarget& operator=(SaveTarget&& other) noexcept;
    ~SaveTarget();

    // The opened folder, for the *at calls of a caller's own checks.
    int folder() const { return folder_; }
    const std::string& name() const { return name_; }
    // The path as given, for messages.
    const std::filesystem::path& path() const { return path_; }

private:
    friend struct LinkWalk;
    SaveTarget(int folder, std::string name, std::filesystem::path path)
        : folder_(folder), name_(std::move(name)), path_(std::move(path)) {}
    int folder_ = -1;
    std::string name_;
    std::filesystem::path path_;
};

// Writes `bytes` to a new file beside `target` (same folder, unique name), flushes it to
// disk, checks the close, renames it over `target` and flushes the folder. A file that is
// replaced keeps its permissions (and its owner and group where the system allows); a new
// file gets `mode` less the umask. Only a regular file is replaced: a folder, FIFO,
// socket or device there is refused (the rename would put the file in its place), and so is
// another user's file in a folder open to all (EACCES, naming its owner). A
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

// As write_file_atomic for a file that is not there yet: the new file takes the name only
// while the name is still free, so a file made meanwhile under it (by another program, or
// another start of this one) is kept and the call fails with EEXIST. A symbolic link to
// nothing at the name is kept and its file made.
bool create_file_atomic(const std::filesystem::path& target, std::string_view bytes, OsError* error = nullptr,
                        mode_t mode = 0644);

// write_file_atomic in a folder opened beforehand, for a path taken from a command or a peer:
// a symbolic link at the name is refused.
bool write_file_atomic_at(const SaveTarget& target, std::string_view bytes, OsError* error = nullptr,
                          mode_t mode = 0644);

} // namespace zm::platform
