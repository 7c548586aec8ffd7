#pragma once
// The per-user folders that stand in for %appdata% and friends.
#include <filesystem>
#include <optional>

#include "platform/os/os_error.h"

namespace zm::platform {

// $XDG_CONFIG_HOME, else ~/.config. A relative value of the variable is ignored, as the
// base-directory rules say.
std::filesystem::path config_home();

// $XDG_STATE_HOME, else ~/.local/state.
std::filesystem::path state_home();

// $XDG_RUNTIME_DIR when it is an absolute path to a folder, else "/tmp/zm84-<uid>",
// created 0700 and checked to be ours (see ensure_private_folder).
std::optional<std::filesystem::path> runtime_dir(OsError* error = nullptr);

// Creates the folder and any missing parents; fine when it exists. Fails when the path or
// a parent is not a folder.
bool ensure_folder(const std::filesystem::path& folder, OsError* error = nullptr);

// A folder only this user may use: created 0700 when missing; an existing one must be a
// real folder (not a link) owned by this user, and is set to 0700 when it is open to
// others. Guards the shared /tmp, where another user could have put the folder first.
bool ensure_private_folder(const std::filesystem::path& folder, OsError* error = nullptr);

} // namespace zm::platform
