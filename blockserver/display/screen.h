#pragma once
// The device screen: fixed layouts of line slots, each with a text buffer, one attribute
// byte per character, a style and a box; pages fill the buffers, mark lines dirty and call
// refresh, which redraws exactly the dirty (and the blinking) lines through the graphics
// kit. Split bars, the trend graph of layout 5, the colour schemes and the front indicator
// table belong here too. Device behaviour only: one thread draws.
#include <array>
#include <cstdint>
#include <memory>

#include "platform/embgfx/kit.h"

namespace zm::blockserver::display {

using embgfx::Colour;

struct LineStyle {
    int16_t align = 0; // 0 left, 1 right, 2 centred
    const embgfx::FontData* font = nullptr;
    int16_t repeat = 0;
    int16_t kind = 0;
    uint8_t a = 251, b = 250;
};

// Kinds of a slot.
enum LineKind : int16_t {
    kKindText = 0,
    kKindFrame = 1,
    kKindHMarker = 2,
    kKindHLeft = 3,
    kKindHRight = 4,
    kKindFrameV = 11,
    kKindVMarker = 12,
    kKindVLower = 13,
    kKindVUpper = 14,
};

struct LineBox {
    int16_t x = 0, y = 0, width = 0, height = 0, step_x = 0, step_y = 0;
};

// Per mille of the bar's range: the split point and the live value (-1 below, 1001 above).
struct BarPair {
    int16_t split = 0;
    int16_t value = 0;
};

struct ScreenLine {
    char* text = nullptr;       // zero-terminated; a constant text for slots without buffer
    char* attributes = nullptr; // same size as the buffer; nullptr for constant texts
    int16_t size = 0;           // buffer size (characters and the terminating zero)
    int16_t dirty = 0;
    const LineStyle* style = nullptr;
    const LineBox* box = nullptr;
    BarPair* bar = nullptr;
};

inline constexpr int kMaxSlots = 47;
inline constexpr int kDefaultLayout = 0; // the table for layouts without their own

// A colour scheme: ten colours for codes 255, 254, 253, 252, the default, 250, 249, 248,
// 247, 246 (in that order).
using ColourScheme = std::array<Colour, 10>;

struct TrendSource {
    const int16_t* ring = nullptr;     // per-mille points
    const int16_t* write_index = nullptr;
    const int16_t* count = nullptr;    // at most 250
    const int16_t* zoom = nullptr;     // 0 full range, 1..7 a zoomed window
};

struct Indicator {
    int16_t code = 0;
    int32_t on = 0;
};

class Screen {
public:
    explicit Screen(embgfx::Kit& kit);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Makes a layout current (count 0: all slots); returns the new layout state, 1 when
    // count was 1, else 2.
    int set_layout(int layout, int count);
    int refresh(int with_title); // returns the new blink phase
    void clear();
    void title_bar();
    void redraw_all();
    void select_colour_scheme(int n);
    Colour colour_of_code(int code) const;
    int set_front_indicator(int indicator, int16_t code, int32_t on);
    void set_trend_source(const TrendSource& source) { pending_trend_ = source; }

    // The slots of the current layout (the lines of its table, so a page may fill either),
    // and the slot tables of any layout (buffers and bars stay while another is shown). A
    // bar's fitted box is work_box(slot); its line keeps the constant one.
    int layout() const { return layout_; }
    int slot_count() const { return count_; }
    ScreenLine& line(int slot) { return *current_[slot]; }
    ScreenLine& table_line(int layout, int slot);
    int table_slots(int layout) const; // the number of slots in a layout's table
    const LineBox& work_box(int slot) const { return *boxes_[slot]; }
    // Sets a slot's text (cut to its buffer) and marks it dirty.
    void set_text(int slot, const char* text);

    std::array<ColourScheme, 4> schemes;
    std::array<Indicator, 12> indicators{};
    uint8_t wide_cells = 0;
    int blink_phase = 0;
    uint8_t display_mode = 0;

private:
    struct Table;
    void fit_bars();
    void draw_trend();
    void fill_box(const LineBox& b, bool normal, const LineStyle& s);
    void frame_box(const LineBox& b, bool normal, const LineStyle& s);
    int text_box(const char* text, int x, int y, int w, int h, bool normal, const LineStyle& s);
    void draw_bar_part(int slot, const ScreenLine& l, bool normal);
    void load_scheme();

    embgfx::Kit& kit_;
    std::array<std::unique_ptr<Table>, 10> tables_;
    std::array<ScreenLine*, kMaxSlots + 1> current_{};
    std::array<const LineBox*, kMaxSlots> boxes_{};
    std::array<LineBox, kMaxSlots> work_boxes_{};
    int layout_ = -1;
    int count_ = 0;
    int layout_state_ = 0;
    bool running_ = false;
    int scheme_ = 0;
    std::array<Colour, 256> colours_{};
    Colour line_fg_ = 0, line_bg_ = 0; // codes 245 and 244
    // Off-scale marks: [vertical][248 or 249]
    bool marks_[2][2] = {};
    TrendSource pending_trend_{};
    TrendSource trend_{};
    bool has_trend_ = false;
    int last_trend_index_ = 250;
    int line_target_ = 0;
    int clear_target_ = 0;
};

// Position of a value on a scale in per mille: -1 below, 1001 above; a falling scale when
// low > high. An empty range (low == high) gives -1 below, 1001 above and 0 at its value.
int32_t per_mille_of_range(float value, float low, float high);

} // namespace zm::blockserver::display
