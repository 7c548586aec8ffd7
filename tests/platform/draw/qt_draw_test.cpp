#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QPdfWriter>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <optional>
#include <vector>
#include <unistd.h>

#include "platform/draw/metafile_player.h"
#include "platform/draw/metafile_recorder.h"
#include "platform/draw/qt/draw_window.h"
#include "platform/draw/qt/qt_drawing_context.h"
#include "platform/os/cp1252.h"
#include "tests/support/shell_word.h"

using namespace zm::platform;

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "test_platform_draw";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *a;
}

class QtDraw : public testing::Test {
protected:
    void SetUp() override { app(); }
};

// Uses every call of the context once, in the ways the symbols, frames and sheet do.
void draw_scene(DrawingContext& dc) {
    dc.set_background_mode(BackgroundMode::Transparent);
    dc.select_pen({PenStyle::Solid, 2, 0});
    dc.move_to(10, 10);
    dc.line_to(150, 10);
    dc.line_to(150, 90);
    dc.select_pen({PenStyle::Solid, 1, rgb(255, 0, 0)});
    const Point arrow[] = {{60, 40}, {55, 38}, {55, 42}, {60, 40}};
    dc.polyline(arrow);
    dc.select_brush({BrushStyle::Solid, rgb(0, 255, 128)});
    dc.rectangle({20, 50, 60, 80});
    dc.ellipse({70, 50, 100, 70});
    const Point tri[] = {{110, 60}, {130, 60}, {120, 80}};
    dc.polygon(tri);
    dc.select_font({.height = -12, .face = "Arial"});
    dc.set_text_color(rgb(0, 0, 255));
    dc.text_out(20, 20, "AND 1");
    dc.set_text_align(kAlignRight);
    dc.text_out(140, 30, "X1");
    dc.set_text_align(kAlignLeft);
    dc.select_font({.height = -10, .width = 6, .escapement = 900, .orientation = 900, .face = "Arial"});
    dc.text_out(170, 90, "Q");
    dc.save();
    dc.select_pen({PenStyle::Null, 1, 0});
    dc.restore();
    dc.pat_blt({160, 20, 180, 40}, kBlackness);
    Bitmap b{2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}};
    dc.stretch_bitmap({180, 50, 190, 60}, b, kSrcCopy);
}

// The largest difference of one colour of one pixel.
int largest_difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return 256;
    }
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

int count_not_white(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            n += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
        }
    }
    return n;
}

} // namespace

TEST_F(QtDraw, RecordedAndPlayedEqualsDrawnDirectly) {
    ImageSurface direct(200, 100);
    draw_scene(direct.dc());
    MetafileRecorder rec(200, 100, {}, kReferenceScreen, qt_text_measure());
    draw_scene(rec);
    const auto picture = EnhancedMetafile::from_bytes(rec.close().bytes());
    ASSERT_TRUE(picture);
    ImageSurface played(200, 100);
    ASSERT_TRUE(play_metafile(played.dc(), *picture, {0, 0, 200, 100}));
    EXPECT_GT(count_not_white(direct.image()), 500);
    EXPECT_EQ(played.image(), direct.image());
    // Played at twice the size, the picture keeps its geometry.
    ImageSurface large(400, 200);
    play_metafile(large.dc(), *picture, {0, 0, 400, 200});
    EXPECT_EQ(large.image().pixel(2 * 40, 2 * 65) & 0xFFFFFF, 0x00FF80u); // inside the rectangle
    EXPECT_EQ(large.image().pixel(2 * 170, 2 * 30) & 0xFFFFFF, 0u);        // the black block
}

