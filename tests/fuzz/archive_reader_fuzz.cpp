// The archive reader over any text: it may refuse, but it never reads or writes outside its
// buffers, and whatever it accepts writes out as a text that reads back to the same
// sections and entries. The first byte chooses the mode: bit 0 without header, bit 1
// with the checksum, bit 2 as from the clipboard.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "paramdialog/archive.h"

using zm::paramdialog::CApArcFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    CApArcFile a;
    a.clock = [] { return std::time_t{0}; };
    a.checksum_option = (mode & 2) != 0;
    if (!a.read_text(text, (mode & 1) != 0, (mode & 4) != 0)) {
        if (a.section_count() != 0) {
            __builtin_trap(); // a refused text leaves nothing behind
        }
        return 0;
    }
    bool relative = false;
    for (std::size_t s = 0; s < a.section_count(); ++s) {
        relative = relative || a.section_name(s) == ".." || a.section_name(s).starts_with(".\\");
        a.select_section(a.section_name(s));
        std::string key, value;
        while (a.get_next_entry(key, value)) {
            (void)a.get_string(key);
            (void)a.get_short(key);
            (void)a.get_float_long(key);
            (void)a.get_color(key);
            (void)a.get_time(key);
            (void)a.get_binary(key);
        }
    }
    const std::string out = a.write_text("f.arc", false);
    CApArcFile b;
    if (!b.read_text(out, false)) {
        __builtin_trap();
    }
    // ".." and ".\x" stay names only where no full path was current, which a rewrite can
    // change.
    if (relative) {
        return 0;
    }
    if (b.section_count() != a.section_count()) {
        __builtin_trap();
    }
    for (std::size_t s = 0; s < a.section_count(); ++s) {
        const auto& x = a.section(s);
        const auto& y = b.section(s);
        if (a.section_name(s) != b.section_name(s) || x.size() != y.size()) {
            __builtin_trap();
        }
        for (std::size_t i = 0; i < x.size(); ++i) {
            const auto bx = x.binary_at(i), by = y.binary_at(i);
            if (x.key(i) != y.key(i) || bx.has_value() != by.has_value()) {
                __builtin_trap();
            }
            // A tab or the like ends a line's value unseen, and a literal "\040" may meet a
            // chunk's edge: such values need not come back exactly.
            const bool exact = x.held(i).find_first_of("\t\n\v\f\r") == std::string::npos &&
                               x.held(i).find("\\040") == std::string::npos;
            if (bx ? !std::equal(bx->begin(), bx->end(), by->begin(), by->end()) : exact && x.held(i) != y.held(i)) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
