// Produces the pictures the programs load from the program folder: the drawing frames
// of the three languages (enhanced metafiles written by our own recorder), the bitmaps
// of the title block, the palette markers and the splash, the connection diagram's
// page pictures and terminal bitmaps (folder "diagram"), and, for review, the block
// symbols of a block server and PNG copies of everything.
//
//   zm_picture_gen --bin DIR [--preview DIR] [--symbols DIR --block-server LIB]
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/draw/dib.h"
#include "platform/draw/metafile_player.h"
#include "platform/draw/metafile_recorder.h"
#include "platform/draw/qt/qt_drawing_context.h"
#include "platform/os/atomic_file.h"
#include "resources/diagram_pictures.h"
#include "tool/diagram/block_server_types.h"

namespace fs = std::filesystem;
using namespace zm::platform;

namespace {

// A4 landscape on the reference screen: 297 x 210 mm at 25 hundredths of a mm per pixel.
constexpr int32_t kPageWidth = 1188;
constexpr int32_t kPageHeight = 840;

// The title block is laid out in the page grid of 2960 x 2090 units it is printed in.
int32_t px(int32_t u) { return u * kPageWidth / 2960; }
// Both scalings truncate, so a line drawn twice from the same unit value falls on the same pixel.
// px(60) is 71280 / 2960 = 24, py(2080) is 1747200 / 2090 = 835. Offsets in pixels are added after
// the call, not inside it.
int32_t py(int32_t v) { return v * kPageHeight / 2090; }

struct FrameTexts {
    // Used twice: as the name of the file in the output folder and as the picture name inside the
    // metafile.
    const char* file;
    const char* change;
    const char* date;
    const char* name;
    const char* description;
    const char* project;
    const char* sheet;
};

// Labels are Windows-1252 bytes.
constexpr FrameTexts kFrames[] = {
    {"FramexG.emf", "\xC4nderung", "Datum", "Name", "Benennung", "Projekt", "Blatt"},
    {"FramexE.emf", "Change", "Date", "Name", "Description", "Project", "Sheet"},
    {"FramexF.emf", "Modification", "Date", "Nom", "D\xE9signation", "Projet", "Feuille"},
};

// Records one language's frame. Pen, brush, font and alignment stay selected until the next select
// call, so the order of the steps matters: moving a block changes the line width or text position
// of what follows.
EnhancedMetafile draw_frame(const FrameTexts& t) {
    // The description of an enhanced metafile is the program name, a zero, the picture name and
    // two zeros. The explicit lengths 11 and 2 keep those zeros in the strings; without them each
    // literal would end at its first zero.
    MetafileRecorder dc(kPageWidth, kPageHeight, std::string("ZM84 frame\0", 11) + t.file + std::string("\0\0", 2),
                        kReferenceScreen, qt_text_measure());
    dc.set_background_mode(BackgroundMode::Transparent);
    // Stays selected for the whole frame, so both rectangles are outlines and leave the page
    // inside them untouched.
    dc.select_brush({BrushStyle::Null, 0});
    // Border and drawing area.
    dc.select_pen({PenStyle::Solid, 1, 0});
    dc.rectangle({px(20), py(20), px(2940), py(2080)});
    dc.select_pen({PenStyle::Solid, 2, 0});
    // Shares the bottom edge 2080 with the border: there is a margin at the left, top and right,
    // none below.
    dc.rectangle({px(60), py(60), px(2900), py(2080)});
    // Zones: 1 to 8 across, A to F down, in the margin.
    dc.select_font({.height = -9, .face = "Arial"});
    dc.set_text_align(kAlignCenter);
    dc.select_pen({PenStyle::Solid, 1, 0});
    for (int i = 0; i < 8; ++i) {
        // Eight zones of 355 fill the drawing area exactly: 60 + 8 * 355 = 2900. The first has no
        // dividing line, since the edge of the drawing area is already there.
        const int32_t x0 = 60 + i * 355, x1 = x0 + 355;
        if (i > 0) {
            dc.move_to(px(x0), py(20));
            dc.line_to(px(x0), py(60));
        }
        const char label[2] = {char('1' + i), 0};
        dc.text_out(px((x0 + x1) / 2), py(28), label);
    }
    for (int i = 0; i < 6; ++i) {
        // Six zones of 303 end at 60 + 1818 = 1878, just above the title block, which begins at
        // 1905.
        const int32_t y0 = 60 + i * 303, y1 = y0 + 303;
        if (i > 0) {
            dc.move_to(px(20), py(y0));
            dc.line_to(px(60), py(y0));
        }
        const char label[2] = {char('A' + i), 0};
        // The alignment only centres across, so the text hangs down from its y; 5 pixels up puts
        // the 9 pixel letters about the middle of the zone.
        dc.text_out(px(40), py((y0 + y1) / 2) - 5, label);
    }
    // Title block: four rows of 43 units from 1915, columns at the printed fields.
    dc.select_pen({PenStyle::Solid, 2, 0});
    dc.move_to(px(60), py(1905));
    dc.line_to(px(2900), py(1905));
    dc.select_pen({PenStyle::Solid, 1, 0});
    // These are 1915 plus 43, 86 and 129. The rows are ruled only from 60 to 910 and from 2690 to
    // 2900; the columns between have their own line at 1992.
    for (int32_t y : {1958, 2001, 2044}) {
        dc.move_to(px(60), py(y));
        dc.line_to(px(910), py(y));
        dc.move_to(px(2690), py(y));
        dc.line_to(px(2900), py(y));
    }
    dc.move_to(px(1640), py(1992));
    dc.line_to(px(2690), py(1992));
    for (int32_t x : {330, 500, 740, 910, 1265, 1640, 2120, 2690}) {
        dc.move_to(px(x), py(1905));
        dc.line_to(px(x), py(2080));
    }
    // A short divider at the foot of the column from 2120 to 2690, not reaching up to the line at
    // 1992.
    dc.move_to(px(2280), py(2044));
    dc.line_to(px(2280), py(2080));
    // Small labels in the cells' corners, clear of the printed fields.
    dc.select_font({.height = -7, .face = "Arial"});
    dc.set_text_align(kAlignRight | kAlignBottom);
    // Takes the lower right corner of a cell in page units and keeps the text off the lines by 2
    // and 1 pixels. For (330, 1958) the corner is pixel (132, 786), so the text ends at (130,
    // 785).
    auto label = [&](int32_t x, int32_t y, const char* text) { dc.text_out(px(x) - 2, py(y) - 1, text); };
    label(330, 1958, t.change);
    label(500, 1958, t.date);
    label(740, 1958, t.name);
    // No line runs at 1958 in this column or the next; the height only puts both labels level with
    // those on the left.
    label(2120, 1958, t.description);
    label(2690, 1958, t.project);
    label(2900, 2080, t.sheet);
    return dc.close();
}

// Converts to 32 bits a pixel first, because the row copy below reads each pixel as one uint32_t.
// The result has its rows packed without gaps, top row first.
Bitmap to_bitmap(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    Bitmap b{rgb.width(), rgb.height(), {}};
    b.pixels.resize(size_t(b.width) * size_t(b.height));
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(rgb.constScanLine(y));
        std::copy(line, line + rgb.width(), b.pixels.begin() + ptrdiff_t(y) * b.width);
    }
    return b;
}

