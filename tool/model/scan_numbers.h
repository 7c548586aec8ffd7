#pragma once
// sscanf for the lines of the engineering file and its records, with the numbers checked.
// A 20-digit number read by %d comes out as -1 or 0, and %f takes "nan" and "inf": both
// would go into the engineering unnoticed. Here such a number stops the scan and the
// result says so, for the reader to name the line.
namespace zm::model {

// The result when a %d number does not fit an int, or a %f number is not a finite float.
constexpr int kNumberOutOfRange = -2;

// As platform::scan_c (the "C" locale) for the conversions %d, %f, %c, %Ns and %n and
// literal text: the count of values stored, -1 when the text ends before the first one, or
// kNumberOutOfRange.
int scan_numbers(const char* text, const char* fmt, ...) __attribute__((format(scanf, 2, 3)));

} // namespace zm::model
