#pragma once
// The loaded block server of one operating version and the item operations the requests
// use. The server's item kinds are mapped onto the block server's value kinds here; every
// call of an entry the library lacks (or with no library loaded) answers failure.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "blockserver/binding/binding.h"

namespace zm::devlib {

// Item kinds of the server.
enum ItemKind : int {
    kind_analog_inputs = 2,
    kind_digital_inputs = 3,
    kind_analog_outputs = 5,
    kind_digital_outputs = 6,
    kind_short_config = 9,
    kind_float_config = 10,
    kind_short_param = 12,
    kind_float_param = 13,
    kind_text = 14,
    kind_short_signal = 21,
    kind_float_signal = 22,
    kind_tree = 24,
};

bool is_short_kind(int kind);
bool is_float_kind(int kind);
// The block server's value kind of an item kind, 0 for none.
int value_kind_of(int kind);

struct Choice {
    std::int16_t value = 0;
    std::string short_text;
    std::string long_text;
};

struct Limits {
    double minimum = 0;
    double maximum = 0;
    bool off = false; // the minimum is the off marker
};

class DeviceLibrary {
public:
    // Block servers are looked for in `folder` (the program folder by default).
    explicit DeviceLibrary(std::filesystem::path folder);
    DeviceLibrary();

    // "ZB84N03.so" for 33, "ZB84F02.so" for 22; empty for versions up to 20 (not served).
    static std::string library_name(int operating_version);
    // Unloads the current block server, loads the one of the version, sets the hardware
    // (1, 3, 1) and German. False leaves nothing loaded.
    bool load(int operating_version);
    void unload();
    bool loaded() const { return server_.has_value(); }
    const std::filesystem::path& folder() const { return folder_; }

    bool set_hardware(std::int16_t a, std::int16_t b, std::int16_t c);
    bool set_language(std::int16_t language);
    bool select_type(std::int32_t type);
    std::int32_t current_type() const { return type_; }

    // Counts of the current type; signals count 0.
    int count(int kind);
    // Values of the current instance. Short values come as int16, float values as float32.
    std::optional<std::int16_t> read_short(int kind, int index);
    std::optional<float> read_float(int kind, int index);
    // The text padded with blanks and cut to 16 characters.
    std::optional<std::string> read_text(int index);
    bool write_short(int kind, int index, std::int16_t value);
    bool write_float(int kind, int index, float value);
    bool write_text(int index, const std::string& text);
    std::optional<Limits> limits(int kind, int index);
    std::optional<std::int16_t> default_short(int kind, int index);
    std::optional<float> default_float(int kind, int index);
    // The default text without trailing white space.
    std::optional<std::string> default_text(int index);
    int decimals(int kind, int index);
    // Short and long name; kind 0: the block's text item 0 and the type's long name.
    std::optional<std::pair<std::string, std::string>> names(int kind, int index);
    // The choices of a short item; empty for other kinds and plain values.
    std::vector<Choice> choices(int kind, int index);

    // Longest choice walk taken from a block server, against one that never ends it.
    static constexpr int kMaxChoices = 4096;

private:
    std::filesystem::path folder_;
    std::optional<blockserver::LoadedServer> server_;
    std::int32_t type_ = 0;
    std::int16_t hardware_[3] = {0, 0, 0};
    std::int16_t language_ = 0;
};

} // namespace zm::devlib
