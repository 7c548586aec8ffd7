#pragma once
// Menus as data: the program builds the tree (per language, with recent files and the
// palette popups), the Qt layer realises it. Items carry the command numbers that the
// dispatcher receives.
#include <string>
#include <vector>

namespace zm::platform {

struct MenuItem {
    enum class Kind { item, popup, separator };
    Kind kind = Kind::item;
    int command = 0;
    // Windows-1252 bytes; a tab separates the shortcut text shown at the right.
    std::string text;
    bool grayed = false;
    bool checked = false;
    // Drawn by the program: the binding asks for its picture whenever its popup opens.
    bool owner_drawn = false;
    std::vector<MenuItem> items;
};

// The menu bar: its top-level popups in order.
using MenuBar = std::vector<MenuItem>;

// The first item with the command, depth first; nullptr when there is none.
MenuItem* find_command(std::vector<MenuItem>& items, int command);
const MenuItem* find_command(const std::vector<MenuItem>& items, int command);

// Every command of the tree, depth first, popups and separators left out.
std::vector<int> menu_commands(const std::vector<MenuItem>& items);

// A menu text for a path or name that must not get a mnemonic: '&' doubled.
std::string escape_mnemonics(const std::string& text);

} // namespace zm::platform
