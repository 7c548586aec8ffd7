#include "platform/draw/qt/qt_drawing_context.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPaintEngine>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/draw/metafile_player.h"
#include "platform/os/cp1252.h"
#include "platform/os/large_pages.h"

namespace zm::platform {

namespace {

QColor qcolor(Rgb c) { return QColor(red_of(c), green_of(c), blue_of(c)); }

QString qtext(std::string_view text) {
    // Windows-1252 differs from Latin-1 only in 0x80..0x9F.
    if (std::none_of(text.begin(), text.end(), [](char c) { return uint8_t(c) >= 0x80 && uint8_t(c) < 0xA0; })) {
        return QString::fromLatin1(text.data(), qsizetype(text.size()));
    }
    return QString::fromStdString(cp1252_to_utf8(text));
}

QString family_for(const std::string& face) {
    const QString f = QString::fromStdString(cp1252_to_utf8(face));
    if (f.compare("Arial", Qt::CaseInsensitive) == 0 || f.isEmpty()) {
        return "Liberation Sans";
    }
    if (f.compare("Times New Roman", Qt::CaseInsensitive) == 0) {
        return "Liberation Serif";
    }
    if (f.compare("Courier New", Qt::CaseInsensitive) == 0) {
        return "Liberation Mono";
    }
    return f;
}

// Cell height (ascent + descent) per pixel of em height, per family.
double cell_ratio(const QString& family) {
    static std::mutex lock;
    static QHash<QString, double> ratios;
    std::lock_guard guard(lock);
    auto it = ratios.find(family);
    if (it != ratios.end()) {
        return *it;
    }
    QFont probe(family);
    probe.setPixelSize(1000);
    const QFontMetricsF fm(probe);
    const double ratio = fm.ascent() + fm.descent() > 0 ? (fm.ascent() + fm.descent()) / 1000.0 : 1.0;
    ratios.insert(family, ratio);
    return ratio;
}

} // namespace

QFont qt_font(const Font& f) {
    const QString family = family_for(f.face);
    QFont q(family);
    int px = 13;
    if (f.height < 0) {
        px = -f.height;
    } else if (f.height > 0) {
        px = int(std::lround(f.height / cell_ratio(family)));
    }
    q.setPixelSize(std::max(1, px));
    q.setWeight(QFont::Weight(std::clamp(f.weight == 0 ? 400 : f.weight, 100, 900)));
    q.setItalic(f.italic);
    q.setUnderline(f.underline);
    if (f.width > 0) {
        const double average = QFontMetricsF(q).averageCharWidth();
        if (average > 0) {
            q.setStretch(std::clamp(int(std::lround(f.width * 100.0 / average)), 1, 4000));
        }
    }
    return q;
}

TextMeasure qt_text_measure() {
    // Block symbols and labels measure the same few texts in the same few fonts again and
    // again (every start builds every symbol): each measure keeps what it measured.
    struct Kept {
        std::vector<std::pair<Font, QFontMetricsF>> metrics;
        std::unordered_map<std::string, std::vector<int32_t>> advances;
    };
    return [kept = std::make_shared<Kept>()](const Font& font, std::string_view text) {
        std::string key(reinterpret_cast<const char*>(&font.height), sizeof font.height);
        for (const int32_t v : {font.width, font.escapement, font.orientation, font.weight,
                                int32_t(font.italic) | int32_t(font.underline) << 1 | int32_t(font.charset) << 2}) {
            key.append(reinterpret_cast<const char*>(&v), sizeof v);
        }
        key.append(font.face).append(1, '\0').append(text);
        if (const auto it = kept->advances.find(key); it != kept->advances.end()) {
            return it->second;
        }
        auto m = std::find_if(kept->metrics.begin(), kept->metrics.end(), [&](const auto& f) { return f.first == font; });
        if (m == kept->metrics.end()) {
            if (kept->metrics.size() >= 64) {
                kept->metrics.clear();
            }
            kept->metrics.emplace_back(font, QFontMetricsF(qt_font(font)));
            m = kept->metrics.end() - 1;
        }
        const QFontMetricsF& fm = m->second;
        std::vector<int32_t> dx;
        dx.reserve(text.size());
        // Whole-text advances, so rounding does not add up along the text.
        double before = 0;
        QString prefix;
        for (char c : text) {
            prefix += qtext(std::string_view(&c, 1));
            const double after = fm.horizontalAdvance(prefix);
            dx.push_back(int32_t(std::lround(after) - std::lround(before)));
            before = after;
        }
        if (kept->advances.size() >= 4096) {
            kept->advances.clear();
        }
        kept->advances.emplace(std::move(key), dx);
        return dx;
    };
}

const QtDrawingContext::FontEntry* QtDrawingContext::font_entry(const Font& font,
                                                                std::vector<std::unique_ptr<FontEntry>>& overflow) {
    // Entries stay for the process (states and painters point at them); a picture that
    // scales its fonts to ever new sizes gets the ones past the bound for its own context.
    // Qt fonts must not outlive the application they were made under: the entries are
    // left behind, never destroyed, when a program makes a new one.
    static std::mutex lock;
    using Entries = std::vector<std::unique_ptr<FontEntry>>;
    static auto* left_behind = new std::vector<Entries*>{new Entries};
    static const QCoreApplication* made_under = nullptr;
    constexpr size_t kBound = 256;
    std::lock_guard guard(lock);
    if (made_under != QCoreApplication::instance()) {
        made_under = QCoreApplication::instance();
        left_behind->push_back(new Entries);
    }
    Entries* kept = left_behind->back();
    for (const auto* list : {kept, &overflow}) {
        for (const auto& e : *list) {
            if (e->font == font) {
                return e.get();
            }
        }
    }
    auto entry = std::make_unique<FontEntry>();
    entry->font = font;
    entry->qfont = qt_font(font);
    const QFontMetricsF fm(entry->qfont);
    entry->ascent = fm.ascent();
    entry->descent = fm.descent();
    auto& list = kept->size() < kBound ? *kept : overflow;
    list.push_back(std::move(entry));
    return list.back().get();
}

double QtDrawingContext::FontEntry::width(const QString& text) const {
    std::lock_guard guard(lock);
    if (const auto it = widths.constFind(text); it != widths.constEnd()) {
        return *it;
    }
    if (widths.size() >= 4096) {
        widths.clear();
    }
    const double w = QFontMetricsF(qfont).horizontalAdvance(text);
    widths.insert(text, w);
    return w;
}

bool QtDrawingContext::FontEntry::digit_run(const QString& text, const QPaintDevice& device,
                                            Shaped& out) const {
    const int dpi = device.logicalDpiY();
    if (digits.dpi != dpi) {
        digits = Digits{};
        digits.dpi = dpi;
        // Every ordered pair of digits, twice, in other neighbours: 000102...9899 and
        // the same shifted by one digit, so each pair also stands across a boundary.
        QString pairs;
        for (int a = 0; a < 10; ++a) {
            for (int b = 0; b < 10; ++b) {
                pairs += QChar(char16_t(u'0' + a));
                pairs += QChar(char16_t(u'0' + b));
            }
        }
        pairs = pairs + u'5' + pairs;
        QTextLayout layout(pairs, qfont, &device);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = line.isValid() ? layout.glyphRuns() : QList<QGlyphRun>();
        if (runs.size() != 1 || runs[0].glyphIndexes().size() != pairs.size()) {
            return false;
        }
        const QList<quint32> glyphs = runs[0].glyphIndexes();
        const QList<QPointF> at = runs[0].positions();
        std::array<bool, 10> glyph_seen{};
        std::array<std::array<bool, 10>, 10> step_seen{};
        bool usable = at[0].x() == 0 && at[0].y() == line.ascent();
        for (qsizetype i = 0; usable && i < pairs.size(); ++i) {
            const auto d = size_t(pairs[i].unicode() - u'0');
            usable = at[i].y() == at[0].y() && (!glyph_seen[d] || digits.glyphs[d] == glyphs[i]);
            glyph_seen[d] = true;
            digits.glyphs[d] = glyphs[i];
            if (i + 1 < pairs.size()) {
                const auto e = size_t(pairs[i + 1].unicode() - u'0');
                const double step = at[i + 1].x() - at[i].x();
                usable = usable && (!step_seen[d][e] || digits.steps[d][e] == step);
                step_seen[d][e] = true;
                digits.steps[d][e] = step;
            }
        }
        for (const auto& row : step_seen) {
            usable = usable && std::all_of(row.begin(), row.end(), [](bool b) { return b; });
        }
        digits.usable = usable;
        digits.font = runs[0].rawFont();
        digits.ascent = line.ascent();
    }
    if (!digits.usable) {
        return false;
    }
    QList<quint32> glyphs;
    QList<QPointF> at;
    double x = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto d = size_t(text[i].unicode() - u'0');
        glyphs.append(digits.glyphs[d]);
        at.append(QPointF(x, digits.ascent));
        if (i + 1 < text.size()) {
            x += digits.steps[d][size_t(text[i + 1].unicode() - u'0')];
        }
    }
    QGlyphRun run;
    run.setRawFont(digits.font);
    run.setGlyphIndexes(glyphs);
    run.setPositions(at);
    out = Shaped{dpi, {run}, digits.ascent};
    return true;
}

