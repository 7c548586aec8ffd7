/*
 * Each printout first settles whether there is anything to print, fills in a print request and
 * hands run_job a callable that draws the pages. run_job owns the shared course: printer choice,
 * room check, abort box, start and end of the job, and the mapping of the result to a
 * PrintOutcome. The callables share its drawing context and report a cancel through the `aborted`
 * reference, with an optional string number as their result. The page counts of the two sheet
 * printouts are valid only after sheet_is_empty has recomputed extents and page grid, so that call
 * has to come first.
 */
#include "tool/app/printing.h"

#include <algorithm>
#include <cstdio>

#include "platform/draw/dib.h"
#include "platform/draw/metafile_player.h"
#include "platform/os/output_file.h"
#include "platform/ui/strings.h"
#include "tool/sheet/sheet.h"
#include "tool/model/file_reasons.h"
#include "tool/model/listing.h"
#include "tool/model/model.h"

namespace zm::editor {

namespace {

using platform::Buttons;
using platform::Icon;

// String numbers of the language. Those read through print_text are cut to its lengths; the
// reasons from 4956 on and the program title are loaded whole.
constexpr int kCaption = 132, kDocument = 133, kSectionSuffix = 136, kJobFailed = 137, kEmptySelection = 138,
              kAborted = 139, kCancelButton = 262, kProgramTitle = 122, kNoPrinter = 4956,
              kPrinterRefused = 4957, kNoRoomOnPage = 4964, kTooLittleRoomOnPage = 4965;

void box(PrintEnvironment& env, int n) {
    env.prompt.ask({print_text(env.language, kCaption), print_text(env.language, n), Buttons::ok, Icon::none});
}

// The printer's own font for headers and page labels: 10 points.
platform::Font header_font(const platform::PrintJob& job) {
    // Multiplies before dividing, as the integer division would otherwise lose too much: at 600
    // dpi this gives 6000 / 72 = 83, while 600 / 72 * 10 would give 80.
    return platform::Font{.height = -(job.dpi_y() * 10 / 72), .face = "Arial"};
}

// Centres one line near the top edge, at 1/66 of the page height (100 on a page 6600 high). It
// measures with the font selected at that moment. When `text` is wider than the page, `fallback`
// takes its place, which callers use to drop a suffix from the title.
void draw_header(platform::PrintJob& job, const std::string& text, const std::string& fallback) {
    auto& dc = job.dc();
    const int w = job.width(), h = job.height();
    const std::string& shown = dc.text_width(text) > w ? fallback : text;
    dc.text_out(w / 2 - dc.text_width(shown) / 2, h / 66, shown);
}

// Why a job did not start, for the line under string 137; empty when not known.
std::string print_failure_text(int language, const platform::PrintFailure& failure) {
    using Kind = platform::PrintFailure::Kind;
    switch (failure.kind) {
    case Kind::output_file: return model::unwritable_file_text(language, failure.name, failure.code);
    case Kind::no_printer: return std::string(platform::load_string(language, kNoPrinter));
    case Kind::printer: return platform::format_string(language, kPrinterRefused, failure.name.c_str());
    case Kind::unknown: break;
    }
    // An empty answer makes run_job show string 137 alone, without a second line.
    return {};
}

// The room a printout needs on a page: any at all, and for the listing its header, a line
// and the page number. The connection diagram asks none: a page without size is told and
// printed on all the same.
using RoomNeeded = int (*)(const platform::PrintJob& job);
// Asking for one unit makes run_job refuse only pages that have no height or width at all.
int any_room(const platform::PrintJob&) {
    return 1;
}

// The listing's font on the printer: 8 points in a fixed-pitch face, which keeps the columns
// in line.
platform::Font listing_font(const platform::PrintJob& job) {
    // A ninth of an inch is 8 points, since 72 / 8 = 9; at 600 dpi the height is -66.
    return platform::Font{.height = -(job.dpi_y() / 9), .face = "Courier New"};
}
// With a line height of 75 the listing needs 225 units. The lower bound of 1 keeps the answer at 3
// or more even when the font reports no height.
int listing_room(const platform::PrintJob& job) {
    return 3 * std::max(1, job.line_height(listing_font(job)));
}

// One job: the abort box, the document, the pages by `pages`, and the closing message.
// `pages` answers false when it aborted the job itself (its own message is then given).
// Margins that leave a page less room than the printout needs (or none: margins larger than
// the paper) refuse the job before it starts, which would put a line or nothing on each of
// thousands of pages.
template <typename Pages>
PrintOutcome run_job(PrintEnvironment& env, const platform::PrintRequest& request, Pages&& pages,
                     RoomNeeded room = any_room) {
    // The result owns the choice and the choice holds the job, so `result` has to outlive the
    // references to them taken below.
    auto result = env.dialogs.choose(request);
    // No choice counts as cancelled, whether the user closed the dialog or it failed; a box
    // appears only for an error code that has a text.
    if (!result.choice) {
        show_print_dialog_error(env.prompt, env.language, result.error);
        return PrintOutcome::cancelled;
    }
    auto& choice = *result.choice;
    auto& job = *choice.job;
    // A null `room` skips the whole check, the width included. Otherwise the test comes before the
    // abort box and job.start, so a refusal leaves no job begun.
    if (room != nullptr && (job.width() < 1 || job.height() < room(job))) {
        // No room at all is margins larger than the paper; some, the printout's lines not fitting.
        const int why = job.width() < 1 || job.height() < 1 ? kNoRoomOnPage : kTooLittleRoomOnPage;
        env.prompt.ask({print_text(env.language, kCaption),
                        print_text(env.language, kJobFailed) + "\n" +
                            std::string(platform::load_string(env.language, why)),
                        Buttons::ok, Icon::warning});
        return PrintOutcome::failed;
    }
    auto abort = env.dialogs.open_abort_dialog("ZM 84 Engineering Tool", "Printing...",
                                               print_text(env.language, kCancelButton));
    bool aborted = false;
    int message = 0;
    const bool started = job.start(print_text(env.language, kDocument));
    if (started) {
        // The header font and the transparent background hold for the whole callable; restore
        // takes them back before the job ends.
        job.dc().save();
        job.dc().select_font(header_font(job));
        job.dc().set_background_mode(platform::BackgroundMode::Transparent);
        // The result is a string number for the closing box and counts only when `aborted` was
        // set; 0 then stands for the general text 139.
        message = pages(choice, job, *abort, aborted);
        job.dc().restore();
    }
    // Runs on each way out of the job: after the last page, after a cancel that left a page begun
    // but not ended, and after a start that failed.
    job.end();
    // The box goes before any closing message is asked. The empty-selection branch of
    // print_sheet_graphics has already closed it, so this can be the second call.
    abort->close();
    if (!started) {
        const std::string why = print_failure_text(env.language, job.failure());
        env.prompt.ask({print_text(env.language, kCaption),
                        print_text(env.language, kJobFailed) + (why.empty() ? "" : "\n" + why), Buttons::ok,
                        Icon::none});
        return PrintOutcome::failed;
    }
    if (aborted) {
        box(env, message != 0 ? message : kAborted);
        return PrintOutcome::aborted;
    }
    return PrintOutcome::printed;
}

// Reads the grid as last computed; sheet_is_empty brings it up to date.
int page_count(const Sheet& sheet) { return sheet.view.page_columns * sheet.view.page_rows; }

// Compares for inequality, not order, so a rectangle whose right edge lies left of its left edge
// still has an area, while one without width or height has none.
bool has_area(const platform::Rect& r) { return r.right != r.left && r.bottom != r.top; }

// Nothing to print: no extent either way, or no block.
bool sheet_is_empty(Sheet& sheet) {
    // Besides answering, this refreshes the extents and then the page grid on the sheet itself.
    // page_count and the drawing calls work on these values afterwards.
    sheet.compute_extents();
    sheet.view.compute_page_grid();
    return sheet.view.extent_x == 0 || sheet.view.extent_y == 0 || sheet.model().tables.block_count == 0;
}

} // namespace

// The limit is 24 characters for strings 132 and 133, 29 for 134 and 135 and 19 for the rest: a
// 30-character text of string 136 comes back with its first 19. Shorter texts are returned whole.
std::string print_text(int language, int n) {
    std::size_t keep = 19;
    switch (n) {
    case 132:
    case 133: keep = 24; break;
    case 134:
    case 135: keep = 29; break;
    default: break;
    }
    const std::string_view s = platform::load_string(language, n);
    return std::string(s.substr(0, std::min(s.size(), keep)));
}

void show_print_dialog_error(platform::Prompt& prompt, int language, int code) {
    struct Entry {
        int code, string;
    };
    static constexpr Entry kTable[] = {
        {0xFFFF, 401}, {1, 402},      {2, 403},      {3, 404},      {4, 405},      {5, 406},      {6, 407},
        {7, 408},      {8, 409},      {9, 410},      {10, 411},     {11, 412},     {0x1001, 413}, {0x1002, 414},
        {0x1003, 415}, {0x1004, 416}, {0x1005, 417}, {0x1006, 418}, {0x1007, 419}, {0x1008, 420}, {0x1009, 421},
        {0x100A, 422}, {0x100B, 423}, {0x2001, 424}, {0x3001, 425}, {0x3002, 426}, {0x3003, 427}};
    const auto* e = std::find_if(std::begin(kTable), std::end(kTable), [&](const Entry& x) { return x.code == code; });
    if (e == std::end(kTable)) {
        // A code outside the table passes silently, which lets run_job hand over whatever came
        // with a missing choice without first telling a cancel from an error.
        return;
    }
    // These texts exist in English only.
    std::string text(platform::load_string(1, e->string));
    // Keeps the box from being blank when the string cannot be loaded.
    if (text.empty()) {
        text = "LoadString failed!";
    }
    prompt.ask({print_text(language, kCaption), text, Buttons::ok, Icon::none});
}

bool check_print_file(platform::Prompt& prompt, int language, const std::string& path) {
    platform::OsError why;
    // Zero means the file can be written; otherwise `why` carries the system's reason into the
    // message.
    const int code = platform::output_file_refusal(path, &why);
    if (code != 0) {
        prompt.ask({print_text(language, kCaption), model::unwritable_file_text(language, path, why),
                    Buttons::ok, Icon::warning});
    }
    return code == 0;
}

PrintOutcome print_sheet_graphics(PrintEnvironment& env, Sheet& sheet) {
    if (sheet_is_empty(sheet)) {
        return PrintOutcome::nothing;
    }
    const int count = page_count(sheet);
    platform::PrintRequest request;
    request.min_page = 1;
    // With an empty grid the dialog still gets the valid range 1 to 1, while page_numbers switches
    // the choice of pages off.
    request.max_page = std::max(count, 1);
    request.page_numbers = count != 0;
    request.selection = has_area(sheet.view.marked_rect);
    return run_job(env, request, [&](platform::PrintChoice& choice, platform::PrintJob& job,
                                     platform::AbortDialog& abort, bool& aborted) {
        auto& dc = job.dc();
        const int w = job.width(), h = job.height();
        const std::string& title = env.window_title;
        std::string header = title;
        switch (choice.range) {
        case platform::PrintRange::selection:
            // The request offers a selection only when one is marked, but the answer is checked
            // again. At this point no page has been started, so the job can be given up with its
            // own message instead of the general one.
            if (!has_area(sheet.view.marked_rect)) {
                aborted = true;
                abort.close();
                return kEmptySelection;
            }
            job.start_page();
            // Only this branch lengthens the header; if it then no longer fits the width,
            // draw_header shows the bare title.
            header += print_text(env.language, kSectionSuffix);
            sheet.draw_sheet_region(dc, w, h, 0);
            break;
        case platform::PrintRange::pages:
            // The dialog's range is clamped to the grid: with 4 pages, a request for 0 to 9 prints
            // 1 to 4.
            for (int n = std::max(choice.from, 1); n <= std::min(choice.to, count) && !aborted; ++n) {
                job.start_page();
                sheet.draw_sheet_page(dc, w, h, n, 0);
                // Asked after the drawing, which is the long step. A cancelled page gets neither
                // header nor end_page; run_job ends the job.
                if ((aborted = abort.cancelled())) {
                    break;
                }
                draw_header(job, header, title);
                char label[32];
                std::snprintf(label, sizeof label, "---%d---", n);
                // The label is centred two header lines above the lower edge: on a page 6600 high
                // with lines of 95 it starts at 6410.
                dc.text_out(w / 2 - dc.text_width(label) / 2, h - 2 * job.line_height(header_font(job)), label);
                job.end_page();
            }
            return 0;
        case platform::PrintRange::all:
            job.start_page();
            sheet.draw_sheet_to_page(dc, w, h, 0);
            break;
        }
        // Shared ending of the selection and the whole-sheet printout, each a single page; the
        // page range has returned before this.
        if (!(aborted = abort.cancelled())) {
            draw_header(job, header, title);
            job.end_page();
        }
        return 0;
    });
}

// Takes what follows the last backslash or space, drops four characters for the extension and
// keeps at most 21. A title ending in "\plant.edg" gives "plant". The four characters are not
// compared with any extension, and a rest of four or fewer gives an empty name.
std::string title_file_name(const std::string& window_title) {
    const std::size_t cut = window_title.find_last_of("\\ ");
    std::string name = cut == std::string::npos ? window_title : window_title.substr(cut + 1);
    if (name.size() < 4) {
        return {};
    }
    name.resize(std::min<std::size_t>(name.size() - 4, 21));
    return name;
}

// Works on a layout 2960 wide and 2090 high that is scaled to the page, so the lettering stays in
// its boxes at any resolution. On a page of 5920 by 4180, field 0 at (1650, 1970) lands at x =
// 3300 and, raised by 8 layout units, at y = 3924.
void draw_title_block(platform::DrawingContext& dc, int width, int height, int page, int count,
                      const model::TitleBlock& fields, const std::string& window_title, int language,
                      const std::filesystem::path& program_folder) {
    struct Place {
        int x, y, divisor;
    };
    // One entry per title field, in the order of the field index. The divisor gives the font
    // height as a fraction of the page height: 4180 / 45 = 92 for field 0, so a larger divisor
    // means smaller letters.
    static constexpr Place kPlaces[model::kTitleFields] = {
        {1650, 1970, 45}, {1650, 2030, 48}, {2130, 1950, 50}, {2130, 2000, 55}, {2110, 2058, 110},
        {2290, 2056, 80}, {2710, 1927, 80}, {2710, 1970, 80}, {2710, 2013, 80}, {2710, 2056, 80},
        {100, 1927, 80},  {100, 1970, 80},  {100, 2013, 80},  {340, 1927, 80},  {340, 1970, 80},
        {340, 2013, 80},  {510, 1927, 80},  {510, 1970, 80},  {510, 2013, 80},  {750, 1927, 80},
        {750, 1970, 80},  {750, 2013, 80},  {750, 2056, 80}};
    dc.save();
    dc.set_text_color(0);
    dc.set_background_mode(platform::BackgroundMode::Transparent);
    dc.set_text_align(0);
    for (int i = 0; i < model::kTitleFields; ++i) {
        const Place& p = kPlaces[i];
        std::string text;
        // Fields 4 and 9 are made here, from the window title and the page numbers; the others
        // come from the stored title block.
        if (i == 4) {
            text = title_file_name(window_title);
        } else if (i == 9) {
            const std::string of(platform::load_string(language, 75));
            char buf[64];
            // Both numbers are padded to three places, so the text keeps its layout up to page
            // 999.
            std::snprintf(buf, sizeof buf, "%3d   %s: %3d", page, of.c_str(), count);
            text = buf;
        } else {
            text = std::string(fields.field(i));
        }
        dc.select_font(platform::Font{.height = height / p.divisor, .face = "Arial"});
        dc.text_out(int32_t(int64_t(width) * p.x / 2960), int32_t(int64_t(height) * (p.y - 8) / 2090), text);
    }
    dc.restore();
    // The two pictures stand side by side in equal boxes. On a page of 5920 by 4180 each is 680 by
    // 340 and starts at y = 3830; Bild1 runs from x = 1840 to 2520 and Bild2 begins at 2550.
    const int32_t top = int32_t(int64_t(height) * 1915 / 2090), box_w = int32_t(int64_t(width) * 340 / 2960),
                  box_h = int32_t(int64_t(height) * 170 / 2090);
    platform::draw_bitmap_file(dc, "Bild2.bmp", int32_t(int64_t(width) * 1275 / 2960), top, box_w, box_h,
                               program_folder);
    platform::draw_bitmap_file(dc, "Bild1.bmp", int32_t(int64_t(width) * 920 / 2960), top, box_w, box_h,
                               program_folder);
}

PrintOutcome print_with_frame(PrintEnvironment& env, Sheet& sheet, const platform::EnhancedMetafile* frame,
                              const std::filesystem::path& program_folder) {
    if (sheet_is_empty(sheet)) {
        return PrintOutcome::nothing;
    }
    const int count = page_count(sheet);
    platform::PrintRequest request;
    request.max_page = std::max(count, 1);
    request.page_numbers = count != 0;
    // Without a selection on offer, any answer other than a page range is printed as one page
    // holding the whole sheet.
    request.selection = false;
    request.landscape = true;
    const auto& fields = sheet.model().records.title_block;
    return run_job(env, request, [&](platform::PrintChoice& choice, platform::PrintJob& job,
                                     platform::AbortDialog& abort, bool& aborted) {
        auto& dc = job.dc();
        const int w = job.width(), h = job.height();
        // One framed page; every step only while the job goes on.
        const auto framed = [&](int n, int of, const auto& draw_sheet) {
            job.start_page();
            // This assignment also feeds the test after the drawing and the page loop's condition,
            // so a cancel skips the rest of this page and the pages after it.
            if (!(aborted = abort.cancelled())) {
                draw_sheet();
            }
            // Asks again, as the user may have cancelled during the drawing. The page is ended
            // only when both questions were answered no.
            if (!aborted && !(aborted = abort.cancelled())) {
                draw_title_block(dc, w, h, n, of, fields, env.window_title, env.language, program_folder);
                // The frame is stretched over the full printable area, the same area the title
                // block is scaled to; without a frame the lettering and pictures are still drawn.
                if (frame != nullptr) {
                    platform::play_metafile(dc, *frame, {0, 0, w, h});
                }
                job.end_page();
            }
        };
        // A page range numbers its pages against the whole grid, while the single page is lettered
        // 1 of 1. That page is scaled to 18.7 / 20.9 of the area: of a height of 4180 the sheet
        // gets about 3740, and the title block's pictures begin at 3830.
        if (choice.range == platform::PrintRange::pages) {
            for (int n = std::max(choice.from, 1); n <= std::min(choice.to, count) && !aborted; ++n) {
                framed(n, count, [&] { sheet.draw_sheet_page(dc, w, h, n, 2); });
            }
        } else {
            // The drawing keeps clear of the title block at the bottom.
            framed(1, 1, [&] { sheet.draw_sheet_to_page(dc, int(w * 18.7 / 20.9), int(h * 18.7 / 20.9), 2); });
        }
        return 0;
    });
}

PrintOutcome print_engineering_list(PrintEnvironment& env, Sheet& sheet) {
    if (sheet_is_empty(sheet)) {
        return PrintOutcome::nothing;
    }
    model::Model& m = sheet.model();
    platform::PrintRequest request;
    request.page_numbers = false;
    request.selection = false;
    // The listing goes out as one whole: page range, selection and printing to a file are all left
    // out of the request.
    request.print_to_file = false;
    return run_job(
        env, request,
        [&](platform::PrintChoice&, platform::PrintJob& job, platform::AbortDialog& abort, bool& aborted) {
            auto& dc = job.dc();
            const int w = job.width(), h = job.height();
            const platform::Font font = listing_font(job);
            job.start_page();
            dc.select_font(font);
            const std::string program(platform::load_string(env.language, kProgramTitle));
            const std::string& title = env.window_title;
            // Cuts the program title off by its length, without comparing the text: 10 characters
            // of it leave the last 15 of a 25-character window title. A title that is no longer
            // than the program's gives "---".
            const std::string first = title != program && title.size() > program.size()
                                          ? title.substr(program.size())
                                          : std::string("---");
            const auto& info = m.records.project_info.info;
            const std::string project = info.name + " ; " + info.change_date;
            const std::string header = first + " ; " + project;
            // Guards the division below against a font that reports no height.
            const int line_height = std::max(1, job.line_height(font));
            // One line is held back for the page number: a height of 6600 with lines of 75 gives
            // 88 - 1 = 87. listing_room has already ensured three lines, so at least two remain.
            const int lines_per_page = std::max(2, h / line_height - 1);
            // A header too wide for one centred line is split in two at the left margin, file part
            // above project part.
            if (dc.text_width(header) < w) {
                dc.text_out(w / 2 - dc.text_width(header) / 2, h / 66, header);
            } else {
                dc.text_out(w / 9, 0, first);
                dc.text_out(w / 9, line_height, project);
            }
            // Every line the listing writes begins its page, a blank one too (a description's
            // empty lines fill pages of their own). Blank lines are begun on paper with the
            // next line or page after them: the blank line that closes the last block, on a
            // page of its own, is no page.
            bool page_open = true;
            const auto open_page = [&] {
                if (!page_open) {
                    job.start_page();
                    dc.select_font(font);
                    page_open = true;
                }
            };
            // Both callbacks share `page_open` and `aborted`, and the line callback calls the page
            // callback when a page is full. The first page is already begun above, with the header
            // on it.
            model::ListingSink sink;
            sink.new_page = [&](model::listing_page& page, bool next) {
                // Noted before the counter goes back to 1, because the reset has to happen even
                // when no page is printed. A page not yet begun is then printed only if more
                // follows and it holds lines, which here can only be blank ones.
                const bool holds_lines = page.line > 1;
                page.line = 1;
                if (aborted || (!page_open && !(next && holds_lines))) {
                    return;
                }
                open_page();
                dc.text_out(w / 2, line_height * page.lines_per_page, "-" + std::to_string(page.page) + "-");
                // Counts only pages that are really printed, so the numbers on paper have no gaps.
                ++page.page;
                job.end_page();
                page_open = false;
                // After the last page a cancel is no longer asked for: everything is printed by
                // then, and the outcome stays `printed`. Between pages the question comes after
                // end_page, so a cancelled listing stops on a finished page.
                if (next) {
                    aborted = abort.cancelled();
                }
            };
            sink.line = [&](std::string_view line, model::listing_page& page) {
                if (aborted) {
                    return;
                }
                // A separator line is a bare line feed: an empty line on paper.
                std::string text(line);
                std::erase(text, '\n');
                // A blank line puts nothing on paper and begins no page, but it still moves the
                // line counter, so the text after it keeps its distance.
                if (text.find_first_not_of(' ') != std::string::npos) {
                    open_page();
                    dc.text_out(w / 9, line_height * page.line, text);
                }
                // With 87 lines per page the text uses rows 1 to 86; reaching 87 closes the page,
                // and that row takes the page number.
                if (++page.line >= page.lines_per_page) {
                    sink.new_page(page, true);
                }
            };
            // The listing is written to its end even after a cancel; both callbacks then return
            // without drawing.
            model::write_listing(m, sink, lines_per_page);
            return 0;
        },
        listing_room);
}

PrintOutcome print_connection_diagram_page(PrintEnvironment& env, const DiagramPagePainter& paint) {
    platform::PrintRequest request;
    request.page_numbers = false;
    request.selection = false;
    // The callable ignores the abort box and leaves `aborted` false, so a started diagram is
    // reported as printed.
    return run_job(
        env, request,
        [&](platform::PrintChoice&, platform::PrintJob& job, platform::AbortDialog&, bool&) {
            const int w = job.width(), h = job.height();
            if (w < 1 || h < 1) {
                // Told, and the printout goes on.
                char line[64];
                std::snprintf(line, sizeof line, "xPage=%d\nyPage=%d", w, h);
                env.prompt.ask({"ERROR", line, platform::Buttons::ok, platform::Icon::error});
            }
            job.start_page();
            // The title is its own fallback, so it is drawn even when wider than the page.
            draw_header(job, env.window_title, env.window_title);
            // Confines whatever `paint` changes in the context; this pair nests inside the one in
            // run_job.
            job.dc().save();
            paint(job.dc(), w, h);
            job.dc().restore();
            job.end_page();
            return 0;
        },
        nullptr);
}

} // namespace zm::editor
