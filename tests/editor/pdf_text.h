#pragma once
// Printouts read back: a command's output (poppler's tools) and the text of a PDF's pages.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/shell_word.h"

namespace zm::editor::test {

inline std::string run_tool(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) {
        out.append(buf, n);
    }
    pclose(p);
    return out;
}

// The text of every page, pages separated by form feeds.
inline std::vector<std::string> pdf_pages(const std::string& pdf) {
    const std::string text = run_tool("pdftotext -layout " + zm::test::shell_word(pdf) + " - 2>/dev/null");
    std::vector<std::string> pages;
    std::size_t start = 0;
    for (std::size_t ff; (ff = text.find('\f', start)) != std::string::npos; start = ff + 1) {
        pages.push_back(text.substr(start, ff - start));
    }
    return pages;
}

} // namespace zm::editor::test
