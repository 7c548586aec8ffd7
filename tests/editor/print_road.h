#pragma once
// Qt's own print dialog answered as a user answers it on a desktop without a printer: the PDF
// printer picked from its list of printers, the file's name typed, a button clicked.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPrintDialog>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "window_road.h"

namespace zm::editor::test {

// The dialog's button of the role.
inline QAbstractButton* dialog_button(QDialog& dialog, QDialogButtonBox::ButtonRole role) {
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    for (QAbstractButton* b : buttons != nullptr ? buttons->buttons() : QList<QAbstractButton*>()) {
        if (buttons->buttonRole(b) == role)
            return b;
    }
    return nullptr;
}

// Picks the PDF printer in Qt's print dialog and types the file's name; false (with the test
// failed) when the dialog offers no PDF printer.
inline bool pick_pdf_printer(QPrintDialog& dialog, const std::filesystem::path& file) {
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
inline void click_button_later(QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
}

// Qt's print dialog answered with its PDF printer and the file's name. A dialog that offers
// no PDF printer fails the test and is cancelled.
inline Boxes::Answer print_to_pdf(const std::filesystem::path& file) {
    return [file](QWidget& w) {
        auto* dialog = qobject_cast<QPrintDialog*>(&w);
        ASSERT_NE(dialog, nullptr) << shown_text(w).toStdString();
        const bool chosen = pick_pdf_printer(*dialog, file);
        click_button_later(
            dialog_button(*dialog, chosen ? QDialogButtonBox::AcceptRole : QDialogButtonBox::RejectRole));
    };
}

} // namespace zm::editor::test