// A picture of plain shapes and a caption, drawn through our own drawing context.
Bitmap picture(int32_t w, int32_t h, Rgb background, Rgb accent, const char* caption, int32_t text_height) {
    ImageSurface s(w, h, background);
    DrawingContext& dc = s.dc();
    // The outline lies 2 pixels inside the edge, so that the 3 pixel pen is not cut off by the
    // picture's border.
    dc.select_pen({PenStyle::Solid, 3, accent});
    dc.select_brush({BrushStyle::Null, 0});
    dc.rectangle({2, 2, w - 2, h - 2});
    // Without a caption only the outline is drawn and text_height is not used. Where accent equals
    // background, as for BM_GELB, the result is one plain colour.
    if (caption) {
        dc.select_brush({BrushStyle::Solid, accent});
        dc.select_pen({PenStyle::Null, 1, 0});
        // For 340 x 170 the bar runs from 83 to 87 and the caption's bottom sits at 79, so the two
        // do not touch.
        dc.rectangle({12, h / 2 - 2, w - 12, h / 2 + 2});
        dc.set_background_mode(BackgroundMode::Transparent);
        dc.set_text_color(accent);
        dc.select_font({.height = -text_height, .weight = 700, .face = "Arial"});
        dc.set_text_align(kAlignCenter | kAlignBottom);
        dc.text_out(w / 2, h / 2 - 6, caption);
    }
    return to_bitmap(s.image());
}

