#pragma once
// The parameter context: one block's values handed to the block server's instance of
// its type, so that limits and choice lists computed from the other values are right,
// and the choice list of one short value. The parameter dialogs, the listings and the
// connection diagram all read block values through it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zm::model {

struct Model;

constexpr int kMaxChoices = 2000;
constexpr int kChoiceNameLength = 21;
constexpr int kChoiceTextLength = 79;
constexpr int kParamTextLength = 24;

struct choice_entry {
    std::int32_t value = 0;
    std::string short_name;
    std::string long_text;
};

// What format_param_value_text found.
enum ParamTextCode : int {
    param_text_choice = 0,
    param_text_type_refused = 2,
    param_text_min_failed = 3,
    param_text_not_in_list = 4,
    param_text_not_enumerated = 255,
};

class ParamContext {
public:
    explicit ParamContext(Model& model) : m_(model) {}

    // Resets the context to the block, tells the block server the hardware and selects
    // the type; the slot values are read from the value slot (0 and 100.0 outside 0 to 29).
    void prepare_block_server_context(int row, int type_index, int n_int, int n_float, int n_text, int block_number,
                                      int sample_code, int symbol_width, int symbol_height, int value_slot);
    // The next int (float) value, also written into the block server's instance:
    // parameters first, then configuration values.
    void add_int_value(std::int32_t value);
    void add_float_value(float value);
    void set_param_text_char(char c, int text, int position);
    void set_param_dialog_function(int type_index) { type_index_ = type_index; }

    // What the dialog entered, taken into the context; write_values_to_server hands it
    // to the block server's instance (short configuration, short parameters, float
    // configuration, float parameters, texts), showing a value it refuses.
    void set_int_value(int i, std::int32_t value);
    void set_float_value(int i, float value);
    // At most 24 characters.
    void set_text_value(int i, const std::string& text);
    void set_slot_values(int slot_int, float slot_float) {
        slot_int_ = slot_int;
        slot_float_ = slot_float;
    }
    void set_block_number(int number) { block_number_ = number; }
    void set_sample_code(int code) { sample_code_ = code; }
    void write_values_to_server();

    // The block-table side: a row's values, in pool order. Online only the parameters
    // count, without texts and with block number -1.
    void prepare_block_values_at(int row, bool online);
    // The current block row, online as the debug view is; ends with the choice list of
    // short configuration value 0 (the reference of the pin blocks).
    void prepare_block_values();

    // Fills the choice list of short value `index` of kind 3 or 1; the entry count.
    int load_param_choice_list(int kind, int index);
    // The text of a short value for listings: the choice's short name (code 0) or the
    // number (the other codes).
    int format_param_value_text(int type_index, int config_flag, int index, int value, std::string& out);

    int row() const { return row_; }
    int type_index() const { return type_index_; }
    int block_type() const;
    int block_number() const { return block_number_; }
    int sample_code() const { return sample_code_; }
    int value_slot() const { return value_slot_; }
    int symbol_width() const { return symbol_width_; }
    int symbol_height() const { return symbol_height_; }
    int slot_int() const { return slot_int_; }
    float slot_float() const { return slot_float_; }
    // Counts of the controls: what the caller handed over.
    int int_count() const { return n_int_; }
    int float_count() const { return n_float_; }
    int text_count() const { return n_text_; }
    // The type's counts as the block server reports them.
    int short_params() const { return sp_; }
    int short_configs() const { return sc_; }
    int float_params() const { return fp_; }
    int float_configs() const { return fc_; }
    const std::vector<std::int32_t>& int_values() const { return ints_; }
    const std::vector<float>& float_values() const { return floats_; }
    const std::vector<std::uint8_t>& is_choice() const { return is_choice_; }
    std::string text_value(int i) const;
    const std::vector<choice_entry>& choice_list() const { return choices_; }

    // The value the selection dialog starts with and returns.
    int current_choice() const { return current_choice_; }
    void set_current_choice(int v) { current_choice_ = v; }

    // Failures of dll_set_hardware after the first, which alone was shown.
    int hardware_failures() const { return hardware_failures_; }

private:
    void set_block_server_hardware();
    void warn(const std::string& text) const;
    int value_kind_of_int(int n, int& index) const;
    // Type 172 leads its references with a validity id, its one short parameter.
    bool leading_plain_value(int kind) const;

    Model& m_;
    int row_ = 0;
    int type_index_ = 0;
    int n_int_ = 0, n_float_ = 0, n_text_ = 0;
    int sc_ = 0, fc_ = 0, sp_ = 0, fp_ = 0, tx_ = 0;
    std::vector<std::int32_t> ints_;
    std::vector<float> floats_;
    std::vector<std::array<char, kParamTextLength + 1>> texts_;
    std::vector<std::uint8_t> is_choice_;
    int block_number_ = 0;
    int sample_code_ = 0;
    int value_slot_ = -2;
    int slot_int_ = 0;
    float slot_float_ = 100.0f;
    int symbol_width_ = 0, symbol_height_ = 0;
    std::vector<choice_entry> choices_;
    int current_choice_ = 0;
    int hardware_failures_ = 0;
};

} // namespace zm::model
