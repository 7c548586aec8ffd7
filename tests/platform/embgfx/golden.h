#pragma once
// Compares a framebuffer with a committed golden PNG, pixel by pixel, decoding the file
// with Qt's reader (an independent peer of our writer). With ZM_UPDATE_GOLDEN=1 in the
// environment the golden file is written instead.
#include <string>

#include "platform/embgfx/surface.h"

namespace zm::test {

// Empty when equal, else a description of the first difference.
std::string compare_with_golden(const embgfx::Framebuffer& fb, const std::string& name);

} // namespace zm::test
