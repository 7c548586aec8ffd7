#pragma once
// Numbers in files and telegrams, independent of the process locale. Qt sets the locale
// from the environment, and a bare printf("%f") then writes "1,5" under a German one;
// everything here writes and reads "1.5" whatever the locale is.
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace zm::platform {

// As printf("%.*f", decimals, value); a negative count means 6 as in printf, and counts
// above 100 are cut to 100.
std::string format_fixed(double value, int decimals);

// format_fixed, then the fraction's trailing zeros and a point left bare dropped: 12.5, 3
// and 0.0001 for 12.5, 3.0 and 0.0001 with four decimals. The form devices answer numbers in.
std::string format_trimmed(double value, int decimals);

// As printf("%.*g", precision, value).
std::string format_general(double value, int precision = 6);

std::string format_int(std::int64_t value);

// Append forms for files written line by line, without a string per number:
// as printf("%*d", width, value) ...
void append_int(std::string& out, std::int64_t value, int width = 0);
// ... and as printf("%*.*f", width, decimals, value) in the "C" locale, NaN and the
// infinities included; decimals as in format_fixed.
void append_fixed(std::string& out, double value, int width = 0, int decimals = 6);

// printf in the "C" locale, whatever the process or thread locale is; for the fixed
// telegram and file layouts ("%6f", "%-12s%5d").
std::string format_c(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format_c_v(const char* fmt, std::va_list args) __attribute__((format(printf, 1, 0)));

// snprintf and vsnprintf in the "C" locale, for fixed buffers: the same result and return
// value, whatever locale the process or its host has set.
int snprintf_c(char* buffer, std::size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int vsnprintf_c(char* buffer, std::size_t size, const char* fmt, std::va_list args)
    __attribute__((format(printf, 3, 0)));

// strtod and strtof in the "C" locale: a point is the decimal sign, and the reading stops
// where the C library's would in the "C" locale.
double strtod_c(const char* text, char** end);
float strtof_c(const char* text, char** end);

// Whether blanks (spaces and tabs) around the number are accepted.
enum class Blanks { reject, allow };

namespace detail {
// Strips blanks when allowed and one leading '+', which from_chars does not take but
// every C reader does. Empty when nothing is left to parse.
std::optional<std::string_view> number_text(std::string_view text, Blanks blanks);
} // namespace detail

// The whole text must be the number: "12x", "", "1 2" and out-of-range values give nothing.
template <class T>
requires std::is_integral_v<T> &&
    (!std::is_same_v<T, bool>)std::optional<T> parse_int(std::string_view text,
                                                         Blanks blanks = Blanks::reject, int base = 10) {
    const auto body = detail::number_text(text, blanks);
    if (!body) {
        return std::nullopt;
    }
    T value{};
    const char* end = body->data() + body->size();
    const auto [ptr, ec] = std::from_chars(body->data(), end, value, base);
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

// Decimal or exponent form ("1.5", ".5", "-2e-3"); the whole text must be the number.
// Infinity, NaN and values out of the double range give nothing: no file or telegram
// of this system carries them, and they would poison every computation after.
std::optional<double> parse_double(std::string_view text, Blanks blanks = Blanks::reject);

} // namespace zm::platform
