#pragma once
// Compares a PNG file a program wrote with a committed golden picture under
// tests/data/display, pixel by pixel, both decoded by Qt's reader (a peer of our writer).
// With ZM_UPDATE_GOLDEN=1 in the environment the written file becomes the golden one.
#include <string>

namespace zm::test {

// Empty when the pictures are the same, else what differs.
std::string compare_png_with_golden(const std::string& written, const std::string& golden_name);

} // namespace zm::test
