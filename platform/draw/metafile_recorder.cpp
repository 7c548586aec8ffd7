/*
 * Records drawing calls as the bytes of an enhanced metafile, appending to one growing buffer. The
 * constructor writes a header with gaps, each drawing method adds a record between begin_record
 * and end_record, and close() adds the end record and fills the gaps. Along the way, current_
 * mirrors the selected objects, alignment and position, which lets the recorder skip repeated
 * selections, reuse handles and grow the picture's bounds. save() and restore() keep copies of
 * that mirror in step with the records they write.
 */
#include "platform/draw/metafile_recorder.h"

#include "platform/draw/dib.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace zm::platform {

// Converts pixels to the file's frame unit, truncating fractions: on a screen 1280 pixels and 320
// mm wide the factor is 25, so 100 pixels become 2500. A screen without pixels gives an empty
// frame instead of a division by zero.
Rect pixel_frame_to_hundredth_mm(const Rect& px, const ScreenMetrics& s) {
    if (s.width_px <= 0 || s.height_px <= 0) {
        return {};
    }
    const double fx = s.width_mm * 100.0 / s.width_px;
    const double fy = s.height_mm * 100.0 / s.height_px;
    return {int32_t(px.left * fx), int32_t(px.top * fy), int32_t(px.right * fx), int32_t(px.bottom * fy)};
}

// Field order and widths are the file format's own, and close() patches some fields by fixed
// offset, so inserting or resizing a field here shifts those offsets.
MetafileRecorder::MetafileRecorder(int32_t width, int32_t height, std::string description,
                                   const ScreenMetrics& screen, TextMeasure measure)
    : measure_(std::move(measure)) {
    const std::u16string desc = emf::cp1252_to_utf16(description);
    const Rect frame = pixel_frame_to_hundredth_mm({0, 0, width, height}, screen);
    out_.u32(emf::kHeader);
    out_.u32(0); // size, below
    out_.zeros(16); // bounds, at close
    out_.i32(frame.left);
    out_.i32(frame.top);
    out_.i32(frame.right);
    out_.i32(frame.bottom);
    out_.u32(emf::kSignature);
    out_.u32(0x10000);
    out_.zeros(8); // total bytes and records, at close
    out_.u16(0);   // handles, at close
    out_.u16(0);
    // Length in UTF-16 units, not bytes. The offset that follows is zero when there is no text,
    // otherwise the end of the fixed header, where the text is written below.
    out_.u32(uint32_t(desc.size()));
    out_.u32(desc.empty() ? 0 : emf::kHeaderSize);
    out_.u32(0); // palette entries
    out_.i32(screen.width_px);
    out_.i32(screen.height_px);
    out_.i32(screen.width_mm);
    out_.i32(screen.height_mm);
    out_.zeros(12); // no pixel format, no OpenGL
    // The screen size once more, in micrometres.
    out_.i32(screen.width_mm * 1000);
    out_.i32(screen.height_mm * 1000);
    for (char16_t c : desc) {
        out_.u16(c);
    }
    out_.pad4();
    // The header's size includes the description and its padding, so it is known only now.
    out_.put_u32(4, uint32_t(out_.size()));
    // The header counts as the first record; end_record adds the others.
    records_ = 1;
}

// Writes the type and a zero size and returns the start offset, which must be handed to
// end_record. Records cannot be nested: one begun inside another would land in the middle of its
// data.
size_t MetafileRecorder::begin_record(uint32_t type) {
    const size_t start = out_.size();
    out_.u32(type);
    out_.u32(0);
    return start;
}

void MetafileRecorder::end_record(size_t start) {
    // Padding comes before the size is taken, so sizes are multiples of four and the next record
    // starts aligned.
    out_.pad4();
    out_.put_u32(start + 4, uint32_t(out_.size() - start));
    ++records_;
}

void MetafileRecorder::simple(uint32_t type, uint32_t value) {
    const size_t r = begin_record(type);
    out_.u32(value);
    end_record(r);
}

