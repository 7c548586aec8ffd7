// The printouts of the File menu through Qt's own print dialog on a desktop without a printer
// (the print service out of reach), as a user prints there: the menu clicked through, the
// PDF printer picked from the dialog's list of printers, the file's name typed, Print
// clicked. Each printout writes its PDF file.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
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

// Qt's print dialog answered with its PDF printer and the file's name. A dialog that offers
// no PDF printer fails the test and is cancelled.
Boxes::Answer print_to_pdf(const fs::path& file) {
    return [file](QWidget& w) {
        auto* dialog = qobject_cast<QPrintDialog*>(&w);
        ASSERT_NE(dialog, nullptr) << shown_text(w).toStdString();
        bool chosen = false;
        [&] {
            auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
            ASSERT_TRUE(printers != nullptr && name != nullptr);
            // The entry as the dialog names it in the tool's language.
            const QString pdf = QCoreApplication::translate("QPrintDialog", "Print to File (PDF)");
            QStringList offered;
            for (int i = 0; i < printers->count(); ++i) offered << printers->itemText(i);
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
        QAbstractButton* button = dialog_button(*dialog, chosen ? QDialogButtonBox::AcceptRole
                                                                : QDialogButtonBox::RejectRole);
        ASSERT_NE(button, nullptr);
        // Clicked once this answer has returned: the printout runs in the click.
        QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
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

} // namespace
} // namespace zm::editor::test
