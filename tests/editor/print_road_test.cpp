// The printouts of the File menu through Qt's own print dialog on a desktop without a printer
// (the print service out of reach), as a user prints there: the menu clicked through, the
// PDF printer picked from the dialog's list of printers, the file's name typed, Print
// clicked. Each printout writes its PDF file.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <string>

#include "platform/os/cp1252.h"
#include "tests/editor/pdf_text.h"
#include "window_road.h"

namespace zm::editor::test {
namespace {

namespace fs = std::filesystem;

class PrintRoad : public WindowRoad {};

// The dialog's button of the role.
QAbstractButton* dialog_button(QDialog& dialog, QDialogButtonBox::ButtonRole role) {
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    for (QAbstractButton* b : buttons != nullptr ? buttons->buttons() : QList<QAbstractButton*>()) {
        if (buttons->buttonRole(b) == role) return b;
    }
    return nullptr;
}

// Picks the PDF printer in Qt's print dialog and types the file's name; false (with the test
// failed) when the dialog offers no PDF printer.
bool pick_pdf_printer(QPrintDialog& dialog, const fs::path& file) {
    bool chosen = false;
    [&] {
        auto* printers = dialog.findChild<QComboBox*>(QStringLiteral("printers"));
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
        ASSERT_TRUE(printers != nullptr && name != nullptr);
        // The entry as the dialog names it in the tool's language.
        const QString pdf = QCoreApplication::translate("QPrintDialog", "Print to File (PDF)");
        QStringList offered;
        for (int i = 0; i < printers->count(); ++i)
            offered << printers->itemText(i);
        const int at = printers->findText(pdf);
        ASSERT_GE(at, 0) << "no \"" << pdf.toStdString() << "\" among the printers: \""
                         << offered.join(QStringLiteral("\", \"")).toStdString() << "\"";
        pick(printers, at);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_TRUE(name->isEnabled()) << "no file name with the PDF printer";
        QTest::mouseClick(name, Qt::LeftButton);
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, QString::fromStdString(file.string()));
        chosen = true;
    }();
    return chosen;
}

// Clicks the button once the answer has returned: what the click runs (the printout, a
// further dialog) runs in it.
void click_button_later(QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
}

// Qt's print dialog answered with its PDF printer and the file's name. A dialog that offers
// no PDF printer fails the test and is cancelled.
Boxes::Answer print_to_pdf(const fs::path& file) {
    return [file](QWidget& w) {
        auto* dialog = qobject_cast<QPrintDialog*>(&w);
        ASSERT_NE(dialog, nullptr) << shown_text(w).toStdString();
        const bool chosen = pick_pdf_printer(*dialog, file);
        click_button_later(
            dialog_button(*dialog, chosen ? QDialogButtonBox::AcceptRole : QDialogButtonBox::RejectRole));
    };
}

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

// The listing with margins larger than the paper, set in the print dialog's properties as a
// user sets them: refused before anything is printed, with the reason in the tool's
// language, where it printed a line on each of thousands of pages.
TEST_F(PrintRoad, MarginsLargerThanThePaperAreRefusedBeforePrinting) {
    zm::test::ScopedEnv no_service("CUPS_SERVER", (dir_ / "no-print-service.sock").string());
    start_tool(sample_, 3);
    ASSERT_FALSE(HasFatalFailure());
    window_->use_qt_print_dialogs();
    const fs::path file = dir_ / "listing.pdf";
    // The PDF printer and the file's name as before, then Properties.
    boxes_.expect("", [file](QWidget& w) {
        auto* dialog = qobject_cast<QPrintDialog*>(&w);
        ASSERT_NE(dialog, nullptr) << shown_text(w).toStdString();
        if (!pick_pdf_printer(*dialog, file))
            return click_button_later(dialog_button(*dialog, QDialogButtonBox::RejectRole));
        click_button_later(dialog->findChild<QPushButton*>(QStringLiteral("properties")));
    });
    // Top and bottom margins of 200 mm each on A4 (297 mm), typed, then OK.
    boxes_.expect("", [](QWidget& w) {
        for (const char* name : {"topMargin", "bottomMargin"}) {
            auto* margin = w.findChild<QDoubleSpinBox*>(QString::fromLatin1(name));
            ASSERT_NE(margin, nullptr) << name;
            QTest::mouseClick(margin, Qt::LeftButton);
            QTest::keyClick(margin, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(margin, QStringLiteral("200"));
            QTest::keyClick(margin, Qt::Key_Tab);
        }
        auto* height = w.findChild<QDoubleSpinBox*>(QStringLiteral("pageHeight"));
        ASSERT_NE(height, nullptr);
        EXPECT_GT(w.findChild<QDoubleSpinBox*>(QStringLiteral("topMargin"))->value() +
                      w.findChild<QDoubleSpinBox*>(QStringLiteral("bottomMargin"))->value(),
                  height->value());
        click_button_later(dialog_button(*qobject_cast<QDialog*>(&w), QDialogButtonBox::AcceptRole));
    });
    // Back in the print dialog: Print.
    boxes_.expect("", [](QWidget& w) {
        auto* dialog = qobject_cast<QPrintDialog*>(&w);
        ASSERT_NE(dialog, nullptr) << shown_text(w).toStdString();
        click_button_later(dialog_button(*dialog, QDialogButtonBox::AcceptRole));
    });
    boxes_.expect("Seitenr\u00e4nder sind gr\u00f6\u00dfer als das Papier", click(QMessageBox::Ok));
    choose(cmd::kPrintText);
    boxes_.check_all_answered();
    EXPECT_TRUE(pdf_pages(file.string()).empty()) << "pages printed";
}

} // namespace
} // namespace zm::editor::test