// Gives the lowest free handle or extends the table. The search starts at 1 because slot 0 belongs
// to the metafile itself; handles_ therefore always needs that first entry.
uint32_t MetafileRecorder::new_handle() {
    auto free = std::find(handles_.begin() + 1, handles_.end(), false);
    if (free != handles_.end()) {
        *free = true;
        return uint32_t(free - handles_.begin());
    }
    handles_.push_back(true);
    return uint32_t(handles_.size() - 1);
}

// A handle held by a saved state must stay alive, since a later restore makes it current again.
bool MetafileRecorder::in_saved_state(uint32_t h) const {
    return std::any_of(saved_.begin(), saved_.end(),
                       [h](const Selection& s) { return s.pen == h || s.brush == h || s.font == h; });
}

// Deletes an object that no longer is selected anywhere; one still held by a saved
// state is deleted when that state is restored and replaced.
void MetafileRecorder::release_handle(uint32_t h) {
    // Zero means nothing was selected yet, and stock objects are never deleted. The current_ test
    // also keeps an object that a restore has just brought back.
    if (h == 0 || (h & emf::kStockObject) || in_saved_state(h) || current_.pen == h || current_.brush == h ||
        current_.font == h) {
        return;
    }
    simple(emf::kDeleteObject, h);
    // Frees the number for new_handle, in step with the delete record written just before.
    handles_[h] = false;
}

void MetafileRecorder::select_pen(const Pen& pen) {
    // Before the first selection the handle is 0, so even a pen equal to the initial pen_value
    // gets recorded.
    if (pen == current_.pen_value && current_.pen != 0) {
        return;
    }
    const uint32_t old = current_.pen;
    // A null pen needs no created object; the stock one is selected by its fixed number.
    uint32_t h = emf::kNullPen;
    if (pen.style != PenStyle::Null) {
        h = new_handle();
        const size_t r = begin_record(emf::kCreatePen);
        out_.u32(h);
        out_.u32(uint32_t(pen.style));
        out_.i32(pen.width);
        out_.i32(0);
        out_.u32(pen.color);
        end_record(r);
    }
    // The new pen is selected before the old one is released, so a delete record never names the
    // selected object. Successive pens thus alternate between two numbers: 1 is in use, 2 is
    // created and selected, 1 is deleted, and the next pen takes 1 again.
    simple(emf::kSelectObject, h);
    current_.pen = h;
    current_.pen_value = pen;
    release_handle(old);
}

// Works as select_pen does; any brush that is not null is written as a solid one.
void MetafileRecorder::select_brush(const Brush& brush) {
    if (brush == current_.brush_value && current_.brush != 0) {
        return;
    }
    const uint32_t old = current_.brush;
    uint32_t h = emf::kNullBrush;
    if (brush.style != BrushStyle::Null) {
        h = new_handle();
        const size_t r = begin_record(emf::kCreateBrush);
        out_.u32(h);
        out_.u32(0); // BS_SOLID
        out_.u32(brush.color);
        out_.u32(0);
        end_record(r);
    }
    simple(emf::kSelectObject, h);
    current_.brush = h;
    current_.brush_value = brush;
    release_handle(old);
}

void MetafileRecorder::select_font(const Font& font) {
    // An optional marks whether a font was chosen yet, so no test for handle 0 is needed, and
    // there is no stock case.
    if (current_.font_value && *current_.font_value == font) {
        return;
    }
    const uint32_t old = current_.font;
    const uint32_t h = new_handle();
    const size_t r = begin_record(emf::kExtCreateFont);
    out_.u32(h);
    out_.i32(font.height);
    out_.i32(font.width);
    out_.i32(font.escapement);
    out_.i32(font.orientation);
    out_.i32(font.weight);
    out_.u8(font.italic);
    out_.u8(font.underline);
    out_.u8(0);
    out_.u8(font.charset);
    out_.u8(0); // default precision and quality
    out_.u8(0);
    out_.u8(0);
    out_.u8(0);
    std::u16string face = emf::cp1252_to_utf16(font.face);
    // Cuts or zero-fills the name to 31 units and adds a terminator, giving the fixed 32-unit
    // field that the player reads from offset 40.
    face.resize(31);
    face.push_back(0);
    for (char16_t c : face) {
        out_.u16(c);
    }
    // Fills the rest of the fixed-size record; the 12 bytes are type, size and handle.
    out_.zeros(emf::kFontRecordSize - 12 - emf::kLogFontSize);
    end_record(r);
    simple(emf::kSelectObject, h);
    current_.font = h;
    current_.font_value = font;
    release_handle(old);
}

