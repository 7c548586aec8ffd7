// The printouts through the main window's commands 511 and 391, printed to PDF files by
// the scripted print dialog and read back with poppler's pdftotext and pdftoppm.
#include <QImage>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/dde/client.h"
#include "platform/draw/qt/qt_drawing_context.h"
#include "platform/os/cp1252.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/strings.h"
#include "tests/editor/pdf_text.h"
#include "tests/editor/shell_fixture.h"
#include "tests/support/shell_word.h"
#include "tool/app/printing.h"
#include "tool/model/commands.h"
#include "tool/model/listing.h"

namespace zm::editor::test {
namespace {

using platform::PrintRange;

// Dark pixels of page 1 at 30 dpi.
int ink(const std::string& pdf) {
    const std::string base = pdf + ".page";
    run_tool("pdftoppm -r 30 -f 1 -l 1 -singlefile -png " + zm::test::shell_word(pdf) + " " +
             zm::test::shell_word(base));
    const QImage image(QString::fromStdString(base + ".png"));
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
    }
    return dark;
}

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// Runs of blanks as one, so that texts compare whatever spacing the layout kept.
std::string squeezed(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c != ' ' || out.empty() || out.back() != ' ') {
            out += c;
        }
    }
    return out;
}

class PrintingTest : public ShellTest {
protected:
    void open_sample() { start(file("Sample.edg")); }
    Sheet& sheet() { return window->sheet_window()->sheet(); }
    std::string pdf(const std::string& name) { return (dir / name).string(); }
    std::string title() const { return platform::cp1252_to_utf8(platform::to_1252(window->windowTitle())); }
    std::string text(int n) const { return platform::cp1252_to_utf8(print_text(shell->language(), n)); }
    // An engineering of two blocks, whose listing fits on a page.
    void open_two_blocks() {
        const std::string engineering = file("two_blocks.edg", false);
        std::filesystem::copy_file(std::string(ZM_EDITOR_DATA) + "/two_blocks.edg", engineering);
        start(engineering);
    }
    // A page grid of two columns and two rows over the drawing.
    void two_by_two() {
        sheet().compute_extents();
        sheet().view.page_width = sheet().view.extent_x / 2 + 1;
        sheet().view.page_height = sheet().view.extent_y / 2 + 1;
    }
};

