/*
 * Tests how a sheet is painted, mostly by recording the drawing calls in a RecordingDc and
 * comparing lines, texts, fills and pens with values worked out from the model. Blocks and
 * connections are set up first, then the view's window, scroll position or page size, and then one
 * of the sheet's drawing methods runs. Painting also writes results back into the view, such as
 * extents, page counts and the survey scale, which later steps and checks read. The last tests
 * cover the edgtool program with its exported metafile, and symbol pictures that are drawn on
 * first use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/draw/metafile.h"

#include "full_engineering.h"
#include "sheet_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/shell_word.h"
#include "tool/model/block_types.h"
#include "tool/sheet/sheet_symbols.h"

using namespace zm::editor;
using namespace zm::editor::test;
using zm::platform::PenStyle;
using zm::platform::Point;
using zm::platform::rgb;
using zm::platform::Rop2;

namespace {

// One block of every type of the line on a grid, each analog output wired to the next
// block that has an analog input, each digital output to the next with a digital input.
void every_type(SheetOn& f) {
    // Eight blocks stand in a row, 240 apart across and 192 apart down, so the type with i = 9
    // lies at (264, 216).
    const int n = f.m().types.type_count();
    for (int i = 0; i < n; ++i) {
        const int row = f.block(f.m().types.get_block_type_of_index(i), 100 + i, 24 + (i % 8) * 240, 24 + (i / 8) * 192);
        if (f.m().types.get_block_type_of_index(i) == zm::model::kTypeYVar) {
            f.name(row, "NET");
        }
    }
    // The matching input kind is reached by adding 2 to the output kind, so this loop depends on
    // the order of the pin kind constants.
    for (int kind : {kAnalogOut, kDigitalOut}) {
        for (int a = 0; a < f.t().block_count; ++a) {
            const int out = f.pin_of(a, kind);
            if (out == 0) {
                continue;
            }
            // Only later blocks are searched, so wires run from a lower to a higher row and form
            // no loops. An output gets at most one wire, as the search stops at the first free
            // input; an output without a later match stays open.
            for (int b = a + 1; b < f.t().block_count; ++b) {
                const int in = f.pin_of(b, kind + 2);
                // An input may carry one wire only, so the existing connections are searched for
                // one that already ends at this pin.
                bool taken = false;
                for (int c = 0; c < f.t().connection_count; ++c) {
                    taken |= f.t().connection(c).dest_row == b && f.t().connection(c).dest_pin == in;
                }
                if (in != 0 && !taken) {
                    f.connect(a, out, b, in);
                    break;
                }
            }
        }
    }
}

// Each pair of neighbouring points must share x or y. Repeated points pass, and so does a line of
// fewer than two points.
bool axis_aligned(const std::vector<Point>& p) {
    for (size_t i = 1; i < p.size(); ++i) {
        if (p[i].x != p[i - 1].x && p[i].y != p[i - 1].y) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(SheetPainting, EveryLineDrawsBlocksLabelsAndRoutedWires) {
    for (const auto& [combined, folder] : {std::pair{7, zm::test::fake_dir()}, {22, zm::test::fake_dir()}, {33, zm::test::bin_dir()}}) {
        SheetOn f(combined, folder);
        every_type(f);
        ASSERT_GT(f.t().connection_count, 0) << combined;
        auto& sheet = *f.sheet;
        // Large enough to show all the blocks: the last column starts at 24 + 7 * 240 = 1704. No
        // wire is left out for lying outside the window, so the number of lines can be compared
        // with the number of connections.
        sheet.view.client_rect = {0, 0, 4000, 4000};
        // Scroll values other than zero, and different from each other, show a missing offset or
        // swapped axes in the positions below.
        sheet.view.scroll_x = 12;
        sheet.view.scroll_y = 24;
        RecordingDc dc;
        sheet.paint_sheet(dc);
        // Every connection is drawn once, from its source pin to its destination pin
        // (from the symbol's pin records), in horizontal and vertical segments.
        ASSERT_EQ(dc.lines.size(), size_t(f.t().connection_count)) << combined;
        for (int c = 0; c < f.t().connection_count; ++c) {
            const auto& con = f.t().connection(c);
            const auto& src = f.t().row(con.source_row);
            const auto& dst = f.t().row(con.dest_row);
            // Pin positions are relative to the block. Adding the block's position and subtracting
            // the scroll offset gives the point in the window.
            const auto a = f.symbols->pin_position(src.type_index, con.source_pin);
            const auto b = f.symbols->pin_position(dst.type_index, con.dest_pin);
            ASSERT_TRUE(a && b);
            const auto& drawn = dc.lines[size_t(c)].points;
            EXPECT_EQ(drawn.front(), (Point{src.x + a->x - 12, src.y + a->y - 24})) << combined << " wire " << c;
            EXPECT_EQ(drawn.back(), (Point{dst.x + b->x - 12, dst.y + b->y - 24})) << combined << " wire " << c;
            EXPECT_TRUE(axis_aligned(drawn)) << combined << " wire " << c;
            // A wire is digital when it leaves its block at the digital output pin; the expected
            // colour follows from that, not from a type stored with the line.
            const bool digital = f.pin_of(con.source_row, kDigitalOut) == con.source_pin;
            EXPECT_EQ(dc.lines[size_t(c)].pen.color, digital ? rgb(0, 0, 255) : rgb(0, 0, 0)) << combined;
        }
        // Every library block gets its number under its symbol.
        for (int row = 0; row < f.t().block_count; ++row) {
            const auto& r = f.t().row(row);
            // Fixed types such as connectors and variables have no number under their symbol and
            // are passed over.
            if (zm::model::is_fixed_block_type(f.m().types.get_block_type_of_index(r.type_index))) {
                continue;
            }
            const int32_t h = f.symbols->rects[size_t(r.type_index)][3];
            const Point at{r.x - 12, r.y + h - 2 - 24};
            const bool found = std::any_of(dc.texts.begin(), dc.texts.end(), [&](const DrawnText& t) {
                return t.at == at && t.text == std::to_string(r.block_number);
            });
            EXPECT_TRUE(found) << combined << " block " << r.block_number;
        }
        // The extents cover the drawing, and the steps reach it.
        int32_t right = 0;
        for (int row = 0; row < f.t().block_count; ++row) {
            right = std::max(right, f.t().row(row).x + sheet.geometry.get_block_geometry_right(row));
        }
        EXPECT_GE(sheet.view.extent_x, right);
        // The window's width plus a hundred scroll steps has to reach the right end of the sheet.
        // A step rounded down too far would leave the last part out of reach.
        EXPECT_GE(sheet.view.client_rect.width() + sheet.view.h_step * 100, sheet.view.extent_x);
    }
}

TEST(SheetPainting, SheetsPensAndMarks) {
    SheetOn f(33, zm::test::bin_dir());
    using namespace zm::model;
    auto& sheet = *f.sheet;
    const int a = f.block(kTypeXPin, 2300, 0, 0);
    const int b = f.block(kTypeYVar, 2301, 300, 48);
    const int c = f.block(kTypeXPin, 2302, 0, 200);
    const int d = f.block(kTypeYVar, 2303, 300, 200);
    const int e = f.block(kTypeXPin, 2304, 0, 400);
    const int g = f.block(kTypeYVar, 2305, 3000, 5000);
    const int ab = f.connect(a, 7, b, 7);
    f.connect(c, 7, d, 7);
    f.connect(e, 7, g, 7);
    // Both ends of the third wire go to another sheet. Its block at (3000, 5000) still has to
    // stretch the extent downwards, while its wire must neither be drawn nor widen the extent.
    f.t().row(e).sheet_id = 2001;
    f.t().row(g).sheet_id = 2001;

    RecordingDc dc;
    sheet.paint_sheet(dc);
    EXPECT_EQ(dc.lines.size(), 2u) << "the wire of sheet 2001 is not drawn";
    EXPECT_EQ(sheet.view.extent_y, 5000 + f.symbols->rects[size_t(f.t().row(g).type_index)][3])
        << "blocks of other sheets still count";
    const int32_t wire_right = sheet.view.extent_x;
    EXPECT_LT(wire_right, 3000 + 300) << "their wires do not";

    // Pens: analog black and binary blue dashed, or red and solid blue without dig_line.
    EXPECT_EQ(dc.lines[0].pen, (zm::platform::Pen{PenStyle::Solid, 1, rgb(0, 0, 0)}));
    sheet.dig_line = 0;
    RecordingDc solid;
    sheet.paint_sheet(solid);
    EXPECT_EQ(solid.lines[0].pen, (zm::platform::Pen{PenStyle::Solid, 1, rgb(255, 0, 0)}));
    // The wires set up above are analog, so a binary one is routed by hand to check its pen:
    // dashed with dig_line 1, solid with 0, and blue in both.
    Polyline binary = route_polyline({0, 0, 32, 7}, {0, 50, 64, 7}, 0, {});
    for (int32_t dig : {1, 0}) {
        sheet.dig_line = dig;
        RecordingDc one;
        sheet.draw_polyline(one, binary, kDrawOrdinary, 0, 0);
        EXPECT_EQ(one.lines[0].pen, (zm::platform::Pen{dig ? PenStyle::Dash : PenStyle::Solid, 1, rgb(0, 0, 255)}));
    }

    sheet.dig_line = 1;
    // The selected connection on top with its inverting pen, the rest of its net marked.
    f.connect(a, 7, d, 7);
    // A selected connection is stored as its index plus 10000, so index 0 is kept as 10000. The
    // net has to be followed before painting, as its marks decide the pens of the other wires.
    sheet.selected_connection = ab + 10000;
    sheet.connections.follow_net_chain(ab);
    RecordingDc marked;
    sheet.paint_sheet(marked);
    ASSERT_EQ(marked.lines.size(), 3u);
    // The lines come in the order of the connections with the hidden one left out: the selected
    // wire, the foreign net, then the rest of the marked net.
    EXPECT_EQ(marked.lines[0].pen, (zm::platform::Pen{PenStyle::Solid, 3, rgb(190, 160, 0)}));
    EXPECT_EQ(marked.lines[0].rop, Rop2::MergePenNot);
    EXPECT_EQ(marked.lines[1].pen.color, rgb(0, 0, 0)) << "another net";
    EXPECT_EQ(marked.lines[2].pen, (zm::platform::Pen{PenStyle::Solid, 1, rgb(190, 160, 0)}));

    // The selection mark inverts the block's rectangle and a second call removes it.
    f.t().current_block_row = b;
    RecordingDc inv;
    sheet.invert_selection_rect(inv, 0);
    const auto& gr = sheet.geometry.get_block_rect(b);
    EXPECT_EQ(sheet.selection_mark(), (Rect{300 + gr[0], 48 + gr[1], 300 + gr[2], 48 + gr[3]}));
    // Inverting the same rectangle twice restores the pixels. The sheet remembers the mark between
    // the calls, and the second call clears it, which leaves two fills and an empty mark.
    sheet.invert_selection_rect(inv, 1);
    EXPECT_EQ(inv.fills.size(), 2u);
    EXPECT_TRUE(sheet.selection_mark().empty());
}

TEST(SheetPainting, PageLinesOnlyWithAPageSize) {
    SheetOn f(33, zm::test::bin_dir());
    auto& sheet = *f.sheet;
    f.block(zm::model::kTypeYVar, 2300, 900, 700);
    sheet.view.page_width = 400;
    sheet.view.page_height = 300;
    RecordingDc normal;
    // Painting comes first because it sets the extents from which the pages are counted.
    sheet.paint_sheet(normal);
    RecordingDc pages;
    sheet.draw_sheet_fit_view(pages, 1200, 900, 1);
    // With pages of 400 by 300 the block at (900, 700) lies in the third column, 800 to 1200, and
    // the third row, 600 to 900. This makes nine pages and nine page labels.
    EXPECT_EQ(sheet.view.page_columns, 3);
    EXPECT_EQ(sheet.view.page_rows, 3);
    int numbers = 0;
    for (const auto& t : pages.texts) {
        numbers += t.text.starts_with("Page ");
    }
    EXPECT_EQ(numbers, 9);
    // A page width of 0 alone turns the page lines off, even with the height still set.
    sheet.view.page_width = 0;
    RecordingDc nopage;
    sheet.draw_sheet_fit_view(nopage, 1200, 900, 1);
    for (const auto& t : nopage.texts) {
        EXPECT_FALSE(t.text.starts_with("Page "));
    }
}

TEST(SheetDrawing, ZoomOfPageAndOverview) {
    SheetOn f(33, zm::test::bin_dir());
    auto& sheet = *f.sheet;
    sheet.view.extent_x = 1000;
    sheet.view.extent_y = 1400;
    RecordingDc dc;
    sheet.draw_sheet_to_page(dc, 3000, 2100, 0);
    // The height decides: 0.9 * 2100 / 1400 = 1.35, while the width would allow 0.9 * 3000 / 1000
    // = 2.7.
    EXPECT_NEAR(sheet.drawing_zoom(), 1.35, 1e-9);
    EXPECT_EQ(sheet.drawing_top(), 150);
    sheet.draw_sheet_fit_view(dc, 3000, 2100, 1);
    // The overview uses 0.8 of the height for an extent enlarged by a tenth: 1400 becomes 1540,
    // and 1680 / 1540 is about 1.0909. The survey scale holds the same zoom as a float, so it is
    // compared less strictly.
    EXPECT_NEAR(sheet.drawing_zoom(), 2100 * 0.8 / 1540, 1e-9);
    EXPECT_NEAR(sheet.view.survey_scale, 1.0909f, 1e-4);
    EXPECT_EQ(sheet.view.survey_top, 150);
    // An empty sheet divides by nothing: scale 1.
    sheet.view.extent_x = sheet.view.extent_y = 0;
    sheet.draw_sheet_fit_view(dc, 3000, 2100, 1);
    EXPECT_EQ(sheet.drawing_zoom(), 1.0);
    sheet.draw_sheet_to_page(dc, 3000, 2100, 2);
    EXPECT_EQ(sheet.drawing_zoom(), 1.0);
}

TEST(SheetDrawing, PagesAndRegions) {
    SheetOn f(33, zm::test::bin_dir());
    auto& sheet = *f.sheet;
    // Blocks at the top-left of pages 1, 2 and 4 of a grid three pages across.
    const int p1 = f.block(f.m().types.get_block_type_of_index(0), 101, 24, 24);
    const int p2 = f.block(f.m().types.get_block_type_of_index(0), 102, 424, 24);
    const int p4 = f.block(f.m().types.get_block_type_of_index(0), 104, 24, 324);
    f.block(f.m().types.get_block_type_of_index(0), 109, 1100, 800);
    (void)p1, (void)p2, (void)p4;
    sheet.view.page_width = 400;
    sheet.view.page_height = 300;
    RecordingDc paint;
    sheet.paint_sheet(paint);
    ASSERT_EQ(sheet.view.page_columns, 3);
    RecordingDc survey;
    sheet.draw_sheet_fit_view(survey, 1200, 900, 1);
    // Keeps the texts that consist of digits alone, which are the block numbers here. Page titles
    // and empty texts drop out, so the result tells which blocks a page shows.
    auto labels = [](const RecordingDc& dc) {
        std::vector<std::string> v;
        for (const auto& t : dc.texts) {
            if (!t.text.empty() && t.text.find_first_not_of("0123456789") == std::string::npos) {
                v.push_back(t.text);
            }
        }
        return v;
    };
    RecordingDc page4;
    EXPECT_TRUE(sheet.draw_sheet_page(page4, 2000, 1400, 4, 0));
    EXPECT_EQ(labels(page4), (std::vector<std::string>{"104"}));
    RecordingDc page2;
    EXPECT_TRUE(sheet.draw_sheet_page(page2, 2000, 1400, 2, 2));
    EXPECT_EQ(labels(page2), (std::vector<std::string>{"102"}));
    EXPECT_EQ(page2.fills.size(), 4u) << "framed pages also cover the left margin";

    // No page grid: no page, and nothing divides by a zero page count.
    sheet.view.page_columns = 0;
    RecordingDc none;
    EXPECT_FALSE(sheet.draw_sheet_page(none, 2000, 1400, 1, 0));
    EXPECT_TRUE(none.texts.empty());
    // A region without width or height draws nothing.
    sheet.view.marked_rect = {10, 10, 10, 50};
    EXPECT_EQ(sheet.draw_sheet_region(none, 100, 100, 0), 1);
    sheet.view.marked_rect = {10, 10, 50, 10};
    EXPECT_EQ(sheet.draw_sheet_region(none, 100, 100, 0), 2);
    // Corners given the wrong way round are swapped.
    sheet.view.marked_rect = {50, 60, 10, 10};
    EXPECT_EQ(sheet.draw_sheet_region(none, 100, 100, 0), 0);
    EXPECT_EQ(sheet.view.marked_rect, (Rect{10, 10, 50, 60}));
}

TEST(SheetDrawing, SurveyOfEmptyAndFullEngineering) {
    SheetOn f(33, zm::test::bin_dir());
    auto& sheet = *f.sheet;
    sheet.view.survey_on = 1;
    RecordingDc empty;
    sheet.paint_sheet(empty);
    // Without blocks there is no extent to divide by; the scale must still be a finite number
    // above zero.
    EXPECT_TRUE(std::isfinite(sheet.view.survey_scale));
    EXPECT_GT(sheet.view.survey_scale, 0.0f);

    // Must stop the test on failure, as the counts below and the row 4998 marked at the end need
    // the whole drawing.
    ASSERT_NE(build_full_engineering(f.m(), sheet, 4999, 9000), 0);
    EXPECT_EQ(f.t().block_count, 4999);
    EXPECT_EQ(f.t().connection_count, 9000);
    sheet.view.survey_on = 0;
    RecordingDc normal;
    sheet.paint_sheet(normal);
    EXPECT_GT(normal.lines.size(), 0u);
    EXPECT_LT(normal.lines.size(), 9000u) << "wires far outside the window are not drawn";
    EXPECT_GT(sheet.view.extent_y, 1080);
    // The same drawing in the survey: the scale drops below 1 until the whole sheet fits, so no
    // wire lies outside and all 9000 are drawn.
    sheet.view.survey_on = 1;
    RecordingDc full;
    sheet.paint_sheet(full);
    EXPECT_EQ(full.lines.size(), 9000u);
    EXPECT_GT(sheet.view.survey_scale, 0.0f);
    EXPECT_LT(sheet.view.survey_scale, 1.0f);
    // The marked block of the processing-order display lies inside the survey picture.
    RecordingDc mark;
    // Row 4998 is the last of the 4999 blocks.
    sheet.mark_block(mark, 1080, 4998);
    ASSERT_EQ(mark.fills.size(), 1u);
    EXPECT_LE(mark.fills[0].right, 1920);
    EXPECT_LE(mark.fills[0].bottom, 1080);
}

TEST(MetafileExport, EdgtoolWritesTheSheetOfAFile) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("zm_edgtool_wmf_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path out = dir / "full.wmf";
    const std::string edgtool = zm::test::shell_word(std::string(zm::test::bin_dir()) + "/edgtool");
    const std::string cmd =
        edgtool + " wmf " +
        zm::test::shell_word(std::string(zm::test::source_dir()) + "/tests/model/data/full_n03.edg") + " " +
        zm::test::shell_word(out.string()) + " > " + zm::test::shell_word((dir / "info").string()) +
        " 2>/dev/null";
    // The tool's exit status is the first check. Its report on standard output goes to the info
    // file, whose first line is read next.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream info(dir / "info");
    std::string line;
    std::getline(info, line);
    EXPECT_TRUE(line.starts_with("b=")) << line;
    EXPECT_TRUE(line.ends_with("; 100 pix/inch")) << line;
    std::string error;
    const auto picture = zm::platform::EnhancedMetafile::load_file(out, &error);
    ASSERT_TRUE(picture) << error;
    EXPECT_GT(picture->records().size(), 100u);
    // The converter is optional here. Without it only this part is passed over, as the checks of
    // the error cases further down do not need it.
    if (std::system("command -v emf2svg-conv >/dev/null 2>&1") == 0) {
        const std::string conv = "emf2svg-conv -i " + zm::test::shell_word(out.string()) + " -o " +
                                 zm::test::shell_word((dir / "full.svg").string());
        EXPECT_EQ(std::system(conv.c_str()), 0);
        EXPECT_GT(fs::file_size(dir / "full.svg"), 1000u);
    }
    EXPECT_NE(std::system((edgtool + " wmf " + zm::test::shell_word((dir / "missing.edg").string()) + " " +
                           zm::test::shell_word(out.string()) + " 2>/dev/null")
                              .c_str()),
              0)
        << "an unreadable file is reported";

    // A block and a route at the bounds of the reader still draw; a block beyond them is
    // refused with its line.
    std::ifstream in(std::string(zm::test::source_dir()) + "/tests/model/data/full_n03.edg", std::ios::binary);
    const std::string full((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Writes a changed copy of the sample drawing and returns the command that exports it, with
    // the error output going to a file. The copy starts from the full text each time, so the edits
    // do not add up.
    const auto edited = [&](const char* name, const std::string& block) {
        std::string bytes = full;
        // The searched text has to be in the sample exactly like this; if it is not, replace gets
        // npos as its position and throws std::out_of_range. The new text may be longer than the
        // 12 characters it replaces.
        bytes.replace(bytes.find("> 3= 240  48"), 12, block);
        bytes.replace(bytes.find("3 484  60 700  60"), 17, "3 1000000 -1000000 1000000 -1000000");
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before the command runs.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return edgtool + " wmf " + zm::test::shell_word((dir / name).string()) + " " +
               zm::test::shell_word(out.string()) + " 2>" + zm::test::shell_word((dir / "errors").string()) +
               " >/dev/null";
    };
    EXPECT_EQ(std::system(edited("bounds.edg", "> 3= 1000000 -1000000").c_str()), 0);
    // 2147483600 still fits into 32 bits, only 47 below the largest value, so reading it succeeds
    // and the check of the bounds has to refuse it. Adding a block's width to it could overflow.
    EXPECT_NE(std::system(edited("beyond.edg", "> 3= 2147483600 48").c_str()), 0);
    // Each run overwrites the errors file, so it now holds the output of the refused drawing only.
    std::ifstream errors(dir / "errors");
    const std::string said((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("beyond.edg: line 60: block position 2147483600, 48 lies beyond the sheet"),
              std::string::npos)
        << said;
    fs::remove_all(dir);
}

// A type's picture is drawn when it is first shown, and it is the picture a build of every
// picture at once draws: in the build's language also when the language changed since
// (its sizes and pins were fixed by that build).
TEST(SymbolPictures, DrawnWhenFirstShownAsAWholeBuildDrawsThem) {
    SheetOn f(33, zm::test::bin_dir());
    // Widths that differ by character, so that a picture drawn without them would differ.
    const zm::platform::TextMeasure measure = [](const zm::platform::Font&, std::string_view text) {
        std::vector<int32_t> widths;
        // The widths run from 5 to 8 by character code: "A" is 65, leaves 1 and gets 6, while "B"
        // gets 7.
        for (char c : text) widths.push_back(5 + c % 4);
        return widths;
    };
    zm::diagram::SymbolTables later, whole;
    ASSERT_GT(build_model_symbols(f.m(), later, {.measure = measure}), 10);
    ModelSymbolSource source(f.m());
    zm::diagram::build_block_symbols(source, whole, {.measure = measure});
    ASSERT_EQ(later.count, whole.count);
    // Sizes and pins are the same at once, although the pictures of the first table are still
    // missing, as the check of symbol 0 shows.
    EXPECT_EQ(later.pool, whole.pool);
    EXPECT_EQ(later.rects, whole.rects);
    EXPECT_FALSE(later.symbols[0].has_value());
    const int chosen = f.m().types.get_selected_block_type();
    // Both the model and the block server are switched before the first picture is drawn. Drawing
    // late must go back to the language of the build for each picture, or its bytes would differ
    // from the whole build.
    f.m().language = f.m().language == 0 ? 1 : 0;
    f.m().server.call_dll_set_language(f.m().block_server_language());
    RecordingDc dc;
    for (int i = 0; i < later.count; ++i) {
        // The first playing draws the picture and stores it in the table, which is why the symbol
        // is expected to exist afterwards.
        zm::diagram::play_block_symbol(dc, later, i, 0, 0);
        ASSERT_TRUE(later.symbols[size_t(i)].has_value()) << i;
        ASSERT_TRUE(whole.symbols[size_t(i)].has_value()) << i;
        EXPECT_EQ(later.symbols[size_t(i)]->bytes(), whole.symbols[size_t(i)]->bytes()) << "type index " << i;
    }
    // Drawing a picture leaves the chosen type and the language as they were.
    EXPECT_EQ(f.m().types.get_selected_block_type(), chosen);
    // A table built after the switch has to differ in at least one picture. Otherwise the two
    // languages would draw alike, and the comparison above would prove nothing about the language.
    // The loop ends at the first difference.
    zm::diagram::SymbolTables other;
    build_model_symbols(f.m(), other, {.measure = measure});
    bool any_other = false;
    for (int i = 0; i < later.count && !any_other; ++i) {
        zm::diagram::play_block_symbol(dc, other, i, 0, 0);
        any_other = other.symbols[size_t(i)]->bytes() != later.symbols[size_t(i)]->bytes();
    }
    EXPECT_TRUE(any_other) << "the language switch changed no symbol's texts";
}
