/*
 * Reads typed values from text files into one map and answers lookups by key and name. Loading
 * picks the file list, reads each file that opens as a whole and hands it to the parser, which
 * stores the good lines and records a message for the bad ones. Storing and looking up build the
 * map key with the same function, so differences in case and separators vanish on both sides.
 * Later files replace earlier values because they all fill the same map.
 */
#include "platform/os/registry.h"

#include "platform/os/xdg.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zm::platform {

namespace {

std::string fold(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Only A to Z are folded, whatever the locale; bytes of other letters stay as they are.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string make_key(std::string_view key, std::string_view name) {
    // Both separators name the same key.
    std::string k = fold(key);
    for (char& c : k) {
        if (c == '/') c = '\\';
    }
    while (!k.empty() && k.back() == '\\') k.pop_back();
    // The newline keeps the two parts apart: parsed lines are split at newlines, so neither part
    // read from a file holds one, and "a" with "bc" cannot collide with "ab" and "c".
    return k + "\n" + fold(name);
}

} // namespace

std::vector<std::filesystem::path> Registry::default_files() {
    // A variable set to nothing counts as unset.
    if (const char* only = std::getenv("ZM84_REGISTRY"); only != nullptr && *only != '\0') return {only};
    return {"/etc/xdg/Qoravex/registry.ini", config_home() / "Qoravex" / "registry.ini"};
}

Registry Registry::load() { return from_files(default_files()); }

std::string Registry::problems_note() const {
    if (problems_.empty()) return {};
    std::string note = " (configuration: ";
    for (std::size_t i = 0; i < problems_.size(); ++i) note += (i == 0 ? "" : "; ") + problems_[i];
    return note + ")";
}

Registry Registry::from_files(const std::vector<std::filesystem::path>& files) {
    Registry registry;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) continue;
        std::ostringstream text;
        text << in.rdbuf();
        registry.parse(text.str(), file.string());
    }
    return registry;
}

void Registry::parse(std::string_view text, std::string_view source) {
    std::string key;
    int line_number = 0;
    auto problem = [&](const std::string& why) {
        problems_.push_back(std::string(source) + ":" + std::to_string(line_number) + ": " + why);
    };
    while (!text.empty()) {
        ++line_number;
        const std::size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        // A last line without a newline leaves `end` at npos: substr above takes all that remains,
        // and the empty view here ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            if (line.back() != ']') {
                problem("section without ']'");
                // Values below a broken header would otherwise land in the section before it;
                // without a key they are reported as outside a section.
                key.clear();
                continue;
            }
            key = std::string(trim(line.substr(1, line.size() - 2)));
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            problem("no '=' in value line");
            continue;
        }
        if (key.empty()) {
            problem("value outside a section");
            continue;
        }
        const std::string_view name = trim(line.substr(0, eq));
        const std::string_view value = trim(line.substr(eq + 1));
        if (name.empty()) {
            problem("value without a name");
            continue;
        }
        if (!value.empty() && value.front() == '"') {
            std::string s;
            bool closed = false;
            std::size_t i = 1;
            for (; i < value.size(); ++i) {
                // A backslash takes the next character as it is, so \" does not end the string and
                // \n gives a plain n. A path with backslashes therefore needs them doubled.
                if (value[i] == '\\' && i + 1 < value.size()) {
                    s += value[++i];
                } else if (value[i] == '"') {
                    closed = true;
                    break;
                } else {
                    s += value[i];
                }
            }
            // `i` stands on the closing quote, so `rest` begins after it: "a" ; note is accepted,
            // "a" b is refused.
            const std::string_view rest = trim(value.substr(closed ? i + 1 : value.size()));
            if (!closed || !(rest.empty() || rest.front() == ';')) {
                problem("string not closed by '\"'");
                continue;
            }
            values_[make_key(key, name)] = s;
        } else if (fold(value.substr(0, 6)) == "dword:") {
            std::string digits(trim(value.substr(6)));
            if (const std::size_t c = digits.find(';'); c != std::string::npos) digits = trim(digits.substr(0, c));
            char* stop = nullptr;
            // The base is chosen here because base 0 would make strtoull read a leading zero as
            // octal; this way 010 is ten. A bare "0x" is read as decimal, stops at the x and is
            // refused.
            const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
            // strtoull sets errno only on failure, so an older value would pass for an overflow.
            errno = 0;
            const unsigned long long n = std::strtoull(digits.c_str(), &stop, hex ? 16 : 10);
            // strtoull accepts a minus sign and wraps the number, hence the look at the first
            // character. errno catches what exceeds 64 bits, the comparison what exceeds 32:
            // 4294967295 passes, 4294967296 does not.
            if (digits.empty() || digits[0] == '-' || *stop != '\0' || errno != 0 || n > 0xFFFFFFFFull) {
                problem("dword is not a 32-bit number");
                continue;
            }
            values_[make_key(key, name)] = static_cast<std::uint32_t>(n);
        } else {
            problem("value is neither a quoted string nor dword:");
        }
    }
}

const Registry::Value* Registry::find(std::string_view key, std::string_view name) const {
    const auto it = values_.find(make_key(key, name));
    return it == values_.end() ? nullptr : &it->second;
}

std::optional<std::string> Registry::get_string(std::string_view key, std::string_view name) const {
    const Value* v = find(key, name);
    // A value of the other type counts as absent: "5" in quotes is not found as a number, nor
    // dword:5 as a string.
    if (v == nullptr || !std::holds_alternative<std::string>(*v)) return std::nullopt;
    return std::get<std::string>(*v);
}

std::optional<std::uint32_t> Registry::get_dword(std::string_view key, std::string_view name) const {
    const Value* v = find(key, name);
    if (v == nullptr || !std::holds_alternative<std::uint32_t>(*v)) return std::nullopt;
    return std::get<std::uint32_t>(*v);
}

} // namespace zm::platform
