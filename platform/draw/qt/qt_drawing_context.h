#pragma once
// The drawing context over a QPainter: windows, images, printers and PDF files. Lines
// and fills are drawn without antialiasing, so that inverting marks drawn twice leave
// the picture as it was, pixel for pixel.
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRawFont>
#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/draw/drawing_context.h"
#include "platform/draw/metafile_recorder.h"

namespace zm::platform {

// The Qt font for a logical font, after GDI's height rules: a negative height is the
// character (em) height, a positive one the cell height (ascent + descent). Arial,
// Times New Roman and Courier New are drawn with their metric twins of Liberation.
QFont qt_font(const Font& font);

// Text measuring with the fonts the Qt backend draws with, for the metafile recorder.
TextMeasure qt_text_measure();

class QtDrawingContext final : public DrawingContext {
public:
    explicit QtDrawingContext(QPainter& painter);

    void select_pen(const Pen& pen) override;
    void select_brush(const Brush& brush) override;
    void select_font(const Font& font) override;
    void set_text_color(Rgb color) override { state_.text_color = color; }
    void set_background_color(Rgb color) override { state_.background_color = color; }
    void set_background_mode(BackgroundMode mode) override { state_.background_mode = mode; }
    void set_text_align(uint32_t flags) override { state_.align = flags; }
    void set_rop2(Rop2 mode) override;
    void save() override;
    void restore() override;
    void move_to(int32_t x, int32_t y) override { state_.position = {x, y}; }
    void line_to(int32_t x, int32_t y) override;
    void polyline(std::span<const Point> points) override;
    void polygon(std::span<const Point> points) override;
    void rectangle(const Rect& r) override;
    void ellipse(const Rect& r) override;
    void text_out(int32_t x, int32_t y, std::string_view text) override;
    void pat_blt(const Rect& r, uint32_t rop) override;
    void stretch_bitmap(const Rect& dest, const Bitmap& bitmap, uint32_t rop) override;
    int32_t text_width(std::string_view text) override;
    void play_repeated(const EnhancedMetafile& picture, const Rect& target) override;

    // For composition and images only: a pen, brush or font set straight on the painter
    // is not seen by this context, which sets its own only when they change.
    QPainter& painter() { return painter_; }

private:
    // A logical font with its Qt font and the metrics text placement needs, made once
    // per process: a repaint selects the same few fonts thousands of times.
    struct FontEntry {
        Font font;
        QFont qfont;
        double ascent = 0;
        double descent = 0;
        // Advance widths of the texts placed right or centred or on a background, as
        // laying a text out costs as much as drawing it.
        double width(const QString& text) const;
        mutable std::mutex lock;
        mutable QHash<QString, double> widths;
        // Texts drawn more than once, laid out once: the sheet draws the same names and
        // free texts under many blocks, and laying out costs more than setting the glyphs.
        // A text seen for the first time gets no runs, so unique texts cost nothing more.
        struct Shaped {
            int dpi = 0;
            QList<QGlyphRun> runs; // empty until the text comes again
            double ascent = 0;     // of the laid-out line, above which the runs are placed
        };
        // False when the text is to be laid out as it is drawn.
        bool shaped(const QString& text, const QPaintDevice& device, Shaped& out) const;
        mutable QHash<QString, Shaped> shapes;
        // Numbers are set digit by digit, each step as far as its pair of digits was laid
        // out, once laying out every pair in more than one neighbourhood has shown that
        // only the pair decides: the sheet draws each block number once.
        struct Digits {
            int dpi = 0; // 0 until measured
            bool usable = false;
            QRawFont font;
            std::array<quint32, 10> glyphs{};
            std::array<std::array<double, 10>, 10> steps{}; // from a digit to the next
            double ascent = 0;
        };
        bool digit_run(const QString& text, const QPaintDevice& device, Shaped& out) const;
        mutable Digits digits;
    };
    static const FontEntry* font_entry(const Font& font, std::vector<std::unique_ptr<FontEntry>>& overflow);

    struct State {
        Pen pen;
        Brush brush;
        const FontEntry* font = nullptr;
        Rgb text_color = 0;
        Rgb background_color = rgb(255, 255, 255);
        BackgroundMode background_mode = BackgroundMode::Opaque;
        uint32_t align = 0;
        Rop2 rop2 = Rop2::CopyPen;
        Point position;
    };
    // What the painter holds now, so that an unchanged pen, brush or font is not made
    // and set again for every shape and text.
    struct Applied {
        enum class PenKind { unknown, shape, text } pen_kind = PenKind::unknown;
        PenStyle style = PenStyle::Solid;
        int32_t width = 0;
        Rgb pen_color = 0;
        bool brush_known = false;
        bool filled = false;
        Rgb brush_color = 0;
        const FontEntry* font = nullptr;
    };
    // The picture's pixels as played at `target` in the current state, kept for the
    // process, and where they go from the target's corner; a null image when they cannot
    // stand in for playing it here.
    QImage kept_picture(const EnhancedMetafile& picture, const Rect& target, QPoint& offset);
    // Sets the painter's pen, brush and mode for a shape; false when nothing is drawn.
    bool prepare_shape(bool filled);
    bool set_raster_mode(QPainter::CompositionMode mode);
    // A one-pixel solid polyline at right angles filled run by run, pixel for pixel as
    // the painter strokes it; false (nothing drawn) where that is not proven.
    bool fill_square_polyline(std::span<const Point> points);
    // The points for the painter, in a list kept from shape to shape.
    const std::vector<QPoint>& qpoints(std::span<const Point> points);

    QPainter& painter_;
    bool raster_ops_;
    State state_;
    Applied applied_;
    std::vector<State> saved_;
    std::vector<std::unique_ptr<FontEntry>> own_fonts_;
    std::vector<QPoint> points_;
    std::vector<Point> corners_;
};

// An off-screen image (Format_RGB32) with a drawing context on it, white at first.
class ImageSurface {
public:
    ImageSurface(int width, int height, Rgb fill = rgb(255, 255, 255));
    // On the given image when it is a 32-bit one of that size (its pixels then filled);
    // a new image otherwise.
    ImageSurface(QImage image, int width, int height, Rgb fill = rgb(255, 255, 255));
    ~ImageSurface();
    DrawingContext& dc() { return *dc_; }
    // The picture so far; the painter stays open.
    const QImage& image() const { return image_; }
    // Ends the drawing and hands the picture over; the surface is spent.
    QImage take();

private:
    QImage image_;
    std::unique_ptr<QPainter> painter_;
    std::unique_ptr<QtDrawingContext> dc_;
};

} // namespace zm::platform
