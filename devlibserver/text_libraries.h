#pragma once
// The five text libraries of a language ("RName<letter>.kvr" ... in the program folder),
// each exporting SymbolToString(symbol, out, size). A missing library is an empty slot;
// the symbol lookup then answers a replacement text.
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/os/dynamic_library.h"

namespace zm::devlib {

class TextLibraries {
public:
    // Which library a lookup asks (the argument of the symbol request).
    enum Which { rtext = 0, rname = 1, renum = 2, hname = 3, henum = 4 };

    explicit TextLibraries(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // The letter of a language index from "GEFDISZPXC"; 0 outside 0-9.
    static char language_letter(int language);
    // Loads the libraries of the language in place of those loaded before; a missing file
    // leaves its slot empty, and a language without a letter empties them all.
    void load(int language);
    bool has(int which) const;
    // Looks `symbol` up; the output (at most size - 1 bytes and a zero) goes to `out`.
    // The library's own answer, or -1 with "??? <symbol>" when it is missing.
    int lookup(int which, const std::string& symbol, char* out, std::size_t size) const;
    // The output size of each library.
    static std::size_t output_size(int which);

private:
    using SymbolToString = int (*)(const char*, char*, int);
    struct Slot {
        std::optional<platform::DynamicLibrary> library;
        SymbolToString function = nullptr;
    };
    std::filesystem::path folder_;
    std::array<Slot, 5> slots_;
};

} // namespace zm::devlib
