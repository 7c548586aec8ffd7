/*
 * Draws every block type of a type map as a picture and records its size, body origin, value
 * counts and pin positions. build_block_symbols clears the tables and walks the map, and
 * build_block_symbol draws one type and appends its descriptor to the shared pool at the cursor,
 * which both functions advance together. The play functions later show the stored pictures at a
 * position and zoom. Everything is addressed by type index, the slot in the map, and not by the
 * block type itself.
 */
#include "tool/diagram/block_symbols.h"

#include <algorithm>
#include <cstdio>

#include "platform/draw/metafile_player.h"
#include "platform/os/numbers.h"

namespace zm::diagram {

using platform::BackgroundMode;
using platform::Font;
using platform::Pen;
using platform::PenStyle;
using platform::Point;
using platform::rgb;

namespace {

// Distance between neighbouring pins, in symbol units before scaling.
constexpr int32_t kPitch = 12;

// Width and height take in the pin lines, while the other four fields are only the edges of the
// body box.
struct FixedGeometry {
    int32_t width, height, right, left, top, bottom; // E, C, B, D as the body's edges
};

// Types 130 to 135; 136 and 137 are all zero and no other fixed type is in the map.
constexpr FixedGeometry kFixed[] = {
    {85, 21, 84, 20, 1, 21},    {13, 40, 12, 1, 20, 40},     {205, 21, 20, 20, 5, 17},
    {205, 41, 40, 1, 20, 20},   {225, 21, 204, 204, 3, 19},  {205, 40, 204, 160, 21, 21},
};

bool is_fixed(int32_t type) { return type >= 130 && type < 150; }

FixedGeometry fixed_geometry(int32_t type) {
    return type >= 130 && type <= 135 ? kFixed[type - 130] : FixedGeometry{0, 0, 0, 0, 0, 0};
}

// A multiple of the pitch also moves on by a full step: 24 and 25 both become 36.
int32_t raise_to_next_pitch(int32_t n) { return n + kPitch - n % kPitch; }

// Shows the box and answers whether to go on.
bool ask(const SymbolOptions& options, const std::string& text) {
    // Without an error box each error counts as OK and the build goes on.
    return !options.error_box || options.error_box(text);
}

std::string format(const char* fmt, int a, int b = 0) {
    char buffer[96];
    platform::snprintf_c(buffer, sizeof buffer, fmt, a, b);
    return buffer;
}

} // namespace

int32_t starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix) ? 1 : 0; }

// The length follows from header words 2 to 5, the four pin counts, at two words per pin. With 1
// DI, 0 DO, 2 AI and 1 AO it is 7 + 2 * 4 = 15 words. A slot marked -1 gives an empty span, and
// the end is clipped to the pool.
std::span<const int32_t> SymbolTables::type_descriptor(int32_t i) const {
    if (i < 0 || i >= kSymbolTypes || descriptor_start[size_t(i)] < 0) {
        return {};
    }
    const auto start = size_t(descriptor_start[size_t(i)]);
    if (start + kDescriptorHeader > pool.size()) {
        return {};
    }
    size_t length = kDescriptorHeader;
    for (size_t k = 2; k <= 5; ++k) {
        length += 2 * size_t(std::max(0, pool[start + k]));
    }
    return std::span<const int32_t>(pool).subspan(start, std::min(length, pool.size() - start));
}

// Pin 7 is the first in the list and sits in words 7 and 8, pin 8 in words 9 and 10. The test for
// p < 7 comes first because a small p would make the size negative before its cast.
std::optional<Point> SymbolTables::pin_position(int32_t type_index, int32_t p) const {
    const auto d = type_descriptor(type_index);
    if (p < 7 || d.size() < size_t(2 * p - 5)) {
        return std::nullopt;
    }
    return Point{d[size_t(2 * p - 7)], d[size_t(2 * p - 6)]};
}

