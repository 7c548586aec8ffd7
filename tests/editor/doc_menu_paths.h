#pragma once
// The menu paths a document names ("Online > Verify"), found in the tool's menu tables: the
// README and the user guide must name the menus as the tool shows them.
#include <string>
#include <vector>

#include "platform/ui/menu.h"

namespace zm::editor::test {

struct DocMenuPath {
    std::string heading;           // the section it stands in
    int language = 1;              // English, unless the section says "<!-- menus: German -->" (or French)
    std::string text;              // as the document has it
    std::vector<std::string> path; // the menu texts it names, as the menus show them
    std::string problem;           // empty when every step is in the menu table of the language
};

// A menu text as a reader sees it: UTF-8, without the mnemonic marks, the shortcut after
// the tab and runs of blanks.
std::string menu_text_shown(const std::string& text_1252);

// Every path of the Markdown text, in order; code blocks and code spans are no prose.
std::vector<DocMenuPath> doc_menu_paths(const std::string& markdown);

} // namespace zm::editor::test
