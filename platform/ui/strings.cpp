#include "platform/ui/strings.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>

namespace zm::platform {

namespace {

// The program's table; empty until the program registers one.
std::span<const StringEntry> table;

const char* find(int language, int n) {
    for (const auto& e : table) {
        if (e.language == language && e.number == n) {
            return e.text;
        }
    }
    return nullptr;
}

} // namespace

void set_string_table(std::span<const StringEntry> strings) {
    table = strings;
}

std::string_view load_string(int language, int n) {
    if (const char* t = find(language, n)) {
        return t;
    }
    if (const char* t = find(english, n)) {
        return t;
    }
    if (const char* t = find(german, n)) {
        return t;
    }
    return {};
}

std::string format_string(int language, int n, ...) {
    const std::string fmt(load_string(language, n));
    // The C locale, whatever Qt made of the process locale: "%.1f" must write a point.
    locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    locale_t previous = ::uselocale(c_locale);
    va_list args;
    va_start(args, n);
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, fmt.c_str(), copy);
    va_end(copy);
    std::string out;
    if (size > 0) {
        out.resize(static_cast<std::size_t>(size) + 1);
        std::vsnprintf(out.data(), out.size(), fmt.c_str(), args);
        out.resize(static_cast<std::size_t>(size));
    }
    va_end(args);
    ::uselocale(previous);
    ::freelocale(c_locale);
    return out;
}

MessageBox string_box(int language, int caption_n, int text_n, Buttons buttons, Icon icon) {
    return MessageBox{std::string(load_string(language, caption_n)), std::string(load_string(language, text_n)),
                      buttons, icon};
}

} // namespace zm::platform
