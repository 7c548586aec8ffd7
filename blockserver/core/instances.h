#pragma once
// Block instances in the data pool: creation from a type's template, the layout of an
// instance record, pointer accessors and clearing the engineering.
#include <cstdint>
#include <cstring>

#include "blockserver/core/catalogue.h"
#include "blockserver/core/server_state.h"

namespace zm::blockserver {

inline constexpr uint8_t kNoMemory = 131;
// Creation into a slot outside 0..1950 (0..450, 0..250 in the older builds) or one that already holds an instance.
inline constexpr uint8_t kSlotNotFree = 133;

// What a template says beyond the row: its locals and defaults, by word offset.
struct TemplateInfo {
    int16_t size;
    int16_t initialised_locals;
    int16_t reserved_locals;
    int float_params;   // offset of the float parameter count word
    int short_params;
    int float_configs;
    int short_configs;
    int text_fields;
    int locals;         // offset of the initialised local count word
};

TemplateInfo read_template(const int16_t* block_template);
InstanceLayout instance_layout(const CatalogueRow& row, const TemplateInfo& info);

uint8_t create_block_instance(int type, int number);
void clear_engineering();
// clear_engineering without touching the store image (a rebuild reads from it).
void clear_instances();

// n counted from 1; result 1 and *out = data-pool word of element n, or 0 for n == 0 or n
// above the type's count. Inputs give their reference cell, values their active copy.
int analog_output_ptr(int number, int n, uint32_t* out);
int digital_output_ptr(int number, int n, uint32_t* out);
int analog_input_ptr(int number, int n, uint32_t* out);
int digital_input_ptr(int number, int n, uint32_t* out);
int float_param_ptr(int number, int n, uint32_t* out);
int short_param_ptr(int number, int n, uint32_t* out);
int float_config_ptr(int number, int n, uint32_t* out);
int short_config_ptr(int number, int n, uint32_t* out);
int text_field_ptr(int number, int n, uint32_t* out);

// The row and layout of an existing instance; nullptr when the slot is empty.
const CatalogueRow* instance_row(int number, InstanceLayout* layout);

// Word access to the data pool; floats and 32-bit words take two words, low word first.
inline int16_t& pool_word(uint32_t word) { return state().data_pool[word]; }
inline float pool_float(uint32_t word) {
    float f;
    std::memcpy(&f, &state().data_pool[word], sizeof f);
    return f;
}
inline void set_pool_float(uint32_t word, float f) { std::memcpy(&state().data_pool[word], &f, sizeof f); }
inline uint32_t pool_u32(uint32_t word) {
    uint32_t v;
    std::memcpy(&v, &state().data_pool[word], sizeof v);
    return v;
}
inline void set_pool_u32(uint32_t word, uint32_t v) { std::memcpy(&state().data_pool[word], &v, sizeof v); }

// Small services used throughout the block server.
void copy_bytes(void* dst, const void* src, int count);
void fill_bytes(void* dst, uint8_t value, int count);
void trim_trailing_blanks(char* text);
int16_t no_callback();
void no_operation();

} // namespace zm::blockserver
