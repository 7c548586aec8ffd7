#pragma once
// A serial port as both drivers drive it: the termios settings with the baud table, the
// modem lines, dropping what is queued and waiting for a byte. Opening a port is
// open_serial_device (com_map.h); writing a telegram out is write_all (fd_write.h).
#include <cstdint>
#include <termios.h>

#include "platform/os/clock.h"

namespace zm::platform {

// What goes on the wire. A baud of 0 keeps the port's speed (B0 would hang up the line).
struct SerialFraming {
    std::uint32_t baud = 9600;
    int data_bits = 8;
    int parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int stop_bits = 0; // 0 one, 1 one and a half (two on termios, which has no 1.5), 2 two
};

// The rates a port is offered: the PC rates 150 to 115200, or every termios rate from
// 50 to 230400. A rate outside the set gives 9600.
enum class SerialRates { pc, all };

// Where the two drivers have always set up a port differently; each keeps its way.
struct SerialDialect {
    SerialRates rates = SerialRates::all;
    // The character size a data-bit count outside 5..8 gets.
    int other_data_bits = 8;
    // true: the port starts from raw 8N1 (cfmakeraw, which also drops PARMRK) even at baud
    // 0, a framing clears mark/space, and the parity check is only ever switched on with a
    // framing. false: bits that are not set stay as the port had them, and the parity check
    // follows the parity even at baud 0.
    bool from_raw_8n1 = true;
};

// The termios speed of a rate (9600 for one outside the set), and the rate of a termios
// speed (0 when it is none of the table's).
speed_t serial_speed(std::uint32_t baud, SerialRates rates);
std::uint32_t serial_baud(speed_t speed);

// Raw bytes, CLOCAL and CREAD, no flow control, reads that return at once (VMIN 0, VTIME
// 0), and the framing; made from the port's current settings without touching a port.
termios serial_termios(termios current, const SerialFraming& framing, const SerialDialect& dialect);
// Reads, changes and sets a port's settings; 0, or the errno of the refused call.
int apply_serial_settings(int fd, const SerialFraming& framing, const SerialDialect& dialect);
// The port's output speed in baud (0 when it is none of the table's); 0, or the errno of
// the refused read.
int serial_port_baud(int fd, std::uint32_t* baud);

// DTR, RTS and the ring indicator, behind a seam: a pty has no modem lines, and the cable
// check is tested with a fake.
class ModemLines {
public:
    virtual ~ModemLines() = default;
    virtual void set_dtr(int fd, bool on) = 0;
    virtual void set_rts(int fd, bool on) = 0;
    // 1 ring indicator on, 0 off, -1 the status could not be read.
    virtual int ring_indicator(int fd) = 0;
};
// The port's own lines through ioctl. On a pty the ioctl fails and nothing changes, as on
// a cable without modem lines.
ModemLines& port_modem_lines();

// DTR and RTS as a driver's stored settings say (1 on, -1 off, 0 never set): DTR is on
// unless set off, RTS only when set on.
void apply_modem_settings(ModemLines& lines, int fd, int dtr_setting, int rts_setting);

// Drops what is queued in both directions, and what is readable right now.
void purge_serial(int fd);

// Looks for a byte for up to `limit_seconds` (200 looks at most, 10 ms apart): true when one
// came, after dropping it and all that is queued. `wake_on_input` waits for input on the
// clock; otherwise each pause sleeps its 10 ms.
bool serial_activity(int fd, std::int64_t limit_seconds, Clock& clock, bool wake_on_input);

} // namespace zm::platform