bool QtDrawingContext::FontEntry::shaped(const QString& text, const QPaintDevice& device, Shaped& out) const {
    std::lock_guard guard(lock);
    if (!text.isEmpty() && text.size() <= 12 &&
        std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        return digit_run(text, device, out);
    }
    const int dpi = device.logicalDpiY();
    auto it = shapes.find(text);
    if (it == shapes.end() || it->dpi != dpi) {
        if (shapes.size() >= 4096) {
            shapes.clear();
        }
        shapes.insert(text, Shaped{dpi, {}, 0});
        return false;
    }
    if (it->runs.isEmpty()) {
        QTextLayout layout(text, qfont, &device);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        if (!line.isValid()) {
            return false;
        }
        it->runs = layout.glyphRuns();
        it->ascent = line.ascent();
    }
    out = *it; // the lists are shared, not copied
    return !out.runs.isEmpty();
}

QtDrawingContext::QtDrawingContext(QPainter& painter)
    : painter_(painter),
      raster_ops_(painter.paintEngine() && painter.paintEngine()->hasFeature(QPaintEngine::RasterOpModes)) {
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
    state_.font = font_entry(Font{}, own_fonts_);
}

void QtDrawingContext::select_pen(const Pen& pen) { state_.pen = pen; }
void QtDrawingContext::select_brush(const Brush& brush) { state_.brush = brush; }

