// The numbered pictures of the ZM84-2 connection diagram: the base page with the P and A
// terminal blocks, the interface and extension rows, and one picture per kind of slot
// content (sensor, output, digital row). Slot pictures start at (1, 1) and are as high as
// the terminals they cover at a pitch of 20, so that they land on the base page's rows.
#include "resources/diagram_pictures.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/draw/metafile_recorder.h"

namespace zm::resources {

using namespace zm::platform;

namespace {

using platform::normalized;

constexpr int32_t kPageW = 797, kPageH = 1124;

enum class Symbol {
    thermocouple, resistance, two_resistances, current, voltage, potentiometer, three_wire, four_wire,
    voltage_out, current_out, resistance_pot, digital_row, dido, relay, analog_out, supply, tps, ssr, none,
};

enum class Side { none, left, right };

struct SlotPicture {
    int number;
    int terminals; // 0: a whole extension row
    Symbol symbol;
    std::vector<const char*> texts;
    Side side = Side::none; // the "+" of a row's supply on this side
};

const std::vector<SlotPicture>& slot_pictures() {
    static const std::vector<SlotPicture> kBitmaps = {
        {159, 5, Symbol::two_resistances, {}},  {160, 5, Symbol::current, {}},
        {161, 5, Symbol::potentiometer, {}},    {162, 5, Symbol::resistance, {}},
        {163, 5, Symbol::thermocouple, {}},     {164, 5, Symbol::voltage, {"U"}},
        {165, 4, Symbol::two_resistances, {}},  {166, 4, Symbol::current, {}},
        {167, 4, Symbol::potentiometer, {}},    {168, 4, Symbol::resistance, {}},
        {169, 4, Symbol::thermocouple, {}},     {170, 4, Symbol::voltage, {"U"}},
        {171, 3, Symbol::current_out, {}},      {172, 3, Symbol::voltage_out, {"U"}},
        {173, 2, Symbol::current_out, {}},     {175, 2, Symbol::voltage_out, {"U"}},
        {177, 3, Symbol::relay, {}},            {178, 3, Symbol::analog_out, {"+", "-"}},
        {179, 3, Symbol::analog_out, {"+", "-", "V"}}, {180, 3, Symbol::analog_out, {"+", "-", "V"}},
        {181, 3, Symbol::supply, {"~"}},        {182, 3, Symbol::supply, {"~"}},
        {183, 3, Symbol::digital_row, {"-", "24", "V ext"}},
        {184, 0, Symbol::digital_row, {"-", "24", "V ext", "+"}, Side::left},
        {185, 0, Symbol::digital_row, {"-", "24", "V ext", "+"}, Side::right},
        {186, 0, Symbol::digital_row, {"-", "24", "V ext", "+"}, Side::left},
        {187, 4, Symbol::four_wire, {}},        {189, 5, Symbol::three_wire, {}},
        {190, 5, Symbol::four_wire, {}},        {191, 4, Symbol::three_wire, {}},
        {192, 3, Symbol::thermocouple, {}},     {193, 3, Symbol::resistance, {}},
        {194, 3, Symbol::resistance_pot, {}},   {195, 2, Symbol::thermocouple, {}},
        {196, 2, Symbol::current, {}},          {197, 2, Symbol::voltage, {"U"}},
        {198, 3, Symbol::current, {}},          {199, 3, Symbol::voltage, {"U"}},
        {200, 2, Symbol::resistance, {}},       {201, 2, Symbol::resistance_pot, {}},
        {202, 3, Symbol::analog_out, {"+", "-"}},
        {203, 2, Symbol::dido, {}},             {204, 2, Symbol::dido, {}},
        {205, 2, Symbol::dido, {}},             {206, 2, Symbol::dido, {}},
        {208, 3, Symbol::dido, {}},             {209, 3, Symbol::dido, {}},
        {210, 0, Symbol::digital_row, {"-", "24", "V ext", "+"}, Side::left},
        {211, 0, Symbol::digital_row, {"-", "24", "V ext", "+"}, Side::right},
        {212, 0, Symbol::digital_row, {"-", "24", "V ext", "+"}, Side::left},
        {213, 0, Symbol::digital_row, {"-", "24", "V ext", "+"}, Side::right},
        {240, 2, Symbol::tps, {}},              {241, 2, Symbol::ssr, {}},
        {242, 3, Symbol::analog_out, {"+", "-"}}, {243, 3, Symbol::analog_out, {"+", "-"}},
        {244, 3, Symbol::ssr, {}},              {245, 0, Symbol::digital_row, {"-", "24", "V ext", "+"}, Side::left},
        {246, 3, Symbol::relay, {}},            {247, 2, Symbol::relay, {}},
        {248, 0, Symbol::digital_row, {"-", "24", "V ext", "+"}, Side::right},
    };
    return kBitmaps;
}

// Heights by terminals: 40, 61, 79, 101; a whole row 334.
int32_t height_of(int terminals) {
    switch (terminals) {
    case 2: return 40;
    case 3: return 61;
    case 4: return 79;
    case 5: return 101;
    default: return 334;
    }
}

const Pen kInk{PenStyle::Solid, 1, 0};
const Pen kThick{PenStyle::Solid, 2, 0};
const Pen kFaint{PenStyle::Solid, 1, rgb(160, 160, 160)};

void line(DrawingContext& dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const Point p[2] = {{x0, y0}, {x1, y1}};
    dc.polyline(p);
}

void text(DrawingContext& dc, int32_t x, int32_t y, const char* s, uint32_t align = kAlignLeft) {
    dc.set_text_align(align);
    dc.text_out(x, y, s);
}

// Draws a slot picture in the layout with the terminals at the left edge, or mirrored
// left to right for the pictures of slot P, whose terminals face the device on the right.
struct SlotPen {
    DrawingContext& dc;
    bool mirrored;
    int32_t x(int32_t v) const { return mirrored ? 203 - v : v; }
    void line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { resources::line(dc, x(x0), y0, x(x1), y1); }
    Rect rect(int32_t l, int32_t t, int32_t r, int32_t b) const { return normalized({x(l), t, x(r), b}); }
    void rectangle(int32_t l, int32_t t, int32_t r, int32_t b) { dc.rectangle(rect(l, t, r, b)); }
    void ellipse(int32_t l, int32_t t, int32_t r, int32_t b) { dc.ellipse(rect(l, t, r, b)); }
    void terminal(int32_t l, int32_t y) {
        dc.select_pen(kInk);
        dc.select_brush({BrushStyle::Null, 0});
        rectangle(l, y - 7, l + 14, y + 7);
        ellipse(l + 3, y - 4, l + 11, y + 4);
        line(l + 5, y + 3, l + 10, y - 3);
    }
};

// The symbol of what is connected, from x on, between two terminal rows.
void symbol(SlotPen& g, Symbol s, int32_t x, int32_t top, int32_t bottom) {
    const int32_t mid = (top + bottom) / 2;
    // A source's circle fits between the rows; its arrow scales with it.
    const int32_t r = std::min<int32_t>(14, (bottom - top) / 2), arrow = r * 9 / 14;
    g.dc.select_pen(kThick);
    g.dc.select_brush({BrushStyle::Null, 0});
    switch (s) {
    case Symbol::thermocouple:
        g.line(x, top, x + 40, mid);
        g.line(x, bottom, x + 40, mid);
        g.ellipse(x + 37, mid - 3, x + 44, mid + 4);
        break;
    case Symbol::resistance:
    case Symbol::three_wire:
    case Symbol::four_wire:
    case Symbol::resistance_pot:
        g.rectangle(x + 30, top, x + 44, bottom + 1);
        if (s == Symbol::resistance_pot) {
            g.line(x + 52, mid, x + 44, mid);
            g.line(x + 47, mid - 3, x + 44, mid);
        }
        break;
    case Symbol::two_resistances:
        g.rectangle(x + 30, top, x + 44, mid - 2);
        g.rectangle(x + 30, mid + 2, x + 44, bottom + 1);
        break;
    case Symbol::current:
    case Symbol::current_out:
        g.ellipse(x + 38 - r, mid - r, x + 38 + r, mid + r);
        g.line(x + 38, mid + arrow, x + 38, mid - arrow);
        g.line(x + 34, mid - arrow + 5, x + 38, mid - arrow);
        g.line(x + 42, mid - arrow + 5, x + 38, mid - arrow);
        break;
    case Symbol::voltage:
    case Symbol::voltage_out:
    case Symbol::analog_out:
    case Symbol::supply:
        g.ellipse(x + 38 - r, mid - r, x + 38 + r, mid + r);
        break;
    case Symbol::potentiometer:
        g.rectangle(x + 30, top, x + 44, bottom + 1);
        g.line(x + 56, mid, x + 45, mid);
        break;
    case Symbol::relay:
    case Symbol::ssr:
        g.line(x + 10, top, x + 30, top);
        g.line(x + 30, top, x + 46, mid - 6);
        g.line(x + 10, bottom, x + 46, bottom);
        g.line(x + 46, bottom, x + 46, mid);
        if (s == Symbol::ssr) {
            g.rectangle(x + 52, mid - 8, x + 68, mid + 8);
        }
        break;
    case Symbol::dido:
        g.rectangle(x + 24, top - 6, x + 60, bottom + 6);
        break;
    case Symbol::tps:
        g.rectangle(x + 24, top - 6, x + 70, bottom + 6);
        break;
    case Symbol::digital_row:
    case Symbol::none: break;
    }
}

// The pictures of slot P and of the supply: their terminals face the device.
bool faces_right(int number) {
    switch (number) {
    case 177: case 178: case 179: case 180: case 181: case 182: case 242: case 243: return true;
    default: return false;
    }
}

EnhancedMetafile draw_slot_picture(const SlotPicture& pic, const TextMeasure& measure) {
    const int32_t left = pic.number == 240 ? 0 : 1, top = 1, right = 202;
    const int32_t bottom = top + height_of(pic.terminals);
    MetafileRecorder dc(right + 1, bottom + 1, {}, kReferenceScreen, measure);
    SlotPen g{dc, faces_right(pic.number)};
    dc.set_background_mode(BackgroundMode::Transparent);
    dc.select_font({.height = -11, .face = "Arial"});
    // The slot's outline gives the picture its bounds.
    dc.select_pen(kFaint);
    dc.select_brush({BrushStyle::Null, 0});
    dc.rectangle({left, top, right + 1, bottom + 1});
    const int n = pic.terminals == 0 ? 16 : pic.terminals;
    const int32_t pitch = pic.terminals == 0 ? 20 : (bottom - top) / n;
    std::vector<int32_t> rows;
    for (int i = 0; i < n; ++i) {
        rows.push_back(top + pitch / 2 + i * pitch);
    }
    // Terminals at the edge, short wires: the middle is where the page writes the signals.
    for (int32_t y : rows) {
        g.terminal(3, y);
        dc.select_pen(kInk);
        g.line(17, y, 28, y);
    }
    // The page writes a block's name and its first signal on the first terminal row, from
    // both ends of the picture: a section of three terminals or more keeps its symbol and
    // texts below that row, one of three in its second row only, where the page writes
    // a two-channel output's texts on the third.
    const int32_t first = pic.terminals >= 3 ? rows[1] - pitch / 2 + 1 : rows.front();
    const int32_t last = pic.terminals == 3 ? rows[1] + pitch / 2 - 1 : rows.back();
    if (pic.symbol == Symbol::digital_row) {
        // A common line of the row and its external supply.
        dc.select_pen(kThick);
        g.line(28, rows.front(), 28, rows.back());
    } else {
        symbol(g, pic.symbol, 130, first, last);
    }
    // The texts the picture carries beside the symbol, away from the terminals: stacked in
    // the smaller pictures, in one line in the row the symbol keeps to in the larger ones.
    const bool at_left = pic.side == Side::left || (pic.side == Side::none && g.mirrored);
    if (pic.terminals >= 3) {
        // Laid from the symbol outwards, so that the line reads in the texts' order.
        int32_t x = at_left ? 48 : 190;
        const size_t n = pic.texts.size();
        for (size_t i = 0; i < n; ++i) {
            const char* t = pic.texts[at_left ? i : n - 1 - i];
            text(dc, x, first, t, at_left ? kAlignLeft : kAlignRight);
            const int32_t step = dc.text_width(t) + 4;
            x += at_left ? step : -step;
        }
        return dc.close();
    }
    int32_t y = top + 12;
    for (const char* t : pic.texts) {
        text(dc, at_left ? 36 : 190, y, t, at_left ? kAlignLeft : kAlignRight);
        y += pic.terminals == 0 ? 40 : 14;
    }
    return dc.close();
}

// A full-page picture carries the whole page as its bounds, whatever it draws: an outline
// that paints nothing.
void page_extent(MetafileRecorder& dc) {
    dc.select_pen({PenStyle::Null, 0, 0});
    dc.select_brush({BrushStyle::Null, 0});
    dc.rectangle({0, 0, kPageW + 1, kPageH + 1});
}

// The two columns of terminals of the device itself, the page's frame and its notes.
EnhancedMetafile draw_base_page(const TextMeasure& measure) {
    MetafileRecorder dc(kPageW, kPageH, {}, kReferenceScreen, measure);
    dc.set_background_mode(BackgroundMode::Transparent);
    dc.select_pen(kInk);
    dc.select_brush({BrushStyle::Null, 0});
    // The page's own edge is its frame: the terminal pictures reach from 7 to the right
    // edge, and the names at the right end 7 short of it.
    dc.rectangle({0, 0, kPageW + 1, kPageH + 1});
    // The device between the two columns.
    dc.select_pen(kThick);
    dc.rectangle({226, 160, 570, 540});
    dc.select_font({.height = -14, .weight = 700, .face = "Arial"});
    text(dc, 395, 330, "ZM84-2", kAlignCenter);
    dc.select_font({.height = -12, .face = "Arial"});
    // Terminal block P on the left, A on the right: the section names at their rows.
    const struct {
        const char* name;
        int32_t x, y;
    } sections[] = {{"P1", 262, 239}, {"P2", 262, 310}, {"P3", 262, 382}, {"P4", 262, 454},
                    {"A1", 534, 194}, {"A2", 534, 253}, {"A3", 534, 332}, {"A4", 534, 430}};
    for (const auto& s : sections) {
        text(dc, s.x, s.y, s.name, s.x < 400 ? kAlignLeft : kAlignRight);
    }
    text(dc, 262, 180, "supply");
    // Terminal numbers along both blocks, at the pitch of the rows.
    dc.select_font({.height = -9, .face = "Arial"});
    int number = 1;
    for (int32_t y = 182; y < 534; y += 20, ++number) {
        char n[8];
        std::snprintf(n, sizeof n, "%d", number);
        text(dc, 232, y, n, kAlignLeft);
    }
    for (int32_t y = 196; y < 534; y += 20, ++number) {
        char n[8];
        std::snprintf(n, sizeof n, "%d", number);
        text(dc, 564, y, n, kAlignRight);
    }
    return dc.close();
}

// The communication interface: a bus terminal block under the device.
EnhancedMetafile draw_interface(int number, const TextMeasure& measure) {
    MetafileRecorder dc(kPageW, kPageH, {}, kReferenceScreen, measure);
    page_extent(dc);
    dc.set_background_mode(BackgroundMode::Transparent);
    dc.select_pen(kInk);
    dc.select_brush({BrushStyle::Null, 0});
    const int32_t x = 420, y = 560;
    const char* names[] = {"GND", "L", "H"};
    dc.select_font({.height = -12, .face = "Arial"});
    for (int i = 0; i < 3; ++i) {
        SlotPen{dc, false}.terminal(x, y + 8 + i * 20);
        text(dc, x + 20, y + 2 + i * 20, names[i]);
    }
    dc.select_font({.height = -10, .face = "Arial"});
    text(dc, x, y - 16, number == 155 ? "CAN" : number == 156 ? "Profinet" : "RS485 / Profibus");
    return dc.close();
}

// An extension row: four sections of terminals with their names, on the left (C) or the
// right (B); the digital extension's row has its external supply.
EnhancedMetafile draw_row(bool right_side, bool digital, const TextMeasure& measure) {
    MetafileRecorder dc(kPageW, kPageH, {}, kReferenceScreen, measure);
    page_extent(dc);
    dc.set_background_mode(BackgroundMode::Transparent);
    dc.select_pen(kInk);
    dc.select_brush({BrushStyle::Null, 0});
    // The row's terminal strip beside its slots: right of row C, left of row B.
    const int32_t x = right_side ? 496 : 380;
    dc.rectangle({x, 588, x + 24, 925});
    dc.select_font({.height = -12, .face = "Arial"});
    const char* names[] = {right_side ? "B1" : "C1", right_side ? "B2" : "C2", right_side ? "B3" : "C3",
                           right_side ? "B4" : "C4"};
    for (int i = 0; i < 4; ++i) {
        text(dc, right_side ? x - 4 : x + 28, 600 + i * 79, names[i], right_side ? kAlignRight : kAlignLeft);
    }
    if (digital) {
        text(dc, right_side ? x - 40 : x + 28, 905, "24", right_side ? kAlignRight : kAlignLeft);
        text(dc, right_side ? x - 4 : x + 46, 905, "V ext", right_side ? kAlignRight : kAlignLeft);
    }
    return dc.close();
}

} // namespace

std::vector<std::pair<int, EnhancedMetafile>> draw_diagram_pictures(const TextMeasure& measure) {
    std::vector<std::pair<int, EnhancedMetafile>> out;
    out.emplace_back(158, draw_base_page(measure));
    for (int n : {155, 156, 157}) {
        out.emplace_back(n, draw_interface(n, measure));
    }
    out.emplace_back(153, draw_row(true, false, measure));
    out.emplace_back(174, draw_row(true, true, measure));
    out.emplace_back(154, draw_row(false, false, measure));
    out.emplace_back(176, draw_row(false, true, measure));
    for (const SlotPicture& s : slot_pictures()) {
        out.emplace_back(s.number, draw_slot_picture(s, measure));
    }
    return out;
}

} // namespace zm::resources
