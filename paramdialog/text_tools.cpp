/*
 * Converts between text and values: C escapes, integers, decimals, dates and grid cells, along
 * with a checksum. The parsers differ in strictness: ParseLong refuses any stray character, while
 * the date, cell and leading number readers ignore what follows the part they understand. An empty
 * optional means refused input, but some readers return 0 for a text without a number, so callers
 * cannot tell that from a real 0. Dates are read and written in local time.
 */
#include "paramdialog/text_tools.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/os/numbers.h"
#include "platform/os/scan_c.h"

namespace zm::paramdialog {

namespace {

// A fixed set of characters, so trimming does not depend on the process locale.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Only moves the ends of the view; the result still points into the caller's text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Returns -1 for anything else. Decimal parsing uses it too and must therefore also check the
// digit against its base.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Builds the byte table of the reflected CRC-32 polynomial at compile time. Entry 128 shows the
// steps: seven shifts bring it to 1, and the eighth, on an odd value, leaves the polynomial
// itself.
constexpr std::array<std::uint32_t, 256> crc_table() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        t[i] = c;
    }
    return t;
}
constexpr auto kCrcTable = crc_table();

} // namespace

std::string to_c_notation(std::string_view text) {
    // Indexed by the character code minus 7, so the order of the letters must stay: 10 picks 'n'.
    static const char* const kNamed = "abtnvfr"; // 7 to 13
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 7 && c <= 13) {
            out += '\\';
            out += kNamed[c - 7];
        } else if (c < 32 || c >= 127) {
            char octal[5];
            // Always three digits, so a digit that follows in the text cannot be taken into the
            // escape: byte 1 before "2" becomes \0012. Byte 228 becomes \344.
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            out += octal;
        } else if (c == '"' || c == '\'' || c == '?' || c == '\\') {
            out += '\\';
            out += ch;
        } else {
            out += ch;
        }
    }
    return out;
}

// Reads one character or escape and moves the cursor past it. The 0 returned at the end looks the
// same as an escaped zero byte, so callers must compare the cursor with end. A lone backslash at
// the end is returned as it is.
char NextCChar(const char*& cursor, const char* end) {
    if (cursor >= end) return 0;
    const char c = *cursor++;
    if (c != '\\' || cursor >= end) return c;
    const char n = *cursor;
    switch (n) {
    case '"': case '\'': case '?': case '\\': ++cursor; return n;
    case 'a': ++cursor; return '\a';
    case 'b': ++cursor; return '\b';
    case 'f': ++cursor; return '\f';
    case 'n': ++cursor; return '\n';
    case 'r': ++cursor; return '\r';
    case 't': ++cursor; return '\t';
    case 'v': ++cursor; return '\v';
    default: break;
    }
    if (n >= '0' && n <= '7') {
        int v = 0;
        // Takes at most three octal digits; the mask below keeps the low byte, so \777 gives 255.
        for (int k = 0; k < 3 && cursor < end && *cursor >= '0' && *cursor <= '7'; ++k) v = v * 8 + (*cursor++ - '0');
        return static_cast<char>(v & 0xFF);
    }
    // Takes one or two hex digits, unlike C, which reads on: \x41B gives 'A' followed by 'B'.
    // Without a hex digit after the x, the backslash is kept.
    if (n == 'x' && cursor + 1 < end && hex_digit(cursor[1]) >= 0) {
        int v = hex_digit(cursor[1]);
        cursor += 2;
        if (cursor < end && hex_digit(*cursor) >= 0) v = v * 16 + hex_digit(*cursor++);
        return static_cast<char>(v);
    }
    // Anything else: the backslash stays and the next character is read normally.
    return c;
}

// Undoes to_c_notation. The loop ends because NextCChar moves the cursor by at least one character
// while any are left.
std::string from_c_notation(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) out += NextCChar(p, end);
    return out;
}