void MetafileRecorder::set_text_color(Rgb color) { simple(emf::kSetTextColor, color); }
void MetafileRecorder::set_background_color(Rgb color) { simple(emf::kSetBkColor, color); }
void MetafileRecorder::set_background_mode(BackgroundMode mode) { simple(emf::kSetBkMode, uint32_t(mode)); }
void MetafileRecorder::set_rop2(Rop2 mode) { simple(emf::kSetRop2, uint32_t(mode)); }

void MetafileRecorder::set_text_align(uint32_t flags) {
    // Remembered because text_out needs the alignment to place its box.
    current_.align = flags;
    simple(emf::kSetTextAlign, flags);
}

void MetafileRecorder::save() {
    // A record without data: type and size alone.
    end_record(begin_record(emf::kSaveDc));
    saved_.push_back(current_);
}

void MetafileRecorder::restore() {
    // Without a matching save, nothing is written, so the file never holds more restores than
    // saves.
    if (saved_.empty()) {
        return;
    }
    // -1 means the most recently saved state.
    simple(emf::kRestoreDc, uint32_t(-1));
    // current_ is replaced before the releases, so that release_handle compares against the
    // restored selection. An object selected since the save is deleted now; one that the restored
    // state also holds survives.
    const Selection dropped = current_;
    current_ = saved_.back();
    saved_.pop_back();
    release_handle(dropped.pen);
    release_handle(dropped.brush);
    release_handle(dropped.font);
}

void MetafileRecorder::bound_point(int32_t x, int32_t y, int32_t grow) {
    // Played pictures may carry any coordinates: the sums are kept inside 32 bits.
    auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const int64_t g = std::max(grow, 0);
    const Rect r{clamp(int64_t(x) - g), clamp(int64_t(y) - g), clamp(int64_t(x) + g), clamp(int64_t(y) + g)};
    // The first point sets the bounds outright; merging it with the initial rectangle could pull
    // in a corner where nothing was drawn.
    if (!drawn_) {
        bounds_ = r;
        drawn_ = true;
        return;
    }
    bounds_.left = std::min(bounds_.left, r.left);
    bounds_.top = std::min(bounds_.top, r.top);
    bounds_.right = std::max(bounds_.right, r.right);
    bounds_.bottom = std::max(bounds_.bottom, r.bottom);
}

void MetafileRecorder::bound_rect(const Rect& r) {
    bound_point(r.left, r.top);
    // Rectangles exclude their right and bottom edges while the bounds include them: {0, 0, 10, 5}
    // adds the points 0, 0 and 9, 4. The test for INT32_MIN keeps the subtraction from
    // overflowing.
    bound_point(r.right == INT32_MIN ? r.right : r.right - 1, r.bottom == INT32_MIN ? r.bottom : r.bottom - 1);
}

void MetafileRecorder::write_rect(const Rect& r) {
    out_.i32(r.left);
    out_.i32(r.top);
    out_.i32(r.right);
    out_.i32(r.bottom);
}

// Moving draws nothing, so the bounds stay as they are; the position is kept for the next line_to.
void MetafileRecorder::move_to(int32_t x, int32_t y) {
    const size_t r = begin_record(emf::kMoveTo);
    out_.i32(x);
    out_.i32(y);
    end_record(r);
    current_.position = {x, y};
}

void MetafileRecorder::line_to(int32_t x, int32_t y) {
    const size_t r = begin_record(emf::kLineTo);
    out_.i32(x);
    out_.i32(y);
    end_record(r);
    // Half the pen's width on each side, so a pen of 5 widens the bounds by 2 around both ends.
    const int32_t grow = current_.pen_value.width / 2;
    bound_point(current_.position.x, current_.position.y, grow);
    bound_point(x, y, grow);
    current_.position = {x, y};
}

