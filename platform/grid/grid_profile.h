#pragma once
// The dialog library's user profile: texts under a section and a key. Qt programs keep it
// in QSettings (QtProfile, grid_view.h); tests keep it in memory.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zm::platform {

class GridProfile {
public:
    virtual ~GridProfile() = default;
    virtual std::optional<std::string> read(std::string_view section, std::string_view key) const = 0;
    virtual void write(std::string_view section, std::string_view key, std::string_view value) = 0;
};

class MemoryProfile final : public GridProfile {
public:
    std::optional<std::string> read(std::string_view section, std::string_view key) const override {
        const auto it = values_.find({std::string(section), std::string(key)});
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    void write(std::string_view section, std::string_view key, std::string_view value) override {
        values_[{std::string(section), std::string(key)}] = std::string(value);
    }
    std::size_t size() const { return values_.size(); }

private:
    std::map<std::pair<std::string, std::string>, std::string> values_;
};

} // namespace zm::platform
