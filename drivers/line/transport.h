#pragma once
// The transports under the framing. Each line kind reaches its transport through one
// table of functions, so a new transport (Ethernet, simulation, demo, Profibus, tester)
// is one more table; kinds without one answer "bad line" (-2). Profibus boards answer
// "board driver missing" (-97) when the fieldbus plug-in has no CIF boards.
#include <cstdint>
#include <string>
#include <termios.h>

#include "platform/os/serial_port.h"

namespace zm::line {

struct Transport {
    const char* name;
    int (*open)(int h_line, int kind, int baud, int data_bits, int link_mode, int timeout_ms);
    int (*close)(int h_line, int kind);
    int (*send)(int h_line, int kind, const std::uint8_t* bytes, int length, int timeout_ms, int tag);
    // Fills `answer` (room for 520 bytes) and *length.
    int (*receive)(int h_line, int kind, std::uint8_t* answer, int* length);
};

const Transport& transport_for_kind(int kind);

// The other transports' tables (ethernet.cpp, simulated.cpp, profibus.cpp).
const Transport& ethernet_transport();
const Transport& simulated_transport();
const Transport& profibus_transport();

// Communication log lines of a line (nothing when the log is closed).
void log_text(int h_line, char kind, const std::string& text);
void log_bytes(int h_line, char kind, const std::uint8_t* bytes, int length);

int line_open(int h_line, int kind, int baud, int data_bits, int link_mode, int timeout_ms);
int line_close(int h_line);
int line_send(int h_line, const std::uint8_t* bytes, int length, int timeout_ms, int tag);
int line_receive(int h_line, std::uint8_t* answer, int* length);

int check_cable(int line_number);
int set_dtr_rts(int line_number, int dtr, int rts);
int check_activity(int h_line, std::int64_t limit_seconds);

// The modem lines this driver drives; a test sets a fake. nullptr restores the port's
// own lines; returns the previous one.
using platform::ModemLines;
ModemLines& modem_lines();
ModemLines* set_modem_lines(ModemLines* lines);

// Serial settings as the port gets them at its first open: raw bytes, CLOCAL and CREAD,
// the data bits, even parity (none in tester mode), one stop bit, no flow control. A baud
// of 0 keeps the port's speed and framing (B0 would hang up the line). `stop_bits_x10`
// 15 (one and a half) becomes 2, which termios offers.
int apply_serial_settings(int fd, int baud, int data_bits, bool parity_even, int stop_bits_x10);
// The same settings made from the port's current ones, without touching a port.
termios serial_termios(termios current, int baud, int data_bits, bool parity_even, int stop_bits_x10);

} // namespace zm::line
