#pragma once
// What the three logger types share: building the record head, the chain link, and the CSV
// fields.
#include <cstdint>

#include "blockserver/blocks/logger/logger_record.h"

namespace zm::blocks::logger {

// Clears the record and fills the head: format, column counts, enabled masks from the wiring
// of the analog inputs 1..analog and digital inputs first_digital.. (their count), scales from
// float parameters 1..2*analog.
struct Format {
    int32_t interval_ms;
    int analog;
    int digital;
    int first_digital;
    uint8_t flags;
    int32_t word_a;
};
void build_head(const Unit& u, const StateWords& s, int state_words, const Format& f);

// Links the block to the extension its "LogDat" input names: an ALOGEX or DLOGEX whose chain
// does not lead back to this block; else the link stays 0.
void link_extension(const Unit& u, const StateWords& s, int logdat_input);

// One CSV field into out (at least kAnalogField + 1 bytes): ";" and the value with three
// decimals and a decimal comma. Returns the characters written.
int analog_field(char* out, float value);
int digital_field(char* out, int16_t value);

// CSV fields of analog inputs 1..count (";0" for a column that is not wired) from `at` on; the
// same for digital inputs first..first+count-1.
void analog_fields(const Unit& u, const StateWords& s, int count, char* at);
void digital_fields(const Unit& u, const StateWords& s, int first, int count, char* at);

// The LBI forms: four f32 (0 for a column that is not wired), and one byte of wired,
// non-zero inputs.
void analog_values(const Unit& u, const StateWords& s, int w, int count);
uint8_t digital_byte(const Unit& u, const StateWords& s, int first, int count);

} // namespace zm::blocks::logger
