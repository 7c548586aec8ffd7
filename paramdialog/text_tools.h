#pragma once
// Text, number and time helpers of the dialog library: C notation, the number parsers the
// archive reads with, the date texts and the archive's checksum step.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace zm::paramdialog {

// Control characters, 127 and every byte above it as escapes (\a..\r, else three octal
// digits), and \" \' \? \\; other text unchanged. from_c_notation reverses it.
std::string to_c_notation(std::string_view text);
std::string from_c_notation(std::string_view text);
// The character at the cursor with one C escape decoded (the forms from_c_notation reads);
// the cursor moves past what was used. At the end: 0, the cursor stays.
char NextCChar(const char*& cursor, const char* end);

// Blanks around; "0x"/"0X" is hexadecimal. None for an empty text, trailing junk or a
// number outside 32 bits.
std::optional<std::int32_t> ParseLong(std::string_view text);
// Blanks around; the first "," is the decimal point; at most 79 characters are taken.
std::optional<double> ParseDouble(std::string_view text);

// Days of the month of a four-digit year (Gregorian leap years), 0 outside 1970 to 9999,
// 30 for a month outside 1 to 12.
int DaysInMonth(int month, int year);
// "d.m.y h:m:s" as local time; two-digit years 0-37 are 2000-2037 and 70-99 the 1970s
// to 1990s; four-digit years run on past 2037. None for a day or month of 0, a day past
// the month's end or a year outside 1970 to 9999. Missing time fields count as 0.
std::optional<std::time_t> ParseDateTime(std::string_view text);
// "dd.mm.yyyy hh:mm:ss" of the local time.
std::string format_date_time(std::time_t t);

// The number typed into a 16-bit cell: "off" in any case is -32000, else the leading
// integer (0 when there is none); none when it lies outside -32768 to 32767, where the
// 16-bit value would wrap.
std::optional<std::int16_t> parse_short_cell(std::string_view text);

// The framework's number text: "%.*f" of the absolute value with as many of the decimals
// as fit the width (digits without the point); a negative width fills up with "." and
// zeros; decimals -1 is "%.8g" with ".0" when it has no point. The separator is ".".
std::string number_to_text(double value, int width, int decimals);
// The leading decimal number of a text in the C notation ("12.5kg" is 12.5); 0 without one.
double leading_decimal(std::string_view text);

// One step per byte: crc = (crc >> 8) ^ ~table[(crc ^ b) & 0xFF] over the common CRC-32
// table, no final inversion.
std::uint32_t CrcUpdate(std::uint32_t crc, std::string_view bytes);
// CrcUpdate from 0xFFFFFFFF.
std::uint32_t CrcBuffer(std::string_view bytes);

} // namespace zm::paramdialog
