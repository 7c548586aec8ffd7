#pragma once
// A path as one word of a command a test hands to the shell (std::system, popen), whatever it
// holds: a clone or a temporary folder may lie below a name with blanks or quotes in it.
#include <string>

namespace zm::test {

inline std::string shell_word(const std::string& text) {
    std::string word = "'";
    for (const char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

} // namespace zm::test
