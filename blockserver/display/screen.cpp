/*
 * Draws fixed layouts of text, frame and split-bar slots, plus a trend graph, through the graphics
 * kit. The constructor wires one table of lines per distinct layout; set_layout points the current
 * slots at such a table, fits its bars and calls refresh. Callers then change texts or bar values,
 * mark lines dirty and call refresh again, which also advances the blink phase. All drawing takes
 * its colours from one code table that load_scheme fills from the chosen scheme and refresh partly
 * rewrites for each line.
 */
#include "blockserver/display/screen.h"

#include "platform/embgfx/charset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace zm::blockserver::display {

namespace {

#include "blockserver/display/screen_tables.inc"

// A height without a case of its own, 22 included, gets the 22 font, so the result is never null.
const embgfx::FontData* font_of(int height) {
    switch (height) {
    case 16: return &embgfx::kFontData16;
    case 18: return &embgfx::kFontData18;
    case 32: return &embgfx::kFontData32;
    case 48: return &embgfx::kFontData48;
    default: return &embgfx::kFontData22;
    }
}

constexpr Colour kTitleGrey = embgfx::rgb(211, 211, 211);

// Our four schemes, in the order codes 255, 254, 253, 252, default, 250, 249, 248, 247, 246.
// The device start-up may fill the table with its own.
constexpr ColourScheme kSchemes[4] = {
    {0x000000, 0x000000, 0xFFFFFF, 0x2050A0, 0x000000, 0xFFFFFF, 0xC00000, 0x0060C0, 0x008000, 0x606060},
    {0xFFFFFF, 0x000000, 0x000000, 0xC0C0C0, 0xFFFFFF, 0x000000, 0xFF4040, 0x40A0FF, 0x40FF40, 0xC0C0C0},
    {0x000000, 0x202020, 0xFFFFFF, 0x006040, 0x000000, 0xF0F0E0, 0xA00000, 0x004080, 0x006000, 0x505050},
    {0xFFFF00, 0x000040, 0xFFFF00, 0x000080, 0xFFFFFF, 0x000040, 0xFF8000, 0x00FFFF, 0x80FF80, 0xA0A0A0},
};

// Slots without a buffer share this one byte. Their size stays 0, which keeps set_text from
// writing into it, and refresh can still take the length of their text.
char kEmpty[1] = {0};

// Rounds halves upwards, so 2.5 gives 3; the bar lengths passed in are not negative.
int nearest(double v) { return static_cast<int>(std::floor(v + 0.5)); }

} // namespace

// Owns the storage the lines point into: style, box, buffers and bar. Once the constructor has
// wired those pointers, none of these vectors may grow or be reassigned, or the lines would
// dangle. A buffer holds 27 characters and the terminating zero.
struct Screen::Table {
    std::vector<ScreenLine> lines;
    std::vector<LineStyle> styles;
    std::vector<LineBox> boxes;
    std::vector<std::array<char, 28>> text, attributes;
    std::vector<BarPair> bars;
};

Screen::Screen(embgfx::Kit& kit) : kit_(kit) {
    for (const auto& s : kSchemes) {
        schemes[&s - kSchemes] = s;
    }
    for (int t = 0; t < 10; ++t) {
        // A layout that table_of maps to another one gets no table here, so its entry in tables_
        // stays null. Every access therefore has to go through table_of, as set_layout and
        // table_line do.
        if (table_of(t) != t) {
            continue;
        }
        auto table = std::make_unique<Table>();
        const LayoutShape& layout = kLayouts[t];
        const size_t n = static_cast<size_t>(layout.count);
        table->lines.resize(n);
        table->styles.resize(n);
        table->boxes.resize(n);
        table->text.resize(n);
        table->attributes.resize(n);
        table->bars.reserve(n); // pointers into it stay valid
        for (size_t i = 0; i < n; ++i) {
            const SlotShape& s = layout.slots[i];
            table->styles[i] = {s.align, font_of(s.font), s.repeat, s.kind, s.a, s.b};
            table->boxes[i] = {s.x, s.y, s.w, s.h, s.dx, s.dy};
            ScreenLine& l = table->lines[i];
            l.style = &table->styles[i];
            l.box = &table->boxes[i];
            // The buffer size in the slot table counts the terminating zero and must not exceed
            // the 28 bytes of the arrays, since set_text relies on l.size alone.
            if (s.buf > 0) {
                l.text = table->text[i].data();
                l.attributes = table->attributes[i].data();
                l.size = s.buf;
            } else {
                l.text = kEmpty;
            }
            // A marker and the two parts after it share one bar.
            if (s.kind == kKindHMarker || s.kind == kKindVMarker) {
                // The slot tables must list a marker before its two parts: each part takes the bar
                // added last, and with no marker ahead of it there would be no bar to take.
                table->bars.push_back({});
            }
            if (s.kind == kKindHMarker || s.kind == kKindHLeft || s.kind == kKindHRight ||
                s.kind == kKindVMarker || s.kind == kKindVLower || s.kind == kKindVUpper) {
                l.bar = &table->bars.back();
            }
        }
        tables_[t] = std::move(table);
    }
    // Codes below 244 stay 0 here, and colour_of_code never hands them out. The white put into 244
    // below lasts until refresh draws its first line, which sets that code to the page colour.
    colours_.fill(0);
    load_scheme();
    colours_[244] = embgfx::rgb(255, 255, 255);
}

