#pragma once
// The tester link: a serial line opened with the time-out 32000 talks to a tester. Each
// ISO 1745 request becomes one of two fixed tester commands, sent in the tester's
// half-duplex block protocol (bid, DLE framing, alternating acknowledgements, a 16-bit
// check value, RTS switching the transmitter), and the tester's reply becomes an ISO 1745
// answer.
#include <cstdint>

namespace zm::line {

// The tester's check value of the bytes: high byte << 8 | low byte.
std::uint16_t tester_check(const std::uint8_t* data, int length);

// Remembers what the request asks (read or write, the item base number).
void tester_send(int h_line, const std::uint8_t* request, int length);
// Runs the remembered command with the tester on the line's port and builds the answer
// (room for 520 bytes): 0, -6, -7, -102 (bad check, NAK sent), -105 (NAK), -120 (an
// unknown or short reply), -121 (the tester's error reply).
int tester_exchange(int h_line, int fd, std::uint8_t* answer, int* length);

} // namespace zm::line
