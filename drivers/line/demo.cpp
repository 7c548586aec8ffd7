/*
 * Plays a recorded demo file as if a device were answering. The file holds four recordings, and
 * the request's address modulo 4 picks one. After open(), advance() loads the recordings on first
 * use and steps the addressed one forward to the given second; answer() then builds the telegram
 * from the two neighbouring records that advance() left in the slot. So advance() has to run
 * before answer(), with the same request and time.
 */
#include "drivers/line/demo.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

#include "drivers/line/codes.h"
#include "platform/os/win_errors.h"

namespace zm::line {

namespace {

// Nine bytes precede the values, each value takes seven, and two bytes follow the last one.
constexpr int header_length = 22, max_line = 11 + 7 * demo_max_values;
constexpr int bad_code = -997;

// "%d"-style: blanks, a sign and digits within `width` characters.
bool read_int(const char* text, int width, int* out) {
    int i = 0;
    while (i < width && text[i] == ' ') ++i;
    const auto r = std::from_chars(text + i, text + width, *out);
    return r.ec == std::errc() && r.ptr > text + i;
}

float read_float(const char* text, int width) {
    int i = 0;
    while (i < width && text[i] == ' ') ++i;
    // std::from_chars rejects a leading plus, so it is skipped here; text that is no number leaves
    // the value 0.
    if (i < width && text[i] == '+') ++i;
    float value = 0;
    std::from_chars(text + i, text + width, value);
    return value;
}

int hex_digit(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

// Nothing is read from the file yet: load() runs at the first advance(), so the recordings start
// at the time of the first request.
int DemoPlayer::open(const std::string& path) {
    close();
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) return static_cast<int>(platform::win32_error_from_errno(errno));
    loaded_ = false;
    for (auto& s : slots_) s = Slot{};
    return ok;
}

void DemoPlayer::close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    loaded_ = false;
}

// Returns 0 for a record, 1 for the end marker, -1 when the file ends too early, else a system
// error code. The outputs are written only on 0, which load() relies on for one-line recordings.
int DemoPlayer::read_line(const Slot& slot, int index, std::int32_t* duration,
                          std::array<float, demo_max_values>* values) {
    // The extra zero byte terminates the text for strstr; load() has already limited line_length
    // to max_line.
    char line[max_line + 1] = {};
    if (std::fseek(file_, slot.block_offset + static_cast<long>(index) * slot.line_length, SEEK_SET) != 0) {
        return static_cast<int>(platform::win32_error_from_errno(errno));
    }
    const std::size_t got = std::fread(line, 1, slot.line_length, file_);
    if (got != slot.line_length) {
        return std::ferror(file_) != 0 ? static_cast<int>(platform::win32_error_from_errno(EIO)) : -1;
    }
    if (std::strstr(line, "*******") != nullptr) return 1;
    int d = 0;
    read_int(line + 3, 6, &d);
    *duration = std::max(d, 0);
    values->fill(0);
    for (int k = 0; k < slot.values(); ++k) (*values)[k] = read_float(line + 9 + 7 * k + 1, 6);
    return 0;
}

// Reads the four headers, then the first two records of each recording. A file that is too short
// gives 0 but leaves loaded_ false, so the next advance() loads again.
int DemoPlayer::load(std::uint32_t now_s) {
    long offset = 0;
    for (int d = 0; d < 4; ++d) {
        Slot& s = slots_[d];
        s = Slot{};
        s.record_time = now_s;
        char header[header_length + 1] = {};
        if (std::fseek(file_, d * header_length, SEEK_SET) != 0 ||
            std::fread(header, 1, header_length, file_) != header_length) {
            return std::ferror(file_) != 0 ? static_cast<int>(platform::win32_error_from_errno(EIO)) : 0;
        }
        int a = 0, b = 0, c = 0;
        if (!read_int(header + 3, 5, &a) || !read_int(header + 9, 5, &b) || !read_int(header + 15, 5, &c)) {
            return demo_file_invalid;
        }
        // The span limit keeps the line count at 65001 or less, within the 16 bits of the index; a
        // line must have room for at least one value.
        if (a < 0 || b < a || b - a > 65000 || c < 11 + 7 || c > max_line) return demo_file_invalid;
        s.first = static_cast<std::uint16_t>(a);
        s.last = static_cast<std::uint16_t>(b);
        s.line_length = static_cast<std::uint16_t>(c);
        if (d == 0) {
            offset = 4 * header_length + static_cast<long>(a - 5) * c;
            if (offset < 4 * header_length) return demo_file_invalid;
        } else {
            const Slot& before = slots_[d - 1];
            offset += static_cast<long>(before.last - before.first + 6) * before.line_length;
        }
        s.block_offset = offset;
    }
    for (Slot& s : slots_) {
        int rc = read_line(s, 0, &s.period, &s.current);
        if (rc == 1) return demo_file_invalid; // a recording that ends before it starts
        if (rc != 0) return rc < 0 ? 0 : rc;
        s.index = 1;
        rc = read_line(s, 1, &s.next_period, &s.next);
        if (rc == 1 || (rc == -1 && s.last == s.first)) {
            // One line only: it repeats.
            s.next = s.current;
            s.next_period = s.period;
        } else if (rc != 0) {
            return rc < 0 ? 0 : rc;
        }
        s.index = 2;
    }
    loaded_ = true;
    return ok;
}

// Moves the window of current and next record until it covers now_s. With periods of 10 s, a
// record time of 100 and now_s 125, it steps to 110 and then 120, whose end of 130 is no longer
// past.
int DemoPlayer::advance(const std::uint8_t* request, int length, std::uint32_t now_s) {
    if (file_ == nullptr) return not_open;
    int at = 0;
    while (at < length && request[at] == EOT) ++at;
    int address = 0;
    if (at + 2 > length || !read_int(reinterpret_cast<const char*>(request + at), 2, &address)) address = 0;
    if (!loaded_) {
        if (const int rc = load(now_s); rc != ok) return rc;
    }
    Slot& s = slots_[static_cast<unsigned>(address) % 4];
    std::uint32_t end = s.record_time + static_cast<std::uint32_t>(s.period);
    const int lines = s.last - s.first + 1;
    while (end < now_s) {
        bool restarted = false;
        std::int32_t duration = 0;
        std::array<float, demo_max_values> values{};
        for (;;) {
            if (s.index >= lines) {
                // Restarting at the present time, rather than at the old end, means a long pause
                // is not replayed round after round, and the loop ends even if every period is 0.
                end = now_s;
                s.index = 0;
                restarted = true;
            }
            const int rc = read_line(s, s.index, &duration, &values);
            if (rc == 0) break;
            if (rc != 1) return rc < 0 ? 0 : rc;
            // An end marker right after a restart would loop for ever.
            if (restarted && s.index == 0) return demo_file_invalid;
            // Makes the next pass take the restart branch, as if the last line had been reached.
            s.index = static_cast<std::uint16_t>(lines);
        }
        s.current = s.next;
        s.period = s.next_period;
        s.record_time = end;
        end += static_cast<std::uint32_t>(s.period);
        ++s.index;
        s.next_period = duration;
        s.next = values;
    }
    return ok;
}

// Sets bit 6 of the whole part and keeps the low byte: 0 gives '@', 5 gives 'E'. The limits come
// first because converting an out-of-range double to int is undefined; NaN counts as 0.
char demo_state_character(double value) {
    int whole = 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
        whole = std::numeric_limits<int>::max();
    } else if (value <= static_cast<double>(std::numeric_limits<int>::min())) {
        whole = std::numeric_limits<int>::min();
    } else if (value == value) {
        whole = static_cast<int>(value);
    }
    return static_cast<char>(whole | 0x40);
}