Screen::~Screen() = default;

// Neither index is checked: the layout must be 0 to 9 and the slot below table_slots of that
// layout.
ScreenLine& Screen::table_line(int layout, int slot) { return tables_[table_of(layout)]->lines[slot]; }
int Screen::table_slots(int layout) const { return static_cast<int>(tables_[table_of(layout)]->lines.size()); }

// Works on the current layout only, so the slot must be below slot_count. With a size of 5,
// "ABCDEF" is stored as "ABCD"; strncpy zeroes the rest of the buffer, and the attributes keep
// their old values. A slot without buffer keeps its text but is still redrawn.
void Screen::set_text(int slot, const char* text) {
    ScreenLine& l = *current_[slot];
    if (l.size > 0) {
        std::strncpy(l.text, text, l.size - 1);
        l.text[l.size - 1] = 0;
    }
    l.dirty = 1;
}

// Copies the chosen scheme into the code table, so an edit of the public schemes shows only after
// this has run again. Code 245 starts out equal to the default, 251.
void Screen::load_scheme() {
    const ColourScheme& s = schemes[scheme_];
    const int codes[10] = {255, 254, 253, 252, 251, 250, 249, 248, 247, 246};
    for (int i = 0; i < 10; ++i) {
        colours_[codes[i]] = s[i];
    }
    colours_[245] = colours_[251];
}

// Only the low byte counts: 0x1FF reads code 255, while 300 becomes 44, lies below 244 and gives
// the default colour.
Colour Screen::colour_of_code(int code) const {
    const int c = code & 0xFF;
    return c >= 244 ? colours_[c] : colours_[251];
}

// With bit 0x8000 set, the scheme number stays and its colours are only reloaded, which picks up a
// changed schemes table. Otherwise a number outside 0 to 3 selects scheme 0.
void Screen::select_colour_scheme(int n) {
    if (!(n & 0x8000)) {
        scheme_ = (n >= 0 && n <= 3) ? n : 0;
    }
    load_scheme();
    redraw_all();
}

// An index outside the table stores nothing, yet the return value is still computed from it.
int Screen::set_front_indicator(int indicator, int16_t code, int32_t on) {
    if (indicator >= 0 && indicator < static_cast<int>(indicators.size())) {
        indicators[indicator] = {code, on};
    }
    return indicator * 6;
}

// The order matters: clearing first wipes the screen, then the bar is drawn, and set_layout with
// count 0 marks the layout's slots dirty and refreshes them. Before a first layout was set,
// layout_ is -1 and the default one is used.
void Screen::redraw_all() {
    clear();
    title_bar();
    set_layout(layout_ < 0 ? kDefaultLayout : layout_, 0);
}

// Draws into its own target and puts the caller's back before copying the result to the display.
void Screen::clear() {
    const int previous = kit_.select_target(clear_target_);
    kit_.set_alpha_mode(true);
    kit_.set_back_colour(colour_of_code(254));
    kit_.set_colour(colour_of_code(255));
    kit_.clear();
    kit_.draw_hline(33, 0, 320);
    kit_.select_target(previous);
    kit_.copy_to_display(clear_target_);
}

