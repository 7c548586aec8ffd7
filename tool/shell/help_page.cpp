/*
 * Builds the help of one language as a single HTML string from the main menu, the hint strings and
 * the command tables. One pass over the hinted commands grows the contents list and the sections
 * side by side, both using the same id so that each link meets its section. Menu and hint texts
 * stay Windows-1252 until html() escapes and converts them.
 */
#include "tool/shell/help_page.h"

#include "platform/os/cp1252.h"
#include "platform/ui/strings.h"
#include "tool/shell/command_hints.h"
#include "tool/shell/version.h"
#include "tool/shell/ui_tables.h"

namespace zm::editor {

namespace {

// Markup characters as entities; the bytes are Windows-1252 and become UTF-8.
std::string html(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return platform::cp1252_to_utf8(out);
}

} // namespace

std::string plain_menu_text(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && text[i] != '\t'; ++i) {
        // Drops the mnemonic mark but keeps one character of a doubled one: "A&&B" becomes "A&B",
        // because the first is kept and the second, followed by "B", is dropped.
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] != '&') {
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string help_anchor(int context) { return "ctx" + std::to_string(context); }

std::string help_page(int language) {
    const platform::MenuBar menu = main_menu_template(language);
    static const char* const kLang[] = {"de", "en", "fr"};
    const std::string title(platform::load_string(language, get_hint_string_id(525)));
    std::string toc, body;
    for (const int command : hinted_commands()) {
        const std::string hint(platform::load_string(language, get_hint_string_id(command)));
        const auto* item = platform::find_command(menu, command);
        const std::string name = item && !item->text.empty() ? plain_menu_text(item->text) : hint;
        const int context = get_help_context_id(command);
        // Commands without a context all answer 999, so their id is made from the command number
        // to stay distinct: 21 gives "cmd21", while 103 gives "ctx201".
        const std::string id = context != 999 ? help_anchor(context) : "cmd" + std::to_string(command);
        toc += "<li><a href=\"#" + id + "\">" + html(name) + "</a></li>\n";
        body += "<h2 id=\"" + id + "\">" + html(name) + "</h2>\n<p>" + html(hint) + "</p>\n";
    }
    return "<!DOCTYPE html>\n<html lang=\"" + std::string(kLang[language >= 0 && language <= 2 ? language : 0]) +
           "\">\n<head><meta charset=\"utf-8\"><title>" + html(title) + "</title></head>\n<body>\n<h1>" + html(title) +
           "</h1>\n<ul>\n" + toc + "</ul>\n" + body + "</body>\n</html>\n";
}

} // namespace zm::editor
