#pragma once
// Windows-1252 <-> UTF-8. Text is kept as 1252 bytes everywhere but where a person
// sees or types it; this is the one place that converts.
#include <string>
#include <string_view>

namespace zm::platform {

// Every byte has a meaning: the five bytes 1252 leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the C1 control characters of the same number, so any byte
// string survives a round trip.
std::string cp1252_to_utf8(std::string_view bytes);

// Characters that 1252 cannot hold (and malformed UTF-8) become `replacement`;
// `lossless` (when given) says whether that happened.
std::string utf8_to_cp1252(std::string_view utf8, char replacement = '?', bool* lossless = nullptr);

} // namespace zm::platform
