#pragma once
// A message box from code that has no window of its own (the drivers). The program that
// loaded it shows the box when it offers one: the C function `zm_show_user_box`, exported
// from the program (the Qt layer defines it). Without it the text goes to stderr.
#include <string>

namespace zm::platform {

inline constexpr const char* kUserBoxSymbol = "zm_show_user_box";
using ShowUserBox = void (*)(const char* caption, const char* text);

void show_user_box(const std::string& caption, const std::string& text);

} // namespace zm::platform
