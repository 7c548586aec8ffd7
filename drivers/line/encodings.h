#pragma once
// The telegram texts of values: writers that put a value at a position of a request
// text, and readers that take one from an answer text. Writers return 0 or 121 (the
// value does not fit its field; a substitute text is written all the same).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zm::line {

int write_two_digits(std::string& out, int value);
int write_two_hex(std::string& out, int value);
int write_one_digit(std::string& out, int value);
int write_integer(std::string& out, int value);
int write_real(std::string& out, double value, int digits);
void write_hex_real(std::string& out, float value);
void write_state_char(std::string& out, int value);

// Readers start at text[pos] (a zero-terminated text) and return the position behind
// what they read.
std::size_t read_integer(const char* text, std::size_t pos, int* value);
std::size_t read_long(const char* text, std::size_t pos, std::int32_t* value);
std::size_t read_real(const char* text, std::size_t pos, float* value);
std::size_t read_hex_real(const char* text, std::size_t pos, float* value);
float read_raw_real(const unsigned char* bytes);
std::size_t read_value(const char* text, std::size_t pos, float* value);
int value_to_integer(float value);

// Function-code types of the internal modes 3, 8, 9 and 10; 0 for other modes and
// positions past a table's end.
std::uint8_t lookup_function_type(int function_code, int internal_mode);
// The codes of the group a code heads, in the order of their items in an answer.
std::span<const std::uint8_t> lookup_code_group(int function_code, int internal_mode);

inline constexpr std::uint8_t type_readable = 0x10, type_writable = 0x20, type_group = 0x80;
inline int value_type(std::uint8_t type) { return type & 0x87; }

// "=" present and the text starts with the code's two upper-case hex digits; `values`
// gets the position behind the first "=". 0 or 107.
int check_echo(int function_code, const char* text, std::size_t* values);

} // namespace zm::line
