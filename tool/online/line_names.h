#pragma once
// The lines a user can choose for the device link, their short names for the status line,
// and the limits of an address typed for them.
#include <optional>
#include <string>
#include <string_view>

namespace zm::online {

inline constexpr int kLinePositions = 15;

// The line number at a position of the line list of a protocol (Modbus or ISO 1745).
int line_at(int position, bool modbus);
// The position of a line in the protocol's list, -1 when the list does not hold it.
int line_position(int line, bool modbus);
// "COM 1" .. "COM 8", "SIM/ZM84", "PROFIBUS 1" .. "PROFIBUS 4", "ETHERNET"; empty for a
// line the protocol's list does not hold.
std::string line_name(int line, bool modbus);

// A device address as the protocol allows it: 0..99 with ISO 1745, 0..247 with Modbus.
int clamp_address(int address, bool modbus);
// An IP text as four numbers "%d.%d.%d.%d", missing parts 0; *extra tells whether the
// text had parts beyond the fourth. None when a part is no number from 0 to 255: such a
// part has no address to stand for.
std::optional<std::string> read_ip(std::string_view text, bool* extra = nullptr);

} // namespace zm::online
