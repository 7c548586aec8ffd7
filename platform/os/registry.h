#pragma once
// The stand-in for the registry values the drivers read: a typed text file in which a
// string and a 32-bit number stay distinct, as they are in the registry.
//
//   ; comment
//   [Software\Qoravex\ZLINK32]
//   COM1 = "/dev/ttyUSB0"
//   Timeout = dword:10000
//
// Key and value names compare without regard to case, as the registry does. Strings are
// quoted (\" and \\ escape); numbers are "dword:" with a decimal or 0x hexadecimal value.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zm::platform {

class Registry {
public:
    // The files in the order they are read, later ones overlaying earlier ones: only the
    // file named by ZM84_REGISTRY when set, else /etc/xdg/Qoravex/registry.ini and then
    // $XDG_CONFIG_HOME/Qoravex/registry.ini.
    static std::vector<std::filesystem::path> default_files();
    // Reads the default files; missing files are no error.
    static Registry load();
    static Registry from_files(const std::vector<std::filesystem::path>& files);

    // Adds the values of one text; lines that cannot be read are skipped and reported as
    // "<source>:<line>: <why>" in problems().
    void parse(std::string_view text, std::string_view source);

    std::optional<std::string> get_string(std::string_view key, std::string_view name) const;
    std::optional<std::uint32_t> get_dword(std::string_view key, std::string_view name) const;

    const std::vector<std::string>& problems() const { return problems_; }
    // The problems for a refusal text: " (configuration: <problem>; <problem>)", or empty
    // when every line was read.
    std::string problems_note() const;

private:
    using Value = std::variant<std::string, std::uint32_t>;
    const Value* find(std::string_view key, std::string_view name) const;
    std::map<std::string, Value> values_; // "key\nname", folded to lower case
    std::vector<std::string> problems_;
};

} // namespace zm::platform
