#pragma once
// What a device of one operating version knows of its block types: the catalogue of the
// block server built for that version, read through its exports.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "blockserver/binding/binding.h"

namespace zm::sim {

struct TypeLayout {
    int analog_inputs = 0, digital_inputs = 0, analog_outputs = 0, digital_outputs = 0;
    int config_ints = 0, config_floats = 0, param_ints = 0, param_floats = 0, texts = 0;
    std::vector<float> config_float_defaults, param_float_defaults;
    std::vector<std::int32_t> config_int_defaults, param_int_defaults;
};

class Catalogue {
public:
    // The block server of the operating version (ZM84-2 31..33: ZB84N01..03.so in the
    // program folder); none when the build has no server for it.
    static std::unique_ptr<Catalogue> for_version(int operating_version, std::string* error = nullptr);
    static std::unique_ptr<Catalogue> load(const std::string& path, std::string* error = nullptr);

    // The layout of a block type, none for a type the version does not know.
    std::optional<TypeLayout> layout(int type);
    const std::string& path() const { return path_; }

private:
    Catalogue() = default;
    std::string path_;
    std::unique_ptr<blockserver::LoadedServer> server_;
};

} // namespace zm::sim
