#pragma once
// The dialog library's user profile: texts under a section and a key. Qt programs keep it
// in QSettings (QtProfile, grid_view.h); tests keep it in memory. Sections nest like
// registry keys: "\" separates the levels, and empty levels do not count.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zm::platform {

// "a\\b\" and "\a\b" name the same section as "a\b".
inline std::string profile_section(std::string_view section) {
    std::string out;
    std::size_t start = 0;
    while (start <= section.size()) {
        const auto end = std::min(section.find('\\', start), section.size());
        if (end > start) {
            if (!out.empty()) out += '\\';
            out.append(section.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

class GridProfile {
public:
    virtual ~GridProfile() = default;
    virtual std::optional<std::string> read(std::string_view section, std::string_view key) const = 0;
    virtual void write(std::string_view section, std::string_view key, std::string_view value) = 0;
    // The value names of a section, and the names of the sections one level below it.
    virtual std::vector<std::string> keys(std::string_view section) const = 0;
    virtual std::vector<std::string> subsections(std::string_view section) const = 0;
};

class MemoryProfile final : public GridProfile {
public:
    std::optional<std::string> read(std::string_view section, std::string_view key) const override {
        const auto it = values_.find({profile_section(section), std::string(key)});
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    void write(std::string_view section, std::string_view key, std::string_view value) override {
        values_[{profile_section(section), std::string(key)}] = std::string(value);
    }
    std::vector<std::string> keys(std::string_view section) const override {
        const std::string s = profile_section(section);
        std::vector<std::string> out;
        for (const auto& [where, value] : values_) {
            if (where.first == s) out.push_back(where.second);
        }
        return out;
    }
    std::vector<std::string> subsections(std::string_view section) const override {
        const std::string s = profile_section(section);
        const std::string prefix = s.empty() ? s : s + '\\';
        std::set<std::string> names;
        for (const auto& [where, value] : values_) {
            if (where.first.size() <= prefix.size() || !where.first.starts_with(prefix)) continue;
            const std::string rest = where.first.substr(prefix.size());
            names.insert(rest.substr(0, rest.find('\\')));
        }
        return {names.begin(), names.end()};
    }
    std::size_t size() const { return values_.size(); }

private:
    std::map<std::pair<std::string, std::string>, std::string> values_;
};

} // namespace zm::platform