// Reads a whole decimal or hexadecimal number with an optional sign in front of the prefix:
// "-0x10" gives -16. A bare "0x" is too short for the prefix test and fails at the x.
std::optional<std::int32_t> ParseLong(std::string_view text) {
    text = trim(text);
    if (text.empty()) {
        return std::nullopt;
    }
    bool negative = false;
    std::string_view digits = text;
    if (digits.front() == '-' || digits.front() == '+') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    std::int64_t v = 0;
    for (const char c : digits) {
        const int d = hex_digit(c);
        if (d < 0 || d >= base) {
            return std::nullopt;
        }
        v = v * base + d;
        // Stopping at this magnitude keeps the 64-bit sum from overflowing, yet lets -2147483648
        // through; the positive 2147483648 is refused by the range check after the loop.
        if (v > 0x80000000LL) {
            return std::nullopt;
        }
    }
    v = negative ? -v : v;
    if (v < INT32_MIN || v > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(v);
}

std::optional<double> ParseDouble(std::string_view text) {
    text = trim(text);
    if (text.empty()) {
        return std::nullopt;
    }
    std::string s(text.substr(0, 79));
    // Only the first comma becomes a point, so "3,5" is read as 3.5.
    if (const auto comma = s.find(','); comma != std::string::npos) {
        s[comma] = '.';
    }
    return platform::parse_double(s);
}

int DaysInMonth(int month, int year) {
    if (year < 1970 || year > 9999) {
        // No day is within 0 days, so ParseDateTime refuses dates in these years through its day
        // check.
        return 0;
    }
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 30;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// "5.3.24 14:30" fills 5, 3, 24, 14, 30 and leaves the seconds 0, which gives 5 March 2024.
// Reading stops at the first missing number or separator, and the rest of the text is ignored.
std::optional<std::time_t> ParseDateTime(std::string_view text) {
    // Up to six numbers separated as "d.m.y h:m:s"; missing ones count as 0.
    int f[6] = {0, 0, 0, 0, 0, 0};
    // The blank after the year is not demanded as a separator; blanks are skipped before the hour
    // instead.
    const char kSeparators[6] = {'.', '.', ' ', ':', ':', '\0'};
    std::size_t p = 0;
    while (p < text.size() && blank(text[p])) {
        ++p;
    }
    for (int i = 0; i < 6; ++i) {
        if (i == 3) {
            while (p < text.size() && blank(text[p])) {
                ++p;
            }
        }
        bool negative = false;
        if (p < text.size() && (text[p] == '-' || text[p] == '+')) {
            negative = text[p] == '-';
            ++p;
        }
        const std::size_t start = p;
        long v = 0;
        // The bound stops the number before it can overflow; digits left over then fail as a
        // separator or are ignored.
        while (p < text.size() && text[p] >= '0' && text[p] <= '9' && v < 100000) {
            v = v * 10 + (text[p] - '0');
            ++p;
        }
        if (p == start) {
            break;
        }
        f[i] = static_cast<int>(negative ? -v : v);
        if (i < 5 && kSeparators[i] != ' ') {
            if (p >= text.size() || text[p] != kSeparators[i]) {
                break;
            }
            ++p;
        }
    }
    // Two-digit years: 0 to 37 become 2000 to 2037, 70 to 99 become 1970 to 1999. 38 to 69 stay as
    // they are and are refused by the day check. A missing year counts as 0 and so means 2000.
    int year = f[2];
    if (year >= 0 && year <= 37) {
        year += 2000;
    } else if (year >= 70 && year <= 99) {
        year += 1900;
    }
    const int day = f[0], month = f[1];
    if (day == 0 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year)) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_mday = day;
    tm.tm_mon = month - 1;
    tm.tm_year = year - 1900;
    // The time fields have no range check of their own; mktime carries them over, so hour 24
    // becomes 0:00 of the next day.
    tm.tm_hour = f[3];
    tm.tm_min = f[4];
    tm.tm_sec = f[5];
    // A negative value lets mktime work out whether summer time applies on that date.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return t;
}

// Writes local time in the order that ParseDateTime reads, for example "05.03.2024 14:30:00".
std::string format_date_time(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// Reads a 16-bit cell. "off" in any case gives -32000, the same result as typing that number. Text
// after the digits is ignored, so "12abc" gives 12; only a number out of range is refused.
std::optional<std::int16_t> parse_short_cell(std::string_view text) {
    text = trim(text);
    if (text.size() == 3 && (text[0] | 0x20) == 'o' && (text[1] | 0x20) == 'f' && (text[2] | 0x20) == 'f') {
        return static_cast<std::int16_t>(-32000);
    }
    bool negative = false;
    std::size_t p = 0;
    if (p < text.size() && (text[p] == '-' || text[p] == '+')) {
        negative = text[p] == '-';
        ++p;
    }
    const std::size_t start = p;
    long v = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
        v = v * 10 + (text[p] - '0');
        // 32768 has to pass here because -32768 is valid; the check after the loop refuses the
        // positive one.
        if (v > 32768) {
            return std::nullopt;
        }
        ++p;
    }
    if (p == start) {
        return static_cast<std::int16_t>(0); // no number reads as 0, as before
    }
    v = negative ? -v : v;
    if (v < INT16_MIN || v > INT16_MAX) {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(v);
}

// Can be chained: feeding two pieces in turn gives the same result as feeding them joined. The
// table entry is complemented at every byte, so a ready-made CRC-32 routine does not give the same
// values.
std::uint32_t CrcUpdate(std::uint32_t crc, std::string_view bytes) {
    for (const char b : bytes) {
        crc = (crc >> 8) ^ ~kCrcTable[(crc ^ static_cast<unsigned char>(b)) & 0xFF];
    }
    return crc;
}

// An empty buffer returns the start value unchanged.
std::uint32_t CrcBuffer(std::string_view bytes) { return CrcUpdate(0xFFFFFFFFu, bytes); }

// Width counts digits only, without point or sign, and decimals are given up until the text fits:
// 1234.567 with width 5 and 3 decimals goes through "1234.57" to "1234.6". The whole part is never
// cut, even when it is wider.
std::string number_to_text(double value, int width, int decimals) {
    std::string text;
    if (decimals == -1) {
        text = platform::format_c("%.8g", value);
        if (text.find('.') == std::string::npos) text += ".0";
    } else {
        const double a = std::fabs(value);
        const int w = std::abs(width);
        int d = std::clamp(decimals, 0, 100);
        text = platform::format_c("%.*f", d, a);
        while (d > 0 && static_cast<int>(text.size()) - 1 > w) {
            text = platform::format_c("%.*f", --d, a);
        }
        // A negative width also fills up with zeros behind the point: 2.5 at width -4 with one
        // decimal becomes "2.500".
        if (width < 0) {
            while (static_cast<int>(text.size()) - 1 < w) {
                if (text.find('.') == std::string::npos) {
                    // A whole number one digit short of the width stays without a point: 123 at
                    // width -4 remains "123", while 12 becomes "12.00".
                    if (static_cast<int>(text.size()) + 1 == w) break;
                    text += '.';
                }
                text += '0';
            }
        }
        // The sign follows the value and not the rounded text, so -0.04 with one decimal gives
        // "-0.0".
        if (value < 0) text.insert(text.begin(), '-');
    }
    for (char& c : text) {
        if (c == 'I') c = '1';
    }
    return text;
}

// Reads the number at the start and ignores the rest: "3.5 mm" gives 3.5. No number, or one that
// is not finite, gives 0. The copy supplies the terminator that a view need not have.
double leading_decimal(std::string_view text) {
    const std::string s(text.substr(0, 79));
    double v = 0;
    return platform::scan_c(s.c_str(), "%lf", &v) == 1 && std::isfinite(v) ? v : 0.0;
}

} // namespace zm::paramdialog
