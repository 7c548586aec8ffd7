#pragma once
// Attributes of the device screen's text lines, as the engineering store resets them.
#include <cstdint>

namespace zm::blockserver {

void screen_set_line_attr(int line, int16_t attribute, uint32_t reference);

} // namespace zm::blockserver