// Every return of -1 happens before the pool, the cursor or the tables are written, so a refused
// type leaves them as they were and `out` empty.
int32_t build_block_symbol(SymbolTypeSource& source, int32_t type_index, SymbolTables& tables, int32_t& cursor,
                           std::unique_ptr<platform::MetafileRecorder>& out, int32_t x0, int32_t y0,
                           const SymbolOptions& options) {
    out.reset();
    if (type_index < 0 || type_index >= kSymbolTypes) {
        return -1;
    }
    const int32_t type = source.block_type_of_index(type_index);
    if (type == 0) {
        return -1;
    }
    const int16_t selected = source.select_type(type);
    if (selected != 0 && !ask(options, format("set_function %d error nr.:%d\n", type_index, type))) {
        return -1;
    }
    // A failed call leaves its counts at zero when the user goes on.
    int16_t counts[5] = {0, 0, 0, 0, 0};
    if (source.value_counts(counts) != 0) {
        std::fill(std::begin(counts), std::end(counts), int16_t(0));
        if (!ask(options, format("get_value_count %d error\n", type_index))) {
            return -1;
        }
    }
    int32_t ai = 0, di = 0, ao = 0, dout = 0;
    if (source.pin_counts(ai, di, ao, dout) != 0) {
        ai = di = ao = dout = 0;
        if (!ask(options, format("get pin count %d error\n", type_index))) {
            return -1;
        }
    }
    // Negative counts are raised to zero because they become vector sizes and pool words below.
    for (int16_t& c : counts) {
        c = std::max<int16_t>(c, 0);
    }
    ai = std::max(ai, 0);
    di = std::max(di, 0);
    ao = std::max(ao, 0);
    dout = std::max(dout, 0);
    // A descriptor that would run past the pool is not started: the build ends before
    // this type, so that every built type has its whole descriptor.
    const int64_t words = kDescriptorHeader + 2 * (int64_t(ai) + di + ao + dout);
    // The sum is formed in 64 bits, so large counts cannot wrap around and pass this test. A type
    // with 3 AI, 1 DI and 2 AO needs 7 + 2 * 6 = 19 words.
    if (cursor < 0 || words > kDescriptorPoolWords - cursor) {
        return -1;
    }

    const bool fixed = is_fixed(type);
    // Fixed types get the right number of empty names, so the drawing loops can index them like
    // the others.
    auto names = [&](int32_t kind, int32_t n) {
        std::vector<std::string> v(static_cast<size_t>(n));
        if (!fixed) {
            for (int32_t k = 0; k < n; ++k) {
                v[size_t(k)] = source.pin_name(kind, k);
            }
        }
        return v;
    };
    const auto ai_names = names(6, ai), di_names = names(7, di), ao_names = names(8, ao), do_names = names(9, dout);
    auto longest = [](const std::vector<std::string>& v) {
        size_t n = 0;
        for (const auto& s : v) {
            n = std::max(n, s.size());
        }
        return int32_t(n);
    };
    // Text widths are estimates of 8 units a character for the upright names and 7 for the level
    // ones, made before a recorder exists. Analog outputs without names still reserve 12.
    const int32_t di_w = 8 * longest(di_names), do_w = 8 * longest(do_names);
    const int32_t ao_w = longest(ao_names) == 0 ? 12 : 7 * longest(ao_names);
    const int32_t ai_w = 7 * longest(ai_names);

    auto& vc = tables.value_counts[size_t(type_index)];
    // Stored as short parameters, short configuration, float parameters, float configuration,
    // which is not the order of `counts`.
    vc = {counts[2], counts[0], counts[3], counts[1]};
    int32_t* d = tables.pool.data() + cursor;
    // Shorts and floats are each summed over configuration and parameters. type_descriptor works
    // out the length from words 2 to 5, so the pin counts have to stay there.
    const int32_t header[kDescriptorHeader] = {counts[2] + counts[0], counts[3] + counts[1], di, dout, ai, ao,
                                               counts[4]};
    std::copy(std::begin(header), std::end(header), d);
    int32_t* pins = d + kDescriptorHeader;
    cursor += int32_t(words);

    std::string short_name, long_name;
    source.type_text(short_name, long_name);
    const auto name_len = int32_t(short_name.size());

    int32_t width, height, E, C, B, D;
    if (fixed) {
        const FixedGeometry g = fixed_geometry(type);
        width = g.width, height = g.height, E = g.right, C = g.left, B = g.top, D = g.bottom;
    } else {
        B = 20;
        // The body is high enough for the analog pins and also for the DI and DO names, which run
        // towards each other from top and bottom. With 3 AI, F is 56; 4-character names on both
        // sides need 64, so F becomes 70, D 90 and the height 110.
        int32_t F = std::max(ai, ao) * kPitch + 20;
        if (F <= di_w + do_w) {
            F = di_w + do_w + 6;
        }
        D = F + 20;
        C = 24;
        const int32_t m = std::max(di, dout);
        // Room for the digital pins lies between the analog names. With 2 DI, AI names of 4
        // characters and AO names of 3, E is 24 + 24 + 28 + 21 + 12 = 109 and the width 129.
        E = 24 + m * kPitch + ai_w + ao_w + (m > 0 ? 12 : 6);
        if (ai == 0) {
            // The division comes first and drops the rest: a name of 8 characters adds 2 * 12 =
            // 24.
            E += name_len / 3 * kPitch;
        }
        width = E + 20;
        height = D + 20;
    }

    // A metafile description is two strings, each ended by a zero, with one more zero to close the
    // pair.
    std::string description = short_name;
    description.push_back('\0');
    description += long_name;
    description.push_back('\0');
    description.push_back('\0');
    out = std::make_unique<platform::MetafileRecorder>(width, height, description, options.screen, options.measure);
    platform::MetafileRecorder& dc = *out;

    const double s = options.scaling;
    // Only the drawing goes through these two. The pin positions, rectangles and body origins stay
    // unscaled and without x0 and y0.
    auto sx = [&](int32_t v) { return int32_t((x0 + v) * s); };
    auto sy = [&](int32_t v) { return int32_t((y0 + v) * s); };
    auto font = [&](double size) { return Font{.height = -int32_t(size * s), .face = "Arial"}; };
    // The angles are in tenths of a degree, so 900 makes the text run upwards.
    auto rotated = [&] {
        return Font{.height = -int32_t(10.0 * s), .width = int32_t(6.0 * s), .escapement = 900, .orientation = 900,
                    .face = "Arial"};
    };
    auto line = [&](int32_t xa, int32_t ya, int32_t xb, int32_t yb) {
        dc.move_to(sx(xa), sy(ya));
        dc.line_to(sx(xb), sy(yb));
    };
    // Starts from the current pen position and moves nowhere first, so it has to follow the line
    // that ended at the same tip.
    auto arrow = [&](Point a, Point b, Point tip) {
        dc.line_to(sx(a.x), sy(a.y));
        dc.line_to(sx(b.x), sy(b.y));
        dc.line_to(sx(tip.x), sy(tip.y));
    };

    dc.select_font(font(12.0));
    dc.set_background_mode(BackgroundMode::Transparent);
    dc.select_pen({PenStyle::Solid, 2, 0});
    tables.rects[size_t(type_index)] = {0, 0, width, height};
    tables.body_origins[size_t(type_index)] = {C, B};

    if (!fixed) {
        dc.text_out(sx(1), sy(D + 2), short_name);
    }
    dc.set_rop2(platform::Rop2::CopyPen);
    dc.move_to(sx(C), sy(B));
    dc.line_to(sx(C), sy(D));
    dc.line_to(sx(E), sy(D));
    dc.line_to(sx(E), sy(B));
    dc.line_to(sx(C), sy(B));

    // Fixed types centre their pins on the body's height: type 130 gets 1 + 20 / 2 - 2 = 9.
    // Library types start 13 below the top edge, at 33.
    auto start_n = [&](int32_t n) { return fixed ? B + (D - B - (n - 1) * kPitch) / 2 - 2 : B + 13; };
    const Pen red{PenStyle::Solid, 1, rgb(255, 0, 0)};
    const Pen blue{PenStyle::Solid, 1, rgb(0, 0, 255)};
    int32_t pin = 0;
    // Pins are numbered in the order of the four loops below: AO, DO, AI, DI. With 2 AO and 1 DO
    // the first AI is pin 10. Reordering the loops would renumber the pins for pin_position.
    auto record = [&](int32_t x, int32_t y) {
        pins[2 * pin] = x;
        pins[2 * pin + 1] = y;
        ++pin;
    };

    // Analog outputs leave to the right, names inside the body, right-aligned.
    dc.select_pen(red);
    dc.select_font(font(10.0));
    dc.set_text_align(platform::kAlignRight);
    for (int32_t k = 0, n = start_n(ao); k < ao; ++k) {
        const int32_t y = n + kPitch * k;
        record(width - 1, y);
        line(E + 1, y, width - 1, y);
        arrow({width - 6, y - 2}, {width - 6, y + 2}, {width - 1, y});
        // The 5 that lifts the name to its line is taken off after scaling, so it does not grow
        // with the symbol.
        dc.text_out(sx(E - 2), sy(y) - 5, ao_names[size_t(k)]);
    }

    // Digital outputs leave downwards, names running up into the body.
    dc.select_pen(blue);
    dc.select_font(rotated());
    dc.set_text_align(platform::kAlignLeft);
    int32_t pitch = kPitch, n = 0, base = 0;
    if (fixed) {
        pitch = 11;
        n = type == 135 ? 20 : E - 40 - dout * 11 - (ao_w > 4 ? 11 : 0);
        base = C + n;
    } else {
        // With analog inputs present, fewer outputs than inputs are moved right until the last
        // ones line up. For ai_w = 28, 3 DI and 1 DO, n is 60 + 24 = 84 and the output sits at 96;
        // the inputs start at 72 and also end at 96.
        n = C + ai_w + 8;
        if (dout < di) {
            n += (di - dout) * kPitch;
        } else if (ai == 0) {
            n += name_len / 3 * kPitch;
        }
        base = raise_to_next_pitch(n);
    }
    for (int32_t k = 0; k < dout; ++k) {
        const int32_t x = base + pitch * k;
        record(x, height - 1);
        line(x, D + 1, x, height - 1);
        arrow({x - 2, height - 6}, {x + 2, height - 6}, {x, height - 1});
        dc.text_out(int32_t((x0 + x) * s) - 5, sy(D - 2), do_names[size_t(k)]);
    }

    // Analog inputs enter from the left.
    dc.select_pen(red);
    dc.select_font(font(10.0));
    const int32_t inset = fixed ? 0 : 4;
    for (int32_t k = 0, start = start_n(ai); k < ai; ++k) {
        const int32_t y = start + kPitch * k;
        record(inset + 1, y);
        line(inset + 1, y, C - 1, y);
        arrow({C - 6, y - 2}, {C - 6, y + 2}, {C - 1, y});
        dc.text_out(sx(C + 3), sy(y) - 5, ai_names[size_t(k)]);
    }

    // Digital inputs enter from above, names ending under the body's top edge.
    dc.select_pen(blue);
    dc.select_font(rotated());
    dc.set_text_align(platform::kAlignRight);
    if (fixed) {
        // The narrow type 131 puts its pin near the middle, at 1 + 11 / 2 = 6. Type 133 is wide
        // enough for the set distance and gets 1 + 23 = 24.
        n = width < C + 22 ? (E - C) / 2 : C + 22;
        base = C + n;
    } else {
        n = C + ai_w + 8;
        if (ai == 0) {
            n += name_len / 3 * kPitch;
        }
        base = raise_to_next_pitch(n);
    }
    for (int32_t k = 0; k < di; ++k) {
        const int32_t x = base + kPitch * k;
        record(x, 0);
        line(x, 0, x, B - 1);
        arrow({x - 2, B - 6}, {x + 2, B - 6}, {x, B - 1});
        dc.text_out(int32_t((x0 + x) * s) - 5, sy(B + 2), di_names[size_t(k)]);
    }
    dc.set_text_align(platform::kAlignLeft);
    dc.set_background_mode(BackgroundMode::Opaque);
    return 0;
}

