#pragma once
// SHA-256, for the simulator's password record: the password itself is never kept.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zm::sim {

std::array<std::uint8_t, 32> sha256(std::string_view data);
std::string to_hex(std::string_view bytes);

} // namespace zm::sim