// The first two values are states and hold until the next record; the others are interpolated.
// From 10 to 20 over 10 s, the text 4 s after the record is "14". An index outside the array reads
// as 0.
std::string DemoPlayer::value_text(const Slot& slot, int index, std::uint32_t now_s) const {
    auto value_at = [&](int i) -> double {
        if (i < 0 || i >= demo_max_values) return 0;
        if (slot.period == 0) return slot.next[i];
        const double a = slot.current[i], b = slot.next[i];
        const double t = static_cast<double>(now_s - slot.record_time) / slot.period;
        const double v = a + (b - a) * t;
        // Keeps the result between both records even when now_s lies outside the period, where the
        // unsigned difference may wrap.
        return std::clamp(v, std::min(a, b), std::max(a, b));
    };
    if (index == 0 || index == 1) {
        const double v = slot.period == 0 ? slot.next[index] : slot.current[index];
        return std::string(1, demo_state_character(v));
    }
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, value_at(index), std::chars_format::fixed, 6);
    std::string s(text, r.ptr);
    // Zeros are stripped only behind a point, so "100.000000" ends as "100" and not as "1".
    if (s.size() > 2 && s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

int DemoPlayer::answer(const std::uint8_t* request, int length, std::uint32_t now_s, std::uint8_t* out,
                       int* out_length) {
    *out_length = 0;
    bool double_eot = false;
    // In the form with two EOTs one more byte follows the ENQ; it is not checked here.
    if (length >= 2 && request[0] == EOT && request[1] == EOT && request[length - 2] == ENQ) {
        double_eot = true;
    } else if (!(length >= 1 && request[0] == EOT && request[length - 1] == ENQ)) {
        return bad_command;
    }
    const int fields = double_eot ? 2 : 1;
    const int end = double_eot ? length - 2 : length - 1; // the ENQ
    int address = -1;
    if (fields + 2 > end || !read_int(reinterpret_cast<const char*>(request + fields), 2, &address) || address < 0 ||
        address > 99) {
        return bad_prefix;
    }
    const Slot& s = slots_[address % 4];
    const int n = s.values();
    if (fields + 4 > end) return bad_command;
    const int hi = hex_digit(request[fields + 2]), lo = hex_digit(request[fields + 3]);
    if (hi < 0 || lo < 0 || hi * 16 + lo > 160) return bad_code;
    // A second digit of 0, or the double EOT, asks for items 1 to 9 together instead of a single
    // value.
    const bool group = double_eot || lo == 0;
    int offset = 0;
    int at = fields + 4;
    if (at < length - 2 && request[at] == ',') {
        ++at;
        int k = 0, digits = 0;
        while (at < end && digits < 3 && request[at] >= '0' && request[at] <= '9') {
            k = k * 10 + (request[at++] - '0');
            ++digits;
        }
        // Only the digits before the last count when there are several: ",3" and ",31" both give 3
        // and thus an offset of 18.
        const int k1 = k <= 9 ? k : k / 10;
        offset = 9 * (k1 - 1);
    }
    // Numbers beyond the recording fold back in tens: code 21 with ",3" gives 20 + 1 + 18 = 39,
    // and with 25 values that becomes 29, then 19.
    int base = 10 * hi + (group ? 0 : lo) + offset;
    while (base > n && base > 10) base -= 10;
    int w = 0;
    auto put = [&](const std::string& t) {
        for (char c : t) {
            // Two bytes stay free for the ETX and the check byte, so the caller's buffer needs
            // max_answer bytes at most.
            if (w < max_answer - 2) out[w++] = static_cast<std::uint8_t>(c);
        }
    };
    out[w++] = STX;
    if (!group) {
        put({static_cast<char>(48 + hi), static_cast<char>(48 + lo), '='});
        put(value_text(s, base > 0 ? base - 1 : -1, now_s));
    } else {
        for (int item = 1, i = base; item <= 9 && i < n; ++item, ++i) {
            if (item > 1) put(",");
            put({static_cast<char>(48 + hi), static_cast<char>(48 + item), '='});
            put(value_text(s, i, now_s));
        }
    }
    out[w++] = ETX;
    // The sum runs from behind the STX through the ETX; starting at 2 has the same effect as
    // including the STX.
    std::uint8_t bcc = double_eot ? 2 : 0;
    for (int i = 1; i < w; ++i) bcc ^= out[i];
    out[w++] = bcc;
    *out_length = w;
    return ok;
}

} // namespace zm::line