// A picture drawn again and again (a block symbol on the sheet) gives the pixels that
// playing it gives, but for the rounding of antialiased text edges where glyphs overlap
// (one step of a colour at most): over a background of many colours, on both image kinds
// the windows use, overlapping itself, cut at the edges, scaled, with pen ends and lines
// past its frame, in the text colour the context has at each drawing, and after a new
// picture took the old one's place.
TEST_F(QtDraw, PictureDrawnRepeatedlyEqualsPlayed) {
    auto record = [](auto draw) {
        MetafileRecorder rec(200, 100, {}, kReferenceScreen, qt_text_measure());
        draw(rec);
        return *EnhancedMetafile::from_bytes(rec.close().bytes());
    };
    const EnhancedMetafile scene = record(draw_scene);
    // Text in whatever colour the context has, as the sheet's symbols take the sheet's;
    // a thick line whose round end lies left of the frame.
    const EnhancedMetafile inheriting = record([](DrawingContext& dc) {
        dc.set_background_mode(BackgroundMode::Transparent);
        dc.select_font({.height = -12, .face = "Arial"});
        dc.text_out(3, 4, "AI1 WAVY");
        dc.select_pen({PenStyle::Solid, 2, 0});
        dc.move_to(0, 20);
        dc.line_to(60, 20);
    });
    // Inverting reads the pixels beneath.
    const EnhancedMetafile inverting = record([](DrawingContext& dc) {
        dc.set_background_mode(BackgroundMode::Transparent);
        dc.select_font({.height = -12, .face = "Arial"});
        dc.text_out(3, 4, "AI1 WAVY");
        dc.pat_blt({100, 40, 160, 80}, kDstInvert);
    });
    // A line far past the frame; a line from wherever the context's position was left.
    const EnhancedMetafile reaching = record([](DrawingContext& dc) {
        dc.move_to(10, 50);
        dc.line_to(400, 50);
    });
    const EnhancedMetafile continuing = record([](DrawingContext& dc) {
        dc.line_to(50, 60);
        dc.line_to(90, 20);
    });
    const Rect targets[] = {{0, 0, 200, 100},    {7, 5, 207, 105},    {-30, -20, 170, 80}, {300, 200, 500, 300},
                            {10, 120, 410, 320}, {150, 20, 350, 120}, {0, 0, 200, 100}};
    std::optional<EnhancedMetafile> slot;
    for (const auto format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        const EnhancedMetafile* pictures[] = {&inheriting, &scene, &inverting, &reaching, &continuing, &inheriting};
        for (size_t i = 0; i < std::size(pictures); ++i) {
            slot = *pictures[i]; // one address for every picture, as a rebuilt symbol has
            QImage played(420, 330, format), repeated(420, 330, format);
            for (int y = 0; y < played.height(); ++y) {
                for (int x = 0; x < played.width(); ++x) {
                    played.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, (x + y) % 256));
                }
            }
            repeated = played.copy();
            for (const bool repeat : {false, true}) {
                QPainter painter(repeat ? &repeated : &played);
                QtDrawingContext dc(painter);
                for (const Rect& target : targets) {
                    dc.set_text_color(&target - targets < 4 ? rgb(0, 90, 200) : 0);
                    dc.move_to(target.left + 9 * int(&target - targets), target.top + 3);
                    repeat ? dc.play_repeated(*slot, target) : void(play_metafile(dc, *slot, target));
                }
            }
            EXPECT_LE(largest_difference(repeated, played), 1) << "format " << format << ", picture " << i;
        }
    }
}

// Wires at right angles are filled run by run: the pixels must be the painter's own
// stroke of the same polyline, for every turn (left, right, on, and the steps a corner
// leaves), for pens the context draws itself and those it hands to the painter (dashes,
// wider, mixing), near and across the edge of the image, on both image kinds.
TEST_F(QtDraw, SquarePolylinesEqualTheStroke) {
    uint32_t seed = 12345;
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % uint32_t(n));
    };
    const Pen pens[] = {{PenStyle::Solid, 1, rgb(0, 0, 0)},
                        {PenStyle::Solid, 0, rgb(255, 0, 0)},
                        {PenStyle::Dash, 1, rgb(0, 0, 255)},
                        {PenStyle::Solid, 3, rgb(190, 160, 0)}};
    const Rop2 rops[] = {Rop2::CopyPen, Rop2::CopyPen, Rop2::White, Rop2::MergePenNot};
    for (const auto format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        QImage own(64, 48, format), stroked(64, 48, format);
        for (int y = 0; y < own.height(); ++y) {
            for (int x = 0; x < own.width(); ++x) {
                own.setPixel(x, y, qRgb(x * 4, y * 5, 128));
            }
        }
        stroked = own.copy();
        QPainter op(&own), sp(&stroked);
        QtDrawingContext dc(op);
        for (int line = 0; line < 3000; ++line) {
            // Mostly inside, some near and past the edges.
            std::vector<Point> points{{next(80) - 8, next(64) - 8}};
            for (int k = next(9); k >= 0; --k) {
                Point p = points.back();
                const int step = next(4) == 0 ? next(3) - 1 : next(40) - 20;
                (next(2) == 0 ? p.x : p.y) += step;
                points.push_back(p);
            }
            const size_t kind = size_t(line % 4 == 3 ? next(4) : next(2));
            dc.select_pen(pens[kind]);
            dc.set_rop2(rops[kind]);
            dc.polyline(points);
            const Pen& pen = pens[kind];
            QPen q(QColor(rops[kind] == Rop2::White
                              ? Qt::white
                              : QColor(red_of(pen.color), green_of(pen.color), blue_of(pen.color))));
            q.setWidth(std::max(1, pen.width));
            q.setCapStyle(pen.width <= 1 ? Qt::FlatCap : Qt::RoundCap);
            q.setJoinStyle(Qt::RoundJoin);
            q.setStyle(pen.style == PenStyle::Dash ? Qt::DashLine : Qt::SolidLine);
            sp.setPen(q);
            sp.setCompositionMode(rops[kind] == Rop2::MergePenNot ? QPainter::RasterOp_SourceOrNotDestination
                                                                  : QPainter::CompositionMode_SourceOver);
            std::vector<QPoint> qpoints;
            for (const Point& p : points) {
                qpoints.emplace_back(p.x, p.y);
            }
            sp.drawPolyline(qpoints.data(), int(qpoints.size()));
            // The raster painters write straight into the images.
            ASSERT_EQ(own, stroked) << "format " << format << ", line " << line;
        }
    }
}

