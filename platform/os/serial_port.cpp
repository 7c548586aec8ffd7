/*
 * Builds termios settings from a framing and a dialect, and does the small jobs around them on an
 * open port: modem lines, purging, waiting for a byte. The settings are computed without touching
 * a descriptor; applying them puts that step between reading and writing the port's own settings.
 * One table serves both directions between baud and speed_t. Purging and waiting count on reads
 * that return at once when nothing is queued, as the settings made here arrange.
 */
#include "platform/os/serial_port.h"

#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zm::platform {

namespace {

struct SpeedEntry {
    std::uint32_t baud;
    speed_t speed;
    bool pc; // one of the PC rates
};
constexpr SpeedEntry speeds[] = {
    {50, B50, false},        {75, B75, false},       {110, B110, false},      {134, B134, false},
    {150, B150, true},       {200, B200, false},     {300, B300, true},       {600, B600, true},
    {1200, B1200, true},     {1800, B1800, false},   {2400, B2400, true},     {4800, B4800, true},
    {9600, B9600, true},     {19200, B19200, true},  {38400, B38400, true},   {57600, B57600, true},
    {115200, B115200, true}, {230400, B230400, false}};

tcflag_t character_size(int data_bits, int other) {
    switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    case 8: return CS8;
    default: return other == 8 ? CS8 : other == 6 ? CS6 : other == 5 ? CS5 : CS7;
    }
}

// TIOCMBIS and TIOCMBIC change only the bit they are given, so DTR and RTS do not disturb each
// other.
void set_modem_bit(int fd, int bit, bool on) { ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit); }

class PortModemLines final : public ModemLines {
public:
    void set_dtr(int fd, bool on) override { set_modem_bit(fd, TIOCM_DTR, on); }
    void set_rts(int fd, bool on) override { set_modem_bit(fd, TIOCM_RTS, on); }
    int ring_indicator(int fd) override {
        int bits = 0;
        if (ioctl(fd, TIOCMGET, &bits) != 0) return -1;
        return (bits & TIOCM_RI) != 0 ? 1 : 0;
    }
};

} // namespace

speed_t serial_speed(std::uint32_t baud, SerialRates rates) {
    for (const auto& e : speeds) {
        // A known rate outside the PC set falls through as well: 230400 gives B230400 with `all`
        // but B9600 with `pc`.
        if (e.baud == baud && (e.pc || rates == SerialRates::all)) return e.speed;
    }
    return B9600;
}

std::uint32_t serial_baud(speed_t speed) {
    for (const auto& e : speeds) {
        if (e.speed == speed) return e.baud;
    }
    return 0;
}

termios serial_termios(termios tio, const SerialFraming& f, const SerialDialect& d) {
    if (d.from_raw_8n1) cfmakeraw(&tio);
    // Needed after cfmakeraw too, which leaves IXOFF and IXANY as they were.
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    const bool parity = f.parity >= 1 && f.parity <= 4;
    if (f.baud != 0) {
        const speed_t speed = serial_speed(f.baud, d.rates);
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
        // The new bits are only added below, so the old framing must go first: on Linux, CS7 added
        // to a leftover CS8 would still mean 8 bits.
        tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
        if (d.from_raw_8n1) tio.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
        tio.c_cflag |= character_size(f.data_bits, d.other_data_bits);
        switch (f.parity) {
        case 1: tio.c_cflag |= PARENB | PARODD; break;
        case 2: tio.c_cflag |= PARENB; break;
        // CMSPAR holds the parity bit constant; PARODD then selects mark, and its absence space.
        case 3: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case 4: tio.c_cflag |= PARENB | CMSPAR; break;
        default: break;
        }
        if (f.stop_bits == 1 || f.stop_bits == 2) tio.c_cflag |= CSTOPB;
        if (parity) tio.c_iflag |= INPCK;
    }
    // This stands outside the baud test: even parity with baud 0 switches the input check on here,
    // while PARENB stays as the port had it.
    if (!d.from_raw_8n1) {
        if (parity) {
            tio.c_iflag |= INPCK;
        } else {
            tio.c_iflag &= ~static_cast<tcflag_t>(INPCK);
        }
    }
    return tio;
}

int apply_serial_settings(int fd, const SerialFraming& framing, const SerialDialect& dialect) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return errno;
    tio = serial_termios(tio, framing, dialect);
    // TCSANOW changes the port at once, without waiting for queued output to go out.
    return tcsetattr(fd, TCSANOW, &tio) == 0 ? 0 : errno;
}

int serial_port_baud(int fd, std::uint32_t* baud) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return errno;
    *baud = serial_baud(cfgetospeed(&tio));
    return 0;
}

ModemLines& port_modem_lines() {
    static PortModemLines lines;
    return lines;
}

void apply_modem_settings(ModemLines& lines, int fd, int dtr_setting, int rts_setting) {
    lines.set_dtr(fd, dtr_setting >= 0);
    lines.set_rts(fd, rts_setting > 0);
}

void purge_serial(int fd) {
    tcflush(fd, TCIOFLUSH);
    std::uint8_t sink[256];
    // Takes bytes that arrived after the flush; 0 or an error ends the loop.
    while (read(fd, sink, sizeof sink) > 0) {
    }
}

bool serial_activity(int fd, std::int64_t limit_seconds, Clock& clock, bool wake_on_input) {
    const std::uint32_t start = clock.tick_ms();
    for (int looks = 0; looks < 200; ++looks) {
        std::uint8_t byte;
        if (read(fd, &byte, 1) == 1) {
            purge_serial(fd);
            return true;
        }
        if (wake_on_input) {
            clock.wait_input(fd, 10);
        } else {
            clock.sleep_ms(10);
        }
        // The unsigned difference stays right when the tick count wraps: from 4294967290 to 4 is
        // 10 ms. Whole seconds are compared, so a limit of 1 ends at 1000 ms, and a limit of 0
        // after one look and one pause.
        if ((clock.tick_ms() - start) / 1000 >= limit_seconds) break;
    }
    return false;
}

} // namespace zm::platform
