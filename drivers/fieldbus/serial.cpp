// Modbus RTU on a serial port. The receive checks the answer byte by byte as it arrives
// and ends at the CRC's high byte, without waiting for a silent interval.
#include "drivers/fieldbus/serial.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "drivers/fieldbus/driver.h"
#include "drivers/fieldbus/transport.h"
#include "platform/os/clock.h"
#include "platform/os/com_map.h"
#include "platform/os/registry.h"
#include "platform/os/fd_write.h"
#include "platform/os/serial_port.h"
#include "platform/os/win_errors.h"
#include "platform/os/numbers.h"

namespace zm::fieldbus {

namespace {

ModbusModemLines* current_lines = &platform::port_modem_lines();

// How this driver sets up a port: every termios rate, 8 bits for an odd data-bit count,
// and raw 8N1 underneath.
constexpr platform::SerialDialect modbus_dialect{platform::SerialRates::all, 8, true};

int system_error(int error) { return static_cast<int>(platform::win32_error_from_errno(error)); }

int fd_of(int h_line) {
    Process* p = process();
    return p->shared->owner[h_line] == p->owner ? p->shared->os_handle[h_line] : -1;
}

void apply_stored_modem_settings(Process* p, int fd, int line) {
    platform::apply_modem_settings(modbus_modem_lines(), fd, p->dtr_setting[line], p->rts_setting[line]);
}

// A full output queue gets two seconds to drain; what it did not take is a short write.
int write_all(int fd, const std::uint8_t* bytes, int length) {
    const int error = platform::write_all(fd, bytes, length, platform::current_clock(), 2000, platform::RoomWait::poll_10ms);
    return error < 0 ? short_write : error > 0 ? system_error(error) : ok;
}

int serial_open(int h_line, int line, const OpenArgs& a) {
    Process* p = process();
    SharedFieldTable* t = p->shared;
    // Each process opens the device itself; only the first open of the port anywhere sets
    // its speed and framing, later ones use the port as it is.
    int error = 0;
    std::string why;
    // A registry line that could not be read may be why the port is not the one meant.
    const platform::Registry registry = platform::Registry::load();
    for (const std::string& problem : registry.problems()) log_text(h_line, 'M', "configuration: " + problem);
    // The device is this namespace's while its lines have it: the processes of the port's
    // lock share it, every other opener is refused.
    int code = ok;
    const platform::NamedLock* lock = port_lock(line, &code);
    if (lock == nullptr) return code;
    const int fd = platform::open_serial_device(platform::com_device_path(line + 1, &registry),
                                                platform::port_sharers(*lock), &error, &why);
    if (fd < 0) {
        log_text(h_line, 'M', why + registry.problems_note());
        return system_error(error);
    }
    if (t->use_count[line] == 0) {
        // A refused setting leaves the port as it was; the open goes on.
        platform::apply_serial_settings(fd, {static_cast<std::uint32_t>(a.baud), a.data_bits, a.parity, a.stop_bits},
                                        modbus_dialect);
        modbus_modem_lines().set_dtr(fd, true);
        modbus_modem_lines().set_rts(fd, true);
        apply_stored_modem_settings(p, fd, line);
    }
    std::uint32_t port_baud = 0;
    if (const int error = platform::serial_port_baud(fd, &port_baud); error != 0) {
        ::close(fd);
        return system_error(error);
    }
    log_text(h_line, 'I', "Timerresolution new=1 ms");
    const std::uint32_t baud = a.baud > 0 ? static_cast<std::uint32_t>(a.baud) : port_baud;
    t->inter_frame_ms[h_line] = inter_frame_delay_ms(baud);
    log_text(h_line, 'I', "Inter frame delay = " + std::to_string(t->inter_frame_ms[h_line]) + " ms");
    t->os_handle[h_line] = fd;
    return ok;
}

int serial_close(int h_line, int /*line*/) {
    Process* p = process();
    const int fd = fd_of(h_line);
    if (fd < 0) return not_open;
    const int rc = ::close(fd);
    char text[96];
    std::snprintf(text, sizeof text, "ComHandle = %d geschlossen (RetVal = % d)", fd, rc == 0 ? 1 : 0);
    log_text(h_line, 'M', text);
    p->shared->os_handle[h_line] = -1;
    return rc == 0 ? ok : close_refused;
}

// Sends the request after the inter-frame silence.
int send_request(int h_line, int fd, const std::uint8_t* frame, int length) {
    SharedFieldTable* t = process()->shared;
    platform::purge_serial(fd);
    inter_frame_wait(platform::current_clock(), t->last_byte_ms[h_line], t->inter_frame_ms[h_line]);
    const int rc = write_all(fd, frame, length);
    t->last_byte_ms[h_line] = now_ms();
    return rc;
}

// An RTU answer does not say which request it answers. When a retry went out before the
// answer came, the device may still answer the other tries, and a late answer would be
// taken for the answer to the next request: a read of the same length passes every check
// with another block's data. So after such a transaction the line is read until the
// `stale` answers have come (each ends with the inter-frame silence) or they are overdue:
// as late as the accepted answer was after the first try, plus the time-out.
void drain_stale_answers(int h_line, int fd, int stale, std::uint32_t latency_ms, std::uint32_t answer_ms) {
    SharedFieldTable* t = process()->shared;
    const std::uint32_t silence = std::max<std::uint32_t>(t->inter_frame_ms[h_line], 2);
    const std::uint32_t deadline = now_ms() + latency_ms + answer_ms;
    // A frame begun before the deadline may end after it, but a line that never falls
    // silent does not hold the driver.
    const std::uint32_t last_moment = deadline + answer_ms;
    bool in_frame = false;
    int discarded = 0;
    while (stale > 0) {
        std::uint8_t chunk[64];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        const std::uint32_t now = now_ms();
        if (platform::deadline_reached(now, last_moment)) break;
        if (n > 0) {
            t->last_byte_ms[h_line] = now;
            in_frame = true;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        if (in_frame && now - t->last_byte_ms[h_line] >= silence) {
            in_frame = false;
            --stale;
            ++discarded;
            continue;
        }
        if (!in_frame && platform::deadline_reached(now, deadline)) break;
        platform::current_clock().wait_input(fd, in_frame ? silence : platform::wait_slice(now, deadline, 10));
    }
    if (discarded > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Late answers discarded: %d", discarded);
        log_text(h_line, 'q', text, 0);
    }
}

int serial_transact(int h_line, int /*line*/, Transaction& tx) {
    Process* p = process();
    SharedFieldTable* t = p->shared;
    const int fd = fd_of(h_line);
    if (fd < 0) return not_open;
    tx.out_length = 0;
    std::uint8_t frame[max_rtu_request];
    const int length = build_rtu_request(tx.request, frame, sizeof frame);
    if (length == 0) return invalid_parameter;
    log_bytes(h_line, 'S', frame, length);
    if (const int rc = send_request(h_line, fd, frame, length); rc != ok) return rc;
    const int retries = t->retries[h_line];
    const std::uint32_t answer_ms = static_cast<std::uint32_t>(std::max<int>(t->timeout_ms[h_line], 100));
    int retry = 0;
    std::uint32_t sent_at = now_ms();
    const std::uint32_t first_sent_at = sent_at;
    int sent = 1, answered = 0;
    for (;;) {
        RtuAnswerCheck check(tx.request.slave, tx.request.function, answer_echoes(tx.request));
        std::uint32_t deadline = now_ms() + answer_ms;
        const char* retry_text = nullptr;
        int position = 0;
        while (retry_text == nullptr) {
            std::uint8_t chunk[64];
            const ssize_t n = read(fd, chunk, sizeof chunk);
            if (n > 0) {
                t->last_byte_ms[h_line] = now_ms();
                for (ssize_t i = 0; i < n && retry_text == nullptr; ++i) {
                    if (position >= tx.answer_size) return answer_too_long;
                    tx.answer[position++] = chunk[i];
                    ++tx.out_length;
                    switch (check.feed(chunk[i])) {
                    case RtuAnswerCheck::Step::more:
                        if (position == 1) deadline = now_ms() + answer_ms;
                        break;
                    case RtuAnswerCheck::Step::done:
                        if (++answered < sent) {
                            drain_stale_answers(h_line, fd, sent - answered, now_ms() - first_sent_at, answer_ms);
                        }
                        return check.result();
                    case RtuAnswerCheck::Step::wrong_slave:
                        ++answered;
                        if (++retry > retries) return wrong_slave;
                        retry_text = "Retry due tt wrong address. Retry=%d";
                        break;
                    case RtuAnswerCheck::Step::wrong_function:
                        if (retry + 1 <= retries) ++answered;
                        if (++retry <= retries) {
                            retry_text = "Retry due to wrong function. Retry=%d";
                        } else {
                            check.accept_exception();
                        }
                        break;
                    }
                }
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return system_error(errno);
            const std::uint32_t now = now_ms();
            if (platform::deadline_reached(now, deadline)) {
                if (++retry > retries) return tx.out_length > 0 ? partial_answer : timed_out;
                retry_text = "Retry due to timeout. Retry=%d";
                break;
            }
            // Through the process clock, so that a test clock runs the time-out without waiting.
            platform::current_clock().wait_input(fd, platform::wait_slice(now, deadline, 10));
        }
        sched_yield();
        char text[64];
        platform::snprintf_c(text, sizeof text, retry_text, retry);
        log_text(h_line, 'q', text, now_ms() - sent_at);
        log_bytes(h_line, 'S', frame, length);
        if (const int rc = send_request(h_line, fd, frame, length); rc != ok) return rc;
        ++sent;
        sent_at = now_ms();
    }
}

} // namespace

const Transport serial_transport{"serial", 150, serial_open, serial_close, serial_transact};

std::uint32_t inter_frame_delay_ms(std::uint32_t baud, std::uint32_t timer_period_ms) {
    if (baud == 0) baud = 9600;
    std::uint32_t delay = static_cast<std::uint32_t>(38500.0 / baud + 0.5);
    if (timer_period_ms > 1) delay += timer_period_ms;
    return std::clamp<std::uint32_t>(delay, 2, 130);
}

void inter_frame_wait(platform::Clock& clock, std::uint32_t last_byte_ms, std::uint32_t delay_ms) {
    const std::uint32_t start = clock.tick_ms();
    for (;;) {
        const std::uint32_t now = clock.tick_ms();
        const std::uint32_t since_byte = now - last_byte_ms;
        const std::uint32_t since_start = now - start;
        if (since_byte >= delay_ms || since_start >= delay_ms) return;
        clock.sleep_ms(std::min(delay_ms - since_byte, delay_ms - since_start));
    }
}

termios modbus_termios(termios tio, std::uint32_t baud, int data_bits, int parity, int stop_bits) {
    return platform::serial_termios(tio, {baud, data_bits, parity, stop_bits}, modbus_dialect);
}

std::uint32_t termios_baud(const termios& t) { return platform::serial_baud(cfgetospeed(&t)); }

ModbusModemLines& modbus_modem_lines() { return *current_lines; }

ModbusModemLines* set_modbus_modem_lines(ModbusModemLines* lines) {
    ModbusModemLines* previous = current_lines;
    current_lines = lines != nullptr ? lines : &platform::port_modem_lines();
    return previous;
}

int serial_set_dtr_rts(int line, int dtr, int rts) {
    if (!is_serial(line)) return bad_line;
    Process* p = process();
    const int h = p->shared->h_line_of_line[line];
    if (h < 0 || h >= max_lines || p->shared->line_of[h] != line + 1) return not_open;
    const int fd = fd_of(h);
    if (fd < 0) return not_open;
    if (dtr != 0) p->dtr_setting[line] = static_cast<std::int16_t>(dtr);
    if (rts != 0) p->rts_setting[line] = static_cast<std::int16_t>(rts);
    apply_stored_modem_settings(p, fd, line);
    return ok;
}

int serial_check_activity(int h_line, std::int64_t limit_seconds) {
    Process* p = process();
    const int line = line_of(h_line);
    if (!is_serial(line)) return bad_line;
    const int recorded = p->shared->h_line_of_line[line];
    const int fd = recorded >= 0 && recorded < max_lines ? fd_of(recorded) : -1;
    if (fd < 0) return not_open;
    return platform::serial_activity(fd, limit_seconds, platform::current_clock(), false) ? ok : lock_failed;
}

} // namespace zm::fieldbus
