/*
 * Finds and loads the block server library for an operating version and carries out item
 * operations through its entry table. A successful load() comes first, then select_type() names
 * the type whose items the later calls count, read, write and describe. An item call checks that a
 * library is loaded and has the entry, turns the item kind into the block server's value kind, and
 * passes local variables for the library to fill. A return of 0 from an entry counts as success,
 * and anything else becomes an empty optional, false, 0 or an empty list. The loaded server is the
 * state these calls share, and loading another version drops it.
 */
#include "devlibserver/device_library.h"

#include <cstdio>
#include <cstring>

#include "platform/os/program_folder.h"

namespace zm::devlib {

namespace {

// Room for any text the block server writes (it never writes more than 70 bytes).
constexpr std::size_t kTextRoom = 256;

// Starts zero-filled, so an entry that writes nothing leaves an empty text. str() stops at the
// first zero byte or at the end of the room, so it never reads past the buffer even when no
// terminator was written.
struct TextBuffer {
    char bytes[kTextRoom] = {};
    char* data() { return bytes; }
    std::string str() const { return std::string(bytes, ::strnlen(bytes, kTextRoom)); }
};

std::string pad16(std::string text) {
    // Adding 16 blanks first means the resize can only cut: "AB" grows to 18 and is cut to 16, and
    // 20 characters grow to 36 and are cut to 16. A resize alone would fill up with zero bytes
    // instead of blanks.
    text.append(16, ' ');
    text.resize(16);
    return text;
}

std::string trim_right(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.pop_back();
    }
    return text;
}

} // namespace

bool is_short_kind(int kind) {
    return kind == kind_short_config || kind == kind_short_param || kind == kind_short_signal;
}

bool is_float_kind(int kind) {
    return kind == kind_float_config || kind == kind_float_param || kind == kind_float_signal;
}

// The results 1 to 5 also serve count(), which uses them less one as an array index, so
// renumbering them here would break it. Item kinds without values, such as kind_tree, give 0.
int value_kind_of(int kind) {
    switch (kind) {
    case kind_analog_inputs: return 6;
    case kind_digital_inputs: return 7;
    case kind_analog_outputs: return 8;
    case kind_digital_outputs: return 9;
    case kind_short_config: return 1;
    case kind_float_config: return 2;
    case kind_short_param: return 3;
    case kind_float_param: return 4;
    case kind_text: return 5;
    case kind_short_signal: return 10;
    case kind_float_signal: return 11;
    default: return 0;
    }
}

DeviceLibrary::DeviceLibrary(std::filesystem::path folder) : folder_(std::move(folder)) {}

DeviceLibrary::DeviceLibrary() : DeviceLibrary(platform::program_folder()) {}

// Versions 21 to 30 give F01 to F10, and 31 to 129 give N01 to N99. Version 130 would need the
// number 100, which does not fit the two digits, so the name is empty and load() fails.
std::string DeviceLibrary::library_name(int operating_version) {
    if (operating_version <= 20) return {};
    const char letter = operating_version <= 30 ? 'F' : 'N';
    const int number = operating_version - (operating_version <= 30 ? 20 : 30);
    if (number > 99) return {};
    char name[32];
    std::snprintf(name, sizeof name, "ZB84%c%02d.so", letter, number);
    return name;
}

bool DeviceLibrary::load(int operating_version) {
    // The old library goes before the new name is even checked, so a failed load also ends the use
    // of the previous one.
    unload();
    const std::string name = library_name(operating_version);
    if (name.empty()) return false;
    server_ = blockserver::LoadedServer::open(folder_ / name);
    if (!server_) return false;
    // The results of these two calls are not looked at: a library that lacks the second hardware
    // entry still counts as loaded.
    set_hardware(1, 3, 1);
    set_language(0);
    return true;
}

void DeviceLibrary::unload() {
    server_.reset();
    // The type belongs to the library just dropped, so it goes back to 0 with it. The remembered
    // hardware and language stay.
    type_ = 0;
}

bool DeviceLibrary::set_hardware(std::int16_t a, std::int16_t b, std::int16_t c) {
    hardware_[0] = a;
    hardware_[1] = b;
    hardware_[2] = c;
    if (!server_ || !(*server_)->set_hardware || (*server_)->set_hardware(a, b, c) != 0) return false;
    // The older lines lack the second word set: the hardware then counts as not taken.
    return (*server_)->set_hardware2 && (*server_)->set_hardware2(0, 0, 0) == 0;
}