// Stops at the first type that cannot be built, even if the map goes on, so the indices below
// `count` are always the built ones without gaps.
int32_t build_block_symbols(SymbolTypeSource& source, SymbolTables& tables, const SymbolOptions& options) {
    // A build for another type map leaves nothing of the previous one behind.
    for (auto& s : tables.symbols) {
        s.reset();
    }
    tables.draw_later = {};
    tables.rects = {};
    tables.body_origins = {};
    tables.value_counts = {};
    tables.pool = {};
    tables.descriptor_start.fill(-1);
    tables.count = 0;
    int32_t cursor = 0;
    int32_t i = 0;
    while (i < kSymbolTypes && source.block_type_of_index(i) != 0) {
        const int32_t start = cursor;
        tables.descriptor_start[size_t(i)] = start;
        std::unique_ptr<platform::MetafileRecorder> recorder;
        if (build_block_symbol(source, i, tables, cursor, recorder, 0, 0, options) != 0) {
            tables.descriptor_start[size_t(i)] = -1;
            tables.count = i;
            return i;
        }
        // Marks where the next descriptor would begin. The table has one slot more than there are
        // types, so this also holds for the last index; the slot after the last built type is set
        // back to -1 below.
        tables.descriptor_start[size_t(i) + 1] = cursor;
        tables.symbols[size_t(i)] = recorder->close();
        ++i;
        // Ends the build when fewer than 100 words are left: at cursor 4900 the product is 396 and
        // the loop stops, at 4899 it is 400 and goes on.
        if ((kDescriptorPoolWords - cursor) * 4 < 400) {
            break;
        }
    }
    tables.descriptor_start[size_t(i)] = -1;
    tables.count = i;
    return i;
}

