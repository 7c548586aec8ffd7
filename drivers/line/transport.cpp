#include "drivers/line/transport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "drivers/line/driver.h"
#include "drivers/line/tester.h"
#include "drivers/line/version.h"
#include "platform/os/clock.h"
#include "platform/os/com_map.h"
#include "platform/os/os_error.h"
#include "platform/os/registry.h"
#include "platform/os/fd_write.h"
#include "platform/os/serial_port.h"
#include "platform/os/win_errors.h"

namespace zm::line {

namespace {

ModemLines* current_modem_lines = &platform::port_modem_lines();

bool is_serial(int kind) { return kind >= 0 && kind <= 7; }
bool is_placeholder(int kind) { return kind >= placeholder_first && kind < max_lines; }

int fd_of(int h_line) {
    Process* p = process();
    return p != nullptr && h_line >= 0 && h_line < max_lines ? p->line_fd[h_line] : -1;
}

// Any of this process's handles to the port of a line number.
int own_port_fd(int line_number) {
    Process* p = process();
    if (p == nullptr) return -1;
    const int last = p->shared->last_h_line[line_number];
    if (last >= 0 && p->line_fd[last] >= 0 && p->shared->stored_line[last] == line_number + 1) return p->line_fd[last];
    for (int h = 0; h < max_lines; ++h) {
        if (p->line_fd[h] >= 0 && p->shared->stored_line[h] == line_number + 1) return p->line_fd[h];
    }
    return -1;
}

// After a time-out: the port's error word, modem status and queues. A Linux port keeps no
// error word (0), so the settings dump that follows an error never comes; a pty has no
// modem status (all 0).
void log_port_status(int h_line, int fd) {
    Process* p = process();
    if (p == nullptr || !p->log.is_open()) return;
    int bits = 0;
    if (ioctl(fd, TIOCMGET, &bits) != 0) bits = 0;
    int in_queue = 0, out_queue = 0;
    if (ioctl(fd, FIONREAD, &in_queue) != 0) in_queue = 0;
    if (ioctl(fd, TIOCOUTQ, &out_queue) != 0) out_queue = 0;
    char text[160];
    std::snprintf(text, sizeof text,
                  "Err=%d; Cts=%d; Dsr=%d; RLS=%d; XoffH=%d; XoffS=%d; Eof=%d; Txim=%d; InQ=%d; OutQ=%d", 0,
                  (bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_CAR) != 0, 0, 0, 0, 0, in_queue,
                  out_queue);
    log_text(h_line, 'X', text);
}

// How this driver sets up a port: the PC rates, 7 bits for an odd data-bit count, and the
// bits it does not set left as the port had them.
constexpr platform::SerialDialect line_dialect{platform::SerialRates::pc, 7, false};

platform::SerialFraming line_framing(int baud, int data_bits, bool parity_even, int stop_bits_x10) {
    return {static_cast<std::uint32_t>(baud), data_bits, parity_even ? 2 : 0,
            stop_bits_x10 >= 20 ? 2 : stop_bits_x10 >= 15 ? 1 : 0};
}

void apply_modem_settings(int fd, int kind) {
    Process* p = process();
    platform::apply_modem_settings(modem_lines(), fd, p->dtr_setting[kind], p->rts_setting[kind]);
}

int serial_open(int h_line, int kind, int baud, int data_bits, int link_mode, int /*timeout_ms*/) {
    Process* p = process();
    SharedLineTable* t = p->shared;
    int fd = -1;
    if (const int shared = own_port_fd(kind); shared >= 0) {
        fd = fcntl(shared, F_DUPFD_CLOEXEC, 0);
    } else {
        int error = 0;
        std::string why;
        // A line of the registry files that could not be read may be why the port is not
        // the one the user meant: the log and the refusal name each with file and line.
        const platform::Registry registry = platform::Registry::load();
        for (const std::string& problem : registry.problems()) log_text(h_line, 'X', "configuration: " + problem);
        // The device is this namespace's while its lines have it: the processes of the
        // port's lock (the open holds it) share it, every other opener is refused.
        const platform::NamedLock* lock = p->port_locks[kind].get();
        if (lock == nullptr) return static_cast<int>(platform::win32_error_from_errno(EBADF));
        fd = platform::open_serial_device(platform::com_device_path(kind + 1, &registry),
                                          platform::port_sharers(*lock), &error, &why);
        if (fd < 0) {
            report_refusal(kind, h_line, why + registry.problems_note());
            return static_cast<int>(platform::win32_error_from_errno(error));
        }
        // Settings only with the first open of the port in any process: a later open
        // with another speed leaves them alone. A refused setting leaves the port as it
        // was, as the Modbus driver does; the log says so.
        if (t->kind_use_count[kind] == 0) {
            if (const int refused = apply_serial_settings(fd, baud, data_bits, link_mode != 32000, 10); refused != 0) {
                log_text(h_line, 'X', std::string("settings refused: ") + platform::error_text(refused));
            }
            modem_lines().set_dtr(fd, true);
            modem_lines().set_rts(fd, true);
            if (link_mode == 32000) p->fieldbus_log.open(t->attached_count, version_text);
            apply_modem_settings(fd, kind);
        }
    }
    if (fd < 0) return static_cast<int>(platform::win32_error_from_errno(errno));
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
        t->transfer[h_line].baud = static_cast<std::int16_t>(cfgetospeed(&tio));
        t->transfer[h_line].data_bits = static_cast<std::int16_t>((tio.c_cflag & CSIZE) == CS8 ? 8 : 7);
    }
    p->line_fd[h_line] = fd;
    return ok;
}

int serial_close(int h_line, int kind) {
    Process* p = process();
    if (p->line_fd[h_line] < 0) return not_open;
    ::close(p->line_fd[h_line]);
    p->line_fd[h_line] = -1;
    p->fieldbus_log.close(kind);
    return ok;
}

int serial_send(int h_line, int /*kind*/, const std::uint8_t* bytes, int length, int timeout_ms, int /*tag*/) {
    Process* p = process();
    const int fd = fd_of(h_line);
    if (fd < 0) return not_open;
    TransferRecord& tr = p->shared->transfer[h_line];
    platform::purge_serial(fd);
    if (tr.link_mode == 32000) {
        // The tester takes its time: each byte may come up to ten seconds late.
        tr.answer_timeout_ms = 10000;
        log_bytes(h_line, 'T', bytes, length);
        tester_send(h_line, bytes, length);
        return ok;
    }
    log_bytes(h_line, 'T', bytes, length);
    // One write normally takes it all; a full output queue gets two seconds to drain.
    const int error = platform::write_all(fd, bytes, length, platform::current_clock(), 2000, platform::RoomWait::clock_1ms);
    if (error != 0) return static_cast<int>(platform::win32_error_from_errno(error < 0 ? ETIMEDOUT : error));
    tr.answer_timeout_ms = static_cast<std::int16_t>(timeout_ms > 99 ? timeout_ms : 110);
    log_text(h_line, 'I', "TimeOutVal=" + std::to_string(tr.answer_timeout_ms) + " ms");
    sched_yield();
    return ok;
}

// The error of a port whose read gave `n` (not a byte), or 0 while it is only quiet. A
// hung-up tty reads as empty, as a quiet one does; only its poll tells the two apart.
int port_gone(int fd, ssize_t n) {
    if (n < 0 && errno != EAGAIN && errno != EINTR)
        return errno;
    pollfd pfd{fd, POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 ? EIO : 0;
}

int serial_receive(int h_line, int /*kind*/, std::uint8_t* answer, int* length) {
    Process* p = process();
    const int fd = fd_of(h_line);
    *length = 0;
    if (fd < 0) return not_open;
    TransferRecord& tr = p->shared->transfer[h_line];
    if (tr.link_mode == 32000) {
        const int rc = tester_exchange(h_line, fd, answer, length);
        tr.answer_length = static_cast<std::int16_t>(*length);
        return rc;
    }
    tr.answer_length = 0;
    answer[0] = 0;
    platform::Clock& clock = platform::current_clock();
    const std::uint32_t timeout = tr.answer_timeout_ms > 0 ? static_cast<std::uint32_t>(tr.answer_timeout_ms) : 0;
    const std::uint32_t deadline = clock.tick_ms() + timeout;
    int count = 0;
    bool after_etx = false;
    for (;;) {
        std::uint8_t byte;
        const ssize_t n = read(fd, &byte, 1);
        if (n == 1) {
            answer[count++] = byte;
            if (count >= max_answer + 1) {
                tr.answer_length = 0;
                log_text(h_line, 'O', "");
                return answer_too_long;
            }
            if (after_etx) {
                *length = count;
                tr.answer_length = static_cast<std::int16_t>(count);
                log_bytes(h_line, 'R', answer, count);
                return ok;
            }
            if (byte == ACK || byte == NAK) {
                *length = count;
                log_bytes(h_line, byte == ACK ? 'A' : 'N', answer, count);
                return ok;
            }
            if (byte == ETX) after_etx = true;
            continue;
        }
        // A port that went away while the answer was awaited (the device's end of a pty
        // closed, a USB adapter pulled) fails now, as a write to it does: waiting out the
        // time-out would report a silent device instead.
        if (const int gone = port_gone(fd, n); gone != 0) {
            log_text(h_line, 'U', std::string("port gone: ") + platform::error_text(gone));
            return static_cast<int>(platform::win32_error_from_errno(gone));
        }
        const std::uint32_t now = clock.tick_ms();
        if (platform::deadline_reached(now, deadline)) {
            if (count == 0) {
                log_text(h_line, 'U', "TimeOut>=" + std::to_string(tr.answer_timeout_ms) + " ms");
            } else {
                log_bytes(h_line, 'U', answer, count);
            }
            log_port_status(h_line, fd);
            return timed_out;
        }
        // Each wait ends after 10 ms at most, so the deadline is seen in time.
        clock.wait_input(fd, platform::wait_slice(now, deadline, 10));
    }
}

int placeholder_open(int, int, int, int, int, int) { return ok; }
int placeholder_close(int, int) { return ok; }
int absent_open(int, int, int, int, int, int) { return bad_line; }
int absent_close(int, int) { return not_open; }
int absent_send(int, int, const std::uint8_t*, int, int, int) { return bad_line; }
int absent_receive(int, int, std::uint8_t*, int* length) {
    *length = 0;
    return bad_line;
}

constexpr Transport serial_transport{"serial", serial_open, serial_close, serial_send, serial_receive};
constexpr Transport placeholder_transport{"placeholder", placeholder_open, placeholder_close, absent_send,
                                          absent_receive};
constexpr Transport absent_transport{"absent", absent_open, absent_close, absent_send, absent_receive};

} // namespace

void log_text(int h_line, char kind, const std::string& text) {
    Process* p = process();
    if (p == nullptr || !p->log.is_open()) return;
    p->log.write_text(kind, text, p->shared->stored_line[h_line] - 1, h_line);
}

void log_bytes(int h_line, char kind, const std::uint8_t* bytes, int length) {
    Process* p = process();
    if (p == nullptr || !p->log.is_open()) return;
    p->log.write(kind, bytes, length, p->shared->stored_line[h_line] - 1, h_line);
}

ModemLines& modem_lines() { return *current_modem_lines; }

ModemLines* set_modem_lines(ModemLines* lines) {
    ModemLines* previous = current_modem_lines;
    current_modem_lines = lines != nullptr ? lines : &platform::port_modem_lines();
    return previous;
}

termios serial_termios(termios tio, int baud, int data_bits, bool parity_even, int stop_bits_x10) {
    return platform::serial_termios(tio, line_framing(baud, data_bits, parity_even, stop_bits_x10), line_dialect);
}

int apply_serial_settings(int fd, int baud, int data_bits, bool parity_even, int stop_bits_x10) {
    return platform::apply_serial_settings(fd, line_framing(baud, data_bits, parity_even, stop_bits_x10), line_dialect);
}

const Transport& transport_for_kind(int kind) {
    if (is_serial(kind)) return serial_transport;
    if (is_placeholder(kind)) return placeholder_transport;
    if (kind >= 40 && kind <= 43) return profibus_transport();
    if (kind >= ethernet_first && kind <= ethernet_last) return ethernet_transport();
    if ((kind >= 8 && kind <= 18) || kind == 20) return simulated_transport();
    return absent_transport;
}

int line_open(int h_line, int kind, int baud, int data_bits, int link_mode, int timeout_ms) {
    Process* p = process();
    if (kind < 0 || kind >= max_lines) return bad_line;
    if (!is_placeholder(kind)) {
        p->log.open(p->shared->attached_count, version_text);
        p->shared->transfer[h_line].link_mode = static_cast<std::int16_t>(link_mode);
    }
    const int rc = transport_for_kind(kind).open(h_line, kind, baud, data_bits, link_mode, timeout_ms);
    if (rc != ok) return rc;
    ++p->shared->kind_use_count[kind];
    return ok;
}

int line_close(int h_line) {
    Process* p = process();
    const int kind = p->shared->parameters[h_line].line_number;
    if (kind < 0 || kind >= max_lines) return bad_line;
    if (is_placeholder(kind)) {
        if (p->shared->kind_use_count[kind] > 0) --p->shared->kind_use_count[kind];
        return ok;
    }
    if (is_serial(kind) && p->line_fd[h_line] < 0) return not_open;
    const int rc = transport_for_kind(kind).close(h_line, kind);
    if (rc == not_open) return rc;
    if (p->shared->kind_use_count[kind] > 0) --p->shared->kind_use_count[kind];
    p->log.close();
    return rc;
}

int line_send(int h_line, const std::uint8_t* bytes, int length, int timeout_ms, int tag) {
    Process* p = process();
    const int kind = p->shared->parameters[h_line].line_number;
    if (kind < 0) return bad_line;
    p->shared->transfer[h_line].service_tag = static_cast<std::int16_t>(tag);
    return transport_for_kind(kind).send(h_line, kind, bytes, length, timeout_ms, tag);
}

int line_receive(int h_line, std::uint8_t* answer, int* length) {
    Process* p = process();
    const int kind = p->shared->parameters[h_line].line_number;
    *length = 0;
    if (kind < 0) return bad_line;
    return transport_for_kind(kind).receive(h_line, kind, answer, length);
}

int check_cable(int line_number) {
    if (line_number >= 40 && line_number <= 43) return cable_on_profibus;
    if (line_number >= ethernet_first && line_number <= ethernet_last) return cable_on_ethernet;
    Process* p = process();
    if (p == nullptr) return table_not_ready;
    if (line_number > 7 && line_number < max_lines) {
        const int last = p->shared->last_h_line[line_number];
        return last >= 0 && p->shared->stored_line[last] == line_number + 1 ? ok : bad_line;
    }
    if (line_number < 0 || line_number > 7) return bad_line;
    const int fd = own_port_fd(line_number);
    if (fd < 0) return not_open;
    platform::purge_serial(fd);
    ModemLines& lines = modem_lines();
    // The interface cable loops RTS back to the ring indicator.
    auto wait_for = [&](int wanted) {
        for (int i = 0; i < 1000; ++i) {
            if (lines.ring_indicator(fd) == wanted) return true;
        }
        return false;
    };
    for (int round = 0; round < 10; ++round) {
        lines.set_rts(fd, true);
        const bool on = wait_for(1);
        lines.set_rts(fd, false);
        if (!on || !wait_for(0)) {
            lines.set_rts(fd, false);
            return no_loopback;
        }
    }
    lines.set_rts(fd, false);
    return ok;
}

int set_dtr_rts(int line_number, int dtr, int rts) {
    if (line_number < 0 || line_number > 7) return bad_line;
    Process* p = process();
    if (p == nullptr) return table_not_ready;
    const int fd = own_port_fd(line_number);
    if (fd < 0) return not_open;
    if (dtr != 0) p->dtr_setting[line_number] = static_cast<std::int16_t>(dtr);
    if (rts != 0) p->rts_setting[line_number] = static_cast<std::int16_t>(rts);
    apply_modem_settings(fd, line_number);
    return ok;
}

int check_activity(int h_line, std::int64_t limit_seconds) {
    Process* p = process();
    const int kind = p->shared->stored_line[h_line] - 1;
    if (!is_serial(kind)) return bad_line;
    const int fd = fd_of(h_line);
    if (fd < 0) return not_open;
    return platform::serial_activity(fd, limit_seconds, platform::current_clock(), true) ? ok : lock_failed;
}

} // namespace zm::line