// A text drawn again is set from the glyphs laid out the first time: every drawing must
// give the painter's own pixels for the same text, font and point, at fractional points
// (top and right alignment), with kerning, ligatures and Windows-1252 letters, in the
// fonts of the sheet and of pictures, on both image kinds.
TEST_F(QtDraw, TextDrawnAgainEqualsTheStraightDrawing) {
    const Font fonts[] = {{.height = -13, .face = "Arial"},
                          {.height = 20, .weight = 700, .face = "Times New Roman"},
                          {.height = -11, .italic = true, .face = "Courier New"},
                          {.height = -9, .face = "Arial"}};
    const char* texts[] = {"4711",
                           "block text 0123",
                           "AV To Wa Ty",
                           "office affine fl",
                           "\xC4\x80\xDF\xE9 x=1,5",
                           "a free text of some length on the sheet"};
    const uint32_t aligns[] = {kAlignLeft, kAlignBaseline, kAlignRight | kAlignBaseline,
                               kAlignCenter | kAlignBottom};
    for (const auto format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        QImage own(420, 260, format), straight(420, 260, format);
        own.fill(Qt::white);
        straight.fill(Qt::white);
        QPainter op(&own), sp(&straight);
        QtDrawingContext dc(op);
        dc.set_background_mode(BackgroundMode::Transparent);
        int n = 0;
        for (const Font& font : fonts) {
            const QFont q = qt_font(font);
            const QFontMetricsF fm(q);
            sp.setFont(q);
            dc.select_font(font);
            for (const char* text : texts) {
                const QString s = QString::fromUtf8(cp1252_to_utf8(text));
                for (const uint32_t align : aligns) {
                    // Three times: the first lays out, the later ones use what was kept.
                    for (int again = 0; again < 3; ++again, ++n) {
                        const int x = 210 + (n * 37) % 200 - 100, y = 10 + (n * 23) % 240;
                        const Rgb colour = rgb(n * 40 % 256, 0, 200);
                        dc.set_text_color(colour);
                        dc.set_text_align(align);
                        dc.text_out(x, y, text);
                        const uint32_t h = align & kAlignHorizontalMask, v = align & kAlignVerticalMask;
                        const double w = fm.horizontalAdvance(s);
                        const double dx = h == kAlignRight ? -w : h == kAlignCenter ? -w / 2 : 0;
                        const double dy = v == kAlignBaseline ? 0
                                          : v == kAlignBottom ? -fm.descent()
                                                              : fm.ascent();
                        sp.setPen(QColor(red_of(colour), green_of(colour), blue_of(colour)));
                        sp.drawText(QPointF(x + dx, y + dy), s);
                        ASSERT_EQ(own, straight)
                            << "format " << format << ", text " << text << ", drawing " << again << ", at "
                            << std::setprecision(12) << x + dx << "," << y + dy;
                    }
                }
            }
            // Block numbers, each drawn once, as the sheet's labels are; digits that
            // stand closer in pairs (11, 71, 17) among them.
            dc.set_text_align(kAlignLeft);
            std::vector<int> numbers{1111, 1711, 7117, 1011, 4711, 7777};
            for (int number = 1; number < 2000; number += number < 130 ? 1 : 37) {
                numbers.push_back(number);
            }
            for (const int number : numbers) {
                ++n;
                const std::string text = std::to_string(number);
                const int x = 10 + (n * 37) % 380, y = 10 + (n * 23) % 240;
                dc.text_out(x, y, text);
                sp.drawText(QPointF(x, y + fm.ascent()), QString::fromStdString(text));
                ASSERT_EQ(own, straight) << "format " << format << ", number " << text;
            }
        }
    }
}

