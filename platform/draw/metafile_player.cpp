/*
 * Replays an enhanced metafile's records as calls on a DrawingContext, scaling coordinates from
 * the picture's frame to a target rectangle. play_metafile settles the frame, saves the context
 * and hands each record's bytes to Player::play, which switches on the record type and sends
 * positions through x() and y(). Objects created by records wait in a handle table until a select
 * record names their slot. finish() has to run before the outer restore, so that saves the picture
 * left open are undone first. The other functions inspect a picture's records, or work out a
 * target and then play into it.
 */
#include <cstdint>
#include "platform/draw/metafile_player.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "platform/draw/dib.h"
#include "platform/draw/emf_records.h"

namespace zm::platform {

namespace {

using emf::get_i32;
using emf::get_u32;
using Object = std::variant<std::monostate, Pen, Brush, Font>;

// State of one playback: the handle table, the scale and the count of open saves. The scale
// divides by the frame's width and height, so an empty frame must be ruled out before constructing
// it, as play_metafile does.
class Player {
public:
    Player(DrawingContext& dc, const EnhancedMetafile& m, const Rect& frame, const Rect& target)
        : dc_(dc), objects_(m.handle_count()), frame_(frame), target_(target),
          sx_(double(target.width()) / frame.width()), sy_(double(target.height()) / frame.height()) {}

    // Coordinates from the file may be anything; the result is held inside 32 bits.
    static int32_t clamp(double v) { return int32_t(std::clamp(v, -1e9, 1e9)); }
    // With frame left 100, target left 10 and scale 0.5, a file x of 300 gives 10 + 200 * 0.5 =
    // 110. The parameter is a double so that callers can pass sums that would overflow 32 bits.
    int32_t x(double v) const { return clamp(target_.left + std::round((v - frame_.left) * sx_)); }
    int32_t y(double v) const { return clamp(target_.top + std::round((v - frame_.top) * sy_)); }
    Point point(int32_t px, int32_t py) const { return {x(px), y(py)}; }
    // `at` is the byte offset of the left edge; top, right and bottom follow at steps of four
    // bytes.
    Rect rect(std::span<const uint8_t> r, size_t at) const {
        return {x(get_i32(r, at)), y(get_i32(r, at + 4)), x(get_i32(r, at + 8)), y(get_i32(r, at + 12))};
    }
    // Scales a size rather than a position. Zero stays zero, and any other value keeps its sign
    // and a magnitude of at least 1: -12 at scale 0.02 rounds to 0 and becomes -1.
    static int32_t scaled(int32_t v, double s) {
        if (v == 0) {
            return 0;
        }
        const auto r = clamp(std::round(v * s));
        return r != 0 ? r : (v < 0 ? -1 : 1);
    }

    void play(std::span<const uint8_t> r, uint32_t type);
    // Undoes the saves for which the picture had no matching restore; otherwise the restore in
    // play_metafile would take back one of them instead of the caller's state.
    void finish() {
        for (; depth_ > 0; --depth_) {
            dc_.restore();
        }
    }

private:
    void select(uint32_t index);
    // Null for an index beyond the table, which lets create, select and delete records with a bad
    // handle be skipped.
    Object* object(uint32_t index) { return index < objects_.size() ? &objects_[index] : nullptr; }
    void poly(std::span<const uint8_t> r, bool closed, bool small);
    void bitmap(std::span<const uint8_t> r, size_t bmi_field, const Rect& dest, uint32_t rop, int32_t sx,
                int32_t sy, int32_t sw, int32_t sh);

