#pragma once
// Modbus RTU on a serial port: the settings, the inter-frame silence and the modem lines.
#include <cstdint>
#include <termios.h>

#include "platform/os/clock.h"
#include "platform/os/serial_port.h"

namespace zm::fieldbus {

// The silence before a request: 3.5 characters of 11 bits in ms (38500 / baud, rounded),
// plus the timer period when that is coarser than 1 ms, held to 2..130 ms. A baud of 0
// (the port keeps its speed) takes the speed the port has.
std::uint32_t inter_frame_delay_ms(std::uint32_t baud, std::uint32_t timer_period_ms = 1);

// Waits until `delay` has passed since `last_byte_ms`, but never longer than `delay` from
// now; sleeps on the given clock.
void inter_frame_wait(platform::Clock& clock, std::uint32_t last_byte_ms, std::uint32_t delay_ms);

// Raw 8-bit transfer with the caller's framing: parity code 0 none, 1 odd, 2 even, 3 mark,
// 4 space; stop-bit code 0 one, 1 one and a half (two on termios, which has no 1.5), 2 two.
// A baud of 0 keeps speed and framing. No flow control; CLOCAL, so the modem lines do not
// gate the port.
termios modbus_termios(termios current, std::uint32_t baud, int data_bits, int parity, int stop_bits);
// The speed a termios holds, in baud (0 when unknown).
std::uint32_t termios_baud(const termios& t);

// The modem lines this driver drives (only DTR and RTS); nullptr restores the port's own
// lines; returns the previous one.
using ModbusModemLines = platform::ModemLines;
ModbusModemLines& modbus_modem_lines();
ModbusModemLines* set_modbus_modem_lines(ModbusModemLines* lines);

} // namespace zm::fieldbus