TEST_F(PrintingTest, SheetGraphicsPrintsAllPagesOrTheSelection) {
    open_sample();
    two_by_two();

    printing.answer({PrintRange::all, 1, 1, pdf("all.pdf")});
    run(cmd::kPrintGraphics);
    ASSERT_EQ(printing.shown().size(), 1u);
    EXPECT_TRUE(printing.shown()[0].page_numbers);
    EXPECT_EQ(printing.shown()[0].max_page, 4);
    EXPECT_FALSE(printing.shown()[0].selection);
    auto pages = pdf_pages(pdf("all.pdf"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(contains(pages[0], title())) << pages[0];
    EXPECT_GT(ink(pdf("all.pdf")), 200);

    printing.answer({PrintRange::pages, 2, 3, pdf("pages.pdf")});
    run(cmd::kPrintGraphics);
    pages = pdf_pages(pdf("pages.pdf"));
    ASSERT_EQ(pages.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(contains(pages[i], title())) << pages[i];
        EXPECT_TRUE(contains(pages[i], "---" + std::to_string(i + 2) + "---")) << pages[i];
    }

    sheet().view.marked_rect = {0, 0, 60, 40};
    printing.answer({PrintRange::selection, 1, 1, pdf("section.pdf")});
    run(cmd::kPrintGraphics);
    EXPECT_TRUE(printing.shown().back().selection);
    pages = pdf_pages(pdf("section.pdf"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(contains(pages[0], title() + text(136))) << pages[0];
    EXPECT_TRUE(prompt.asked().empty());
    EXPECT_EQ(printing.abort_button, text(262));
}

TEST_F(PrintingTest, NothingToPrintWithoutBlocksAndNoPageRangeWithoutGrid) {
    start();
    run(cmd::kPrintGraphics);
    run(cmd::kPrintText);
    EXPECT_TRUE(printing.shown().empty());

    open_sample();
    sheet().view.page_width = 0;
    run(cmd::kPrintGraphics);
    ASSERT_EQ(printing.shown().size(), 1u);
    EXPECT_FALSE(printing.shown()[0].page_numbers);
}

TEST_F(PrintingTest, DialogCancelAndErrorsAreReported) {
    open_sample();
    struct Case {
        int error;
        std::string box; // empty: no box
    } cases[] = {
        {0, ""},
        {2, "Failure initializing CD.  Possibly\n\r do to insufficient memory."},
        {0x100B, "Printer not found"},
        {0x4002, ""},
    };
    for (const auto& c : cases) {
        prompt.clear();
        printing.answer({PrintRange::all, 1, 1, "", c.error});
        run(cmd::kPrintGraphics);
        if (c.box.empty()) {
            EXPECT_TRUE(prompt.asked().empty()) << c.error;
        } else {
            ASSERT_EQ(prompt.asked().size(), 1u) << c.error;
            EXPECT_EQ(prompt.asked()[0].text, c.box);
            EXPECT_EQ(prompt.asked()[0].caption, print_text(shell->language(), 132));
        }
    }
}

TEST_F(PrintingTest, FailedStartAndCancelBetweenPagesSayWhy) {
    open_sample();
    two_by_two();
    // OK with no printer and no file: the box says so under its "Error while printing".
    printing.answer({PrintRange::all, 1, 1, "", 0, true});
    run(cmd::kPrintGraphics);
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(prompt.asked()[0].text, print_text(shell->language(), 137) + "\n" +
                                          std::string(platform::load_string(shell->language(), 4956)));

    // Cancel while the second page is drawn: the job ends after it.
    prompt.clear();
    printing.cancel_at_poll = 2;
    printing.answer({PrintRange::pages, 1, 4, pdf("cut.pdf")});
    run(cmd::kPrintGraphics);
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(prompt.asked()[0].text, print_text(shell->language(), 139));
    EXPECT_EQ(pdf_pages(pdf("cut.pdf")).size(), 2u);
}

TEST_F(PrintingTest, ListingPrintsEveryBlockWithHeaderAndPageNumbers) {
    open_sample();
    printing.answer({PrintRange::all, 1, 1, pdf("list.pdf")});
    run(cmd::kPrintText);
    ASSERT_EQ(printing.shown().size(), 1u);
    const auto& request = printing.shown()[0];
    EXPECT_FALSE(request.page_numbers || request.selection || request.print_to_file);
    const auto pages = pdf_pages(pdf("list.pdf"));
    ASSERT_GE(pages.size(), 1u);
    EXPECT_TRUE(contains(pages[0], " - Sample.edg ; Sample ; ")) << pages[0];
    std::string all;
    for (const auto& p : pages) {
        all += p;
    }
    const std::string block(platform::load_string(shell->language(), 227));
    EXPECT_TRUE(contains(all, block)) << all;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_TRUE(contains(pages[i], "-" + std::to_string(i + 1) + "-")) << i;
    }
    EXPECT_TRUE(prompt.asked().empty());
}

// The printed listing ends with the page that holds its last line: a block that ends near a
// page's foot, or a page filled by a block's last line, begins no further page, blank or
// numbered. The listing of two blocks fits on one page; a description one line longer at a
// time moves the last block's end down over every line of the page's foot.
TEST_F(PrintingTest, ListingEndsOnThePageOfItsLastLine) {
    open_two_blocks();
    ASSERT_EQ(shell->model().tables.block_count, 2);
    auto& description = shell->model().records.project_info.info.description;
    std::size_t most = 0;
    int past_the_foot = 0;
    for (int lines = 0; lines <= 200; ++lines) {
        SCOPED_TRACE(std::to_string(lines) + " lines of description");
        description.clear();
        for (int i = 1; i <= lines; ++i) {
            description += (i > 1 ? "\r\n" : "") + std::string("Zeile ") + std::to_string(i);
        }
        const std::string file = pdf("list" + std::to_string(lines) + ".pdf");
        printing.answer({PrintRange::all, 1, 1, file});
        run(cmd::kPrintText);
        const auto pages = pdf_pages(file);
        ASSERT_GE(pages.size(), 1u);
        if (lines == 0) {
            ASSERT_EQ(pages.size(), 1u) << "the listing takes more than a page";
        }
        most = std::max(most, pages.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1) + " of " + std::to_string(pages.size()));
            // Its number, and a line of the listing besides it.
            const std::string number = "-" + std::to_string(i + 1) + "-";
            std::string rest = pages[i];
            const std::size_t at = rest.rfind(number);
            ASSERT_NE(at, std::string::npos) << "no " << number << " on the page:\n" << pages[i];
            rest.erase(at, number.size());
            EXPECT_NE(rest.find_first_not_of(" \n"), std::string::npos) << "the page holds no line";
        }
        // The last page holds the listing's last line.
        std::string listing = model::format_listing(shell->model());
        std::erase(listing, '\r');
        listing.erase(listing.find_last_not_of(" \n") + 1);
        std::string last = listing.substr(listing.rfind('\n') + 1);
        last.erase(0, last.find_first_not_of(' '));
        EXPECT_TRUE(contains(squeezed(pages.back()), squeezed(last))) << last << " not in:\n" << pages.back();
        std::filesystem::remove(file);
        // A few lines past the first that took the listing onto a second page, every end
        // near the first page's foot has been met.
        if (HasFailure() || (pages.size() >= 2 && ++past_the_foot > 3)) break;
    }
    EXPECT_GE(most, 2u) << "the description never took the listing onto a second page";
    EXPECT_TRUE(prompt.asked().empty());
}

// An empty line of the description takes its line on paper as any other: a page that holds
// nothing but empty description lines is printed and numbered, and the pages behind it keep
// their numbers. The listing with 200 empty lines between two written ones is laid out as the
// one with 200 lines of a dot: as many pages, each numbered, the last line of the description
// and each block on the same page.
TEST_F(PrintingTest, APageOfEmptyDescriptionLinesIsPrintedAndNumbered) {
    open_two_blocks();
    ASSERT_EQ(shell->model().tables.block_count, 2);
    auto& description = shell->model().records.project_info.info.description;
    const auto printed = [&](const std::string& line, const std::string& name) {
        description = "Anfang";
        for (int i = 0; i < 200; ++i)
            description += "\r\n" + line;
        description += "\r\nEnde";
        printing.answer({PrintRange::all, 1, 1, pdf(name)});
        run(cmd::kPrintText);
        return pdf_pages(pdf(name));
    };
    const auto empty = printed("", "empty.pdf");
    const auto dots = printed(".", "dots.pdf");
    ASSERT_EQ(empty.size(), dots.size());
    ASSERT_GE(empty.size(), 3u) << "the description's lines fill no page of their own";
    const std::string block = text(227);
    bool a_page_of_empty_lines = false;
    for (std::size_t i = 0; i < empty.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        const std::string number = "-" + std::to_string(i + 1) + "-";
        EXPECT_TRUE(contains(empty[i], number) && contains(dots[i], number)) << empty[i];
        EXPECT_EQ(contains(empty[i], "Ende"), contains(dots[i], "Ende"));
        const auto count = [](const std::string& page, const std::string& what) {
            int n = 0;
            for (std::size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1))
                ++n;
            return n;
        };
        EXPECT_EQ(count(empty[i], block), count(dots[i], block));
        std::string rest = empty[i];
        rest.erase(rest.rfind(number), number.size());
        a_page_of_empty_lines |= rest.find_first_not_of(" \n") == std::string::npos;
    }
    EXPECT_TRUE(a_page_of_empty_lines);
    EXPECT_TRUE(prompt.asked().empty());
}

