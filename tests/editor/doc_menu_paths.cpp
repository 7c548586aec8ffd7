/*
 * Finds menu paths written as "A > B > C" in Markdown and checks them step by step against the
 * menu tables of a language. Lines are gathered into paragraphs, and at a paragraph's end each
 * separator found is handed to resolve, which looks backwards for the menu of the bar and forwards
 * through the popups. Table texts pass through menu_text_shown before they are compared, so both
 * sides are plain UTF-8. A path that does not match is still returned, with its problem filled in,
 * and the scan goes on behind it.
 */
#include "tests/editor/doc_menu_paths.h"

#include <cctype>
#include <regex>

#include "platform/os/cp1252.h"
#include "tool/shell/ui_tables.h"

namespace zm::editor::test {

namespace {

// The index is the language number that main_menu_template takes, so the order matters; the names
// are also what a "menus:" marker must spell.
const char* const kLanguages[] = {"German", "English", "French"};
// The blanks belong to the separator: "Project PC -> ZM84" holds no step, because a '-' stands
// before its '>'.
const std::string kStep = " > ";

// Bytes from 0x80 up count as letters, so a UTF-8 umlaut does not end a word.
bool word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || (c & 0x80) != 0;
}

// The longest entry of the popup whose text stands in `text` at `at` as whole words.
const platform::MenuItem* entry_at(const std::vector<platform::MenuItem>& entries, const std::string& text,
                                   std::size_t at, std::string* shown) {
    const platform::MenuItem* best = nullptr;
    for (const auto& entry : entries) {
        const std::string name = menu_text_shown(entry.text);
        // An empty name would match at every position.
        if (name.empty() || text.compare(at, name.size(), name) != 0)
            continue;
        const std::size_t end = at + name.size();
        // A following letter rules the entry out only if the name itself ends in a word character.
        if (end < text.size() && word_char(text[end]) && word_char(name.back()))
            continue;
        if (best == nullptr || name.size() > shown->size()) {
            best = &entry;
            *shown = name;
        }
    }
    return best;
}

// The path that starts with the step at `step`; `end` is where it ends in the text.
DocMenuPath resolve(const std::string& text, std::size_t step, int language, std::size_t* end) {
    DocMenuPath found;
    found.language = language;
    // This local copy must outlive the search: top, popup and next point into it.
    const platform::MenuBar bar = main_menu_template(language);
    // The first name ends where the step starts: the longest menu of the bar that does.
    const platform::MenuItem* top = nullptr;
    std::size_t start = step;
    for (const auto& entry : bar) {
        const std::string name = menu_text_shown(entry.text);
        if (name.empty() || name.size() > step || text.compare(step - name.size(), name.size(), name) != 0)
            continue;
        const std::size_t at = step - name.size();
        // In "(Window > " the step is at 7 and the name starts at 1, after a bracket, which is no
        // word character.
        if (at > 0 && word_char(text[at - 1]))
            continue;
        if (top == nullptr || at < start) {
            top = &entry;
            start = at;
        }
    }
    if (top == nullptr) {
        start = text.find_last_of(' ', step - 1);
        start = start == std::string::npos ? 0 : start + 1;
        found.text = text.substr(start, step + kStep.size() - start);
        found.problem = "the " + std::string(kLanguages[language]) + " menu bar has no \"" +
                        text.substr(start, step - start) + "\"";
        *end = step + kStep.size();
        return found;
    }
    found.path.push_back(menu_text_shown(top->text));
    const platform::MenuItem* popup = top;
    std::size_t at = step + kStep.size();
    for (;;) {
        std::string shown;
        const platform::MenuItem* next = entry_at(popup->items, text, at, &shown);
        // Here `at` stays in front of the unknown word, so "Device > Communication: the line"
        // gives the text "Device > " and the quoted word "Communication:".
        if (next == nullptr) {
            const std::size_t word_end = text.find(' ', at);
            found.problem =
                "no \"" + text.substr(at, word_end == std::string::npos ? word_end : word_end - at) +
                "\" under the " + std::string(kLanguages[language]) + " menu \"" + found.path.back() + "\"";
            break;
        }
        found.path.push_back(shown);
        at += shown.size();
        if (text.compare(at, kStep.size(), kStep) != 0)
            break;
        // The name is already in the path; only the step after it is wrong. Moving past that step
        // keeps the caller from meeting it again.
        if (next->kind != platform::MenuItem::Kind::popup) {
            found.problem = "\"" + shown + "\" is an item, not a menu";
            at += kStep.size();
            break;
        }
        popup = next;
        at += kStep.size();
    }
    found.text = text.substr(start, at - start);
    *end = at;
    return found;
}

} // namespace

// Works on single cp1252 bytes and converts last. "&Save  as\tCtrl+S" becomes "Save as"; a doubled
// '&' stands for one real '&'.
std::string menu_text_shown(const std::string& text_1252) {
    std::string text = text_1252.substr(0, text_1252.find('\t'));
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&')
                out += text[++i];
            continue;
        }
        // Testing the output, not the input, also drops leading blanks and those that meet once a
        // mark between them is gone.
        if (text[i] == ' ' && (out.empty() || out.back() == ' '))
            continue;
        out += text[i];
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return platform::cp1252_to_utf8(out);
}

std::vector<DocMenuPath> doc_menu_paths(const std::string& markdown) {
    std::vector<DocMenuPath> paths;
    std::string heading;
    int language = 1;
    std::string prose;
    // Works on the heading and language in force when it is called, so it must run before either
    // is reset. Joining the lines first lets a path run across a line break.
    const auto flush = [&] {
        // One paragraph's words on one line, code spans blanked out.
        prose = std::regex_replace(prose, std::regex("`[^`]*`"), "\x01");
        prose = std::regex_replace(prose, std::regex("\\s+"), " ");
        std::size_t from = 0;
        for (std::size_t step = prose.find(kStep); step != std::string::npos;
             step = prose.find(kStep, from)) {
            if (step < from)
                break;
            std::size_t end = step + kStep.size();
            DocMenuPath found = resolve(prose, step, language, &end);
            found.heading = heading;
            paths.push_back(std::move(found));
            // resolve ends at least one separator further on, so the loop advances.
            from = end;
        }
        prose.clear();
    };
    bool code = false;
    std::size_t at = 0;
    while (at < markdown.size()) {
        std::size_t eol = markdown.find('\n', at);
        if (eol == std::string::npos)
            eol = markdown.size();
        const std::string line = markdown.substr(at, eol - at);
        at = eol + 1;
        if (line.rfind("```", 0) == 0) {
            flush();
            code = !code;
            continue;
        }
        if (code)
            continue;
        if (line.rfind('#', 0) == 0) {
            flush();
            heading = line.substr(line.find_first_not_of("# "));
            language = 1;
            continue;
        }
        std::smatch marker;
        // The marker line stays out of the prose, and an unknown name leaves the language
        // unchanged.
        if (std::regex_search(line, marker, std::regex("<!-- menus: (\\w+) -->"))) {
            for (int l = 0; l < 3; ++l) {
                if (marker[1] == kLanguages[l])
                    language = l;
            }
            continue;
        }
        if (line.find_first_not_of(' ') == std::string::npos) {
            flush();
            continue;
        }
        prose += line + "\n";
    }
    // The last paragraph may have no blank line after it.
    flush();
    return paths;
}

} // namespace zm::editor::test