// Layout 9 has a grey page instead of the scheme's. The result depends on layout_, so set_layout
// stores the new layout before it refreshes.
void Screen::title_bar() {
    const Colour page = layout_ == 9 ? kTitleGrey : colours_[250];
    const int previous = kit_.select_target(line_target_);
    kit_.set_back_colour(page);
    kit_.clear();
    kit_.set_colour(colour_of_code(252));
    kit_.fill_rect(0, 34, 319, 57);
    kit_.set_colour(colour_of_code(251));
    kit_.set_back_colour(page);
    kit_.set_default_window_colour(page);
    kit_.draw_hline(58, 0, 320);
    kit_.select_target(previous);
}

// Normal video fills with code b, inverse with code a; callers that want the a colour pass the
// video negated. Rectangle ends are inclusive, hence the -1.
void Screen::fill_box(const LineBox& b, bool normal, const LineStyle& s) {
    kit_.set_colour(colour_of_code(normal ? s.b : s.a));
    kit_.fill_rect(b.x, b.y, b.x + b.width - 1, b.y + b.height - 1);
}

// The border takes the colour fill_box would use and the inside the opposite one, starting one
// pixel in so that the border survives.
void Screen::frame_box(const LineBox& b, bool normal, const LineStyle& s) {
    kit_.set_colour(colour_of_code(normal ? s.b : s.a));
    kit_.draw_rect(b.x, b.y, b.x + b.width - 1, b.y + b.height - 1);
    kit_.set_colour(colour_of_code(normal ? s.a : s.b));
    kit_.fill_rect(b.x + 1, b.y + 1, b.x + b.width - 2, b.y + b.height - 2);
}

// Clears its own rectangle before writing, so a shorter text leaves nothing of a longer one. The
// two large fonts drop leading spaces and are centred vertically.
int Screen::text_box(const char* text, int x, int y, int w, int h, bool normal, const LineStyle& s) {
    kit_.set_font(s.font);
    int align = s.align;
    if (s.font == &embgfx::kFontData32 || s.font == &embgfx::kFontData48) {
        while (*text == ' ') {
            ++text;
        }
        align += embgfx::kAlignVCentre;
    }
    kit_.set_back_colour(colour_of_code(normal ? s.b : s.a));
    kit_.clear_rect(x, y, x + w - 1, y + h - 1);
    kit_.set_colour(colour_of_code(normal ? s.a : s.b));
    kit_.draw_text_in_rect(text, {x, y, x + w - 1, y + h - 1}, align);
    return x;
}

// Count 1 starts a page with slot 0 alone and resets the state, so that refresh draws no title
// bar. A following call with count 0 finds state 1, draws the title bar and takes in all slots, at
// most kMaxSlots.
int Screen::set_layout(int layout, int count) {
    has_trend_ = false;
    if (count == 1) {
        layout_state_ = 0;
    }
    const int n = count == 0 ? kMaxSlots : count;
    Table& table = *tables_[table_of(layout)];
    int k = 0;
    for (; k < n && k < static_cast<int>(table.lines.size()) && k < kMaxSlots; ++k) {
        current_[k] = &table.lines[k];
        boxes_[k] = table.lines[k].box;
        table.lines[k].dirty = 1;
    }
    // The array has one entry more than kMaxSlots, so this end mark fits even when all 47 slots
    // are used.
    current_[k] = nullptr;
    count_ = k;
    layout_ = layout;
    if (layout == 1 || layout == 3 || layout == 4) {
        fit_bars();
    }
    if (layout == 5) {
        // With a write index below 250 this value can't match, so the next refresh that has a
        // trend source draws the graph at once.
        last_trend_index_ = 250;
        if (layout_state_ != 0) {
            trend_ = pending_trend_;
            // All four pointers are needed, because refresh and draw_trend read through them
            // without a check.
            has_trend_ = trend_.ring && trend_.write_index && trend_.count && trend_.zoom;
        }
    }
    // Refresh gets the state left by the previous call; the new one is stored only afterwards, so
    // the title bar appears from the second step on.
    refresh(layout_state_);
    layout_state_ = count == 1 ? 1 : 2;
    return layout_state_;
}

