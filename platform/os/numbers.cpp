/*
 * Turns numbers into text and back along two routes. Plain numbers go through std::to_chars and
 * std::from_chars, which know no locale; on the way out, a stack buffer's written part is copied
 * into a new string or appended to the caller's. Caller-supplied printf formats run with the
 * calling thread switched to one shared "C" locale object, and the previous locale is put back
 * before returning; strtod_c and strtof_c pass that object along instead.
 */
#include "platform/os/numbers.h"

#include <array>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace zm::platform {
namespace {

// With 309 digits, sign and point this makes at most 411 of the buffer's 512 characters; a higher
// cap must still fit.
constexpr int kMaxDecimals = 100;

// 309 integer digits of DBL_MAX, sign, point and the decimals fit.
using NumberBuffer = std::array<char, 512>;

// to_chars writes no terminating null, so result.ptr, one past the last character, sets the
// length.
std::string to_string(NumberBuffer& buf, std::to_chars_result result) {
    return std::string(buf.data(), result.ptr);
}

// printf's precision rules: negative means 6; capped so that the buffer holds the result.
std::string format_double(double value, std::chars_format format, int precision) {
    if (precision < 0) {
        precision = 6;
    } else if (precision > kMaxDecimals) {
        precision = kMaxDecimals;
    }
    NumberBuffer buf;
    return to_string(buf, std::to_chars(buf.data(), buf.data() + buf.size(), value, format, precision));
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

locale_t c_locale() {
    // "C" always exists; the object lives as long as the process.
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

std::string format_fixed(double value, int decimals) {
    return format_double(value, std::chars_format::fixed, decimals);
}

std::string format_trimmed(double value, int decimals) {
    std::string text = format_fixed(value, decimals);
    if (text.find('.') != std::string::npos) {
        // The point stops this loop, so zeros of the integer part survive: "100.00" becomes "100."
        // and then "100".
        while (text.back() == '0') {
            text.pop_back();
        }
        if (text.back() == '.') {
            text.pop_back();
        }
    }
    return text;
}

std::string format_general(double value, int precision) {
    return format_double(value, std::chars_format::general, precision);
}

std::string format_int(std::int64_t value) {
    NumberBuffer buf;
    return to_string(buf, std::to_chars(buf.data(), buf.data() + buf.size(), value));
}

namespace {

// Right-aligns in `width` with blanks, as printf pads.
void append_padded(std::string& out, const char* first, const char* last, int width) {
    // Signed, so that a zero or negative width pads nothing; text longer than the width is not
    // cut.
    const auto length = static_cast<std::ptrdiff_t>(last - first);
    if (width > length) {
        out.append(static_cast<std::size_t>(width - length), ' ');
    }
    out.append(first, last);
}

} // namespace

void append_int(std::string& out, std::int64_t value, int width) {
    // The longest value, -9223372036854775808, takes 20 characters.
    std::array<char, 24> buf;
    const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    append_padded(out, buf.data(), result.ptr, width);
}

void append_fixed(std::string& out, double value, int width, int decimals) {
    if (decimals < 0) {
        decimals = 6;
    } else if (decimals > kMaxDecimals) {
        decimals = kMaxDecimals;
    }
    NumberBuffer buf;
    const auto result =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    append_padded(out, buf.data(), result.ptr, width);
}

std::string format_c_v(const char* fmt, std::va_list args) {
    // uselocale changes the calling thread only; other threads keep their locale meanwhile.
    const locale_t previous = ::uselocale(c_locale());
    std::va_list again;
    // The measuring call uses up args, so the writing call needs a copy taken before it.
    va_copy(again, args);
    std::string out;
    const int length = std::vsnprintf(nullptr, 0, fmt, args);
    // A negative length (a failed conversion) and an empty result both give an empty string.
    if (length > 0) {
        out.resize(static_cast<std::size_t>(length));
        // The extra byte is for the terminating null, which falls on the string's own.
        std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    }
    va_end(again);
    ::uselocale(previous);
    return out;
}

int vsnprintf_c(char* buffer, std::size_t size, const char* fmt, std::va_list args) {
    const locale_t previous = ::uselocale(c_locale());
    const int n = std::vsnprintf(buffer, size, fmt, args);
    ::uselocale(previous);
    return n;
}

int snprintf_c(char* buffer, std::size_t size, const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    const int n = vsnprintf_c(buffer, size, fmt, args);
    va_end(args);
    return n;
}

double strtod_c(const char* text, char** end) { return ::strtod_l(text, end, c_locale()); }

float strtof_c(const char* text, char** end) { return ::strtof_l(text, end, c_locale()); }

std::string format_c(const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    std::string out = format_c_v(fmt, args);
    va_end(args);
    return out;
}

namespace detail {

std::optional<std::string_view> number_text(std::string_view text, Blanks blanks) {
    if (blanks == Blanks::allow) {
        while (!text.empty() && is_blank(text.front())) {
            text.remove_prefix(1);
        }
        while (!text.empty() && is_blank(text.back())) {
            text.remove_suffix(1);
        }
    }
    // "++5" becomes "+5" and "+ 5" becomes " 5"; from_chars takes neither, so only a single plus
    // directly before the number passes.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // "+-1" is no number.
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

} // namespace detail

std::optional<double> parse_double(std::string_view text, Blanks blanks) {
    const auto body = detail::number_text(text, blanks);
    if (!body) {
        return std::nullopt;
    }
    double value = 0.0;
    const char* end = body->data() + body->size();
    const auto [ptr, ec] = std::from_chars(body->data(), end, value, std::chars_format::general);
    // from_chars stops at the first character it cannot use: "1,5" ends at the comma, short of
    // end, and is refused. It does read "inf" and "nan", hence the isfinite test.
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace zm::platform