void QtDrawingContext::select_font(const Font& font) {
    if (!(font == state_.font->font)) {
        state_.font = font_entry(font, own_fonts_);
    }
}

void QtDrawingContext::set_rop2(Rop2 mode) { state_.rop2 = mode; }

void QtDrawingContext::save() { saved_.push_back(state_); }

void QtDrawingContext::restore() {
    if (!saved_.empty()) {
        state_ = std::move(saved_.back());
        saved_.pop_back();
    }
}

bool QtDrawingContext::set_raster_mode(QPainter::CompositionMode mode) {
    if (mode != QPainter::CompositionMode_SourceOver && !raster_ops_) {
        mode = QPainter::CompositionMode_SourceOver; // printers and PDF have no raster operations
    }
    if (painter_.compositionMode() != mode) {
        painter_.setCompositionMode(mode);
    }
    return true;
}

bool QtDrawingContext::prepare_shape(bool filled) {
    Rgb pen_color = state_.pen.color;
    Rgb brush_color = state_.brush.color;
    auto mode = QPainter::CompositionMode_SourceOver;
    switch (state_.rop2) {
    case Rop2::Nop:
        return false;
    case Rop2::Black:
        pen_color = brush_color = 0;
        break;
    case Rop2::White:
        pen_color = brush_color = rgb(255, 255, 255);
        break;
    case Rop2::Not:
        mode = QPainter::RasterOp_NotDestination;
        break;
    case Rop2::XorPen:
        mode = QPainter::RasterOp_SourceXorDestination;
        break;
    case Rop2::NotXorPen:
        mode = QPainter::RasterOp_NotSourceXorDestination;
        break;
    case Rop2::NotCopyPen:
        mode = QPainter::RasterOp_NotSource;
        break;
    case Rop2::MergePenNot:
        mode = QPainter::RasterOp_SourceOrNotDestination;
        break;
    default:
        break;
    }
    set_raster_mode(mode);
    const int32_t width = std::max(1, state_.pen.width);
    if (applied_.pen_kind != Applied::PenKind::shape || applied_.style != state_.pen.style ||
        applied_.width != width || applied_.pen_color != pen_color) {
        applied_.pen_kind = Applied::PenKind::shape;
        applied_.style = state_.pen.style;
        applied_.width = width;
        applied_.pen_color = pen_color;
        if (state_.pen.style == PenStyle::Null) {
            painter_.setPen(Qt::NoPen);
        } else {
            QPen qpen(qcolor(pen_color));
            qpen.setWidth(width);
            // A one-pixel line leaves out its end point as GDI's does, so a closed outline
            // drawn with an inverting mode does not invert its corners twice.
            qpen.setCapStyle(state_.pen.width <= 1 ? Qt::FlatCap : Qt::RoundCap);
            qpen.setJoinStyle(Qt::RoundJoin);
            switch (state_.pen.style) {
            case PenStyle::Dash:
                qpen.setStyle(Qt::DashLine);
                break;
            case PenStyle::Dot:
                qpen.setStyle(Qt::DotLine);
                break;
            case PenStyle::DashDot:
                qpen.setStyle(Qt::DashDotLine);
                break;
            case PenStyle::DashDotDot:
                qpen.setStyle(Qt::DashDotDotLine);
                break;
            default:
                break;
            }
            painter_.setPen(qpen);
        }
    }
    const bool fill = filled && state_.brush.style == BrushStyle::Solid;
    if (!applied_.brush_known || applied_.filled != fill || (fill && applied_.brush_color != brush_color)) {
        applied_.brush_known = true;
        applied_.filled = fill;
        applied_.brush_color = brush_color;
        if (fill) {
            painter_.setBrush(qcolor(brush_color));
        } else {
            painter_.setBrush(Qt::NoBrush);
        }
    }
    return true;
}

