#pragma once
// What a test puts where a program expects a plain file.
#include <filesystem>

namespace zm::test {

// A socket left at the path, nobody listening: opening it answers ENXIO. Bound from its
// folder, so that a path longer than a socket address takes one too. False when it could not
// be made.
bool make_socket_file(const std::filesystem::path& path);

} // namespace zm::test
