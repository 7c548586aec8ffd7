#pragma once
// A drawing context that records enhanced-metafile records (CreateEnhMetaFile with a
// frame in screen pixels). Closing it gives the picture.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/draw/drawing_context.h"
#include "platform/draw/emf_records.h"
#include "platform/draw/metafile.h"

namespace zm::platform {

// Advance widths of each character of a text in a font (pixels); the recorder writes
// them as the text's spacing array so that other readers place the glyphs as we do.
using TextMeasure = std::function<std::vector<int32_t>(const Font& font, std::string_view text)>;

// The frame of a picture of `width` x `height` screen pixels in hundredths of a
// millimetre, truncated toward zero, measured on `screen`.
Rect pixel_frame_to_hundredth_mm(const Rect& pixels, const ScreenMetrics& screen);

class MetafileRecorder final : public DrawingContext {
public:
    // `description` is kept as given (Windows-1252, embedded NULs included); empty
    // writes none.
    MetafileRecorder(int32_t width, int32_t height, std::string description = {},
                     const ScreenMetrics& screen = kReferenceScreen, TextMeasure measure = {});

    void select_pen(const Pen& pen) override;
    void select_brush(const Brush& brush) override;
    void select_font(const Font& font) override;
    void set_text_color(Rgb color) override;
    void set_background_color(Rgb color) override;
    void set_background_mode(BackgroundMode mode) override;
    void set_text_align(uint32_t flags) override;
    void set_rop2(Rop2 mode) override;
    void save() override;
    void restore() override;
    void move_to(int32_t x, int32_t y) override;
    void line_to(int32_t x, int32_t y) override;
    void polyline(std::span<const Point> points) override;
    void polygon(std::span<const Point> points) override;
    void rectangle(const Rect& r) override;
    void ellipse(const Rect& r) override;
    void text_out(int32_t x, int32_t y, std::string_view text) override;
    void pat_blt(const Rect& r, uint32_t rop) override;
    void stretch_bitmap(const Rect& dest, const Bitmap& bitmap, uint32_t rop) override;
    int32_t text_width(std::string_view text) override;

    // CloseEnhMetaFile: writes the end record and the header's totals. The recorder
    // cannot be used after.
    EnhancedMetafile close();

private:
    struct Selection {
        uint32_t pen = emf::kBlackPen, brush = emf::kWhiteBrush, font = 0;
        Pen pen_value;
        Brush brush_value;
        std::optional<Font> font_value;
        uint32_t align = 0;
        Point position;
    };
    size_t begin_record(uint32_t type);
    void end_record(size_t start);
    void simple(uint32_t type, uint32_t value);
    uint32_t new_handle();
    void release_handle(uint32_t handle);
    bool in_saved_state(uint32_t handle) const;
    void bound_point(int32_t x, int32_t y, int32_t grow = 0);
    void bound_rect(const Rect& r);
    void write_rect(const Rect& r);
    void poly(uint32_t type, std::span<const Point> points);

    emf::ByteWriter out_;
    uint32_t records_ = 0;
    std::vector<bool> handles_{true}; // slot 0 is the metafile itself
    Selection current_;
    std::vector<Selection> saved_;
    Rect bounds_{0, 0, -1, -1};
    bool drawn_ = false;
    TextMeasure measure_;
    bool closed_ = false;
};

} // namespace zm::platform