const std::vector<QPoint>& QtDrawingContext::qpoints(std::span<const Point> points) {
    points_.clear();
    for (const Point& p : points) {
        points_.emplace_back(p.x, p.y);
    }
    return points_;
}

void QtDrawingContext::line_to(int32_t x, int32_t y) {
    if (prepare_shape(false)) {
        painter_.drawLine(state_.position.x, state_.position.y, x, y);
    }
    state_.position = {x, y};
}

void QtDrawingContext::polyline(std::span<const Point> points) {
    if (points.size() < 2 || !prepare_shape(false)) {
        return;
    }
    if (fill_square_polyline(points)) {
        return;
    }
    const auto& q = qpoints(points);
    painter_.drawPolyline(q.data(), int(q.size()));
}

bool QtDrawingContext::fill_square_polyline(std::span<const Point> points) {
    // Wires are mostly plain lines at right angles, and the painter's line stroker sets
    // them a pixel at a time. Here each stretch is one filled run of the pixels the
    // stroker would set: from its start up to its end (the end itself left out), the
    // lower end kept when it runs up or left; where the run after a corner would leave a
    // diagonal step, the corner pixel is set; a run that starts on the pixel the last one
    // ended on starts one further, but always sets one. The stroker first cuts a stretch
    // to a pixel around the image; a stretch that was cut at its end, or wholly away,
    // leaves the next without a corner. Anything else is stroked: dashes, wider pens,
    // mixing modes, a reversal, a single point and every device but an image.
    const Rop2 rop = state_.rop2;
    if (state_.pen.style != PenStyle::Solid || state_.pen.width > 1 ||
        (rop != Rop2::CopyPen && rop != Rop2::Black && rop != Rop2::White) || !raster_ops_ ||
        painter_.hasClipping() || painter_.testRenderHint(QPainter::Antialiasing)) {
        return false;
    }
    const QPaintDevice* device = painter_.device();
    if (device == nullptr || device->devType() != QInternal::Image ||
        !painter_.deviceTransform().isIdentity()) {
        return false;
    }
    enum Direction { none, right, left, down, up };
    Direction last_direction = none;
    // A point repeated adds nothing to the stroke.
    corners_.clear();
    for (const Point& p : points) {
        if (!corners_.empty() && corners_.back().x == p.x && corners_.back().y == p.y) {
            continue;
        }
        if (!corners_.empty()) {
            const Point a = corners_.back();
            if (a.x != p.x && a.y != p.y) {
                return false; // slanted
            }
            const Direction d = a.y == p.y ? (p.x > a.x ? right : left) : (p.y > a.y ? down : up);
            if ((d == right && last_direction == left) || (d == left && last_direction == right) ||
                (d == down && last_direction == up) || (d == up && last_direction == down)) {
                return false;
            }
            last_direction = d;
        }
        corners_.push_back(p);
    }
    if (corners_.size() < 2) {
        return false;
    }
    const QColor colour = qcolor(applied_.pen_color);
    bool have_last = false;
    QPoint last;
    last_direction = none;
    for (size_t i = 1; i < corners_.size(); ++i) {
        const Point a = corners_[i - 1], b = corners_[i];
        const bool across = a.y == b.y;
        const int32_t side = across ? a.y : a.x;
        const int32_t lowest = -1, highest_along = (across ? device->width() : device->height()) + 1,
                      highest_side = (across ? device->height() : device->width()) + 1;
        int32_t from = across ? a.x : a.y, to = across ? b.x : b.y;
        const bool backwards = to < from;
        const Direction d = across ? (backwards ? left : right) : (backwards ? up : down);
        if (side < lowest || side > highest_side || (from < lowest && to <= lowest) ||
            (from > highest_along && to >= highest_along)) {
            have_last = false;
            continue;
        }
        from = std::clamp(from, lowest, highest_along);
        if (to < lowest || to > highest_along) {
            to = std::clamp(to, lowest, highest_along);
            have_last = false;
        }
        int32_t low = std::min(from, to), high = std::max(from, to); // the run is [low, high)
        const auto at = [&](int32_t v) { return across ? QPoint(v, side) : QPoint(side, v); };
        const QPoint first = at(backwards ? high - 1 : low), end = at(backwards ? low : high - 1);
        if (have_last) {
            if (first == last) {
                backwards ? --high : ++low;
            } else if (last_direction != d && last.x() != first.x() && last.y() != first.y()) {
                backwards ? ++high : --low;
            }
        }
        high = std::max(high, low + 1);
        painter_.fillRect(across ? QRect(low, side, high - low, 1) : QRect(side, low, 1, high - low), colour);
        have_last = true;
        last = end;
        last_direction = d;
    }
    return true;
}