TEST_F(PrintingTest, FramedPagesCarryTheTitleBlockWithTheirNumbers) {
    open_sample();
    two_by_two();
    shell->model().settings.values().frame_mode = 1;
    ASSERT_NE(shell->drawing_frame(), nullptr);
    printing.answer({PrintRange::pages, 2, 3, pdf("framed.pdf")});
    run(cmd::kPrintGraphics);
    ASSERT_EQ(printing.shown().size(), 1u);
    EXPECT_TRUE(printing.shown()[0].landscape);
    EXPECT_FALSE(printing.shown()[0].selection);
    const auto pages = pdf_pages(pdf("framed.pdf"));
    ASSERT_EQ(pages.size(), 2u);
    const std::string of(platform::load_string(shell->language(), 75));
    for (int i = 0; i < 2; ++i) {
        const std::string page = squeezed(pages[i]);
        EXPECT_TRUE(contains(page, std::to_string(i + 2) + " " + of + ": 4")) << page;
        EXPECT_TRUE(contains(page, "Sample")) << page;
        EXPECT_TRUE(contains(page, "Text 23")) << page;
    }
    EXPECT_TRUE(contains(run_tool("pdfinfo " + zm::test::shell_word(pdf("framed.pdf"))), "842 x 595"))
        << "landscape A4";

    printing.answer({PrintRange::all, 1, 1, pdf("whole.pdf")});
    run(cmd::kPrintGraphics);
    const auto whole = pdf_pages(pdf("whole.pdf"));
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_TRUE(contains(squeezed(whole[0]), "1 " + of + ": 1")) << whole[0];
    EXPECT_TRUE(prompt.asked().empty());
}

