#pragma once
// The tool's help: one HTML page per language with a section for every command that has
// a hint, each section anchored by the command's help context, so that F1 on a menu item
// opens the page at its section.
#include <string>

namespace zm::editor {

// The anchor of a help context: "ctx" and the number.
std::string help_anchor(int context);
// A menu text as a plain name: mnemonics and the shortcut part removed.
std::string plain_menu_text(const std::string& text);
// The page in UTF-8.
std::string help_page(int language);

} // namespace zm::editor
