#include "drivers/line/tester.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "drivers/line/driver.h"
#include "drivers/line/transport.h"
#include "platform/os/clock.h"
#include "platform/os/numbers.h"

namespace zm::line {

namespace {

constexpr std::uint8_t SOH = 1, DLE = 16, bid = 'Q';
constexpr int unknown_reply = -120, error_reply = -121;
constexpr int first_number_at = 28; // where the values start in a value reply's data
constexpr std::uint8_t read_command[] = {3, 6, 41, 4, 32, 41, 0, 3};
constexpr std::uint8_t write_command[] = {3, 4, 65, 48, 49, 1};

// One request at a time per process.
struct TesterRequest {
    bool write = false;
    int base = 0;
};
TesterRequest remembered;

struct Link {
    int h_line;
    int fd;
    int kind;
    std::uint32_t timeout_ms;
};

double elapsed(std::uint32_t since) { return static_cast<double>(platform::current_clock().tick_ms() - since); }

void fieldbus_log(const Link& l, char kind, const std::string& text, double ms = 0) {
    process()->fieldbus_log.write(kind, text, ms, l.kind);
}

std::string hex(std::uint8_t b) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

void put_byte(const Link& l, std::uint8_t b) {
    fieldbus_log(l, 's', hex(b));
    log_bytes(l.h_line, 'T', &b, 1);
    // A full output queue gets the answer time-out to drain; a byte it never takes is lost,
    // and the tester's missing acknowledgement then ends the exchange.
    for (std::uint32_t waited = 0; ::write(l.fd, &b, 1) < 0 && errno == EAGAIN && waited < l.timeout_ms; ++waited) {
        platform::current_clock().wait_input(-1, 1);
    }
}

// The line's transmitter needs a moment: the tester turns its own off only a little after
// its last byte, and the driver's must be up before the first byte and stay up until the
// last has left. Two pause units before switching it on, one after, and one before
// switching it off.
constexpr std::uint32_t kPauseUnitMs = 1;
void pause(std::uint32_t units) { platform::current_clock().sleep_ms(units * kPauseUnitMs); }

// The transmitter is on only while the driver sends.
void transmit(const Link& l, std::initializer_list<std::uint8_t> bytes, const std::uint8_t* data = nullptr,
              int length = 0, std::initializer_list<std::uint8_t> tail = {}) {
    ModemLines& lines = modem_lines();
    Process* p = process();
    pause(2);
    lines.set_rts(l.fd, true);
    if (l.kind >= 0 && l.kind < 8) p->rts_setting[l.kind] = 1;
    pause(1);
    for (std::uint8_t b : bytes) put_byte(l, b);
    for (int i = 0; i < length; ++i) put_byte(l, data[i]);
    for (std::uint8_t b : tail) put_byte(l, b);
    pause(1);
    lines.set_rts(l.fd, false);
    if (l.kind >= 0 && l.kind < 8) p->rts_setting[l.kind] = -1;
}

// Waits for `expected` (any byte when 0; bytes 0 are skipped otherwise). *status: 0, -7 past
// the deadline, -105 for a NAK.
std::uint8_t wait_byte(const Link& l, std::uint8_t expected, int* status) {
    platform::Clock& clock = platform::current_clock();
    const std::uint32_t start = clock.tick_ms();
    const std::uint32_t deadline = start + l.timeout_ms;
    for (;;) {
        std::uint8_t b = 0;
        if (::read(l.fd, &b, 1) == 1) {
            fieldbus_log(l, 'r', hex(b), elapsed(start));
            if (expected != 0 && b == 0) continue;
            if (expected == 0 || b == expected) {
                *status = 0;
                return b;
            }
            if (b == NAK) {
                *status = write_not_answered;
                return b;
            }
            continue;
        }
        const std::uint32_t now = clock.tick_ms();
        if (platform::deadline_reached(now, deadline)) {
            *status = timed_out;
            fieldbus_log(l, 'T', "TimeOut", elapsed(start));
            return 0;
        }
        clock.wait_input(l.fd, platform::wait_slice(now, deadline, 10));
    }
}

int wait_pair(const Link& l, std::uint8_t first, std::uint8_t second) {
    int status = 0;
    wait_byte(l, first, &status);
    if (status == 0) wait_byte(l, second, &status);
    return status;
}

int send_frame(const Link& l, const std::uint8_t* data, int length) {
    const std::uint16_t check = tester_check(data, length);
    transmit(l, {bid, ENQ});
    if (const int rc = wait_pair(l, DLE, '0'); rc != 0) return rc;
    transmit(l, {DLE, STX}, data, length,
             {DLE, ETX, static_cast<std::uint8_t>(check >> 8), static_cast<std::uint8_t>(check)});
    if (const int rc = wait_pair(l, DLE, '1'); rc != 0) return rc;
    transmit(l, {EOT});
    return ok;
}

// The numbers of a value reply: runs of digits, "." and "-" after any blanks, taken only
// from the reply's own data.
bool read_numbers(const std::uint8_t* data, int length, float* numbers, int count) {
    int at = first_number_at;
    for (int k = 0; k < count; ++k) {
        while (at < length && data[at] == ' ') ++at;
        const int begin = at;
        while (at < length && (std::isdigit(data[at]) || data[at] == '.' || data[at] == '-')) ++at;
        if (at == begin) return false;
        // The longest number at the run's start counts, as a C reader takes it ("1.5-" is 1.5).
        double value = 0;
        const char* text = reinterpret_cast<const char*>(data + begin);
        std::from_chars(text, text + (at - begin), value);
        numbers[k] = static_cast<float>(value);
    }
    return true;
}

std::string shortened(float value) { return platform::format_trimmed(value, 4); }

int value_answer(const std::uint8_t* data, int length, std::uint8_t* answer, int* answer_length) {
    float numbers[10] = {};
    if (!read_numbers(data, length, numbers, 10)) return unknown_reply;
    // Items base + 1 .. base + 9 and the reply number each takes (0: none, -9999).
    constexpr int source[9] = {2, 0, 9, 7, 0, 8, 5, 1, 4};
    std::string text(1, static_cast<char>(STX));
    for (int k = 0; k < 9; ++k) {
        char item[16];
        std::snprintf(item, sizeof item, "%02d=", remembered.base + k + 1);
        text += item;
        text += shortened(source[k] == 0 ? -9999.0f : numbers[source[k] - 1]);
        text += k < 8 ? ',' : static_cast<char>(ETX);
    }
    std::uint8_t bcc = 0;
    for (std::size_t i = 1; i < text.size(); ++i) bcc ^= static_cast<std::uint8_t>(text[i]);
    text += static_cast<char>(bcc);
    if (static_cast<int>(text.size()) > max_answer) return answer_too_long;
    std::copy(text.begin(), text.end(), answer);
    *answer_length = static_cast<int>(text.size());
    return ok;
}

int get_reply(const Link& l, std::uint8_t* answer, int* answer_length) {
    if (const int rc = wait_pair(l, SOH, ENQ); rc != 0) return rc;
    transmit(l, {DLE, '0'});
    if (const int rc = wait_pair(l, DLE, STX); rc != 0) return rc;
    // Two header bytes, m data bytes, two bytes not checked, the check value.
    std::uint8_t reply[2 + 255 + 4];
    int status = 0;
    for (int i = 0; i < 2 && status == 0; ++i) reply[i] = wait_byte(l, 0, &status);
    const int m = reply[1];
    for (int i = 0; i < m + 4 && status == 0; ++i) reply[2 + i] = wait_byte(l, 0, &status);
    if (status != 0) return status;
    const std::uint16_t check = tester_check(reply, 2 + m);
    if (reply[2 + m + 2] != (check >> 8) || reply[2 + m + 3] != (check & 0xFF)) {
        transmit(l, {NAK});
        return bad_block_check;
    }
    transmit(l, {DLE, '1'});
    wait_byte(l, EOT, &status);
    if (status != 0) return status;
    // A reply without data has no type: it is not one the driver knows.
    if (m == 0) return unknown_reply;
    const std::uint8_t* data = reply + 2;
    switch (data[0]) {
    case 0: return error_reply;
    case 246:
        answer[0] = ACK;
        *answer_length = 1;
        return ok;
    case 231:
    case 244: return value_answer(data, m, answer, answer_length);
    default: return unknown_reply;
    }
}

int item_code(const std::uint8_t* at, const std::uint8_t* end) {
    if (end - at < 2) return 0;
    const char text[3] = {static_cast<char>(at[0]), static_cast<char>(at[1]), 0};
    int value = 0;
    std::from_chars(text, text + 2, value, at[0] == 'B' ? 16 : 10);
    return value;
}

} // namespace

std::uint16_t tester_check(const std::uint8_t* data, int length) {
    std::uint8_t h = 0, l = 0;
    for (int i = 0; i < length; ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            const int x = ((data[i] >> bit) ^ l ^ (l >> 4) ^ (l >> 7) ^ (h >> 1)) & 1;
            l = static_cast<std::uint8_t>(l >> 1 | (h & 1) << 7);
            h = static_cast<std::uint8_t>(h >> 1 | x << 7);
        }
    }
    return static_cast<std::uint16_t>(h << 8 | l);
}

