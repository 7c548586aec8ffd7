#pragma once
// Removes the objects of every channel of this user (in any namespace) whose server is
// dead; a living server's channel, and one whose server cannot be told, stay. Returns the
// number of objects removed.

#include <string>
#include <vector>

namespace zm::devlib {

int sweep_dead_channels();

// The bases of this user's namespace whose request event stands: `base` itself and the
// fresh bases beside it (`base` with a fresh number after it), `base` first.
std::vector<std::string> channel_bases_beginning(const std::string& base);

} // namespace zm::devlib