// The record carries the plain box of its points, while the picture's bounds also allow for the
// pen's width. Without points no record is written.
void MetafileRecorder::poly(uint32_t type, std::span<const Point> points) {
    if (points.empty()) {
        return;
    }
    const int32_t grow = current_.pen_value.width / 2;
    Rect box{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const Point& p : points) {
        bound_point(p.x, p.y, grow);
        box = {std::min(box.left, p.x), std::min(box.top, p.y), std::max(box.right, p.x), std::max(box.bottom, p.y)};
    }
    const size_t r = begin_record(type);
    write_rect(box);
    out_.u32(uint32_t(points.size()));
    for (const Point& p : points) {
        out_.i32(p.x);
        out_.i32(p.y);
    }
    end_record(r);
}

void MetafileRecorder::polyline(std::span<const Point> points) { poly(emf::kPolyline, points); }
void MetafileRecorder::polygon(std::span<const Point> points) { poly(emf::kPolygon, points); }

void MetafileRecorder::rectangle(const Rect& rc) {
    const size_t r = begin_record(emf::kRectangle);
    write_rect(rc);
    end_record(r);
    bound_rect(rc);
}

void MetafileRecorder::ellipse(const Rect& rc) {
    const size_t r = begin_record(emf::kEllipse);
    write_rect(rc);
    end_record(r);
    bound_rect(rc);
}

// Sums the advances the measure callback returns; without a callback or a selected font the width
// is 0.
int32_t MetafileRecorder::text_width(std::string_view text) {
    if (!measure_ || !current_.font_value) {
        return 0;
    }
    int32_t w = 0;
    for (int32_t d : measure_(*current_.font_value, text)) {
        w += d;
    }
    return w;
}

void MetafileRecorder::text_out(int32_t x, int32_t y, std::string_view text) {
    const std::u16string wide = emf::cp1252_to_utf16(text);
    std::vector<int32_t> dx;
    if (measure_ && current_.font_value) {
        dx = measure_(*current_.font_value, text);
        // The record holds one advance per UTF-16 unit, so a shorter list is filled with zeros and
        // a longer one cut.
        dx.resize(wide.size());
    }
    // The text's box for the bounds; without a measure, a fair guess for Arial.
    auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    // The height may be negative; widening it before abs() keeps INT32_MIN from overflowing. 16
    // stands in when no font is selected.
    const int64_t em =
        current_.font_value ? std::max<int64_t>(1, std::abs(int64_t(current_.font_value->height))) : 16;
    int64_t width = 0;
    for (int32_t d : dx) {
        width += d;
    }
    if (dx.empty()) {
        // Ten characters at height 18 are taken as 10 * 18 * 5 / 9 = 100 wide.
        width = int64_t(wide.size()) * em * 5 / 9;
    }
    const bool upright = !current_.font_value || current_.font_value->escapement == 0;
    const uint32_t h_align = current_.align & kAlignHorizontalMask;
    // For x 200 and a width of 100, right alignment starts at 100, centred at 150, and otherwise
    // at 200.
    const int64_t left = h_align == kAlignRight ? x - width : h_align == kAlignCenter ? x - width / 2 : x;
    // Vertical alignment is not consulted, so the box reaches one em both above and below y. For
    // rotated text it reaches the full width up and down instead, and one em to each side.
    const Rect box = upright ? Rect{clamp(left), clamp(y - em), clamp(left + width), clamp(y + em)}
                             : Rect{clamp(x - em), clamp(y - width), clamp(x + em), clamp(y + width)};
    const size_t r = begin_record(emf::kExtTextOutW);
    write_rect(box);
    out_.u32(1); // GM_COMPATIBLE
    out_.f32(25.0f);
    out_.f32(25.0f);
    out_.i32(x);
    out_.i32(y);
    out_.u32(uint32_t(wide.size()));
    // The fixed fields end at byte 76, where the text starts; adding a field before it means
    // changing this number.
    const uint32_t text_at = 76;
    out_.u32(text_at);
    out_.u32(0); // no options: no clipping, no opaque box
    write_rect({0, 0, -1, -1});
    // Advances follow the text at the next multiple of four: three characters take 6 bytes,
    // rounded up to 8, so the array starts at 84. The pad4 below the text loop fills that same
    // gap.
    const uint32_t dx_at = dx.empty() ? 0 : text_at + uint32_t((wide.size() * 2 + 3) / 4 * 4);
    out_.u32(dx_at);
    for (char16_t c : wide) {
        out_.u16(c);
    }
    out_.pad4();
    for (int32_t d : dx) {
        out_.i32(d);
    }
    end_record(r);
    if (!wide.empty()) {
        bound_rect(box);
    }
}