// Starts from the constant box of the line each time, so repeated calls don't add up. It runs only
// from set_layout: a split changed later moves the marker and parts only once the layout is set
// again.
void Screen::fit_bars() {
    for (int i = 0; i < count_; ++i) {
        const ScreenLine& l = *current_[i];
        if (!l.bar) {
            continue;
        }
        work_boxes_[i] = *l.box;
        boxes_[i] = &work_boxes_[i];
        LineBox& b = work_boxes_[i];
        const int s = l.bar->split;
        const int kind = l.style->kind;
        if (b.width > b.height) {
            // For three equal boxes of width 200 and a split of 300, h is 60: the left part covers
            // pixels 0 to 58, the marker 60 and the right part 62 to 199, with one pixel free on
            // both sides of the marker.
            const int h = b.width * s / 1000;
            if (0 < s && s < 1000 && 2 < h && h < b.width - 3) {
                if (kind == kKindHMarker) { b.x += h; b.width = 1; }
                if (kind == kKindHLeft) { b.width = h - 1; }
                if (kind == kKindHRight) { b.x += h + 2; b.width = b.width - h - 2; }
            } else {
                // Too close to an end the marker goes and one part keeps the full box. With width
                // 200, a split of 5 gives h = 1 and empties the left part; a split of 995 gives
                // 199 and empties the right one.
                if (kind == kKindHMarker) b.width = 0;
                if (kind == kKindHLeft && s < 1000 && b.width > h + 3) b.width = 0;
                if (kind == kKindHRight && s > 0 && h > 2) b.width = 0;
            }
        } else {
            // y grows downwards, so the lower part is measured from the bottom. With height 100
            // and a split of 300, the upper part covers rows 0 to 67, the marker row 69 and the
            // lower part 71 to 99.
            const int h = b.height * s / 1000;
            if (0 < s && s < 1000 && 2 < h && h < b.height - 3) {
                if (kind == kKindVMarker) { b.y = b.y + b.height - h - 1; b.height = 1; }
                if (kind == kKindVLower) { b.y = b.y + b.height - h + 1; b.height = h - 1; }
                if (kind == kKindVUpper) { b.height = b.height - h - 2; }
            } else {
                if (kind == kKindVMarker) b.height = 0;
                if (kind == kKindVLower && s < 1000 && b.height > h + 3) b.height = 0;
                if (kind == kKindVUpper && s > 0 && h > 2) b.height = 0;
            }
        }
    }
}

