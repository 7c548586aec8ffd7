#pragma once
// Removes the objects of every channel of this user (in any namespace) whose server is
// dead; a living server's channel, and one whose server cannot be told, stay. Returns the
// number of objects removed.

namespace zm::devlib {

int sweep_dead_channels();

} // namespace zm::devlib
