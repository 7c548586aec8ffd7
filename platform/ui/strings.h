#pragma once
// Strings by number: id = language x 10000 + n, language 0 German, 1 English,
// 2 French. The texts are Windows-1252 bytes. Only the lookup lives here: the program
// registers its own table.
#include <span>
#include <string>
#include <string_view>

#include "platform/ui/prompt.h"

namespace zm::platform {

enum Language : int { german = 0, english = 1, french = 2 };

struct StringEntry {
    int language;
    int number;
    const char* text;
};

// The table every lookup reads from now on; it must outlive them (a static table).
void set_string_table(std::span<const StringEntry> strings);

// The text of string n in the language. A string the language lacks falls back to
// English, then to German; an unknown number gives "".
std::string_view load_string(int language, int n);

// printf-style formatting of a string-table format in the C locale.
std::string format_string(int language, int n, ...);

// Boxes made from string numbers: caption and text of the given language.
MessageBox string_box(int language, int caption_n, int text_n, Buttons buttons, Icon icon);

} // namespace zm::platform
