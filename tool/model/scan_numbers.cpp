#include "tool/model/scan_numbers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/os/scan_c.h"

namespace zm::model {

namespace {

// The C locale's white space, whatever locale the process runs under: the files are bytes.
bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

void skip_blanks(const char*& in) {
    while (blank(*in)) {
        ++in;
    }
}

int scan_v(const char* in, const char* f, std::va_list args) {
    const char* const text = in;
    int stored = 0;
    // The end of the text before the first value is an input failure, as for sscanf.
    const auto ended = [&] { return stored == 0 ? EOF : stored; };
    for (; *f != 0; ++f) {
        if (blank(*f)) {
            skip_blanks(in);
            continue;
        }
        if (*f != '%' || f[1] == '%') {
            if (*f == '%') {
                ++f;
                skip_blanks(in);
            }
            if (*in == 0) {
                return ended();
            }
            if (*in != *f) {
                return stored;
            }
            ++in;
            continue;
        }
        ++f;
        int width = 0;
        while (digit(*f)) {
            width = width * 10 + (*f++ - '0');
        }
        if (*f == 'n') {
            // Where the scan stands, as sscanf's %n: nothing read, nothing counted.
            *va_arg(args, int*) = static_cast<int>(in - text);
            continue;
        }
        if (*f != 'c') {
            skip_blanks(in);
        }
        if (*in == 0) {
            return ended();
        }
        switch (*f) {
        case 'd': {
            const bool negative = *in == '-';
            const char* p = in + (*in == '+' || negative ? 1 : 0);
            const char* digits = p;
            // The digits are summed as they are passed; a sum past int's range stays past it.
            constexpr std::int64_t kBeyond = std::int64_t{std::numeric_limits<int>::max()} + 2;
            std::int64_t sum = 0;
            while (digit(*p)) {
                sum = std::min(sum * 10 + (*p++ - '0'), kBeyond);
            }
            if (p == digits) {
                return stored;
            }
            if (sum > std::int64_t{std::numeric_limits<int>::max()} + (negative ? 1 : 0)) {
                return kNumberOutOfRange;
            }
            *va_arg(args, int*) = static_cast<int>(negative ? -sum : sum);
            in = p;
            break;
        }
        case 'f': {
            float v = 0.0f;
            int used = 0;
            // The decimal forms the writer produces go through from_chars (rounded as strtof
            // rounds); what it does not take (hex, underflow, a malformed tail) goes through
            // sscanf as before.
            const char* start = *in == '+' ? in + 1 : in;
            const auto [end, ec] = std::from_chars(start, start + std::strlen(start), v);
            const bool hex = start[0] == '0' && (start[1] == 'x' || start[1] == 'X');
            const bool exponent_tail = end > start && (*end == 'e' || *end == 'E');
            if (ec == std::errc() && !hex && !exponent_tail && !(start != in && *start == '-')) {
                used = static_cast<int>(end - in);
            } else if (platform::scan_c(in, "%f%n", &v, &used) < 1) {
                return stored;
            }
            // strtof gives inf for what is beyond the float range.
            if (!std::isfinite(v)) {
                return kNumberOutOfRange;
            }
            *va_arg(args, float*) = v;
            in += used;
            break;
        }
        case 'c':
            *va_arg(args, char*) = *in++;
            break;
        case 's': {
            char* out = va_arg(args, char*);
            int n = 0;
            while (*in != 0 && !blank(*in) && (width == 0 || n < width)) {
                out[n++] = *in++;
            }
            out[n] = 0;
            break;
        }
        default:
            // A conversion this scanner does not know is a programming error.
            std::abort();
        }
        ++stored;
    }
    return stored;
}

} // namespace

int scan_numbers(const char* text, const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    const int n = scan_v(text, fmt, args);
    va_end(args);
    return n;
}

} // namespace zm::model
