#pragma once
// The block-type map (type index -> block_type), the function names, the per-type
// tables filled while the map is built, and the access layer that answers block-type
// questions for library types through the block server and for the fixed functions
// 130 to 149 itself.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "include/zb84_blockserver.h"
#include "tool/model/tables.h"

namespace zm::model {

struct Model;

constexpr int kFirstFixedType = 130;
constexpr int kEndFixedType = 150;
constexpr int kTypeXDisp = 130;
constexpr int kTypeDDisp = 131;
constexpr int kTypeYVar = 132;
constexpr int kTypeZVar = 133;
constexpr int kTypeXPin = 134;
constexpr int kTypeDPin = 135;
constexpr int kTypeVpara = 98;
// Palette menu of the fixed functions.
constexpr int kFixedPaletteMenu = 180;

constexpr bool is_fixed_block_type(int type) { return type >= kFirstFixedType && type < kEndFixedType; }
constexpr bool is_library_block_type(int type) { return (type > 0 && type < 130) || (type >= 150 && type < 256); }

// Short configuration, float configuration, short parameters, float parameters, texts.
struct value_counts {
    std::int16_t sc = 0;
    std::int16_t fc = 0;
    std::int16_t sp = 0;
    std::int16_t fp = 0;
    std::int16_t tx = 0;
};

struct pin_counts {
    std::int32_t analog_in = 0;
    std::int32_t digital_in = 0;
    std::int32_t analog_out = 0;
    std::int32_t digital_out = 0;
};

// A value as the access layer hands it out: kinds 1 and 3 as short, 2 and 4 as float,
// 5 as 16 characters and a zero.
union type_value {
    std::int16_t s;
    float f;
    char text[ZB84_TEXT_VALUE_BUFFER];
};

struct function_list_entry {
    std::string name;
    std::int32_t block_type = 0;
};

class BlockTypes {
public:
    explicit BlockTypes(Model& model);

    // Selection of the current type.
    std::int16_t select_block_type(int type);
    int get_selected_block_type() const { return selected_type_; }
    int get_selected_type_index() const { return selected_index_; }
    void save_selected_block_type();
    void restore_selected_block_type();

    // Access layer, for the selected type.
    std::int16_t get_type_value_count(value_counts& out);
    std::int16_t get_type_text(std::string& short_name, std::string& long_name);
    // `ranges` receives pairs (from, to) ended by a zero; valid until the next call.
    std::int16_t get_type_block_info(const std::int16_t** ranges);
    std::int16_t get_type_pin_count(pin_counts& out);
    std::int16_t get_type_value_text(int kind, int index, std::string& short_text, std::string& long_text);
    std::int16_t get_type_value_default(int kind, int index, type_value& value, std::int32_t& extra);
    std::int16_t set_type_value(int kind, int index, const void* value);
    std::int16_t get_type_value_min(int kind, int index, type_value& value, std::int32_t& flag_a,
                                    std::int32_t& flag_b);
    std::int16_t get_type_value_max(int kind, int index, type_value& value);
    std::int16_t get_type_value_first(int kind, int index, std::int16_t& value, std::string& short_text,
                                      std::string& long_text);
    std::int16_t get_type_value_next(std::int16_t& value, std::string& short_text, std::string& long_text);

    // The map.
    int get_block_type_of_index(int index) const;
    int get_type_index(int type) const;
    void build_type_map();
    // Fills type_descriptor_table from the value and pin counts of every mapped type.
    void build_type_descriptors();
    int type_count() const;
    // Value counts by kind of a type index, as the last build_type_descriptors read them.
    const value_counts& kind_counts(int index) const { return kind_counts_[static_cast<std::size_t>(index)]; }
    // Whether the number lies in the selected type's allowed ranges; a server that
    // gives no ranges allows every number.
    bool is_number_allowed(int number);

    // The function-name text of a type index ("short : long"); empty past the map.
    const std::string& get_type_name(int index) const;
    // The short name up to its first blank, at most 7 characters, a final "_" shown as "+".
    std::string get_type_short_name(int index) const;
    std::vector<function_list_entry> sort_function_list() const;

    int enumerate_value_choices(int kind, int index, int& last);
    std::string format_block_label(int type_index, int index, int kind);

    // Short-parameter counts of every library type, before (0) and after (1) a version change.
    void cache_value_counts(int table);
    int cached_short_params(int table, int type) const;

    // The type's share of the device memory in percent.
    float type_cost(int index) const { return type_cost_table_[static_cast<std::size_t>(index)]; }
    // The percentage of one 100 ms slice that one block of the type needs.
    float run_time(int type) const { return run_time_table_[static_cast<std::size_t>(type)]; }
    // Nonzero: blocks of the type run in every slice, whatever their sample-time code.
    int resource_id(int type) const { return resource_id_table_[static_cast<std::size_t>(type)]; }
    // Stores the type's run time from the server's cost word (scaled by the device line)
    // and its resource id.
    void set_function_run_time(int type, int cost, int resource_id);
    int palette_group(int type) const { return palette_group_table_[static_cast<std::size_t>(type)]; }

    // Net names of the variable blocks in ascending byte order, one iteration at a time.
    // The 17-byte buffer's first byte is 255 when no name is left.
    const std::array<char, 17>& get_first_net_name(int type, int& row_out, bool all);
    const std::array<char, 17>& get_next_net_name(int type, int& row_out);

private:
    void add_library_type(int type, int& slot);
    void add_fixed_type(int type, int& slot);
    std::string fixed_name(int type) const;
    bool library_selected() const { return is_library_block_type(selected_type_); }
    bool pin_type_selected() const { return selected_type_ == kTypeXPin || selected_type_ == kTypeDPin; }
    std::string unused_variable_name(int var_type, const char* pattern) const;

    Model& m_;
    int selected_type_ = 0;
    int selected_index_ = -1;
    int saved_type_ = 0;
    int saved_index_ = -1;
    std::int16_t last_choice_value_ = 0;
    std::array<std::int16_t, 4> range_buffer_{};

    std::array<std::int32_t, kTypeSlots> type_map_{};
    std::vector<std::string> names_;
    std::array<float, kTypeSlots> type_cost_table_{};
    std::array<float, kTypeSlots> run_time_table_{};
    std::array<std::int32_t, kTypeSlots> resource_id_table_{};
    std::array<std::int32_t, kTypeSlots> palette_group_table_{};
    std::array<std::array<std::int32_t, kTypeSlots>, 2> short_param_cache_{};
    std::array<value_counts, kTypeSlots> kind_counts_{};

    std::vector<int> net_candidates_;
    std::vector<bool> net_taken_;
    std::array<char, 17> net_name_{};
};

// The block server's default values of the row's type written into the row's pool
// ranges: short parameters then short configuration values in the integer pool, float
// parameters then float configuration values in the float pool, and the texts. The
// row's type becomes the selected type.
void fill_block_defaults(Model& m, int row);

// The device memory the rows 0 to rows - 1 take, in percent: the shares of their types
// plus 1.0 for the device's own part (rows < 0: every row).
double memory_figure(const Model& m, int rows = -1);
// The engineering check's line for an engineering beyond the device memory; empty within
// 100 %.
std::string memory_overload_message(const Model& m);

} // namespace zm::model