bool DeviceLibrary::set_language(std::int16_t language) {
    language_ = language;
    return server_ && (*server_)->set_language && (*server_)->set_language(language) == 0;
}

bool DeviceLibrary::select_type(std::int32_t type) {
    // Remembered before the call, so current_type() answers the type last asked for, even when the
    // library refused it.
    type_ = type;
    return server_ && (*server_)->set_function && (*server_)->set_function(type) == 0;
}

int DeviceLibrary::count(int kind) {
    if (!server_) return 0;
    const auto& e = server_->entries();
    std::int16_t pins[4] = {0, 0, 0, 0};
    std::int16_t values[5] = {0, 0, 0, 0, 0};
    switch (kind) {
    case kind_analog_inputs:
    case kind_digital_inputs:
    case kind_analog_outputs:
    case kind_digital_outputs:
        if (!e.get_pin_count || e.get_pin_count(&pins[0], &pins[1], &pins[2], &pins[3]) != 0) return 0;
        // The entry delivers all four pin counts in one call, in the order analog inputs, digital
        // inputs, analog outputs, digital outputs, and the kind picks one of them.
        return pins[kind == kind_analog_inputs ? 0 : kind == kind_digital_inputs ? 1 : kind == kind_analog_outputs ? 2 : 3];
    case kind_short_config:
    case kind_float_config:
    case kind_short_param:
    case kind_float_param:
    case kind_text:
        if (!e.get_value_count || e.get_value_count(&values[0], &values[1], &values[2], &values[3], &values[4]) != 0) {
            return 0;
        }
        // Value kinds 1 to 5 stand in the same order as the five counts: kind_text has value kind
        // 5 and so reads values[4].
        return values[value_kind_of(kind) - 1];
    default:
        return 0; // signals and tree nodes
    }
}

std::optional<std::int16_t> DeviceLibrary::read_short(int kind, int index) {
    // The kind check keeps the pointer and the value kind in step: the same entry also serves
    // floats and texts, and a float kind here would have it write a float into an int16.
    if (!server_ || !(*server_)->get_value || !is_short_kind(kind)) return std::nullopt;
    std::int16_t value = 0;
    TextBuffer s, l;
    // The entry also delivers a short and a long text. They need room, although only the number is
    // used here.
    if ((*server_)->get_value(value_kind_of(kind), index, &value, s.data(), l.data()) != 0) return std::nullopt;
    return value;
}

std::optional<float> DeviceLibrary::read_float(int kind, int index) {
    if (!server_ || !(*server_)->get_value || !is_float_kind(kind)) return std::nullopt;
    float value = 0;
    TextBuffer s, l;
    if ((*server_)->get_value(value_kind_of(kind), index, &value, s.data(), l.data()) != 0) return std::nullopt;
    return value;
}

std::optional<std::string> DeviceLibrary::read_text(int index) {
    if (!server_ || !(*server_)->get_value) return std::nullopt;
    TextBuffer value, s, l;
    // 5 is the value kind of kind_text, the same number that value_kind_of() gives.
    if ((*server_)->get_value(5, index, value.data(), s.data(), l.data()) != 0) return std::nullopt;
    return pad16(value.str());
}

bool DeviceLibrary::write_short(int kind, int index, std::int16_t value) {
    return server_ && (*server_)->set_value && is_short_kind(kind) &&
           (*server_)->set_value(value_kind_of(kind), index, &value) == 0;
}

bool DeviceLibrary::write_float(int kind, int index, float value) {
    return server_ && (*server_)->set_value && is_float_kind(kind) &&
           (*server_)->set_value(value_kind_of(kind), index, &value) == 0;
}

bool DeviceLibrary::write_text(int index, const std::string& text) {
    if (!server_ || !(*server_)->set_value) return false;
    // One byte more than the 16 that are copied at most, and zero-filled, so the text handed over
    // is always terminated: 20 characters arrive as the first 16, and "AB" is followed by zeros.
    char value[17] = {};
    std::memcpy(value, text.data(), std::min<std::size_t>(text.size(), 16));
    return (*server_)->set_value(5, index, value) == 0;
}