void tester_send(int, const std::uint8_t* request, int length) {
    const std::uint8_t* at = request;
    const std::uint8_t* end = request + (length > 0 ? length : 0);
    while (at < end && *at == EOT) ++at;
    at += std::min<std::ptrdiff_t>(2, end - at); // the address
    remembered.write = at < end && *at == STX;
    remembered.base = item_code(remembered.write ? at + 1 : at, end);
}

int tester_exchange(int h_line, int fd, std::uint8_t* answer, int* length) {
    *length = 0;
    if (fd < 0) return not_open;
    Process* p = process();
    const Link l{h_line, fd, p->shared->stored_line[h_line] - 1,
                 static_cast<std::uint32_t>(std::max<int>(p->shared->transfer[h_line].answer_timeout_ms, 0))};
    const std::uint32_t start = platform::current_clock().tick_ms();
    const int sent = remembered.write ? send_frame(l, write_command, sizeof write_command)
                                      : send_frame(l, read_command, sizeof read_command);
    char text[64];
    std::snprintf(text, sizeof text, "SEND_TO_TESTER Result=%X t=%s", static_cast<unsigned>(sent),
                  platform::format_fixed(elapsed(start) / 1000.0, 3).c_str());
    fieldbus_log(l, 'M', text);
    if (sent != ok) return sent;
    const int rc = get_reply(l, answer, length);
    std::snprintf(text, sizeof text, "GET_FROM_TESTER Result=%X t=%s", static_cast<unsigned>(rc),
                  platform::format_fixed(elapsed(start) / 1000.0, 3).c_str());
    fieldbus_log(l, 'm', text);
    return rc;
}

} // namespace zm::line