TEST_F(QtDraw, InvertingMarksDrawnTwiceLeaveNoTrace) {
    DrawWindow window;
    window.resize(120, 80);
    {
        auto buffer = begin_back_buffer_white(&window);
        draw_scene(*get_back_buffer_dc(buffer.get()));
        end_back_buffer(std::move(buffer));
    }
    const QImage before = window.picture().copy();
    auto mark = [&](DrawingContext& dc) {
        dc.set_rop2(Rop2::Not);
        dc.select_brush({BrushStyle::Null, 0});
        dc.rectangle({5, 5, 70, 60}); // rubber band
        dc.set_rop2(Rop2::XorPen);
        dc.select_pen({PenStyle::Solid, 1, rgb(255, 255, 255)});
        const Point band[] = {{8, 8}, {60, 8}, {60, 50}, {8, 50}, {8, 8}};
        dc.polyline(band);
        dc.pat_blt({30, 30, 50, 45}, kDstInvert);
        Bitmap marker{2, 1, {0xFFFFFF00, 0xFF0000FF}};
        dc.stretch_bitmap({10, 60, 40, 70}, marker, kSrcInvert);
        draw_focus_rect(dc, {110, 70, 75, 10}); // corners either way round
    };
    { WindowDc dc(window); mark(dc.dc()); }
    EXPECT_NE(window.picture(), before);
    // The focus rectangle is a frame: its corner inverted once, its inside untouched.
    EXPECT_EQ(window.picture().pixel(75, 10), ~before.pixel(75, 10) | 0xFF000000u);
    EXPECT_EQ(window.picture().pixel(109, 69), ~before.pixel(109, 69) | 0xFF000000u);
    EXPECT_EQ(window.picture().pixel(90, 40), before.pixel(90, 40));
    { WindowDc dc(window); mark(dc.dc()); }
    EXPECT_EQ(window.picture(), before);
}

TEST_F(QtDraw, BackBufferCopyAndWhite) {
    DrawWindow window;
    window.resize(50, 40);
    window.picture().fill(Qt::red);
    const QImage red = window.picture().copy();
    end_back_buffer(begin_back_buffer_copy(&window));
    EXPECT_EQ(window.picture(), red);
    auto white = begin_back_buffer_white(&window);
    EXPECT_EQ(white->client_rect(), (Rect{0, 0, 50, 40}));
    end_back_buffer(std::move(white));
    EXPECT_EQ(count_not_white(window.picture()), 0);
    EXPECT_EQ(get_back_buffer_dc(nullptr), nullptr);
    end_back_buffer(nullptr);
}