void QtDrawingContext::polygon(std::span<const Point> points) {
    if (points.size() < 2 || !prepare_shape(true)) {
        return;
    }
    const auto& q = qpoints(points);
    painter_.drawPolygon(q.data(), int(q.size()), Qt::OddEvenFill);
}

void QtDrawingContext::rectangle(const Rect& r) {
    if (r.width() > 0 && r.height() > 0 && prepare_shape(true)) {
        painter_.drawRect(QRect(r.left, r.top, r.width() - 1, r.height() - 1));
    }
}

void QtDrawingContext::ellipse(const Rect& r) {
    if (r.width() > 0 && r.height() > 0 && prepare_shape(true)) {
        painter_.drawEllipse(QRect(r.left, r.top, r.width() - 1, r.height() - 1));
    }
}

int32_t QtDrawingContext::text_width(std::string_view text) {
    return int32_t(std::lround(QFontMetricsF(state_.font->qfont).horizontalAdvance(qtext(text))));
}

void QtDrawingContext::text_out(int32_t x, int32_t y, std::string_view text) {
    if (text.empty()) {
        return;
    }
    const QString s = qtext(text);
    const FontEntry& font = *state_.font;
    const uint32_t h_align = state_.align & kAlignHorizontalMask;
    const uint32_t v_align = state_.align & kAlignVerticalMask;
    const bool opaque = state_.background_mode == BackgroundMode::Opaque;
    const double width = h_align != kAlignLeft || opaque ? font.width(s) : 0;
    const double dx = h_align == kAlignRight ? -width : h_align == kAlignCenter ? -width / 2 : 0;
    const double dy = v_align == kAlignBaseline ? 0 : v_align == kAlignBottom ? -font.descent : font.ascent;
    set_raster_mode(QPainter::CompositionMode_SourceOver);
    if (font.font.escapement != 0) {
        // Turned text: the painter's own state is put back afterwards.
        painter_.save();
        painter_.translate(x, y);
        painter_.rotate(-font.font.escapement / 10.0);
        if (opaque) {
            painter_.fillRect(QRectF(dx, dy - font.ascent, width, font.ascent + font.descent),
                              qcolor(state_.background_color));
        }
        painter_.setFont(font.qfont);
        painter_.setPen(qcolor(state_.text_color));
        painter_.drawText(QPointF(dx, dy), s);
        painter_.restore();
        return;
    }
    if (opaque) {
        painter_.fillRect(QRectF(x + dx, y + dy - font.ascent, width, font.ascent + font.descent),
                          qcolor(state_.background_color));
    }
    if (applied_.font != &font) {
        applied_.font = &font;
        painter_.setFont(font.qfont);
    }
    if (applied_.pen_kind != Applied::PenKind::text || applied_.pen_color != state_.text_color) {
        applied_.pen_kind = Applied::PenKind::text;
        applied_.pen_color = state_.text_color;
        painter_.setPen(qcolor(state_.text_color));
    }
    const QPaintDevice* device = painter_.device();
    FontEntry::Shaped shaped;
    if (device == nullptr || device->devType() != QInternal::Image || font.qfont.underline() ||
        font.qfont.strikeOut() || !font.shaped(s, *device, shaped)) {
        painter_.drawText(QPointF(x + dx, y + dy), s);
        return;
    }
    // The painter places a text's glyphs from its point cut to whole 1/64ths of a pixel
    // (towards zero); the runs' positions are whole 1/64ths, so the sums below are exact
    // and give the same.
    const auto sixty_fourths = [](double v) { return std::trunc(v * 64) / 64.0; };
    const QPointF origin(sixty_fourths(x + dx), sixty_fourths(y + dy) - shaped.ascent);
    for (const QGlyphRun& run : shaped.runs) {
        painter_.drawGlyphRun(origin, run);
    }
}

