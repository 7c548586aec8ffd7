/*
 * Converts values to and from the ASCII text of telegrams, and classifies function codes through
 * one constant type table per internal mode. Writers append to the caller's string; a value that
 * does not fit still leaves a substitute text there and is reported by 121, so the request keeps
 * its shape. Readers report trouble through the value instead: mostly -30000 for unreadable or out
 * of range, with -32000 as the off marker. They return a position, so calls can be chained along
 * one answer. Nothing here keeps state between calls.
 */
#include "drivers/line/encodings.h"

#include <cmath>
#include <cstring>

namespace zm::line {

namespace {

const char hex_digits[] = "0123456789ABCDEF";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::uint32_t float_bits(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

// Exponent field 226 stands for 226 - 127 = 99. Infinities and NaN carry 255 in that field, so the
// same test turns them into -30000 as well.
float bits_float(std::uint32_t bits) {
    // Magnitudes of 2^99 and more are no device value.
    if (((bits >> 23) & 0xFF) >= 226) return -30000.0f;
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// Type bytes, ten positions a row: position = 10 x high hex digit + low hex digit.
constexpr std::uint8_t mode3_types[] = {
    0x80, 0x31, 0x31, 0x11, 0x34, 0x14, 0x14, 0x34, 0x34, 0x00, //
    0x00, 0x00, 0x00, 0x21, 0x21, 0x00, 0x00, 0x33, 0x13, 0x13, //
    0x82, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, //
    0x83, 0x34, 0x34, 0x34, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x84, 0x32, 0x34, 0x34, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x32, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x85, 0x00, 0x3a, 0x3a, 0x3a, 0x3a, 0x3a, 0x3a, 0x3a, 0x00, //
    0x00, 0x3a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x86, 0x3a, 0x3c, 0x3c, 0x3c, 0x3c, 0x3c, 0x3c, 0x3c, 0x3c, //
    0x00, 0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x87, 0x32, 0x12, 0x00, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xff,
};
constexpr std::uint8_t mode8_types[] = {
    0x8e, 0x11, 0x11, 0x15, 0x15, 0x15, 0x15, 0x31, 0x00, 0x21, //
    0x00, 0x17, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x13, 0x00, //
    0x90, 0x35, 0x35, 0x36, 0x32, 0x35, 0x00, 0x00, 0x00, 0x00, //
    0x91, 0x35, 0x36, 0x35, 0x35, 0x36, 0x35, 0x35, 0x35, 0x00, //
    0x92, 0x37, 0x11, 0x37, 0x36, 0x35, 0x36, 0x36, 0x36, 0x36, //
    0x93, 0x37, 0x35, 0x35, 0x35, 0x35, 0x36, 0x37, 0x37, 0x00, //
    0x94, 0x15, 0x15, 0x25, 0x25, 0x25, 0x25, 0x00, 0x00, 0x00, //
    0x00, 0x95, 0x96, 0x00, 0x00, 0x97, 0x01,
};
constexpr std::uint8_t mode9_types[] = {
    0xa3, 0x11, 0x11, 0x14, 0x12, 0x12, 0x12, 0x00, 0x00, 0x00, //
    0xa2, 0x00, 0x00, 0x31, 0x00, 0x32, 0x32, 0x00, 0x00, 0x00, //
    0xa4, 0x34, 0x32, 0x32, 0x32, 0x32, 0x32, 0x31, 0x31, 0x00, //
    0xa5, 0x32, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //
    0xa2, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, //
    0xa2, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x00, 0x00, 0x00, //
    0xa2, 0x36, 0x34, 0x34, 0x32, 0x32, 0x32, 0x00,
};
constexpr std::uint8_t mode10_types[] = {
    0xa6, 0x11, 0x11, 0x14, 0x14, 0x14, 0x12, 0x11, 0x14, 0x14, //
    0xa2, 0x00, 0x00, 0x31, 0x31, 0x32, 0x00, 0x00, 0x00, 0x00, //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                               //
    0xa2, 0x34, 0x34, 0x00, 0x00, 0x34, 0x34, 0x00, 0x00, 0x34, //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //
    0xa2, 0x00, 0x32, 0x32, 0x34, 0x00, 0x32, 0x32, 0x00, 0x00, //
    0xa2, 0x32, 0x34, 0x34, 0x32, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0xa2, 0x36, 0x34, 0x34, 0x00, 0x34, 0x34, 0x00, 0x00, 0x00, //
    0xa2, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x00,
};
// The position is computed, not stored, so a lost or extra entry would shift the type of every
// code behind it. Only the sizes are checked here, not the contents.
static_assert(sizeof mode3_types == 120 && sizeof mode8_types == 77 && sizeof mode9_types == 88 &&
              sizeof mode10_types == 100);

// Each list is named after its group number, the heading type byte without its top bit: 0x96 &
// 0x7F = 22 selects group22.
constexpr std::uint8_t group0[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
constexpr std::uint8_t group22[] = {0x11, 0x21, 0x22, 0x23, 0x24, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37,
                                    0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x51, 0x52, 0x53,
                                    0x54, 0x55, 0x61, 0x62};
constexpr std::uint8_t group23[] = {0x25, 0x38, 0x56, 0x57, 0x58};
constexpr std::uint8_t group35[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
constexpr std::uint8_t group36[] = {0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28};
constexpr std::uint8_t group37[] = {0x31, 0x32};
constexpr std::uint8_t group38[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

} // namespace

int write_two_digits(std::string& out, int value) {
    if (value < 0 || value > 99) {
        out += "00";
        return 121;
    }
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
    return 0;
}

// The shift and the mask are valid only after the range check: 0x2A gives digits 2 and 10, written
// as "2A".
int write_two_hex(std::string& out, int value) {
    if (value < 0 || value > 255) {
        out += "00";
        return 121;
    }
    out += hex_digits[value >> 4];
    out += hex_digits[value & 15];
    return 0;
}

int write_one_digit(std::string& out, int value) {
    if (value < 0 || value > 9) {
        out += '0';
        return 121;
    }
    out += static_cast<char>('0' + value);
    return 0;
}

// Only the negative side is limited. -32000 passes as a marker although it lies below -9999;
// positive values are written in full, whatever their length.
int write_integer(std::string& out, int value) {
    if (value < -9999) {
        if (value == -32000) {
            out += "-32000"; // the off marker
            return 0;
        }
        out += "-9999";
        return 121;
    }
    out += std::to_string(value);
    return 0;
}

// Limits are tested on the value rounded to a whole number, then the text is built from a
// fixed-point integer of ten-thousandths. With 4 digits, 12.3456 becomes q = 123456, whole part 12
// and room for two decimals, giving "12.34": decimals beyond the room are cut, not rounded.
int write_real(std::string& out, double value, int digits) {
    if (!std::isfinite(value)) {
        out += "-9999";
        return 121;
    }
    const long long whole = std::llround(value);
    // With 4 digits, 9999.4 rounds to 9999 and is written, while 9999.5 rounds to 10000 and is
    // refused.
    const long long max = digits == 6 ? 999999 : digits == 5 ? 99999 : 9999;
    if (value > 0 && whole > max) {
        out += digits == 5 ? "99999" : "9999";
        return 121;
    }
    // The negative limit is -9999 for every `digits`. The marker is compared after rounding, so
    // -32000.3 is written as "-32000" too.
    if (value < 0 && whole < -9999) {
        if (whole == -32000) {
            out += "-32000";
            return 0;
        }
        out += "-9999";
        return 121;
    }
    // Four decimals, half away from zero, then at most `digits` significant digits.
    const long long q = std::llround(value * 10000.0);
    // Catches every magnitude that rounds to no ten-thousandth, so a tiny negative value gives "0"
    // and not "-0".
    if (q == 0) {
        out += '0';
        return 0;
    }
    const bool negative = q < 0;
    const unsigned long long u = static_cast<unsigned long long>(negative ? -q : q);
    const unsigned long long ip = u / 10000;
    // Stays empty below 1: the leading zero is neither written nor counted as a significant digit,
    // so 0.25 becomes ".25".
    const std::string int_text = ip > 0 ? std::to_string(ip) : std::string();
    // Negative values get at most four significant digits, even where positive ones may have five
    // or six.
    const int significant = negative && digits > 4 ? 4 : digits;
    int fraction_digits = significant - static_cast<int>(int_text.size());
    if (fraction_digits > 4) fraction_digits = 4;
    std::string fraction;
    if (fraction_digits > 0) {
        const unsigned long long f = u % 10000;
        const char four[4] = {static_cast<char>('0' + f / 1000), static_cast<char>('0' + f / 100 % 10),
                              static_cast<char>('0' + f / 10 % 10), static_cast<char>('0' + f % 10)};
        fraction.assign(four, static_cast<std::size_t>(fraction_digits));
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    }
    if (negative) out += '-';
    out += int_text;
    if (!fraction.empty()) out += "." + fraction;
    // Reached when cutting leaves only zeros: 0.004 with 2 digits keeps "00" of "0040", which the
    // trimming above empties.
    if (int_text.empty() && fraction.empty()) out += '0';
    return 0;
}

// Lowest byte first, high half before low half. Halves 10 to 15 become ':' to '?', not letters:
// 1.0 is 0x3F800000 and gives "0000803?". All eight characters are '0' or above, which read_value
// relies on to recognise this form.
void write_hex_real(std::string& out, float value) {
    const std::uint32_t bits = float_bits(value);
    for (int i = 0; i < 4; ++i) {
        const unsigned byte = (bits >> (8 * i)) & 0xFF;
        out += static_cast<char>(0x30 + (byte >> 4));
        out += static_cast<char>(0x30 + (byte & 15));
    }
}

// Bit 6 is always set, so the character is 0x40 or above and cannot be mistaken for "=" or a
// control character such as ETX; 5 becomes 'E'. Bit 6 of the value itself is lost.
void write_state_char(std::string& out, int value) { out += static_cast<char>((value & 0x7F) | 0x40); }

std::size_t read_integer(const char* text, std::size_t pos, int* value) {
    if (std::strncmp(text + pos, "-32000", 6) == 0) {
        *value = -32000;
        return pos + 6;
    }
    {
        // Four dashes also mean off, with a point allowed between them, as in "--.--". With fewer
        // dashes `p` is dropped and the text is parsed again from `pos`.
        std::size_t p = pos;
        int dashes = 0;
        while (dashes < 4 && text[p] == '-') {
            ++dashes;
            ++p;
            if (dashes < 4 && text[p] == '.') ++p;
        }
        if (dashes == 4) {
            *value = -32000;
            return p;
        }
    }
    if (std::strncmp(text + pos, "EEEE", 4) == 0) {
        *value = -30000;
        return pos + 4;
    }
    std::size_t p = pos;
    const bool negative = text[p] == '-';
    if (negative) ++p;
    // A leading point is accepted and yields 0 with the position left on the point, so read_real
    // can go on with the fraction of ".5".
    if (!is_digit(text[p]) && text[p] != '.') {
        *value = -30000;
        return p;
    }
    long long n = 0;
    while (is_digit(text[p])) {
        // Growth stops once n passes 100000, so a long digit run cannot overflow, yet n stays
        // above 32767 and is reported as -30000. The remaining digits are still consumed to keep
        // the position right.
        if (n <= 100000) n = n * 10 + (text[p] - '0');
        ++p;
    }
    *value = n > 32767 ? -30000 : static_cast<int>(negative ? -n : n);
    return p;
}

// Unlike read_integer, this saturates at 2147483647 in either direction, knows no markers, and
// gives 0 when there is no digit.
std::size_t read_long(const char* text, std::size_t pos, std::int32_t* value) {
    std::size_t p = pos;
    const bool negative = text[p] == '-';
    if (negative) ++p;
    long long n = 0;
    while (is_digit(text[p])) {
        n = n * 10 + (text[p] - '0');
        if (n > 2147483647LL) n = 2147483647LL;
        ++p;
    }
    *value = static_cast<std::int32_t>(negative ? -n : n);
    return p;
}

// Counts the leading digits to choose the reader: fewer than five go to read_integer, which knows
// the dash and "EEEE" markers; longer runs go to read_long, so "40000" is not cut off at 32767.
std::size_t read_real(const char* text, std::size_t pos, float* value) {
    std::size_t p = pos;
    // Kept separately because the whole part of "-0.5" is read as 0 and loses its sign; without it
    // the fraction would be added.
    const bool minus = text[p] == '-';
    if (minus) ++p;
    std::size_t digits = 0;
    while (is_digit(text[p + digits])) ++digits;
    double whole;
    if (digits < 5) {
        int v;
        p = read_integer(text, pos, &v);
        whole = v;
    } else {
        std::int32_t v;
        p = read_long(text, pos, &v);
        whole = v;
    }
    double fraction = 0;
    if (text[p] == '.') {
        ++p;
        int f = 0, n = 0;
        while (n < 4 && is_digit(text[p])) {
            f = f * 10 + (text[p] - '0');
            ++n;
            ++p;
        }
        // Scales short fractions to ten-thousandths: "1.5" gives f = 5, then 5000.
        while (n < 4) {
            f *= 10;
            ++n;
        }
        // The fifth decimal rounds the fourth. A carry needs no special case: "1.99996" gives f =
        // 10000, which adds a full 1.0.
        if (is_digit(text[p]) && text[p] >= '5') ++f;
        while (is_digit(text[p])) ++p;
        fraction = f / 10000.0;
    }
    *value = static_cast<float>(whole < 0 || minus ? whole - fraction : whole + fraction);
    return p;
}

// Reverses write_hex_real by taking the low four bits of each character, so '?' is 15; letters are
// not hex digits here.
std::size_t read_hex_real(const char* text, std::size_t pos, float* value) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        const char hi = text[pos + 2 * i];
        // Reads the second character only when the first is not the terminator. A text that ends
        // early gives -30000 and a position on its terminator, never behind it.
        const char lo = hi == '\0' ? '\0' : text[pos + 2 * i + 1];
        if (hi == '\0' || lo == '\0') {
            *value = -30000.0f;
            return pos + 2 * i + (hi == '\0' ? 0 : 1);
        }
        bits |= static_cast<std::uint32_t>(((hi & 15) << 4) | (lo & 15)) << (8 * i);
    }
    *value = bits_float(bits);
    return pos + 8;
}

// Assembles the bytes lowest first, independent of the machine's byte order. The casts come before
// the shifts because a byte of 0x80 or more shifted by 24 would not fit an int.
float read_raw_real(const unsigned char* b) {
    return bits_float(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                      static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
}

// Tells the two forms apart by the run of characters from '0' upwards: exactly eight mean the hex
// form. Sign and point lie below '0' and end the run, and write_real never puts eight digits in a
// row.
std::size_t read_value(const char* text, std::size_t pos, float* value) {
    std::size_t run = 0;
    while (static_cast<unsigned char>(text[pos + run]) >= '0') ++run;
    return run == 8 ? read_hex_real(text, pos, value) : read_real(text, pos, value);
}

// The negated test also catches NaN, for which every comparison is false. The marker -32000 lies
// outside the range too and comes back as -30000.
int value_to_integer(float value) {
    if (!(value >= -30000.0f && value <= 32767.0f)) return -30000;
    return static_cast<int>(std::lround(value));
}

std::uint8_t lookup_function_type(int code, int internal_mode) {
    if (code < 0 || code > 255) return 0;
    // Code 0x72 gives 10 x 7 + 2 = 72. Low digits A to F run on into the next row, so 0x1B and
    // 0x21 share position 21.
    const int position = 10 * (code >> 4) + (code & 15);
    // Takes the table by reference so that `sizeof` is the table's own length; as a pointer it
    // would lose the bound.
    auto pick = [position](const auto& table) -> std::uint8_t {
        return position < static_cast<int>(sizeof table) ? table[position] : 0;
    };
    switch (internal_mode) {
    case 3: return pick(mode3_types);
    case 8: return pick(mode8_types);
    case 9: return pick(mode9_types);
    case 10: return pick(mode10_types);
    default: return 0;
    }
}

// A type without the group bit, or a group number with no list below, gives an empty span, so
// callers can loop over the result without a special case.
std::span<const std::uint8_t> lookup_code_group(int code, int internal_mode) {
    const std::uint8_t type = lookup_function_type(code, internal_mode);
    if ((type & type_group) == 0) return {};
    switch (type & 0x7F) {
    case 0: return group0;
    case 22: return group22;
    case 23: return group23;
    case 35: return group35;
    case 36: return group36;
    case 37: return group37;
    case 38: return group38;
    default: return {};
    }
}

// For code 0x2A, "2A=1.5" passes and `values` becomes 3. Finding "=" first proves the text is not
// empty, and the second character is read only after the first matched. On 107 `values` is left
// untouched.
int check_echo(int code, const char* text, std::size_t* values) {
    const char* eq = std::strchr(text, '=');
    if (eq == nullptr || code < 0 || code > 255 || text[0] != hex_digits[code >> 4] ||
        text[1] != hex_digits[code & 15]) {
        return 107;
    }
    *values = static_cast<std::size_t>(eq - text) + 1;
    return 0;
}

} // namespace zm::line
