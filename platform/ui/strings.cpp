#include "platform/ui/strings.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/os/numbers.h"

namespace zm::platform {

namespace {

// The program's table, empty until the program registers one, and its entries ordered
// by language and number: every menu, box and message looks its texts up.
std::vector<const StringEntry*> ordered;

bool before(const StringEntry* e, std::pair<int, int> key) { return std::pair(e->language, e->number) < key; }

const char* find(int language, int n) {
    const auto it = std::lower_bound(ordered.begin(), ordered.end(), std::pair(language, n), before);
    return it != ordered.end() && (*it)->language == language && (*it)->number == n ? (*it)->text : nullptr;
}

} // namespace

void set_string_table(std::span<const StringEntry> strings) {
    ordered.clear();
    for (const auto& e : strings) {
        ordered.push_back(&e);
    }
    // Stable, so that of two entries for one language and number the first is found.
    std::stable_sort(ordered.begin(), ordered.end(), [](const StringEntry* a, const StringEntry* b) {
        return std::pair(a->language, a->number) < std::pair(b->language, b->number);
    });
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
    va_list args;
    va_start(args, n);
    // Most texts fit a line: formatted once into it, and a second time only when longer.
    char line[256];
    va_list copy;
    va_copy(copy, args);
    const int size = vsnprintf_c(line, sizeof line, fmt.c_str(), copy);
    va_end(copy);
    std::string out;
    if (size > 0 && static_cast<std::size_t>(size) < sizeof line) {
        out.assign(line, static_cast<std::size_t>(size));
    } else if (size > 0) {
        out.resize(static_cast<std::size_t>(size) + 1);
        vsnprintf_c(out.data(), out.size(), fmt.c_str(), args);
        out.resize(static_cast<std::size_t>(size));
    }
    va_end(args);
    return out;
}

MessageBox string_box(int language, int caption_n, int text_n, Buttons buttons, Icon icon) {
    return MessageBox{std::string(load_string(language, caption_n)), std::string(load_string(language, text_n)),
                      buttons, icon};
}

} // namespace zm::platform
