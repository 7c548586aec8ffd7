// A text library for the tests: answers "<its name>:<symbol>" and the symbol's length.
#include <cstdio>
#include <cstring>

extern "C" __attribute__((visibility("default"))) int SymbolToString(const char* symbol, char* out, int size) {
    std::snprintf(out, static_cast<std::size_t>(size), "%s:%s", FAKE_TEXTLIB_NAME, symbol);
    return static_cast<int>(std::strlen(symbol));
}