TEST_F(PrintingTest, ConnectionDiagramPrintsOnePageWithItsTerminalTexts) {
    open_sample();
    printing.answer({PrintRange::all, 1, 1, pdf("diagram.pdf")});
    EXPECT_EQ(run(cmd::kPrintDiagram), Handled::done);
    ASSERT_EQ(printing.shown().size(), 1u);
    EXPECT_FALSE(printing.shown()[0].page_numbers);
    EXPECT_FALSE(printing.shown()[0].selection);
    const auto pages = pdf_pages(pdf("diagram.pdf"));
    ASSERT_EQ(pages.size(), 1u);
    const std::string page = squeezed(pages[0]);
    EXPECT_TRUE(contains(page, title())) << page;
    EXPECT_TRUE(contains(page, platform::cp1252_to_utf8(std::string(platform::load_string(shell->language(), 353)))))
        << page;
    // The sample's input at A4 and output at P4 with their sections and terminal numbers.
    const std::string label = shell->model().services.get_row_name_text(1);
    for (const std::string& t : {std::string("P4"), std::string("A4"), std::string("12"), label}) {
        EXPECT_TRUE(contains(page, t)) << t << "\n" << page;
    }
    EXPECT_TRUE(contains(run_tool("pdfinfo " + zm::test::shell_word(pdf("diagram.pdf"))), "595 x 842"))
        << "portrait A4";
    EXPECT_GT(ink(pdf("diagram.pdf")), 200);
    EXPECT_TRUE(prompt.asked().empty());
}

