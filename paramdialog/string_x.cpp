/*
 * Implements a string class with its own decimal separator, and free functions for formatting,
 * files, clamping and rounding. Resource texts come through one lookup function shared by the
 * whole process, which has to be set before any text can be found. The formatting functions all go
 * through one bounded formatter and change the caller's string only after success. Number text and
 * C escapes are made by the text tools; the class adds the separator.
 */
#include "paramdialog/string_x.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>

#include "platform/os/atomic_file.h"
#include "platform/os/numbers.h"

namespace zm::paramdialog {

namespace {

// Longest formatted result in characters; the buffer below has one byte more for the terminator,
// so exactly 1024 still fits.
constexpr std::size_t kFormatLimit = 1024;

ResourceLookup g_lookup = nullptr;

// The cast to unsigned char matters: bytes above 127 may be negative as char, and the ctype
// functions are undefined for such values.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

const char* resource(int id) { return g_lookup != nullptr ? g_lookup(id) : nullptr; }

// printf rules in the C locale, whatever locale the host process set; none when the result
// would pass the limit.
bool format_bounded(std::string& out, const char* format, std::va_list args) {
    char buffer[kFormatLimit + 1];
    const int n = platform::vsnprintf_c(buffer, sizeof buffer, format, args);
    // A length above the limit means the buffer holds only a cut text, so out is left alone.
    if (n < 0 || static_cast<std::size_t>(n) > kFormatLimit) return false;
    out.assign(buffer, static_cast<std::size_t>(n));
    return true;
}

} // namespace

void SetResourceLookup(ResourceLookup lookup) { g_lookup = lookup; }

CStringX::CStringX(const char* text, int length) {
    // strnlen stops at length, so the text needs no terminator within that range; a shorter text
    // ends at its own terminator.
    if (text != nullptr && length > 0) assign(text, strnlen(text, static_cast<std::size_t>(length)));
}

// Everything except the upper case form is lowered first, then capitalised raises the first
// character: "mOTOR" becomes "Motor".
CStringX::CStringX(const char* text, TextCase text_case) : std::string(text != nullptr ? text : "") {
    for (char& c : *this) c = text_case == TextCase::upper ? upper(c) : lower(c);
    if (text_case == TextCase::capitalised && !empty()) front() = upper(front());
}

CStringX::CStringX(StringResource r) {
    if (const char* t = resource(r.id)) assign(t);
}

void CStringX::SetDecimalSeparator(char c) {
    if (c != 0) {
        decimal_ = c;
        return;
    }
    // Without a separator given, the user's numeric locale decides; "," when it has none.
    try {
        // std::locale("") throws when the environment names a locale that the system does not
        // have; the catch below then supplies the comma.
        decimal_ = std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point();
    } catch (...) {
        decimal_ = ',';
    }
}

int CStringX::FindNoCase(std::string_view sub, int start) const {
    if (sub.empty() || start < 0 || static_cast<std::size_t>(start) > size()) return -1;
    const auto it = std::search(begin() + start, end(), sub.begin(), sub.end(),
                                [](char a, char b) { return upper(a) == upper(b); });
    return it == end() ? -1 : static_cast<int>(it - begin());
}

// The result grows in out while the searches run on the unchanged string, so positions stay valid
// and inserted text is not searched again: "aa" to "a" turns "aaaa" into "aa" with count 2. Either
// argument may also point into this string, since it is overwritten only at the end.
int CStringX::ReplaceText(std::string_view old_text, std::string_view new_text, bool ignore_case) {
    if (empty() || old_text.empty()) return 0;
    std::string out;
    int count = 0;
    std::size_t at = 0;
    while (at < size()) {
        const std::size_t found = ignore_case ? static_cast<std::size_t>(FindNoCase(old_text, static_cast<int>(at)))
                                              : find(old_text, at);
        // The -1 of FindNoCase becomes npos in the cast, so both kinds of search end here.
        if (found == npos || static_cast<int>(found) < 0) break;
        out.append(*this, at, found - at);
        out += new_text;
        at = found + old_text.size();
        ++count;
    }
    if (count == 0) return 0;
    out.append(*this, at, npos);
    assign(out);
    return count;
}

int CStringX::ReplaceChar(char from, char to) {
    // Zeros are resolved before the loop, so ReplaceChar(0, ',') changes the separators in the
    // text but leaves the separator setting itself as it was.
    if (from == 0) from = decimal_;
    if (to == 0) to = decimal_;
    int count = 0;
    for (char& c : *this) {
        if (c == from) {
            c = to;
            ++count;
        }
    }
    return count;
}

CStringX& CStringX::NumberToText(double value, int width, int decimals) {
    assign(number_to_text(value, width, decimals));
    // number_to_text writes a point whatever the separator is, so it is exchanged afterwards.
    std::replace(begin(), end(), '.', decimal_);
    return *this;
}

// Only the sign of width picks the side: "7" padded with '0' gives "007" for -3 and "700" for 3.
CStringX& CStringX::Pad(char c, int width) {
    const std::size_t w = static_cast<std::size_t>(std::abs(static_cast<long>(width)));
    if (size() < w) {
        if (width > 0) append(w - size(), c);
        else insert(0, w - size(), c);
    }
    return *this;
}

CStringX& CStringX::ToCNotation() {
    assign(to_c_notation(*this));
    return *this;
}

CStringX& CStringX::FromCNotation() {
    assign(from_c_notation(*this));
    return *this;
}

// The qualification is needed because the member's name hides the free function inside the class.
long CStringX::TrailingNumber() const { return paramdialog::TrailingNumber(*this); }

// Walks back over the digits at the end, then reads them forwards: "Axis12" gives 12. A minus sign
// is not a digit, so "-5" gives 5.
long TrailingNumber(std::string_view text) {
    std::size_t first = text.size();
    while (first > 0 && text[first - 1] >= '0' && text[first - 1] <= '9') --first;
    if (first == text.size()) return -1;
    long v = 0;
    for (std::size_t i = first; i < text.size(); ++i) {
        const int d = text[i] - '0';
        v = v > (LONG_MAX - d) / 10 ? LONG_MAX : v * 10 + d; // a run past the range stays at the top
    }
    return v;
}

// The format is known only at run time, so the compiler cannot check the arguments; callers must
// match them to the placeholders of the resource text.
bool FormatResource(std::string& out, int id, ...) {
    const char* format = resource(id);
    if (format == nullptr) return false;
    std::va_list args;
    va_start(args, id);
    const bool ok = format_bounded(out, format, args);
    va_end(args);
    return ok;
}

namespace {

// Formats into a separate piece first, so a failure leaves out untouched and the arguments may
// point into out. With 1000 characters present, 24 more are accepted and 25 are refused. A missing
// resource arrives here as a null format.
bool append_bounded(std::string& out, const char* format, std::va_list args) {
    std::string piece;
    if (format == nullptr || !format_bounded(piece, format, args) || out.size() + piece.size() > kFormatLimit) {
        return false;
    }
    out += piece;
    return true;
}

} // namespace

bool AppendFormat(std::string& out, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const bool ok = append_bounded(out, format, args);
    va_end(args);
    return ok;
}

bool AppendFormatResource(std::string& out, int id, ...) {
    std::va_list args;
    va_start(args, id);
    const bool ok = append_bounded(out, resource(id), args);
    va_end(args);
    return ok;
}

std::string& TrimBoth(std::string& text) {
    const auto first = std::find_if_not(text.begin(), text.end(), space);
    // The backward search stops at first, so a text of white space alone gives an empty range.
    const auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), space).base();
    text = std::string(first, last);
    return text;
}