bool write_bytes(const fs::path& path, std::string_view bytes) {
    if (!write_file_atomic(path, bytes)) {
        std::fprintf(stderr, "zm_picture_gen: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// The preview is optional: an empty path skips it, and the return value tells of the BMP alone.
bool write_bitmap(const fs::path& bin, const fs::path& preview, const std::string& name, const Bitmap& b) {
    const auto bytes = encode_bmp(b);
    if (!write_bytes(bin / (name + ".bmp"), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        return false;
    }
    if (!preview.empty()) {
        // This QImage does not copy the pixels but points into b, so it must not outlive b; here
        // it is gone at the end of the statement.
        QImage(reinterpret_cast<const uchar*>(b.pixels.data()), b.width, b.height, b.width * 4, QImage::Format_RGB32)
            .save(QString::fromStdString((preview / (name + ".png")).string()));
    }
    return true;
}

// Takes the frame's right and bottom as width and height, which holds for pictures whose frame
// begins at 0, 0.
void preview_metafile(const fs::path& png, const EnhancedMetafile& m) {
    const Rect f = m.frame_pixels();
    ImageSurface s(f.right, f.bottom);
    play_metafile(s.dc(), m, {0, 0, f.right, f.bottom});
    s.image().save(QString::fromStdString(png.string()));
}

} // namespace

// Returns 2 without an output folder and 1 at the first picture that fails; files written before
// that stay.
int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform plugin on creation. The 0
    // keeps a value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    fs::path bin, preview, symbols, server;
    // Keys and values come in pairs; the bound keeps argv[i + 1] inside the arguments.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        (key == "--bin" ? bin : key == "--preview" ? preview : key == "--symbols" ? symbols : server) = argv[i + 1];
    }
    if (bin.empty()) {
        std::fprintf(stderr, "usage: zm_picture_gen --bin DIR [--preview DIR] [--symbols DIR --block-server LIB]\n");
        return 2;
    }
    fs::create_directories(bin);
    if (!preview.empty()) {
        fs::create_directories(preview);
    }
    for (const FrameTexts& t : kFrames) {
        const EnhancedMetafile frame = draw_frame(t);
        std::string error;
        if (!frame.save_file(bin / t.file, &error)) {
            std::fprintf(stderr, "zm_picture_gen: %s\n", error.c_str());
            return 1;
        }
        if (!preview.empty()) {
            preview_metafile(preview / (fs::path(t.file).stem().string() + ".png"), frame);
        }
    }
    const struct {
        const char* name;
        Bitmap bitmap;
    } bitmaps[] = {
        {"Bild1", picture(340, 170, rgb(255, 255, 255), rgb(0, 64, 160), "ZM84", 48)},
        {"Bild2", picture(340, 170, rgb(255, 255, 255), rgb(96, 96, 96), "Engineering", 36)},
        {"BM_GELB", picture(64, 32, rgb(255, 255, 0), rgb(255, 255, 0), nullptr, 0)},
        {"BM_BLAU", picture(64, 32, rgb(0, 128, 255), rgb(0, 128, 255), nullptr, 0)},
        {"BM_KNOPF", picture(16, 16, rgb(192, 192, 192), rgb(96, 96, 96), nullptr, 0)},
        {"BM_START_NEU", picture(400, 280, rgb(240, 244, 250), rgb(0, 64, 160), "ZMTOOL", 56)},
    };
    for (const auto& b : bitmaps) {
        if (!write_bitmap(bin, preview, b.name, b.bitmap)) {
            return 1;
        }
    }
    // The connection diagram's pictures and bitmaps, in their own folder.
    const fs::path diagram = bin / "diagram";
    fs::create_directories(diagram);
    for (const auto& [number, picture] : zm::resources::draw_diagram_pictures(qt_text_measure())) {
        char name[32];
        // Pads the number to three digits: 7 becomes Anschl007.emf.
        std::snprintf(name, sizeof name, "Anschl%03d.emf", number);
        std::string error;
        if (!picture.save_file(diagram / name, &error)) {
            std::fprintf(stderr, "zm_picture_gen: %s\n", error.c_str());
            return 1;
        }
        if (!preview.empty()) {
            preview_metafile(preview / (fs::path(name).stem().string() + ".png"), picture);
        }
    }
    for (const auto& b : zm::resources::draw_terminal_bitmaps()) {
        const auto bytes = zm::resources::encode_monochrome_bmp(b);
        if (!write_bytes(diagram / (b.name + ".bmp"),
                         std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
            return 1;
        }
    }
    if (!symbols.empty()) {
        std::string error;
        auto source = zm::diagram::BlockServerTypeSource::open(server, &error);
        if (!source) {
            std::fprintf(stderr, "zm_picture_gen: %s\n", error.c_str());
            return 1;
        }
        fs::create_directories(symbols);
        auto tables = std::make_unique<zm::diagram::SymbolTables>();
        const int32_t count = zm::diagram::build_block_symbols(*source, *tables, {.measure = qt_text_measure()});
        for (int32_t i = 0; i < count; ++i) {
            // The same index serves the type map and the symbol table; the file carries the type
            // number, not the index.
            const std::string stem = "symbol_" + std::to_string(source->type_map()[size_t(i)]);
            if (!tables->symbols[size_t(i)]->save_file(symbols / (stem + ".emf"), &error)) {
                std::fprintf(stderr, "zm_picture_gen: %s\n", error.c_str());
                return 1;
            }
            if (!preview.empty()) {
                preview_metafile(preview / (stem + ".png"), *tables->symbols[size_t(i)]);
            }
        }
    }
    return 0;
}
