// The printouts of the File menu through Qt's own print dialog on a desktop without a printer
// (the print service out of reach), as a user prints there: the menu clicked through, the
// PDF printer picked from the dialog's list of printers, the file's name typed, Print
// clicked. Each printout writes its PDF file.
#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <string>

#include "platform/os/cp1252.h"
#include "tests/editor/pdf_text.h"
#include "print_road.h"

namespace zm::editor::test {
namespace {

namespace fs = std::filesystem;

class PrintRoad : public WindowRoad {};

// Grafik, Textausgabe and Anschlussplan from the File menu's Drucken: each through the PDF
// printer into its file, with what the printout shows.
TEST_F(PrintRoad, EachPrintoutGoesThroughThePdfPrinterWithoutAPrinter) {
    // No print service, whatever this machine has: libcups takes the server it finds first.
    zm::test::ScopedEnv no_service("CUPS_SERVER", (dir_ / "no-print-service.sock").string());
    start_tool(sample_, 3);
    ASSERT_FALSE(HasFatalFailure());
    window_->use_qt_print_dialogs();
    const auto text = [](int n) { return platform::cp1252_to_utf8(std::string(platform::load_string(0, n))); };
    struct Printout {
        int command;
        const char* file;
        std::string shows;
    } printouts[] = {
        {cmd::kPrintGraphics, "sheet.pdf", "Sample"},
        {cmd::kPrintText, "listing.pdf", text(227)},
        {cmd::kPrintDiagram, "diagram.pdf", text(353)},
    };
    for (const Printout& p : printouts) {
        SCOPED_TRACE(p.file);
        const fs::path file = dir_ / p.file;
        boxes_.expect("", print_to_pdf(file));
        choose(p.command);
        boxes_.check_all_answered();
        const auto pages = pdf_pages(file.string());
        ASSERT_GE(pages.size(), 1u) << "no printout in " << file;
        EXPECT_NE(pages[0].find(p.shows), std::string::npos) << pages[0];
        activate();
    }
    // The listing's header: the engineering's file, its name and its change date.
    EXPECT_NE(pdf_pages((dir_ / "listing.pdf").string())[0].find(" - Sample.edg ; Sample ; "), std::string::npos);
}

// The listing with margins that leave it no room, set in the print dialog's properties as a
// user sets them: refused before anything is printed, with the reason in the tool's
// language, where it printed a line on each of thousands of pages. Margins larger than the
// paper are told as such; margins that leave a strip too narrow for the listing's header, a
// line and the page number are told as that.
TEST_F(PrintRoad, MarginsThatLeaveTheListingNoRoomAreRefusedWithTheirReason) {
    zm::test::ScopedEnv no_service("CUPS_SERVER", (dir_ / "no-print-service.sock").string());
    start_tool(sample_, 3);
    ASSERT_FALSE(HasFatalFailure());
    window_->use_qt_print_dialogs();
    struct Case {
        const char* margin; // top and bottom, in mm, on A4 (297 mm)
        bool larger;        // together larger than the paper
        QString told;
    };
    const Case cases[] = {
        {"200", true, QStringLiteral("Seitenr\u00e4nder sind gr\u00f6\u00dfer als das Papier")},
        {"145", false,
         QStringLiteral("Seitenr\u00e4nder lassen auf der Seite zu wenig Platz f\u00fcr die Zeilen der Liste")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.margin);
        const fs::path file = dir_ / (std::string("listing-") + c.margin + ".pdf");
        // The PDF printer and the file's name as before, then Properties.
        boxes_.expect("", [file](QWidget& w) {
            auto* dialog = qobject_cast<QPrintDialog*>(&w);
            ASSERT_NE(dialog, nullptr) << shown_text(w).toStdString();
            if (!pick_pdf_printer(*dialog, file))
                return click_button_later(dialog_button(*dialog, QDialogButtonBox::RejectRole));
            click_button_later(dialog->findChild<QPushButton*>(QStringLiteral("properties")));
        });
        // The top and bottom margins typed, then OK.
        boxes_.expect("", [&c](QWidget& w) {
            for (const char* name : {"topMargin", "bottomMargin"}) {
                auto* margin = w.findChild<QDoubleSpinBox*>(QString::fromLatin1(name));
                ASSERT_NE(margin, nullptr) << name;
                QTest::mouseClick(margin, Qt::LeftButton);
                QTest::keyClick(margin, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(margin, QString::fromLatin1(c.margin));
                QTest::keyClick(margin, Qt::Key_Tab);
            }
            auto* height = w.findChild<QDoubleSpinBox*>(QStringLiteral("pageHeight"));
            ASSERT_NE(height, nullptr);
            EXPECT_EQ(w.findChild<QDoubleSpinBox*>(QStringLiteral("topMargin"))->value() +
                              w.findChild<QDoubleSpinBox*>(QStringLiteral("bottomMargin"))->value() >
                          height->value(),
                      c.larger);
            click_button_later(dialog_button(*qobject_cast<QDialog*>(&w), QDialogButtonBox::AcceptRole));
        });
        // Back in the print dialog: Print.
        boxes_.expect("", [](QWidget& w) {
            auto* dialog = qobject_cast<QPrintDialog*>(&w);
            ASSERT_NE(dialog, nullptr) << shown_text(w).toStdString();
            click_button_later(dialog_button(*dialog, QDialogButtonBox::AcceptRole));
        });
        boxes_.expect(c.told, click(QMessageBox::Ok));
        choose(cmd::kPrintText);
        boxes_.check_all_answered();
        EXPECT_TRUE(pdf_pages(file.string()).empty()) << "pages printed";
        activate();
    }
}

} // namespace
} // namespace zm::editor::test