// A buffer of the window's size becomes its picture; one the window outgrew while it was
// open lands at 0, 0 of the grown picture, which is white beyond the old size.
TEST_F(QtDraw, BackBufferEndsAsThePictureAtItsOwnSize) {
    // A window-sized picture lives on memory of its own; drawn again into the spare one,
    // and kept past the window that drew it.
    QImage kept;
    for (const QSize size : {QSize(900, 700), QSize(200, 100)}) {
        DrawWindow large;
        large.resize(size);
        for (int again = 0; again < 2; ++again) {
            auto buffer = begin_back_buffer_white(&large);
            draw_scene(buffer->dc());
            end_back_buffer(std::move(buffer));
        }
        ImageSurface direct(size.width(), size.height());
        draw_scene(direct.dc());
        EXPECT_EQ(large.picture(), direct.image());
        if (kept.isNull()) {
            kept = large.picture();
        }
    }
    ImageSurface again(900, 700);
    draw_scene(again.dc());
    EXPECT_EQ(kept, again.image());

    DrawWindow window;
    window.resize(200, 100);
    // Shown before anything was drawn: white.
    const QImage shown = window.grab().toImage();
    EXPECT_EQ(shown.size(), QSize(200, 100));
    EXPECT_EQ(count_not_white(shown), 0);
    {
        auto buffer = begin_back_buffer_white(&window);
        draw_scene(buffer->dc());
        end_back_buffer(std::move(buffer));
    }
    ImageSurface direct(200, 100);
    draw_scene(direct.dc());
    EXPECT_EQ(window.picture(), direct.image());

    auto buffer = begin_back_buffer_white(&window);
    window.resize(300, 150);
    buffer->dc().pat_blt({0, 0, 200, 100}, kBlackness);
    end_back_buffer(std::move(buffer));
    ASSERT_EQ(window.picture().size(), QSize(300, 150));
    EXPECT_EQ(window.picture().pixel(199, 99) & 0xFFFFFF, 0u);
    EXPECT_EQ(window.picture().pixel(200, 99) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(window.picture().pixel(299, 149) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(QtDraw, FontHeightFollowsGdiRules) {
    // Negative: the character (em) height; positive: the cell height.
    EXPECT_EQ(qt_font({.height = -40}).pixelSize(), 40);
    const QFontMetricsF cell(qt_font({.height = 40}));
    EXPECT_NEAR(cell.ascent() + cell.descent(), 40.0, 1.0);
    EXPECT_EQ(qt_font({.face = "Arial"}).family(), "Liberation Sans");
    EXPECT_EQ(QFontInfo(qt_font({.height = -12})).family(), "Liberation Sans");
    // A width narrows the characters.
    const double normal = QFontMetricsF(qt_font({.height = -10})).horizontalAdvance("MMMM");
    const double narrow = QFontMetricsF(qt_font({.height = -10, .width = 3})).horizontalAdvance("MMMM");
    EXPECT_LT(narrow, normal * 0.8);
}

TEST_F(QtDraw, PlacedPictureWipesAndPlaysOrLeavesUntouched) {
    MetafileRecorder rec(20, 10);
    rec.pat_blt({0, 0, 20, 10}, kBlackness);
    const EnhancedMetafile picture = rec.close();
    const Rect rect{0, 0, 20, 10};
    ImageSurface buffer(100, 50, rgb(255, 0, 0));
    const Rect client{0, 0, 100, 50};
    const QImage before = buffer.image().copy();
    // Entirely outside: nothing drawn.
    EXPECT_EQ(draw_placed_picture(buffer.dc(), client, {0, 0, 100, 60, &rect, &picture}), 0);
    EXPECT_EQ(buffer.image(), before);
    // One pixel overlapping at the bottom-right corner: drawn, clipped by the image.
    EXPECT_EQ(draw_placed_picture(buffer.dc(), client, {10, 5, 109, 54, &rect, &picture}), 1);
    EXPECT_EQ(buffer.image().pixel(99, 49) & 0xFFFFFF, 0u);
    EXPECT_EQ(buffer.image().pixel(98, 49) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(draw_placed_picture(buffer.dc(), client, {0, 0, 0, 0, nullptr, &picture}), 0);
}

TEST_F(QtDraw, PdfThroughPainterMeasuredWithPoppler) {
    if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "pdftoppm not installed";
    }
    const auto dir = std::filesystem::path(testing::TempDir()) / ("zm_draw_pdf_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto pdf = dir / "page.pdf";
    {
        QPdfWriter writer(QString::fromStdString(pdf.string()));
        writer.setResolution(100);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        QtDrawingContext dc(painter);
        dc.select_brush({BrushStyle::Solid, 0});
        dc.rectangle({100, 200, 300, 400}); // a black square, 2 x 2 inches
    }
    const std::string cmd = "pdftoppm -r 50 -png -singlefile " + zm::test::shell_word(pdf.string()) + " " +
                            zm::test::shell_word((dir / "page").string());
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    QImage page(QString::fromStdString((dir / "page.png").string()));
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.pixel(100, 150) & 0xFFFFFF, 0u);        // centre of the square at 50 dpi
    EXPECT_EQ(page.pixel(30, 30) & 0xFFFFFF, 0xFFFFFFu);   // outside
    std::filesystem::remove_all(dir);
}
