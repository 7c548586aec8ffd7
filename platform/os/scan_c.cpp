/*
 * Scans text with only the calling thread switched to the "C" locale, so other threads keep
 * theirs.
 */
#include "platform/os/scan_c.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>

namespace zm::platform {

int scan_c(const char* text, const char* fmt, ...) {
    // Made on the first call and kept, so later calls reuse it.
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const locale_t previous = ::uselocale(c_locale);
    std::va_list args;
    va_start(args, fmt);
    const int n = std::vsscanf(text, fmt, args);
    va_end(args);
    ::uselocale(previous);
    return n;
}

} // namespace zm::platform
