// The printouts of the File menu through Qt's own print dialog on a desktop without a printer
// (the print service out of reach), as a user prints there: the menu clicked through, the
// PDF printer picked from the dialog's list of printers, the file's name typed, Print
// clicked. Each printout writes its PDF file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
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

// The print dialog with its options shown: which of its choices of pages it offers.
struct PageChoices {
    bool all, range, pages, page_set;
    bool operator==(const PageChoices&) const = default;
};
PageChoices shown_page_choices(QPrintDialog& dialog) {
    const QString options = QCoreApplication::translate("QPrintDialog", "&Options >>");
    for (auto* b : dialog.findChildren<QPushButton*>()) {
        if (b->text() == options)
            QTest::mouseClick(b, Qt::LeftButton);
    }
    const auto shows = [&](const char* name) {
        auto* w = dialog.findChild<QWidget*>(QString::fromLatin1(name));
        return w != nullptr && w->isVisible();
    };
    EXPECT_TRUE(shows("gbPrintRange")) << "the options did not show";
    return {shows("printAll"), shows("printRange") && shows("from") && shows("to"),
            shows("pagesRadioButton") || shows("pagesLineEdit"), shows("pageSetCombo")};
}

// Textausgabe and Grafik on a sheet without a page grid offer no choice of pages in Qt's
// print dialog: "Seiten von ... bis" there printed every page. The path of the file is pasted
// with the line end a terminal copies, and names the file. Grafik on a sheet of two pages
// across and two down offers the range, and pages 2 to 3 chosen print those two.
TEST_F(PrintRoad, OnlyAPrintoutWithPagesOffersARangeOfThem) {
    zm::test::ScopedEnv no_service("CUPS_SERVER", (dir_ / "no-print-service.sock").string());
    start_tool(sample_, 3);
    ASSERT_FALSE(HasFatalFailure());
    window_->use_qt_print_dialogs();
    const PageChoices all_only{true, false, false, false};
    for (const int command : {cmd::kPrintText, cmd::kPrintGraphics}) {
        SCOPED_TRACE(command);
        const fs::path file = dir_ / (std::to_string(command) + ".pdf");
        boxes_.expect("", [&](QWidget& w) {
            auto* dialog = qobject_cast<QPrintDialog*>(&w);
            ASSERT_NE(dialog, nullptr) << shown_text(w).toStdString();
            if (!pick_pdf_printer(*dialog, dir_ / "other.pdf"))
                return click_button_later(dialog_button(*dialog, QDialogButtonBox::RejectRole));
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
            QApplication::clipboard()->setText(QString::fromStdString(file.string()) + "\r\n");
            QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
            EXPECT_EQ(name->text().toStdString(), file.string());
            EXPECT_EQ(shown_page_choices(*dialog), all_only);
            click_button_later(dialog_button(*dialog, QDialogButtonBox::AcceptRole));
        });
        choose(command);
        boxes_.check_all_answered();
        EXPECT_GE(pdf_pages(file.string()).size(), 1u) << "no printout in " << file;
        activate();
    }
    EXPECT_FALSE(fs::exists(dir_ / "other.pdf"));

    Sheet& sheet = window_->sheet_window()->sheet();
    sheet.compute_extents();
    sheet.view.page_width = sheet.view.extent_x / 2 + 1;
    sheet.view.page_height = sheet.view.extent_y / 2 + 1;
    const fs::path file = dir_ / "pages.pdf";
    boxes_.expect("", [&](QWidget& w) {
        auto* dialog = qobject_cast<QPrintDialog*>(&w);
        ASSERT_NE(dialog, nullptr) << shown_text(w).toStdString();
        if (!pick_pdf_printer(*dialog, file))
            return click_button_later(dialog_button(*dialog, QDialogButtonBox::RejectRole));
        EXPECT_TRUE(shown_page_choices(*dialog).range);
        QTest::mouseClick(dialog->findChild<QRadioButton*>(QStringLiteral("printRange")), Qt::LeftButton);
        for (const auto& [name, page] : {std::pair{"to", "3"}, std::pair{"from", "2"}}) {
            auto* box = dialog->findChild<QSpinBox*>(QString::fromLatin1(name));
            ASSERT_NE(box, nullptr) << name;
            QTest::mouseClick(box, Qt::LeftButton);
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(box, QString::fromLatin1(page));
            QTest::keyClick(box, Qt::Key_Tab);
        }
        click_button_later(dialog_button(*dialog, QDialogButtonBox::AcceptRole));
    });
    choose(cmd::kPrintGraphics);
    boxes_.check_all_answered();
    const auto pages = pdf_pages(file.string());
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NE(pages[0].find("---2---"), std::string::npos) << pages[0];
    EXPECT_NE(pages[1].find("---3---"), std::string::npos) << pages[1];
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