// Short and float limits are fetched with variables of their own type and then widened to double.
// Both entries must succeed, otherwise there are no limits at all, and kinds other than short and
// float have none.
std::optional<Limits> DeviceLibrary::limits(int kind, int index) {
    if (!server_ || !(*server_)->get_value_min || !(*server_)->get_value_max) return std::nullopt;
    const int vk = value_kind_of(kind);
    Limits out;
    std::int16_t off = 0, second = 0;
    if (is_short_kind(kind)) {
        std::int16_t lo = 0, hi = 0;
        if ((*server_)->get_value_min(vk, index, &lo, &off, &second) != 0 || (*server_)->get_value_max(vk, index, &hi) != 0) {
            return std::nullopt;
        }
        out.minimum = lo;
        out.maximum = hi;
    } else if (is_float_kind(kind)) {
        float lo = 0, hi = 0;
        if ((*server_)->get_value_min(vk, index, &lo, &off, &second) != 0 || (*server_)->get_value_max(vk, index, &hi) != 0) {
            return std::nullopt;
        }
        out.minimum = lo;
        out.maximum = hi;
    } else {
        return std::nullopt;
    }
    out.off = off != 0;
    return out;
}

std::optional<std::int16_t> DeviceLibrary::default_short(int kind, int index) {
    if (!server_ || !(*server_)->get_value_default || !is_short_kind(kind)) return std::nullopt;
    std::int16_t value = 0, decimals = 0;
    if ((*server_)->get_value_default(value_kind_of(kind), index, &value, &decimals) != 0) return std::nullopt;
    return value;
}

std::optional<float> DeviceLibrary::default_float(int kind, int index) {
    if (!server_ || !(*server_)->get_value_default || !is_float_kind(kind)) return std::nullopt;
    float value = 0;
    std::int16_t decimals = 0;
    if ((*server_)->get_value_default(value_kind_of(kind), index, &value, &decimals) != 0) return std::nullopt;
    return value;
}

std::optional<std::string> DeviceLibrary::default_text(int index) {
    if (!server_ || !(*server_)->get_value_default) return std::nullopt;
    TextBuffer value;
    std::int16_t decimals = 0;
    if ((*server_)->get_value_default(5, index, value.data(), &decimals) != 0) return std::nullopt;
    // Trailing white space is cut here, whereas read_text() pads to 16, so the two results cannot
    // be compared as they are.
    return trim_right(value.str());
}

// The number comes as a by-product of fetching the default value. A failure answers 0 too, so
// callers cannot tell it from an item without decimals.
int DeviceLibrary::decimals(int kind, int index) {
    if (!server_ || !(*server_)->get_value_default || !is_float_kind(kind)) return 0;
    float value = 0;
    std::int16_t decimals = 0;
    if ((*server_)->get_value_default(value_kind_of(kind), index, &value, &decimals) != 0) return 0;
    return decimals;
}

std::optional<std::pair<std::string, std::string>> DeviceLibrary::names(int kind, int index) {
    if (!server_) return std::nullopt;
    TextBuffer s, l;
    if (kind == 0) {
        if (!(*server_)->get_function_text || (*server_)->get_function_text(s.data(), l.data()) != 0) {
            return std::nullopt;
        }
        // If text item 0 cannot be read, the short name becomes 16 blanks, the same length as a
        // padded text, and the long name is still answered.
        return std::pair{read_text(0).value_or(std::string(16, ' ')), l.str()};
    }
    const int vk = value_kind_of(kind);
    if (vk == 0 || !(*server_)->get_value_text || (*server_)->get_value_text(vk, index, s.data(), l.data()) != 0) {
        return std::nullopt;
    }
    return std::pair{s.str(), l.str()};
}

std::vector<Choice> DeviceLibrary::choices(int kind, int index) {
    std::vector<Choice> list;
    if (!server_ || !is_short_kind(kind) || !(*server_)->get_value_first || !(*server_)->get_value_next) return list;
    std::int16_t value = 0;
    TextBuffer s, l;
    if ((*server_)->get_value_first(value_kind_of(kind), index, &value, s.data(), l.data()) != 0) return list;
    list.push_back({value, s.str(), l.str()});
    // The first choice is already in the list and counts towards the limit, so at most kMaxChoices
    // - 1 further steps are taken.
    while (static_cast<int>(list.size()) < kMaxChoices) {
        // Fresh buffers for each step keep a text of the previous choice from showing up again
        // when the library writes none.
        TextBuffer ns, nl;
        // This entry gets neither kind nor index. `value` goes back in as the previous step left
        // it, so it must not be reset or reused between steps.
        if ((*server_)->get_value_next(&value, ns.data(), nl.data()) != 0) break;
        list.push_back({value, ns.str(), nl.str()});
    }
    return list;
}

} // namespace zm::devlib
