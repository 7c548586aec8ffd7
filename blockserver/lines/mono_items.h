#pragma once
// The page and item model both monochrome displays of the older lines share: display items
// with their attributes, bar geometry and bar end marks, the blink phase, and the fonts.
#include <cstdint>

namespace zm::blockserver {

// One font: per glyph its column patterns (bit k = glyph row k) and its row patterns (the
// leftmost column in the highest of the glyph's width bits), both found through offsets.
struct MonoFontData {
    int16_t height;
    int16_t glyph_count;
    const uint32_t* columns;  // glyph g: columns[offsets[g] ..] (width entries)
    const uint32_t* rows;     // glyph g: rows[g * height ..] (height entries)
    const uint16_t* offsets;  // first column entry of each glyph
    const int16_t* widths;
    const uint8_t* char_map;  // glyph index per code 32..255
};

inline constexpr int kMonoFontCount = 5;
inline constexpr int kMaxItems = 40;
inline constexpr int kMaxTextChars = 28;
inline constexpr int kBarAbove = 241;

// Fonts 1..5; nullptr for other numbers.
const MonoFontData* mono_font(int font);
// The glyph of a character code (codes below 32 take the blank's glyph).
int mono_glyph(const MonoFontData& f, uint8_t code);
uint32_t mono_glyph_row(const MonoFontData& f, int glyph, int row);

struct MonoStyle {
    int16_t reserved;
    int16_t align_divisor; // 1 right-aligns, 2 centres, 0 leaves x
    int16_t font;          // 1..5
    int16_t repeat;        // further fills moved by the step
    int16_t bar_mode;      // 1-3 horizontal, 11-13 vertical
};

struct MonoRect {
    int16_t x = 0, y = 0, width = 0, height = 0, step_x = 0, step_y = 0;
};

// One row of a page layout table and of the item lists; a null text ends the list.
struct MonoItem {
    uint8_t* text = nullptr;      // zero-terminated; the end marks write arrows into it
    uint8_t* value = nullptr;     // bar items: value byte, then the bar's origin byte
    const MonoStyle* style = nullptr;
    MonoRect* rect = nullptr;
    const uint8_t* attribute = nullptr; // attribute / 4: 0 normal, 1 inverse, 2 blink, 3 both
    int16_t* changed = nullptr;
};

// Item lists of the shown page, with the private rectangle copies of bar items.
struct MonoPage {
    MonoItem items[kMaxItems + 1] = {};
    MonoRect bar_rects[kMaxItems] = {};
    int page_type = 0;
    int state = 0;        // 0 freshly shown, 1 after a two-item set-up, else 2
    int blink_phase = 0;
    bool any_blinking = false;
    bool refreshing = false;
    bool large_font = false;
    int text_chars = 0;   // characters counted by the last text width
};

// The trend ring a trend page draws; the newest value sits at the write position.
struct MonoTrendRing {
    const uint8_t* values = nullptr;
    const int16_t* write_pos = nullptr;
    int16_t length = 0;
    int16_t zoom = 0;
};

// Copies a layout table (until a null text or count rows, 0 = 40) into the page's lists.
int copy_layout(MonoPage& page, const MonoItem* layout, int count);

// Starts a page: records its type, copies the type's layout (layouts[0..8]) and lays out
// the bars of the bar page types 1, 3 and 4; the state becomes 0, freshly shown.
int begin_page(MonoPage& page, const MonoItem* const* layouts, int page_type, int count);

// Glyph widths of the text's first 28 characters; counts them into page.text_chars.
int mono_text_width(MonoPage& page, const MonoItem& item);

// The bar rectangle of every item with a value (horizontal and vertical bar modes).
void bar_geometry(MonoPage& page, int count);

// Bar end mark of an item in mode 2, 3, 12 or 13 on the rectangle r (changed in place).
// Returns 1 when the item needs no further fill, else the mark code (0, 10, 11, 20, 21).
int bar_end_mark(const MonoItem& item, MonoRect& r);

// Where a mark code moves the arrow text, from the marked rectangle.
void mark_offset(int mark, const MonoRect& r, int& dx, int& dy);

// Bar position of x in start..end: 0 below, 242 above, else 1..241.
uint8_t bar_position(double x, double start, double end);

} // namespace zm::blockserver