// A printer that reports no page size: the printout says so in a box and goes on.
TEST_F(PrintingTest, ConnectionDiagramOnAPageWithoutSizeIsToldAndPrinted) {
    struct NoAbort final : platform::AbortDialog {
        bool cancelled() override { return false; }
        void close() override {}
    };
    struct SizelessJob final : platform::PrintJob {
        platform::ImageSurface surface{1, 1};
        int& pages;
        explicit SizelessJob(int& p) : pages(p) {}
        bool start(const std::string&) override { return true; }
        void start_page() override {}
        void end_page() override { ++pages; }
        void end() override {}
        platform::DrawingContext& dc() override { return surface.dc(); }
        int width() const override { return 0; }
        int height() const override { return 0; }
        int dpi_y() const override { return 300; }
        int line_height(const platform::Font&) const override { return 40; }
    };
    struct SizelessPrinter final : platform::PrintDialogs {
        int pages = 0;
        platform::PrintDialogResult choose(const platform::PrintRequest&) override {
            platform::PrintChoice c;
            c.job = std::make_unique<SizelessJob>(pages);
            return {std::move(c), 0};
        }
        std::unique_ptr<platform::AbortDialog> open_abort_dialog(const std::string&, const std::string&,
                                                                 const std::string&) override {
            return std::make_unique<NoAbort>();
        }
    };
    open_sample();
    SizelessPrinter printer;
    window->set_print_dialogs(printer);
    run(cmd::kPrintDiagram);
    run(cmd::kPrintDiagram);
    EXPECT_EQ(printer.pages, 2);
    // Each printout tells it, and goes on.
    ASSERT_EQ(prompt.asked().size(), 2u);
    for (const auto& box : prompt.asked()) {
        EXPECT_EQ(box.caption, "ERROR");
        EXPECT_EQ(box.text, "xPage=0\nyPage=0");
        EXPECT_EQ(box.icon, platform::Icon::error);
    }
    window->set_print_dialogs(printing);
}

TEST(TitleFileName, IsTheTitlesFileNameWithoutExtension) {
    const std::pair<std::string, std::string> cases[] = {
        {"ZM84 Engineering-Tool - Pump.edg", "Pump"},
        {"C:\\plant\\Pump.edg", "Pump"},
        {"Tool - abc", ""},
        {"Tool - Pump", ""},
        {"Tool - ABCDEFGHIJKLMNOPQRSTUVWXYZ.edg", "ABCDEFGHIJKLMNOPQRSTU"},
    };
    for (const auto& [title, name] : cases) {
        EXPECT_EQ(title_file_name(title), name) << title;
    }
}

TEST_F(PrintingTest, CloseDuringPrintoutWaitsForItsEnd) {
    open_sample();
    printing.on_poll = [this] {
        window->close();
        EXPECT_FALSE(window->program_ended());
    };
    printing.answer({PrintRange::all, 1, 1, pdf("close.pdf")});
    run(cmd::kPrintGraphics);
    EXPECT_EQ(pdf_pages(pdf("close.pdf")).size(), 1u);
    EXPECT_TRUE(window->program_ended());
}

// The trend program's EXIT comes with the events a printout lets run between its pages: the
// printout goes on to its last page with the block server it draws from, and the tool goes
// once it has ended.
TEST_F(PrintingTest, TheTrendProgramsExitDuringAPrintoutWaitsForItsEnd) {
    const ShortRuntimeFolder runtime;
    open_sample();
    two_by_two();
    const auto endpoint = arm_trend_conversation();
    ASSERT_TRUE(endpoint.has_value());
    std::atomic<bool> taken{false};
    bool exited = false;
    std::thread trend_program;
    std::vector<bool> drawn_with_the_server;
    printing.on_poll = [&] {
        if (!trend_program.joinable()) {
            trend_program = std::thread([&] {
                platform::dde::Client c;
                exited = c.connect(*endpoint, "ZQ84_32", "", 10000) && c.execute("[EXIT]") && c.receive(10000).has_value();
                taken = true;
            });
            // The conversation's messages, as the window's events bring them.
            while (!taken) shell->trend_server().server().wait(100);
        }
        drawn_with_the_server.push_back(!shell->model().server.path().empty() && !window->program_ended());
    };
    printing.answer({PrintRange::pages, 1, 4, pdf("exit.pdf")});
    run(cmd::kPrintGraphics);
    if (trend_program.joinable()) trend_program.join();
    EXPECT_TRUE(exited);
    EXPECT_EQ(drawn_with_the_server, std::vector<bool>(drawn_with_the_server.size(), true));
    EXPECT_EQ(pdf_pages(pdf("exit.pdf")).size(), 4u);
    EXPECT_TRUE(window->program_ended()) << "the EXIT was lost";
}

} // namespace
} // namespace zm::editor::test