// A bar grows from the split towards the value, each part scaled to its own side of the range.
// refresh has already painted the box, so a part with nothing to show draws nothing.
void Screen::draw_bar_part(int slot, const ScreenLine& l, bool normal) {
    (void)normal; // a bar part draws in its own codes whatever the cell's video
    const LineBox& b = *boxes_[slot];
    const LineStyle& st = *l.style;
    const int s = l.bar->split, v = l.bar->value;
    const Colour bar = colour_of_code(st.b), back = colour_of_code(st.a);
    const int x1 = b.x + b.width - 1, y1 = b.y + b.height - 1;
    const bool vertical = st.kind == kKindVLower || st.kind == kKindVUpper;
    int glyph = 0;
    bool glyph_on_bar = false; // the glyph sits on a part filled in the bar colour
    bool filled = false;
    auto fill = [&](int x0, int y0, int xe, int ye, Colour c) {
        kit_.set_colour(c);
        kit_.fill_rect(x0, y0, xe, ye);
    };
    auto write = [&](uint8_t g, const embgfx::Rect& r, Colour c, int align) {
        const char ch = static_cast<char>(g);
        kit_.set_font(st.font);
        kit_.set_colour(c);
        kit_.draw_text_in_rect(std::string_view(&ch, 1), r, align);
        glyph = g;
    };
    switch (st.kind) {
    case kKindHLeft:
        if (v <= s && v != -1 && s > 0) {
            // With a split of 500, a value of 250 and a width of 100, w is 50, drawn against the
            // right edge next to the split. The test for s > 0 above keeps this division valid.
            const int w = nearest(static_cast<double>(s - v) * b.width / s);
            if (w > 0) { fill(x1 - w + 1, b.y, x1, y1, bar); filled = true; }
        } else if (v == -1 && s > 0) {
            fill(b.x, b.y, x1, y1, bar);
            write(embgfx::kGlyphBelowLeft, {b.x, b.y, x1, y1}, back, st.align);
            glyph_on_bar = true;
        } else if (v > s && s == 1000) {
            // A split of 1000 leaves no right part to show a value above the range, so the left
            // part carries the mark, on the background instead of on a full bar.
            fill(b.x, b.y, x1, y1, back);
            write(embgfx::kGlyphAboveRight, {x1 - 16, b.y, x1 - 1, y1}, bar, embgfx::kAlignLeft);
        }
        break;
    case kKindHRight:
        if (s <= v && v <= 1000 && s < 1000) {
            const int w = nearest(static_cast<double>(v - s) * b.width / (1000 - s));
            if (w > 0) { fill(b.x, b.y, b.x + w - 1, y1, bar); filled = true; }
        } else if (v > 1000) {
            fill(b.x, b.y, x1, y1, bar);
            write(embgfx::kGlyphAboveRight, {x1 - 16, b.y, x1 - 1, y1}, back, embgfx::kAlignLeft);
            glyph_on_bar = true;
        } else if (v < s && s == 0) {
            fill(b.x, b.y, x1, y1, back);
            write(embgfx::kGlyphBelowLeft, {b.x, b.y, x1, y1}, bar, st.align);
        }
        break;
    case kKindVLower:
        if (v <= s && v != -1 && s > 0) {
            const int h = nearest(static_cast<double>(s - v) * b.height / s);
            if (h > 0) { fill(b.x, b.y, x1, b.y + h - 1, bar); filled = true; }
        } else if (v == -1 && s > 0) {
            fill(b.x, b.y, x1, y1, bar);
            write(embgfx::kGlyphBelowDown, {b.x, y1 - 17, x1, y1}, back, st.align);
            glyph_on_bar = true;
        }
        break;
    case kKindVUpper:
        if (s <= v && v <= 1000 && s < 1000) {
            const int h = nearest(static_cast<double>(v - s) * b.height / (1000 - s));
            if (h > 0) { fill(b.x, y1 - h + 1, x1, y1, bar); filled = true; }
        } else if (v > 1000) {
            fill(b.x, b.y, x1, y1, bar);
            write(embgfx::kGlyphAboveUp, {b.x, b.y, x1, b.y + 17}, back, st.align);
            glyph_on_bar = true;
        }
        break;
    default:
        break;
    }
    // Only bars in codes 249 and 248 keep track of off-scale marks; other colours skip both steps
    // below.
    const int code_index = st.b == 249 ? 1 : (st.b == 248 ? 0 : -1);
    if (glyph && glyph_on_bar && code_index >= 0) {
        marks_[vertical][code_index] = true;
    }
    // Once the value is back in range, the slot tied to this colour is made dirty. When that slot
    // is a marker, drawing it repaints its surroundings and clears the mark.
    if (filled && !glyph && code_index >= 0 && (marks_[0][code_index] || marks_[1][code_index])) {
        const int partner = code_index == 1 ? 12 : 16;
        if (partner < count_) {
            current_[partner]->dirty = 1;
        }
    }
    (void)slot;
}

