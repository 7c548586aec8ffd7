#pragma once
// The framework's string with a decimal separator of its own (CStringX), and the free text
// helpers beside it: resource texts, bounded formatting, whole files, clamping, rounding
// and C escapes one at a time. Texts are Windows-1252 bytes; no Qt.
#include <cstdint>
#include <string>
#include <string_view>

#include "paramdialog/text_tools.h"

namespace zm::paramdialog {

// The library's string resources by number, German and English numbers alike; the
// dialogs install their table (install_resource_strings). None: every resource is missing.
using ResourceLookup = const char* (*)(int id);
void SetResourceLookup(ResourceLookup lookup);

// How the text of a CStringX(text, case) comes out.
enum class TextCase { lower = 0, upper = 1, capitalised = 2 };
struct StringResource {
    int id;
};

class CStringX : public std::string {
public:
    // Every constructor starts with the separator ".".
    CStringX() = default;
    CStringX(const std::string& text) : std::string(text) {}
    CStringX(char c, int count) : std::string(static_cast<std::size_t>(count > 0 ? count : 0), c) {}
    CStringX(const char* text) : std::string(text != nullptr ? text : "") {}
    CStringX(const char* text, int length);
    CStringX(const char* text, TextCase text_case);
    // Empty when the resource is missing.
    explicit CStringX(StringResource resource);
    // NumberToText with width 4 and 3 decimals.
    explicit CStringX(double value) { NumberToText(value, 4, 3); }

    char decimal_separator() const { return decimal_; }
    // Zero: the user's own separator (the numeric locale of the environment; "," when none
    // can be had).
    void SetDecimalSeparator(char c);

    // Position of sub at or after start, without regard to case; -1 when sub is empty or absent.
    int FindNoCase(std::string_view sub, int start = 0) const;
    // Every occurrence, left to right without overlap; the number replaced (0 for an empty
    // text or old text).
    int ReplaceText(std::string_view old_text, std::string_view new_text, bool ignore_case);
    // Every `from` becomes `to`; a zero for either stands for the decimal separator.
    int ReplaceChar(char from, char to);
    // The framework's number text with this string's separator.
    CStringX& NumberToText(double value, int width, int decimals);
    // Filled with c up to |width| characters: behind for a positive width, in front for a
    // negative one. A longer text stays.
    CStringX& Pad(char c, int width);
    CStringX& ToCNotation();
    CStringX& FromCNotation();
    // The number the decimal digits at the end make; -1 when the text does not end in one.
    long TrailingNumber() const;

private:
    char decimal_ = '.';
};

long TrailingNumber(std::string_view text);

// Resource text `id` formatted with the arguments (printf rules, C locale) into out; false
// for a missing resource or a result over 1024 characters (out unchanged then).
bool FormatResource(std::string& out, int id, ...);
// Formats and appends; false, and out unchanged, when the whole would exceed 1024 characters.
bool AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool AppendFormatResource(std::string& out, int id, ...);
// White space off both ends.
std::string& TrimBoth(std::string& text);
bool LoadResourceText(std::string& out, int id);
// The whole file; false when it cannot be opened or read (out unchanged then).
bool ReadFileText(std::string& out, const std::string& path);
// The text without terminator, replacing the file whole; false when it cannot be written.
bool WriteFileText(std::string_view text, const std::string& path);
// "%0*d": value zero-filled to width.
void AppendNumber(std::string& out, long value, int width);

// Bounded in place; the value before. Floats that are not at least low (a NaN too) become low.
char ClampChar(char* value, char low, char high);
std::int16_t ClampShort(std::int16_t* value, std::int16_t low, std::int16_t high);
int ClampInt(int* value, int low, int high);
float ClampFloat(float* value, float low, float high);
double ClampDouble(double* value, double low, double high);
// Half away from zero, then truncated.
long RoundToLong(float value);

} // namespace zm::paramdialog
