/*
 * Draws the toolbar, program and palette icons and the splash picture in code, with no stored
 * artwork but two marker bitmaps. An icon wraps a painting function in an engine that calls it
 * whenever a size is asked for, so the functions work on a fixed 24 by 24 grid and the engine
 * alone does the scaling. Small helpers draw the parts that several pictures share, and one switch
 * picks the drawing by image number. Palette pictures go another way: the symbol is played into an
 * image at 1:1, and the markers are combined with its pixels.
 */
#include "tool/app/pictures.h"

#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <functional>

#include "platform/draw/qt/qt_drawing_context.h"

namespace zm::editor {

namespace {

const QColor kNavy(0, 0, 128);
const QColor kInk(40, 48, 64);
// Used as a brush without tone(), so paper areas keep this colour in a disabled icon while the
// outlines around them turn grey.
const QColor kPaper(250, 250, 246);
const QColor kAccent(0, 120, 200);
const QColor kGreen(30, 150, 70);
const QColor kAmber(230, 160, 20);
const QColor kRed(200, 40, 40);

using Painter = std::function<void(QPainter&, bool disabled)>;

// Draws on demand at the requested size: nothing is scaled from a fixed bitmap.
class DrawnIconEngine final : public QIconEngine {
public:
    explicit DrawnIconEngine(Painter p) : paint_(std::move(p)) {}
    // Maps the 24 by 24 grid onto the rectangle: at 32 by 32 the factor is 1.33, so the grid's
    // centre (12, 12) lands on pixel (16, 16). Pen widths and font sizes grow with it. The two
    // axes scale separately, so a rectangle that is not square stretches the picture. The drawing
    // functions change pen, brush and font freely, as save and restore give the caller its painter
    // back unchanged.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        painter->scale(rect.width() / 24.0, rect.height() / 24.0);
        paint_(*painter, mode == QIcon::Disabled);
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pm(size * scale);
        // A new pixmap's contents are undefined, and the drawings leave much of the grid
        // uncovered.
        pm.fill(Qt::transparent);
        {
            // The painter works in real pixels because the ratio is still 1 here: a size of 24 at
            // scale 2 makes 48 pixels, painted at factor 2. Setting the ratio first would apply
            // the scale twice. The inner block ends the painter before the pixmap is changed
            // again.
            QPainter p(&pm);
            paint(&p, QRect(QPoint(0, 0), pm.size()), mode, state);
        }
        pm.setDevicePixelRatio(scale);
        return pm;
    }
    // The caller owns the copy, which holds its own copy of the painting function.
    QIconEngine* clone() const override { return new DrawnIconEngine(paint_); }

private:
    Painter paint_;
};

// One grey replaces whatever colour was asked for, so parts told apart by hue alone look the same
// when disabled.
QColor tone(QColor c, bool disabled) { return disabled ? QColor(160, 160, 160) : c; }

void page(QPainter& p, bool d) {
    QPainterPath path;
    path.moveTo(5, 2);
    path.lineTo(15, 2);
    path.lineTo(20, 7);
    path.lineTo(20, 22);
    path.lineTo(5, 22);
    path.closeSubpath();
    p.setPen(QPen(tone(kInk, d), 1.2));
    p.setBrush(kPaper);
    p.drawPath(path);
    p.drawLine(QPointF(15, 2), QPointF(15, 7));
    p.drawLine(QPointF(15, 7), QPointF(20, 7));
}

void arrow(QPainter& p, QPointF from, QPointF to, QColor c) {
    p.setPen(QPen(c, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    const QPointF dir = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
    const QPointF n(-dir.y(), dir.x());
    QPolygonF head;
    head << to + dir * 2.5 << to - dir * 3 + n * 3.5 << to - dir * 3 - n * 3.5;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(head);
}

// The green field is inset by 2 at the left, right and top and takes 40% of the height, so a 9 by
// 16 device gets one of 5 by 6.4. The rectangle must be wider than 4.
void device(QPainter& p, QRectF r, bool d) {
    p.setPen(QPen(tone(kInk, d), 1.2));
    p.setBrush(QColor(225, 230, 238));
    p.drawRoundedRect(r, 1.5, 1.5);
    p.setBrush(tone(kGreen, d));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(r.left() + 2, r.top() + 2, r.width() - 4, r.height() * 0.4));
}

void block(QPainter& p, const QString& label, QColor c, bool d) {
    p.setPen(QPen(tone(kInk, d), 1.2));
    p.setBrush(kPaper);
    p.drawRect(QRectF(5, 5, 14, 14));
    p.setPen(QPen(tone(c, d), 1.6));
    p.drawLine(QPointF(1, 12), QPointF(5, 12));
    p.drawLine(QPointF(19, 12), QPointF(23, 12));
    QFont f("Liberation Sans");
    // A pixel size counts in grid units here and scales with the icon; a point size would also
    // depend on the resolution of the paint device.
    f.setPixelSize(7);
    f.setBold(true);
    p.setFont(f);
    p.setPen(tone(c, d));
    p.drawText(QRectF(5, 5, 14, 14), Qt::AlignCenter, label);
}

// The lens is centred on (10, 10) with radius 6.5. The signs that draw_image adds inside it are
// laid around that centre, so moving the lens means moving them too.
void magnifier(QPainter& p, bool d) {
    p.setPen(QPen(tone(kInk, d), 2.0, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(QColor(220, 235, 250));
    p.drawEllipse(QPointF(10, 10), 6.5, 6.5);
    p.drawLine(QPointF(15, 15), QPointF(21, 21));
}

void pencil(QPainter& p, bool d) {
    p.setPen(QPen(tone(kInk, d), 1.1));
    p.setBrush(tone(kAmber, d));
    QPolygonF body;
    body << QPointF(6, 15) << QPointF(16, 5) << QPointF(19, 8) << QPointF(9, 18);
    p.drawPolygon(body);
    QPolygonF tip;
    // The tip shares the edge from (6, 15) to (9, 18) with the body; both polygons must change
    // together.
    tip << QPointF(6, 15) << QPointF(9, 18) << QPointF(4, 20);
    p.setBrush(kPaper);
    p.drawPolygon(tip);
}

// A number without a case draws nothing, which leaves a transparent picture and not a null icon.
// Parts drawn later cover earlier ones, so the order of the calls within a case matters.
void draw_image(QPainter& p, int image, bool d) {
    switch (image) {
    case 0: // New
        page(p, d);
        break;
    case 1: { // Open
        p.setPen(QPen(tone(kInk, d), 1.2));
        p.setBrush(tone(QColor(240, 200, 90), d));
        QPolygonF back;
        back << QPointF(2, 6) << QPointF(9, 6) << QPointF(11, 8) << QPointF(20, 8) << QPointF(20, 19) << QPointF(2, 19);
        p.drawPolygon(back);
        p.setBrush(tone(QColor(250, 220, 120), d));
        QPolygonF front;
        front << QPointF(2, 19) << QPointF(6, 11) << QPointF(23, 11) << QPointF(20, 19);
        p.drawPolygon(front);
        break;
    }
    case 2: // Save
        p.setPen(QPen(tone(kInk, d), 1.2));
        p.setBrush(tone(kAccent, d));
        p.drawRoundedRect(QRectF(3, 3, 18, 18), 1.5, 1.5);
        p.setBrush(kPaper);
        p.drawRect(QRectF(7, 3, 10, 7));
        p.setBrush(QColor(210, 215, 225));
        p.drawRect(QRectF(6, 13, 12, 8));
        break;
    case 3: // Read from the device
        device(p, QRectF(13, 4, 9, 16), d);
        arrow(p, QPointF(12, 12), QPointF(3, 12), tone(kAccent, d));
        break;
    case 4: // Write to the device
        device(p, QRectF(13, 4, 9, 16), d);
        arrow(p, QPointF(1, 12), QPointF(10, 12), tone(kRed, d));
        break;
    case 5: { // Online debug
        p.setPen(QPen(tone(kInk, d), 1.2));
        p.setBrush(QColor(20, 30, 40));
        p.drawRoundedRect(QRectF(2, 4, 20, 15), 2, 2);
        QPainterPath wave;
        wave.moveTo(4, 12);
        // The sine runs over 16 steps of 0.7 radians, not quite two periods. The curve stays
        // between y = 8 and y = 16, inside the dark screen that spans 4 to 19.
        for (int x = 4; x <= 20; ++x) {
            wave.lineTo(x, 12 - 4 * std::sin((x - 4) * 0.7));
        }
        p.setPen(QPen(tone(QColor(80, 230, 120), d), 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawPath(wave);
        break;
    }
    case 6: { // Device information
        p.setPen(QPen(tone(kAccent, d), 1.6));
        p.setBrush(kPaper);
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.setPen(Qt::NoPen);
        p.setBrush(tone(kAccent, d));
        p.drawEllipse(QPointF(12, 7.5), 1.5, 1.5);
        p.drawRoundedRect(QRectF(10.8, 10, 2.4, 8), 1, 1);
        break;
    }
    case 7: // Edit mode on
        pencil(p, d);
        break;
    case 8: // Edit mode off
        // The pencil is grey even when the button is enabled, so that the red stroke stands out;
        // only the stroke follows the disabled state.
        pencil(p, true);
        p.setPen(QPen(tone(kRed, d), 2.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    case 9:
        block(p, "X", kAccent, d);
        break;
    case 10:
        block(p, "Y", kGreen, d);
        break;
    case 11:
        block(p, "XP", kAccent, d);
        break;
    case 12:
        block(p, "d", kAmber, d);
        break;
    case 13:
        block(p, "z", kGreen, d);
        break;
    case 14:
        block(p, "dP", kAmber, d);
        break;
    case 15: { // Add text
        QFont f("Liberation Serif");
        f.setPixelSize(20);
        f.setBold(true);
        p.setFont(f);
        p.setPen(tone(kInk, d));
        p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, "T");
        break;
    }
    case 20: // Survey on: back to the normal view
        magnifier(p, d);
        p.setPen(QPen(tone(kInk, d), 1.6));
        p.drawLine(QPointF(7, 10), QPointF(13, 10));
        p.drawLine(QPointF(10, 7), QPointF(10, 13));
        break;
    case 21: // Survey
        magnifier(p, d);
        p.setPen(QPen(tone(kInk, d), 1.6));
        p.drawLine(QPointF(7, 10), QPointF(13, 10));
        break;
    case 23: { // Search
        magnifier(p, d);
        QFont f("Liberation Sans");
        f.setPixelSize(9);
        f.setBold(true);
        p.setFont(f);
        p.setPen(tone(kNavy, d));
        p.drawText(QRectF(3.5, 3.5, 13, 13), Qt::AlignCenter, "#");
        break;
    }
    default:
        break;
    }
}

void draw_program_icon(QPainter& p, bool d) {
    p.setPen(Qt::NoPen);
    QLinearGradient g(0, 0, 24, 24);
    g.setColorAt(0, tone(QColor(30, 90, 170), d));
    g.setColorAt(1, tone(kNavy, d));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, 23, 23), 4, 4);
    p.setPen(QPen(Qt::white, 1.2));
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawRect(QRectF(3, 5, 7, 6));
    p.drawRect(QRectF(14, 13, 7, 6));
    p.setPen(QPen(tone(kAmber, d), 1.4));
    // The link leaves the right edge of the first box at mid-height, (10, 8), and enters the left
    // edge of the second at mid-height, (14, 16).
    p.drawLine(QPointF(10, 8), QPointF(12, 8));
    p.drawLine(QPointF(12, 8), QPointF(12, 16));
    p.drawLine(QPointF(12, 16), QPointF(14, 16));
}

} // namespace

QIcon toolbar_icon(int image) {
    // The number is captured by value because the icon paints long after this call has returned.
    // QIcon takes ownership of the engine.
    return QIcon(new DrawnIconEngine([image](QPainter& p, bool d) { draw_image(p, image, d); }));
}

QIcon program_icon() { return QIcon(new DrawnIconEngine(draw_program_icon)); }

// Any other name gives a null icon, which callers can tell by isNull().
QIcon named_icon(const std::string& name) { return name == "ENGTICON" ? program_icon() : QIcon(); }

QPixmap splash_picture(qreal dpr) {
    QPixmap pm(QSize(kSplashWidth, kSplashHeight) * dpr);
    // Set before the painter is opened, unlike in scaledPixmap, so that all coordinates below are
    // logical ones and the picture keeps its layout at any ratio.
    pm.setDevicePixelRatio(dpr);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, kSplashHeight);
    sky.setColorAt(0, QColor(235, 242, 252));
    sky.setColorAt(1, QColor(190, 210, 235));
    p.fillRect(QRectF(0, 0, kSplashWidth, kSplashHeight), sky);
    // A small control loop: input, controller, output, with the feedback line.
    const QColor line(60, 80, 120);
    p.setPen(QPen(line, 2));
    p.setBrush(QColor(255, 255, 255, 220));
    const QRectF in(40, 60, 90, 60), ctrl(190, 60, 100, 60), out(350, 60, 90, 60);
    for (const auto& r : {in, ctrl, out}) {
        p.drawRoundedRect(r, 6, 6);
    }
    p.drawLine(QPointF(130, 90), QPointF(190, 90));
    p.drawLine(QPointF(290, 90), QPointF(350, 90));
    p.setPen(QPen(line, 2, Qt::DashLine));
    // The dashed line runs from the middle of the output's lower edge, 350 + 45 = 395, back to
    // that of the input, 40 + 45 = 85. It is tied to the boxes' coordinates above.
    p.drawLine(QPointF(395, 120), QPointF(395, 170));
    p.drawLine(QPointF(395, 170), QPointF(85, 170));
    p.drawLine(QPointF(85, 170), QPointF(85, 120));
    QFont f("Liberation Sans");
    f.setPixelSize(16);
    f.setBold(true);
    p.setFont(f);
    p.setPen(kNavy);
    p.drawText(in, Qt::AlignCenter, "AI");
    p.drawText(ctrl, Qt::AlignCenter, "PID");
    p.drawText(out, Qt::AlignCenter, "AO");
    // The program's icon, large, where the name goes beside it.
    QIcon icon = program_icon();
    icon.paint(&p, QRect(190, 230, 64, 64));
    return pm;
}

// A bitmap that cannot be read gives a null image, which the conversion passes on; palette_picture
// then leaves that marking out.
PaletteMarkers PaletteMarkers::load(const std::filesystem::path& program_folder) {
    const auto read = [&](const char* name) {
        return QImage(QString::fromStdString((program_folder / name).string())).convertToFormat(QImage::Format_RGB32);
    };
    return {read("BM_GELB.bmp"), read("BM_BLAU.bmp")};
}

QIcon palette_picture(const diagram::SymbolTables& symbols, int type_index, bool current,
                      const PaletteMarkers& markers) {
    // An index outside the table, or a symbol without width or height, gives a null icon.
    if (type_index < 0 || type_index >= symbols.count) {
        return {};
    }
    const auto& r = symbols.rects[static_cast<std::size_t>(type_index)];
    if (r[2] <= 0 || r[3] <= 0) {
        return {};
    }
    // The palette scale is 1:1.
    QImage symbol(r[2], r[3], QImage::Format_RGB32);
    symbol.fill(Qt::white);
    {
        // The painter must be finished before the image is copied and marked below, hence the
        // block.
        QPainter p(&symbol);
        platform::QtDrawingContext dc(p);
        diagram::play_block_symbol_scaled(dc, symbols, type_index, 0, 0, 1.0);
    }
    // A marker covers the symbol's size, laid with exclusive or so that it shows on any colour.
    const auto marked = [&](QImage image, const QImage& marker) {
        // The image comes in by value, so the plain symbol stays untouched for the other variant.
        // The marker is stretched to the symbol's size. Each colour channel is combined bit by
        // bit: a marker value of 255 turns 255 into 0 and 0 into 255, while a marker value of 0
        // leaves the symbol as it was.
        if (!marker.isNull()) {
            QPainter p(&image);
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.drawImage(QRect(0, 0, image.width(), image.height()), marker);
        }
        return image;
    };
    const QImage normal = current ? marked(symbol, markers.current) : symbol;
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(normal), QIcon::Normal);
    // The highlight is laid over the normal picture, so the current entry carries both markers
    // while it is active.
    icon.addPixmap(QPixmap::fromImage(marked(normal, markers.highlight)), QIcon::Active);
    return icon;
}

} // namespace zm::editor