    DrawingContext& dc_;
    // Indexed by the file's handle numbers and sized once from the header's count. A slot is
    // monostate until a create record fills it and again after a delete record.
    std::vector<Object> objects_;
    Rect frame_;
    Rect target_;
    double sx_, sy_;
    int depth_ = 0;
    std::vector<Point> points_; // of the last shape, kept for the next
};

// Handles two kinds of index: with the stock flag set, the low byte names a predefined GDI object;
// without it, the index is a slot of the handle table.
void Player::select(uint32_t index) {
    if (index & emf::kStockObject) {
        switch (index & 0xFF) {
        case 0:
            dc_.select_brush({BrushStyle::Solid, rgb(255, 255, 255)});
            break;
        case 1:
            dc_.select_brush({BrushStyle::Solid, rgb(192, 192, 192)});
            break;
        case 2:
            dc_.select_brush({BrushStyle::Solid, rgb(128, 128, 128)});
            break;
        case 3:
            dc_.select_brush({BrushStyle::Solid, rgb(64, 64, 64)});
            break;
        case 4:
            dc_.select_brush({BrushStyle::Solid, 0});
            break;
        case 5:
            dc_.select_brush({BrushStyle::Null, 0});
            break;
        case 6:
            dc_.select_pen({PenStyle::Solid, 1, rgb(255, 255, 255)});
            break;
        case 7:
            dc_.select_pen({PenStyle::Solid, 1, 0});
            break;
        case 8:
            dc_.select_pen({PenStyle::Null, 1, 0});
            break;
        default:
            // Stock fonts 10 to 17 share the default Font; other numbers that reach here leave the
            // selection as it is.
            if ((index & 0xFF) >= 10 && (index & 0xFF) <= 17) {
                dc_.select_font(Font{});
            }
        }
        return;
    }
    const Object* o = object(index);
    if (!o) {
        return;
    }
    if (const Pen* p = std::get_if<Pen>(o)) {
        // Pens and fonts are scaled in a copy. The table keeps the file's own units, so selecting
        // the same handle twice does not scale it twice.
        Pen pen = *p;
        // Widths of 0 and 1 pass unscaled. Wider pens follow the horizontal scale but never drop
        // below 1: width 3 at 0.1 rounds to 0 and is drawn as 1.
        if (pen.width > 1) {
            pen.width = std::max(1, clamp(std::round(pen.width * sx_)));
        }
        dc_.select_pen(pen);
    } else if (const Brush* b = std::get_if<Brush>(o)) {
        dc_.select_brush(*b);
    } else if (const Font* f = std::get_if<Font>(o)) {
        Font font = *f;
        // Height follows the vertical scale and width the horizontal one, so text stretches with
        // the picture. A zero stays zero and a negative height stays negative, since GDI gives
        // both a meaning of their own.
        font.height = scaled(font.height, sy_);
        font.width = scaled(font.width, sx_);
        dc_.select_font(font);
    }
}

// Shared by the four polygon and polyline records. The point count is at byte 24 and the points
// begin at 28, either as pairs of 16-bit values (`small`) or of 32-bit ones.
void Player::poly(std::span<const uint8_t> r, bool closed, bool small) {
    const uint32_t count = get_u32(r, 24);
    // Resizing the member reuses the storage of earlier shapes; the loop below then overwrites
    // each of the `count` entries.
    points_.resize(count);
    auto& points = points_;
    for (uint32_t i = 0; i < count; ++i) {
        if (small) {
            const size_t at = 28 + 4 * size_t(i);
            // The cast to int16_t restores the sign: 0xFFFF is read as -1, not 65535.
            points[i] = point(int16_t(emf::get_u16(r, at)), int16_t(emf::get_u16(r, at + 2)));
        } else {
            const size_t at = 28 + 8 * size_t(i);
            points[i] = point(get_i32(r, at), get_i32(r, at + 4));
        }
    }
    closed ? dc_.polygon(points) : dc_.polyline(points);
}

// `field` is the offset of four consecutive values: header offset and size, then pixel offset and
// size, with both offsets counted from the record's start. It differs between the two bitmap
// records, 84 for BitBlt and 48 for StretchDIBits.
void Player::bitmap(std::span<const uint8_t> r, size_t field, const Rect& dest, uint32_t rop, int32_t src_x,
                    int32_t src_y, int32_t src_w, int32_t src_h) {
    const uint32_t bmi_at = get_u32(r, field), bmi_size = get_u32(r, field + 4);
    const uint32_t bits_at = get_u32(r, field + 8), bits_size = get_u32(r, field + 12);
    // Header and pixels may lie apart in the record, but read_dib takes a single buffer, so they
    // are joined with the pixels directly behind the header.
    std::vector<uint8_t> dib_bytes(r.begin() + bmi_at, r.begin() + bmi_at + bmi_size);
    dib_bytes.insert(dib_bytes.end(), r.begin() + bits_at, r.begin() + bits_at + bits_size);
    const auto dib = read_dib(dib_bytes);
    if (!dib) {
        return;
    }
    Bitmap bm = dib_to_bitmap(*dib);
    // The source rectangle counts from the bottom-left for bottom-up bitmaps, as GDI's does.
    if (src_w > 0 && src_h > 0 && (src_x != 0 || src_y != 0 || src_w != bm.width || src_h != bm.height)) {
        // Written as a subtraction because src_x + src_w could overflow. With src_x known not to
        // be negative, bm.width - src_x cannot. A rectangle reaching outside the bitmap draws
        // nothing.
        if (src_x < 0 || src_y < 0 || src_w > bm.width - src_x || src_h > bm.height - src_y) {
            return;
        }
        // Turns the bottom-based src_y into a row from the top: in a bottom-up bitmap 10 rows
        // high, src_y 2 with src_h 3 starts at row 10 - 2 - 3 = 5. Top-down bitmaps have a
        // negative header height and use src_y directly.
        const int32_t top = dib->header.height > 0 ? bm.height - src_y - src_h : src_y;
        Bitmap part{src_w, src_h, {}};
        part.pixels.reserve(size_t(src_w) * size_t(src_h));
        for (int32_t yy = 0; yy < src_h; ++yy) {
            for (int32_t xx = 0; xx < src_w; ++xx) {
                part.pixels.push_back(bm.at(src_x + xx, top + yy));
            }
        }
        bm = std::move(part);
    }
    dc_.stretch_bitmap(dest, bm, rop);
}

// `r` spans the whole record, so offsets here count from its first byte; type and size take the
// first eight, and the fields start at 8.
void Player::play(std::span<const uint8_t> r, uint32_t type) {
    switch (type) {
    case emf::kSetBkMode:
        dc_.set_background_mode(get_u32(r, 8) == 2 ? BackgroundMode::Opaque : BackgroundMode::Transparent);
        break;
    case emf::kSetRop2: {
        const uint32_t mode = get_u32(r, 8);
        // Checked before the cast, so that a number outside 1 to 16 leaves the mode alone instead
        // of becoming an undefined Rop2 value.
        if (mode >= 1 && mode <= 16) {
            dc_.set_rop2(Rop2(mode));
        }
        break;
    }
    case emf::kSetTextAlign:
        dc_.set_text_align(get_u32(r, 8));
        break;
    case emf::kSetTextColor:
        dc_.set_text_color(get_u32(r, 8) & 0xFFFFFF);
        break;
    case emf::kSetBkColor:
        dc_.set_background_color(get_u32(r, 8) & 0xFFFFFF);
        break;
    case emf::kSaveDc:
        dc_.save();
        // Counted so that restore records and finish() take back exactly the saves made here.
        ++depth_;
        break;
    case emf::kRestoreDc:
        // Only the states this picture saved; the caller's stay.
        if (depth_ > 0) {
            dc_.restore();
            --depth_;
        }
        break;
    case emf::kMoveTo:
        dc_.move_to(x(get_i32(r, 8)), y(get_i32(r, 12)));
        break;
    case emf::kLineTo:
        dc_.line_to(x(get_i32(r, 8)), y(get_i32(r, 12)));
        break;
    case emf::kCreatePen:
        if (Object* o = object(get_u32(r, 8))) {
            // The low four bits hold the line style; the higher bits carry other pen attributes.
            // Styles above 5 fall back to solid.
            const uint32_t style = get_u32(r, 12) & 0xF;
            *o = Pen{style <= 5 ? PenStyle(style) : PenStyle::Solid, get_i32(r, 16), get_u32(r, 24) & 0xFFFFFF};
        }
        break;
    case emf::kCreateBrush:
        if (Object* o = object(get_u32(r, 8))) {
            *o = Brush{get_u32(r, 12) == 1 ? BrushStyle::Null : BrushStyle::Solid, get_u32(r, 16) & 0xFFFFFF};
        }
        break;
    case emf::kExtCreateFont:
        if (Object* o = object(get_u32(r, 8))) {
            Font f;
            f.height = get_i32(r, 12);
            f.width = get_i32(r, 16);
            f.escapement = get_i32(r, 20);
            f.orientation = get_i32(r, 24);
            f.weight = get_i32(r, 28);
            f.italic = r[32] != 0;
            f.underline = r[33] != 0;
            f.charset = r[35];
            std::u16string face;
            // The face name is a fixed field of 32 UTF-16 units that ends at the first zero, or at
            // the field's end if there is none.
            for (size_t i = 0; i < 32; ++i) {
                const char16_t c = char16_t(emf::get_u16(r, 40 + 2 * i));
                if (c == 0) {
                    break;
                }
                face.push_back(c);
            }
            f.face = emf::utf16_to_cp1252(face);
            *o = f;
        }
        break;
    case emf::kSelectObject:
        select(get_u32(r, 8));
        break;
    case emf::kDeleteObject:
        if (Object* o = object(get_u32(r, 8))) {
            *o = std::monostate{};
        }
        break;
    case emf::kRectangle:
        dc_.rectangle(rect(r, 8));
        break;
    case emf::kEllipse:
        dc_.ellipse(rect(r, 8));
        break;
    case emf::kPolyline:
    case emf::kPolygon:
        poly(r, type == emf::kPolygon, false);
        break;
    case emf::kPolyline16:
    case emf::kPolygon16:
        poly(r, type == emf::kPolygon16, true);
        break;
    case emf::kExtTextOutW: {
        const uint32_t chars = get_u32(r, 44);
        const uint32_t text_at = get_u32(r, 48);
        std::u16string text;
        // text_at counts from the record's start, and `chars` is in 16-bit units, hence the step
        // of two bytes.
        for (uint32_t i = 0; i < chars; ++i) {
            text.push_back(char16_t(emf::get_u16(r, text_at + 2 * size_t(i))));
        }
        dc_.text_out(x(get_i32(r, 36)), y(get_i32(r, 40)), emf::utf16_to_cp1252(text));
        break;
    }
    case emf::kBitBlt: {
        const int32_t dx = get_i32(r, 24), dy = get_i32(r, 28), w = get_i32(r, 32), h = get_i32(r, 36);
        // The far edges are summed in double and then mapped, so dx + w cannot overflow and
        // neighbouring blocks round their shared edge to the same pixel.
        const Rect dest{x(dx), y(dy), x(double(dx) + w), y(double(dy) + h)};
        // A source header size of zero means there is no bitmap, and the operation works with the
        // brush alone.
        if (get_u32(r, 88) == 0) {
            dc_.pat_blt(dest, get_u32(r, 40));
        } else {
            bitmap(r, 84, dest, get_u32(r, 40), get_i32(r, 44), get_i32(r, 48), w, h);
        }
        break;
    }
    case emf::kStretchDiBits: {
        const int32_t dx = get_i32(r, 24), dy = get_i32(r, 28);
        const int32_t w = get_i32(r, 72), h = get_i32(r, 76);
        // This record stores the source rectangle at 32 to 44 and the destination size at 72 and
        // 76, behind the bitmap fields and the raster operation.
        bitmap(r, 48, {x(dx), y(dy), x(double(dx) + w), y(double(dy) + h)}, get_u32(r, 68), get_i32(r, 32), get_i32(r, 36),
               get_i32(r, 40), get_i32(r, 44));
        break;
    }
    default:
        break;
    }
}

} // namespace

bool play_metafile(DrawingContext& dc, const EnhancedMetafile& m, const Rect& target) {
    Rect frame = m.frame_pixels();
    if (frame.empty()) {
        const Rect b = m.bounds();
        // Inclusive bounds; a right or bottom edge at the largest coordinate stays there.
        const auto past = [](int32_t v) { return v < INT32_MAX ? v + 1 : v; };
        // The frame's right and bottom are exclusive: inclusive bounds of 0 to 99 become 0 to 100,
        // a width of 100.
        frame = {b.left, b.top, past(b.right), past(b.bottom)};
    }
    if (frame.empty() || target.empty()) {
        return false;
    }
    Player player(dc, m, frame, target);
    // Paired with the restore after finish(), so that modes and selections made by the picture do
    // not reach the caller.
    dc.save();
    std::span<const uint8_t> bytes(m.bytes());
    for (const MetafileRecord& rec : m.records()) {
        player.play(bytes.subspan(rec.offset, rec.size), rec.type);
    }
    player.finish();
    dc.restore();
    return true;
}

void DrawingContext::play_repeated(const EnhancedMetafile& picture, const Rect& target) {
    play_metafile(*this, picture, target);
}

bool copies_only(const EnhancedMetafile& m) {
    const std::span<const uint8_t> bytes(m.bytes());
    for (const MetafileRecord& rec : m.records()) {
        const auto r = bytes.subspan(rec.offset, rec.size);
        // The operation code sits at a different offset in each of the three record types; other
        // types get 0, which is not looked at below.
        const uint32_t rop = rec.type == emf::kSetRop2 ? get_u32(r, 8) : rec.type == emf::kBitBlt ? get_u32(r, 40)
                             : rec.type == emf::kStretchDiBits                                   ? get_u32(r, 68)
                                                                                                 : 0;
        // A BitBlt without a source copies if it fills with white, black or the brush; with a
        // source, it and StretchDIBits must be plain source copies.
        const bool copies = rec.type == emf::kSetRop2 ? rop == uint32_t(Rop2::CopyPen)
                            : rec.type == emf::kBitBlt && get_u32(r, 88) == 0
                                ? rop == kWhiteness || rop == kBlackness || rop == kPatCopy
                            : rec.type == emf::kBitBlt || rec.type == emf::kStretchDiBits ? rop == kSrcCopy
                                                                                           : true;
        if (!copies) {
            return false;
        }
    }
    return true;
}

// Whichever of the two record types comes first decides; a picture with neither gives false.
bool starts_from_current_position(const EnhancedMetafile& m) {
    for (const MetafileRecord& rec : m.records()) {
        if (rec.type == emf::kMoveTo) {
            return false;
        }
        if (rec.type == emf::kLineTo) {
            return true;
        }
    }
    return false;
}

int32_t draw_placed_picture(DrawingContext& dc, const Rect& client, const PlacedPicture& p) {
    if (!p.rect || !p.picture) {
        return 0;
    }
    // Position 300 under a scroll offset of 120 moves the rectangle by 180.
    const int32_t dx = p.x - p.scroll_x, dy = p.y - p.scroll_y;
    const Rect moved{p.rect->left + dx, p.rect->top + dy, p.rect->right + dx, p.rect->bottom + dy};
    if (intersect(moved, client).empty()) {
        return 0;
    }
    dc.pat_blt(moved, kWhiteness);
    return play_metafile(dc, *p.picture, moved) ? 1 : 0;
}

std::optional<Rect> fitted_target(int32_t client_width, int32_t client_height, const Rect& bounds) {
    // Guards both divisions below. Only right and bottom are tested, because the fit measures the
    // bounds from 0, 0.
    if (bounds.right <= 0 || bounds.bottom <= 0 || client_width <= 0 || client_height <= 0) {
        return std::nullopt;
    }
    // Compared in double before converting: a tall picture in a wide window overflows int.
    const double s = double(client_width) / bounds.right;
    // Height when the full client width is used. For a 200 by 100 client, bounds of 400 by 100
    // give 50, which fits; bounds of 100 by 100 give 200, which does not, and the height then sets
    // the scale, giving a 100 by 100 target.
    const double h = bounds.bottom * s;
    if (h <= client_height) {
        return Rect{0, 0, client_width, int32_t(h)};
    }
    const double s2 = double(client_height) / bounds.bottom;
    return Rect{0, 0, int32_t(bounds.right * s2), client_height};
}

bool play_metafile_fitted(DrawingContext& dc, int32_t client_width, int32_t client_height,
                          const EnhancedMetafile& picture) {
    const auto target = fitted_target(client_width, client_height, picture.bounds());
    // A fit whose shorter side truncates to 0 gives an empty target, which play_metafile refuses,
    // so the result is false here too.
    return target && play_metafile(dc, picture, *target);
}

} // namespace zm::platform