namespace {

// What a picture takes from the context it is played in: the objects and modes in
// force, and the current position relative to the picture's place.
struct Inherited {
    Pen pen;
    Brush brush;
    Font font;
    Rgb text_color = 0;
    Rgb background_color = 0;
    BackgroundMode background_mode = BackgroundMode::Opaque;
    uint32_t align = 0;
    Point position;
    bool operator==(const Inherited&) const = default;
};

// Pixels of pictures as played once, transparent where nothing was drawn, and where they
// go relative to the picture's place. The picture is known by its address and proven by
// its bytes: a rebuilt symbol may take the place of the old one. A picture whose pixels
// cannot stand in for playing it is kept without pixels, so that it is not tried again.
struct KeptPicture {
    std::vector<uint8_t> bytes;
    int32_t width = 0;
    int32_t height = 0;
    Inherited inherited;
    QImage pixels;
    QPoint offset;
};

struct KeptPictures {
    std::mutex lock;
    std::unordered_multimap<const EnhancedMetafile*, KeptPicture> pictures;
};

KeptPictures& kept_pictures() {
    static auto* kept = new KeptPictures; // left for the process: painters may run at exit
    return *kept;
}

// Room around a picture for what it draws past its frame (pen ends, text); a picture that
// reaches the edge of the room is played every time.
constexpr int kRoom = 64;

// The smallest rectangle holding every pixel drawn; empty when one lies on the edge.
QRect drawn_part(const QImage& image) {
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) {
        return QRect(0, 0, 1, 1); // nothing drawn: one transparent pixel
    }
    if (left == 0 || top == 0 || right == image.width() - 1 || bottom == image.height() - 1) {
        return {};
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

void QtDrawingContext::play_repeated(const EnhancedMetafile& picture, const Rect& target) {
    QPoint offset;
    const QImage pixels = kept_picture(picture, target, offset);
    if (pixels.isNull()) {
        play_metafile(*this, picture, target);
        return;
    }
    set_raster_mode(QPainter::CompositionMode_SourceOver);
    painter_.drawImage(QPoint(target.left, target.top) + offset, pixels);
}

QImage QtDrawingContext::kept_picture(const EnhancedMetafile& picture, const Rect& target, QPoint& offset) {
    // Copying kept pixels gives what playing gives where every pixel is set without regard
    // to those beneath, on a 32-bit image without a transformation. Antialiased text blends
    // over a copy as over the background, but for the rounding of an edge pixel, by at most
    // one step of a colour.
    constexpr int64_t kLargest = 512 * 512;
    const QPaintDevice* device = painter_.device();
    if (!raster_ops_ || state_.rop2 != Rop2::CopyPen || target.width() <= 0 ||
        target.height() <= 0 || int64_t(target.width()) * target.height() > kLargest || device == nullptr ||
        device->devType() != QInternal::Image || !painter_.deviceTransform().isIdentity()) {
        return {};
    }
    const auto format = static_cast<const QImage*>(device)->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied) {
        return {};
    }
    const auto width = int32_t(target.width()), height = int32_t(target.height());
    Inherited inherited{state_.pen,          state_.brush,           state_.font->font, state_.text_color,
                        state_.background_color, state_.background_mode, state_.align,      {}};
    auto& kept = kept_pictures();
    std::lock_guard guard(kept.lock);
    // The position the context was left at counts only for a picture that draws from it.
    if (starts_from_current_position(picture)) {
        inherited.position = {state_.position.x - target.left, state_.position.y - target.top};
    }
    const auto [first, last] = kept.pictures.equal_range(&picture);
    for (auto it = first; it != last; ++it) {
        const KeptPicture& k = it->second;
        if (k.width == width && k.height == height && k.inherited == inherited && k.bytes == picture.bytes()) {
            offset = k.offset;
            return k.pixels;
        }
    }
    // What a rebuilt picture left at this address goes first.
    for (auto it = first; it != last;) {
        it = it->second.bytes != picture.bytes() ? kept.pictures.erase(it) : std::next(it);
    }
    if (kept.pictures.size() >= 512) {
        kept.pictures.clear();
    }
    KeptPicture k{picture.bytes(), width, height, inherited, {}, {}};
    if (copies_only(picture)) {
        // Played once in the same state, with room around it.
        QImage room(width + 2 * kRoom, height + 2 * kRoom, QImage::Format_ARGB32_Premultiplied);
        room.fill(Qt::transparent);
        {
            QPainter p(&room);
            QtDrawingContext origin(p);
            p.setRenderHints(p.renderHints(), false);
            p.setRenderHints(painter_.renderHints(), true);
            origin.state_ = state_;
            origin.state_.position = {inherited.position.x + kRoom, inherited.position.y + kRoom};
            play_metafile(origin, picture, {kRoom, kRoom, kRoom + width, kRoom + height});
        }
        if (const QRect drawn = drawn_part(room); !drawn.isEmpty()) {
            k.pixels = room.copy(drawn);
            k.offset = drawn.topLeft() - QPoint(kRoom, kRoom);
        }
    }
    offset = k.offset;
    const QImage pixels = k.pixels;
    kept.pictures.emplace(&picture, std::move(k));
    return pixels;
}

void QtDrawingContext::pat_blt(const Rect& r, uint32_t rop) {
    if (r.empty()) {
        return;
    }
    const QRect q(r.left, r.top, r.width(), r.height());
    switch (rop) {
    case kWhiteness:
        set_raster_mode(QPainter::CompositionMode_SourceOver);
        painter_.fillRect(q, Qt::white);
        break;
    case kBlackness:
        set_raster_mode(QPainter::CompositionMode_SourceOver);
        painter_.fillRect(q, Qt::black);
        break;
    case kDstInvert:
        set_raster_mode(QPainter::RasterOp_NotDestination);
        painter_.fillRect(q, Qt::black);
        break;
    case kPatCopy:
    case kPatInvert:
        if (state_.brush.style == BrushStyle::Solid) {
            set_raster_mode(rop == kPatCopy ? QPainter::CompositionMode_SourceOver
                                            : QPainter::RasterOp_SourceXorDestination);
            painter_.fillRect(q, qcolor(state_.brush.color));
        }
        break;
    default:
        break;
    }
}

void QtDrawingContext::stretch_bitmap(const Rect& dest, const Bitmap& bm, uint32_t rop) {
    if (bm.width <= 0 || bm.height <= 0 || bm.pixels.size() != size_t(bm.width) * size_t(bm.height) ||
        dest.empty()) {
        return;
    }
    auto mode = QPainter::CompositionMode_SourceOver;
    switch (rop) {
    case kSrcInvert:
        mode = QPainter::RasterOp_SourceXorDestination;
        break;
    case kSrcAnd:
        mode = QPainter::RasterOp_SourceAndDestination;
        break;
    case kSrcPaint:
        mode = QPainter::RasterOp_SourceOrDestination;
        break;
    case kNotSrcCopy:
        mode = QPainter::RasterOp_NotSource;
        break;
    default:
        break;
    }
    set_raster_mode(mode);
    const QImage image(reinterpret_cast<const uchar*>(bm.pixels.data()), bm.width, bm.height, bm.width * 4,
                       QImage::Format_RGB32);
    painter_.drawImage(QRect(dest.left, dest.top, dest.width(), dest.height()), image);
}

namespace {

// A picture of a window's size is drawn whole, first of all at the start: on large pages
// it is made without a fault for every small page of it.
QImage new_picture(QSize size) {
    struct Block {
        void* memory;
        std::size_t bytes;
    };
    const qsizetype line = qsizetype(size.width()) * 4;
    const std::size_t bytes = std::size_t(line) * std::size_t(size.height());
    if (bytes >= kLargePage / 2) {
        if (void* memory = allocate_large_block(bytes)) {
            return QImage(
                static_cast<uchar*>(memory), size.width(), size.height(), line, QImage::Format_RGB32,
                [](void* info) {
                    const auto* block = static_cast<Block*>(info);
                    free_large_block(block->memory, block->bytes);
                    delete block;
                },
                new Block{memory, bytes});
        }
    }
    return QImage(size, QImage::Format_RGB32);
}

} // namespace

ImageSurface::ImageSurface(int width, int height, Rgb fill) : ImageSurface(QImage(), width, height, fill) {}

ImageSurface::ImageSurface(QImage image, int width, int height, Rgb fill) : image_(std::move(image)) {
    const QSize size(std::max(1, width), std::max(1, height));
    if (image_.size() != size || image_.format() != QImage::Format_RGB32) {
        image_ = new_picture(size);
    }
    image_.fill(qcolor(fill));
    painter_ = std::make_unique<QPainter>(&image_);
    dc_ = std::make_unique<QtDrawingContext>(*painter_);
}

ImageSurface::~ImageSurface() {
    dc_.reset();
    if (painter_->isActive()) {
        painter_->end();
    }
}

QImage ImageSurface::take() {
    dc_.reset();
    painter_->end();
    return std::move(image_);
}

} // namespace zm::platform