void play_block_symbol(DrawingContext& dc, const SymbolTables& tables, int32_t i, int32_t x, int32_t y) {
    play_block_symbol_scaled(dc, tables, i, x, y, 1.0);
}

void play_block_symbol_scaled(DrawingContext& dc, const SymbolTables& tables, int32_t i, int32_t x, int32_t y,
                              double zoom) {
    if (i < 0 || i >= tables.count) {
        return;
    }
    // The picture is kept in the mutable table, so later showings reuse it. If draw_later returns
    // nothing, the slot stays empty and the next showing asks again.
    if (!tables.symbols[size_t(i)] && tables.draw_later) {
        tables.symbols[size_t(i)] = tables.draw_later(i);
    }
    if (!tables.symbols[size_t(i)]) {
        return;
    }
    const auto& r = tables.rects[size_t(i)];
    // Adding a half rounds to the nearest unit: a width of 129 at zoom 0.5 gives 65.
    const auto w = int32_t(r[2] * zoom + 0.5), h = int32_t(r[3] * zoom + 0.5);
    // A sheet shows the same few symbols many times over.
    dc.play_repeated(*tables.symbols[size_t(i)], {x, y, x + w, y + h});
}

// A valid index that was not built also gives 0, 0, because the build clears the table first.
std::array<int32_t, 2> get_symbol_body_origin(const SymbolTables& tables, int32_t i) {
    return i >= 0 && i < kSymbolTypes ? tables.body_origins[size_t(i)] : std::array<int32_t, 2>{0, 0};
}

} // namespace zm::diagram
