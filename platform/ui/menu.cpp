/*
 * Searches and lists the commands of a menu tree by recursion, and doubles ampersands in literal
 * menu texts.
 */
#include "platform/ui/menu.h"

namespace zm::platform {

MenuItem* find_command(std::vector<MenuItem>& items, int command) {
    for (auto& item : items) {
        // A popup's own command is never compared, only those of the items below it.
        if (item.kind == MenuItem::Kind::item && item.command == command) {
            return &item;
        }
        if (item.kind == MenuItem::Kind::popup) {
            if (auto* found = find_command(item.items, command)) {
                return found;
            }
        }
    }
    return nullptr;
}

const MenuItem* find_command(const std::vector<MenuItem>& items, int command) {
    // The shared search changes nothing in the tree, and the result is const again.
    return find_command(const_cast<std::vector<MenuItem>&>(items), command);
}

namespace {
void collect(const std::vector<MenuItem>& items, std::vector<int>& out) {
    for (const auto& item : items) {
        if (item.kind == MenuItem::Kind::item) {
            out.push_back(item.command);
        } else if (item.kind == MenuItem::Kind::popup) {
            // Keeps a popup's commands between those of its neighbours.
            collect(item.items, out);
        }
    }
}
} // namespace

std::vector<int> menu_commands(const std::vector<MenuItem>& items) {
    std::vector<int> out;
    collect(items, out);
    return out;
}

std::string escape_mnemonics(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        // R&D becomes R&&D, which a menu shows as R&D.
        if (c == '&') {
            out += '&';
        }
    }
    return out;
}

} // namespace zm::platform