int Screen::refresh(int with_title) {
    // A nested call returns at once and leaves the phase and the dirty flags alone.
    if (running_) {
        return blink_phase;
    }
    running_ = true;
    if (with_title) {
        title_bar();
    }
    if (has_trend_ && *trend_.write_index != last_trend_index_) {
        last_trend_index_ = *trend_.write_index;
        draw_trend();
    }
    const int previous_target = kit_.select_target(line_target_);
    // Slot 11 of the default layout is consulted whichever layout is shown, so a text left there
    // still affects other pages.
    const Table& def = *tables_[kDefaultLayout];
    const auto holds_text = [](const ScreenLine& l) { return l.text && l.text[0] != 0; };
    for (int i = 0; i < count_; ++i) {
        ScreenLine& l = *current_[i];
        const LineStyle& st = *l.style;
        const LineBox& box = *boxes_[i];
        // Set again for each line, because layout 9 may recolour both codes and the next line
        // would inherit that.
        colours_[244] = colours_[250];
        colours_[245] = colours_[251];
        const int c = wide_cells ? 24 : 12;
        int cells = 1;
        // Character cells are used only when the attributes differ along the line; a uniform line
        // is drawn in one piece. A box 240 wide has 20 cells of 12 pixels, or 10 wide ones.
        if (l.attributes && ((layout_ == 7 && box.width / c > 1) || (wide_cells && i == 1))) {
            const int n = box.width / c;
            for (int k = 1; k < n && k < l.size; ++k) {
                if (l.attributes[k] != l.attributes[k - 1]) {
                    cells = n;
                    break;
                }
            }
        }
        cells = std::clamp(cells, 1, 27);
        // Under these conditions an empty text slot isn't filled, so what was drawn at its place
        // stays visible.
        const bool quiet_empty = holds_text(def.lines[11]) || (count_ > 26 && holds_text(*current_[26])) ||
                                 (i >= 37 && i <= 54 && display_mode == 2);
        const bool no_shift = holds_text(def.lines[11]) || (count_ > 26 && holds_text(*current_[26]));
        const bool was_dirty = l.dirty != 0;
        // The following slot is still ahead in this loop, so both parts of a bar are redrawn in
        // the same pass.
        if (was_dirty && l.bar && (st.kind == kKindHLeft || st.kind == kKindVLower) && i + 1 < count_) {
            current_[i + 1]->dirty = 1;
        }
        const size_t text_len = std::strlen(l.text);
        for (int cell = 0; cell < cells; ++cell) {
            const uint8_t attr = l.attributes ? static_cast<uint8_t>(l.attributes[cells > 1 ? cell : 0]) : 0;
            // Class 0 is steady normal, 1 steady inverse, 2 blinking normal, 3 and above blinking
            // inverse. An attribute of 9, for example, gives class 2.
            const int cls = attr / 4;
            if (layout_ == 9 && l.attributes) {
                switch (l.attributes[1]) {
                case 1: colours_[244] = embgfx::rgb(255, 0, 0); colours_[245] = colours_[250]; break;
                case 2: colours_[244] = embgfx::rgb(0, 0, 255); colours_[245] = colours_[250]; break;
                case 3: colours_[244] = embgfx::rgb(0, 255, 0); colours_[245] = 0; break;
                default: break;
                }
            }
            const bool blinking = cls >= 2;
            bool normal = cls == 0 || cls == 2;
            // Blinking cells are drawn on every call, even when the line is clean; that is what
            // makes them change with the phase.
            if (!was_dirty && !blinking) {
                continue;
            }
            LineBox b = box;
            std::string text;
            if (cells > 1) {
                b.x = static_cast<int16_t>(box.x + c * cell);
                b.width = static_cast<int16_t>(c);
                // Cells past the end of the text are drawn as spaces, which wipes older characters
                // there.
                text = cell < static_cast<int>(text_len) ? std::string(1, l.text[cell]) : std::string(" ");
            } else {
                text = l.text;
            }
            // fit_bars hides a part by a zero size; with inclusive ends such a box would end
            // before it starts.
            if (b.width == 0 || b.height == 0) {
                continue;
            }
            if (st.kind == kKindFrame || st.kind == kKindFrameV) {
                frame_box(b, normal, st);
                continue;
            }
            if (st.kind == kKindText) {
                if (text.empty()) {
                    if (!quiet_empty) {
                        fill_box(b, normal, st);
                    }
                }
            } else {
                if (st.kind == kKindHMarker || st.kind == kKindVMarker) {
                    const int code_index = st.b == 249 ? 1 : 0;
                    bool& mark = marks_[st.kind == kKindVMarker][code_index];
                    // An off-scale mark was drawn next to this marker, so a strip one pixel larger
                    // on both sides is first painted in the style of slot 0, and the marker then
                    // goes on top.
                    if (mark) {
                        const LineStyle& head = *current_[0]->style;
                        LineBox wide = b;
                        if (st.kind == kKindHMarker) { wide.x -= 1; wide.width += 2; }
                        else { wide.y -= 1; wide.height += 2; }
                        fill_box(wide, normal, head);
                        mark = false;
                    }
                }
                fill_box(b, !normal, st);
            }
            // The box itself counts as copy 0, so a repeat of 3 with step_x 10 adds boxes at x +
            // 10, x + 20 and x + 30.
            for (int r = 1; r <= st.repeat; ++r) {
                LineBox rb = b;
                rb.x = static_cast<int16_t>(b.x + r * b.step_x);
                rb.y = static_cast<int16_t>(b.y + r * b.step_y);
                fill_box(rb, !normal, st);
            }
            if (l.bar && st.kind != kKindHMarker && st.kind != kKindVMarker) {
                draw_bar_part(i, l, normal);
                continue;
            }
            if (st.kind == kKindText && !text.empty()) {
                // The phase runs from 0 to 7: four calls show the cell's own video, the next four
                // the opposite.
                if (blinking && blink_phase > 3) {
                    normal = !normal;
                }
                int x = b.x;
                // The mark goes into the local copy, so the page's buffer keeps its text
                // unchanged.
                if (cells == 1 && box.x == 0 && box.width > 290) {
                    text.insert(text.begin(), static_cast<char>(embgfx::kGlyphLineMark));
                }
                if (cells > 1 && st.font == &embgfx::kFontData22 && !no_shift) {
                    x += 4;
                }
                text_box(text.c_str(), x, b.y, b.width, b.height, normal, st);
            }
        }
        l.dirty = 0;
    }
    kit_.select_target(previous_target);
    // One step per completed call, so the blink rate follows how often refresh runs, including the
    // calls made by set_layout.
    blink_phase = (blink_phase + 1) % 8;
    running_ = false;
    return blink_phase;
}

