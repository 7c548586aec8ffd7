#pragma once
// The constant data that makes a block server one device line's server: one row per
// block type, the text tables, the palette texts and the block-number ranges. Each
// build links exactly one generated definition of build_data().
#include <cstdint>

namespace zm::blockserver {

struct ParameterWriteMessage;

using CalcEntry = void (*)();
using InitEntry = void (*)();
using WriteEntry = uint8_t (*)(const ParameterWriteMessage* message, int16_t* bad_index);

// Limit callbacks receive the block number of the instance they judge.
using ShortBoundFn = int16_t (*)(int16_t block);
using FloatBoundFn = float (*)(int16_t block);
using FirstChoiceFn = int16_t (*)(int16_t block, int16_t start);
using NextChoiceFn = int16_t (*)(int16_t block, int16_t value);

inline constexpr int16_t kOffValue = -32000;
inline constexpr int16_t kEnumerated = -31000;
inline constexpr float kOffFloat = -32000.0f;

// A minimum of kEnumerated marks an enumerated value: its valid values come from the
// first- and next-choice callbacks. A minimum of kOffValue lets the off marker through.
struct ShortLimitRecord {
    int16_t min;
    int16_t max;
    ShortBoundFn min_fn;
    ShortBoundFn max_fn;
    FirstChoiceFn first_fn;
    NextChoiceFn next_fn;

    bool enumerated() const { return min == kEnumerated; }
};

// decimals 0..3 is the number shown; above 3 it names the instance word whose low two
// bits give the decimals at run time.
struct FloatLimitRecord {
    float min;
    float max;
    FloatBoundFn min_fn;
    FloatBoundFn max_fn;
    int16_t decimals;
};

// shorts: short parameters, then short configuration values; floats: float parameters,
// then float configuration values.
struct LimitRecords {
    const ShortLimitRecord* shorts;
    const FloatLimitRecord* floats;
};

struct CatalogueRow {
    CalcEntry calc;
    InitEntry init;
    WriteEntry write_param;
    const int16_t* block_template; // nullptr: the type does not exist in this build
    LimitRecords limits;
    int16_t analog_inputs;
    int16_t digital_inputs;
    int16_t analog_outputs;
    int16_t digital_outputs;
    int16_t float_params;
    int16_t short_params;
    int16_t float_configs;
    int16_t short_configs;
    int16_t text_fields;
    const int16_t* block_number_ranges; // (from, to) pairs ended by from == 0
    int16_t resource_id;
    int16_t cost;
    int16_t palette_group;

    const ShortLimitRecord* short_param_record(int n) const { return &limits.shorts[n]; }
    const ShortLimitRecord* short_config_record(int n) const { return &limits.shorts[short_params + n]; }
    const FloatLimitRecord* float_param_record(int n) const { return &limits.floats[n]; }
    const FloatLimitRecord* float_config_record(int n) const { return &limits.floats[float_params + n]; }
};

// Offsets of the fixed part of a template.
namespace tmpl {
inline constexpr int kSize = 0;
inline constexpr int kType = 1;
inline constexpr int kAnalogOutputs = 2;
inline constexpr int kDigitalOutputs = 3;
inline constexpr int kAnalogInputs = 4;
inline constexpr int kDigitalInputs = 5;
inline constexpr int kGroups = 6; // float parameter count follows
} // namespace tmpl

struct BuildData {
    const char* name; // "ZB84N03"
    char line;        // 'N', 'F' or 'X'
    int16_t version;
    const CatalogueRow* rows;       // 256 rows by block type
    const int16_t* type_name_index; // 256 entries
    int16_t text_count;
    const int8_t* markers; // per entry: the choice count of a marker, 0 for a text
    const char* const* texts[3]; // German, English, French; nullptr where a marker stands
    int16_t palette_count;
    const char* const* palette[3];
    int16_t menu_offset;   // subtracted from palette numbers above 100
    const int16_t* accept; // (from, to) pairs of selectable type numbers, ended by from == 0
    int16_t end_text_index; // "End": the text of an empty item list
    int16_t type_count;     // types with a template
    int16_t languages;      // 3, or 2 (German and English) in the smallest X builds
    int16_t row_bytes;      // 48, or 50 where a row holds one first..last block number range
    int16_t last_block;     // highest instance block number of the device
    int16_t hardware_max[3]; // upper bounds of dll_set_hardware's a, b, c; -1: not examined
};

// The catalogue in use. A block-server library links the one of its build; the device
// runtime, which can hold several builds, chooses at run time.
const BuildData& build_data();

// Every build's catalogue under its own name (for the device runtime and tests).
const BuildData& catalogue_ZB84N03();
const BuildData& catalogue_ZB84N02();
const BuildData& catalogue_ZB84N01();
const BuildData& catalogue_ZB84F02();
const BuildData& catalogue_ZB84F01();
const BuildData& catalogue_ZB84X09();
const BuildData& catalogue_ZB84X08();
const BuildData& catalogue_ZB84X07();
const BuildData& catalogue_ZB84X06();
const BuildData& catalogue_ZB84X05();
const BuildData& catalogue_ZB84X04();
const BuildData& catalogue_ZB84X03();
const BuildData& catalogue_ZB84X02();
const BuildData& catalogue_ZB84X01();

inline const CatalogueRow& catalogue_row(int type) { return build_data().rows[type & 0xFF]; }

} // namespace zm::blockserver
