#pragma once
// Formatters of block values for fixed-width fields of a screen line. A field of width w
// is out[0] .. out[w - 1]: no formatter writes past it (out[w] and on stay as they were);
// a text shorter than its field ends with a zero inside it. Width 0 means no field: the
// text and its zero are written whole.
#include <cstdint>

namespace zm::blockserver::display {

inline constexpr float kOffFloat = -32000.0f;

// Numbers with 0..3 decimals; align -1 left, 1 right, other values natural width.
void format_float(char* out, float value, int decimals, int align, int width);
// Seconds as minutes:seconds, and minutes as hours:minutes:seconds (hours:minutes from 100
// hours). Right-justified; a text that does not fit even without its leading blanks shows
// the field full of '*'.
void format_min_sec(char* out, float seconds, int width);
void format_hms(char* out, float minutes, int width);

// The TEXT blocks an entry number refers to: four user texts per block, and a link to the
// block with the same texts in the next language.
struct TextBlockSource {
    bool (*is_text_block)(int16_t block) = nullptr;
    int16_t (*language_link)(int16_t block) = nullptr;
    const char* (*user_text)(int16_t block, int number) = nullptr; // number 1..4
    int text_language = 0; // 0..2
    int page_layout = 0;   // the operating-page layout (2 and 10 show "Rec n" for a gap)
};

// Entry n (1-based) of `count` TEXT blocks: 16 characters (fewer when width is smaller).
void format_text_block_entry(char* out, float value, const int16_t* text_blocks, int count,
                             const TextBlockSource& source, int width = 0);

} // namespace zm::blockserver::display