// Turns the ring into one row position per column, newest sample at the right, and draws it
// between rows 61 and 211. Count and zoom are clamped first, since they are read from outside
// memory.
void Screen::draw_trend() {
    const int n = std::clamp<int>(*trend_.count, 1, 250);
    const int z = std::clamp<int>(*trend_.zoom, 0, 7);
    const double scale = z == 0 ? 0.15 : 0.6;
    // Zoom 0 maps 0 to 1000 onto 150 rows. Zooms 1 to 7 each show 250 per mille, starting 125
    // further on each time: zoom 2 has offset 76, so 125 lands on row 212 and 375 on row 62.
    const int offset = z == 0 ? 0 : 75 * z - 74;
    std::array<int16_t, 250> ys{};
    int index = *trend_.write_index;
    for (int k = n - 1; k >= 0; --k) {
        // Steps back before reading, as the write index is one past the newest sample. With 3
        // points and a write index of 1, the order read is 0, 2, 1.
        index = index - 1 < 0 ? n - 1 : index - 1;
        const int v = trend_.ring[std::clamp(index, 0, n - 1)];
        int y;
        // In a window that touches the end of the range, values beyond that end are held on the
        // edge row of the plot.
        if (v < 0 && z <= 1) {
            y = 211;
        } else if (v > 1000 && (z == 0 || z == 7)) {
            y = 61;
        } else {
            y = offset - static_cast<int>(std::trunc(v * scale)) + 211;
            // The top of the plot is 61: a point there stays on it, one past it is marked
            // just above it.
            if (y < 61) y = 60;
            if (y > 211) y = 212;
        }
        ys[static_cast<size_t>(k)] = static_cast<int16_t>(y);
    }
    kit_.set_back_colour(colours_[250]);
    kit_.clear_rect(3, 61, 252, 211);
    kit_.set_colour(count_ > 1 ? colour_of_code(current_[1]->style->a) : colours_[251]);
    // Starting at column 253 - n puts the newest point at column 252, however few points there
    // are.
    kit_.draw_graph(ys.data(), n, 253 - n, 0);
    kit_.set_colour(colours_[250]);
    // Both lines come after the graph, as they cover rows 60 and 212, where points outside the
    // window were placed.
    kit_.draw_hline(60, 3, 252);
    kit_.set_colour(colours_[251]);
    kit_.draw_hline(212, 3, 252);
}

namespace {
// A value or limit that is no number, or a range without end, has no position: the bar shows
// none, as below its range.
int32_t position_of(double per_mille) {
    // Tested before the cast, because converting a NaN to an integer is undefined.
    return std::isnan(per_mille) ? -1 : static_cast<int32_t>(per_mille);
}
} // namespace

// Works in double. On a scale from 0 to 200, a value of 25 gives 125. Values outside return before
// the division, so the codes -1 and 1001 can't be mistaken for a position.
int32_t per_mille_of_range(float value, float low, float high) {
    const double v = value, lo = low, hi = high;
    if (lo < hi) {
        if (v < lo) return -1;
        if (v > hi) return 1001;
        return position_of(std::round((v - lo) / (hi - lo) * 1000.0));
    }
    if (v < hi) return -1;
    if (v > lo) return 1001;
    // Has to come before the formula below, which would divide by zero for equal limits.
    if (lo == hi) {
        return 0; // an empty range has no inside: the value sits at its one point
    }
    // On a falling scale from 100 to 0, a value of 25 gives 1000 - 250 = 750.
    return position_of(std::round(1000.0 - (v - hi) / (lo - hi) * 1000.0));
}

} // namespace zm::blockserver::display
