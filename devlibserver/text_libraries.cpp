/*
 * Turns symbols into texts through five library slots, indexed by the lookup argument. load fills
 * them for one language and must run before lookup can reach a library; without one, lookup writes
 * a substitute itself.
 */
#include "devlibserver/text_libraries.h"

#include <cstring>

namespace zm::devlib {

namespace {

// In the order of the lookup argument.
constexpr const char* kPatterns[5] = {"RText", "RName", "REnum", "HName", "HEnum"};

} // namespace

char TextLibraries::language_letter(int language) {
    static constexpr char letters[] = "GEFDISZPXC";
    return language >= 0 && language < 10 ? letters[language] : '\0';
}

std::size_t TextLibraries::output_size(int which) { return which == rname || which == renum ? 256 : 32768; }

void TextLibraries::load(int language) {
    const char letter = language_letter(language);
    for (int i = 0; i < 5; ++i) {
        Slot& slot = slots_[static_cast<std::size_t>(i)];
        // Emptied before opening, so a failed open cannot leave a function pointer into the
        // previous language's library.
        slot = Slot{};
        if (letter == '\0') continue;
        const std::string name = std::string(kPatterns[i]) + letter + ".kvr";
        slot.library = platform::DynamicLibrary::open(folder_ / name);
        if (slot.library) slot.function = slot.library->function<SymbolToString>("SymbolToString");
    }
}

bool TextLibraries::has(int which) const {
    return which >= 0 && which < 5 && slots_[static_cast<std::size_t>(which)].function != nullptr;
}

int TextLibraries::lookup(int which, const std::string& symbol, char* out, std::size_t size) const {
    // Without room for even the terminator, size - 1 would wrap around.
    if (size == 0) return -1;
    if (has(which)) {
        out[size - 1] = '\0';
        const int answer = slots_[static_cast<std::size_t>(which)].function(symbol.c_str(), out, static_cast<int>(size));
        out[size - 1] = '\0';
        return answer;
    }
    const std::string text = "??? <" + symbol + ">";
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return -1;
}

} // namespace zm::devlib