void MetafileRecorder::pat_blt(const Rect& rc, uint32_t rop) {
    const size_t r = begin_record(emf::kBitBlt);
    // The record's bounds are inclusive, hence the minus one; the position and size that follow
    // describe the full rectangle.
    write_rect({rc.left, rc.top, rc.right - 1, rc.bottom - 1});
    out_.i32(rc.left);
    out_.i32(rc.top);
    out_.i32(rc.width());
    out_.i32(rc.height());
    out_.u32(rop);
    out_.i32(0);
    out_.i32(0);
    // An identity transform: scale 1 on both axes, no shear and no offset.
    out_.f32(1);
    out_.f32(0);
    out_.f32(0);
    out_.f32(1);
    out_.f32(0);
    out_.f32(0);
    out_.u32(0);
    out_.u32(0);
    // Source offsets and sizes of zero; the player and copies_only recognise a pattern fill by the
    // zero header size among them.
    out_.zeros(16); // no source bitmap
    end_record(r);
    bound_rect(rc);
}

void MetafileRecorder::stretch_bitmap(const Rect& dest, const Bitmap& bm, uint32_t rop) {
    // The pixel loop below indexes by width and height, so a bitmap whose pixel count does not
    // match them is not recorded.
    if (bm.width <= 0 || bm.height <= 0 || bm.pixels.size() != size_t(bm.width) * size_t(bm.height)) {
        return;
    }
    const uint32_t bits_size = uint32_t(bm.width) * uint32_t(bm.height) * 4;
    const size_t r = begin_record(emf::kStretchDiBits);
    write_rect({dest.left, dest.top, dest.right - 1, dest.bottom - 1});
    out_.i32(dest.left);
    out_.i32(dest.top);
    out_.i32(0);
    out_.i32(0);
    out_.i32(bm.width);
    out_.i32(bm.height);
    // Header at 80 with 40 bytes, pixels right behind it at 120, both counted from the record's
    // start; these depend on the fields before them staying as they are.
    out_.u32(80);
    out_.u32(40);
    out_.u32(120);
    out_.u32(bits_size);
    out_.u32(0); // DIB_RGB_COLORS
    out_.u32(rop);
    out_.i32(dest.width());
    out_.i32(dest.height());
    write_dib_header(out_, bm.width, bm.height, 32, bits_size); // rows bottom-up
    // The last row goes first, as a positive header height promises. The mask clears the unused
    // top byte of each 32-bit pixel.
    for (int32_t y = bm.height - 1; y >= 0; --y) {
        for (int32_t x = 0; x < bm.width; ++x) {
            out_.u32(bm.at(x, y) & 0x00FFFFFF);
        }
    }
    end_record(r);
    bound_rect(dest);
}

// Has to come last: the totals patched below must include the end record, so that record is
// finished first.
EnhancedMetafile MetafileRecorder::close() {
    const size_t r = begin_record(emf::kEof);
    out_.u32(0);
    out_.u32(16);
    out_.u32(20);
    end_record(r);
    // Offsets 8 to 20 are the bounds, 48 the total size, 52 the record count and 56 the handle
    // count, all left as zeros by the constructor.
    out_.put_u32(8, uint32_t(bounds_.left));
    out_.put_u32(12, uint32_t(bounds_.top));
    out_.put_u32(16, uint32_t(bounds_.right));
    out_.put_u32(20, uint32_t(bounds_.bottom));
    out_.put_u32(48, uint32_t(out_.size()));
    out_.put_u32(52, records_);
    auto& b = out_.bytes();
    // The table's size includes the reserved slot 0, and the header field has 16 bits, so the
    // count stops at 65535. It is stored low byte first.
    const auto handles = uint16_t(std::min<size_t>(handles_.size(), 0xFFFF));
    b[56] = uint8_t(handles);
    b[57] = uint8_t(handles >> 8);
    closed_ = true;
    // Our own bytes always pass the reader's checks.
    return *EnhancedMetafile::from_bytes(b);
}

} // namespace zm::platform
