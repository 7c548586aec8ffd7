#pragma once
// The parts of the Ethernet transport that the exports and tests reach without a connection.
#include <cstdint>
#include <optional>

#include "drivers/line/driver.h"

namespace zm::platform {
class Registry;
}

namespace zm::line {

// A dotted IPv4 address in host order; parts are decimal even with leading zeros.
std::optional<std::uint32_t> parse_ipv4(const char* text);

// The 32 COM-to-Ethernet slots from the registry values IP_ADDRESS<n> (a string of at
// most 15 characters) and TCP_PORT<n> (a number) under
// Software\Qoravex\ComportToEthernet\ZLINK32; a slot lacking either is not set.
void read_ethernet_slots_from(const platform::Registry& registry, EthernetSlot* slots);

// An entry taken for another address starts without the error of the former one's last
// connect (in this process).
void forget_connect_result(int kind);

} // namespace zm::line