bool LoadResourceText(std::string& out, int id) {
    const char* t = resource(id);
    if (t == nullptr) return false;
    out.assign(t);
    return true;
}

bool ReadFileText(std::string& out, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    // An empty file sets the fail bit of text, not of in, so it still counts as read and gives an
    // empty string.
    text << in.rdbuf();
    if (in.bad()) return false;
    out = text.str();
    return true;
}

bool WriteFileText(std::string_view text, const std::string& path) {
    return platform::write_file_atomic(path, text);
}

void AppendNumber(std::string& out, long value, int width) {
    char buffer[64];
    // The bounded width keeps the result inside the buffer. The sign counts towards the width: -5
    // at width 4 gives "-005".
    const int n = std::snprintf(buffer, sizeof buffer, "%0*ld", std::clamp(width, 0, 40), value);
    if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
}

namespace {

// Returns the value from before, so a caller can tell whether it was changed: 12 within 0 to 10
// leaves 10 and returns 12.
template <class T> T clamp_in_place(T* value, T low, T high) {
    const T before = *value;
    if (*value < low) *value = low;
    else if (*value > high) *value = high;
    return before;
}

template <class T> T clamp_real(T* value, T low, T high) {
    const T before = *value;
    // Comparisons with NaN are false, so the negated test catches it where a plain "less than low"
    // would let it pass. The returned earlier value is then still NaN.
    if (!(*value >= low)) *value = low; // NaN too
    else if (*value > high) *value = high;
    return before;
}

} // namespace

char ClampChar(char* value, char low, char high) { return clamp_in_place(value, low, high); }
std::int16_t ClampShort(std::int16_t* value, std::int16_t low, std::int16_t high) {
    return clamp_in_place(value, low, high);
}
int ClampInt(int* value, int low, int high) { return clamp_in_place(value, low, high); }
float ClampFloat(float* value, float low, float high) { return clamp_real(value, low, high); }
double ClampDouble(double* value, double low, double high) { return clamp_real(value, low, high); }

long RoundToLong(float value) {
    // Adding the half in double keeps it exact for floats just below 0.5, which float arithmetic
    // could round up to 1. 2.5 gives 3 and -2.5 gives -3.
    const double v = value >= 0 ? static_cast<double>(value) + 0.5 : static_cast<double>(value) - 0.5;
    // Beyond the range of long (and NaN) the conversion would be undefined: the bound instead.
    if (!(v > static_cast<double>(LONG_MIN))) return std::isnan(v) ? 0 : LONG_MIN;
    // With a 64-bit long, LONG_MAX rounds up to 2^63 as a double, a value that no longer fits;
    // hence "at least" and not "greater than".
    if (v >= static_cast<double>(LONG_MAX)) return LONG_MAX;
    return static_cast<long>(v);
}

} // namespace zm::paramdialog
