#include "platform/ui/print_dialog.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cerrno>
#include <unistd.h>

#include "platform/draw/qt/qt_drawing_context.h"
#include "platform/os/output_file.h"
#include "platform/ui/one_line_edit.h"
#include "platform/ui/qt_text.h"

namespace zm::platform {

namespace {

class QtPrintJob final : public PrintJob {
public:
    explicit QtPrintJob(std::unique_ptr<QPrinter> printer) : printer_(std::move(printer)) {}
    ~QtPrintJob() override {
        end();
        if (output_ >= 0) ::close(output_);
    }

    bool start(const std::string& document_name) override {
        printer_->setDocName(from_1252(document_name));
        if (!take_output_file()) {
            return false;
        }
        if (!painter_.begin(printer_.get())) {
            failure_ = refusal();
            return false;
        }
        dc_ = std::make_unique<QtDrawingContext>(painter_);
        return true;
    }
    PrintFailure failure() const override { return failure_; }
    void start_page() override {
        if (pages_++ > 0 && painter_.isActive()) {
            printer_->newPage();
        }
    }
    void end_page() override {}
    void end() override {
        if (painter_.isActive()) {
            dc_.reset();
            painter_.end();
        }
    }
    DrawingContext& dc() override { return *dc_; }
    int width() const override { return printer_->width(); }
    int height() const override { return printer_->height(); }
    int dpi_y() const override { return printer_->logicalDpiY(); }
    int line_height(const Font& font) const override {
        const QFontMetrics fm(qt_font(font), printer_.get());
        return fm.height() + std::max(0, fm.leading());
    }

private:
    // A printout to a file: the file is opened and checked here, without waiting, and the
    // printer writes to the very file that was checked (its descriptor's name), so that a
    // FIFO, a device or another user's file put at the name meanwhile holds nothing up.
    bool take_output_file() {
        if (output_ >= 0) return true;
        file_name_ = printer_->outputFileName();
        if (printer_->outputFormat() != QPrinter::PdfFormat || file_name_.isEmpty()) return true;
        output_ = open_output_file(to_path(file_name_));
        if (output_ < 0) {
            failure_ = {PrintFailure::Kind::output_file, errno, to_path(file_name_)};
            return false;
        }
        printer_->setOutputFileName(QStringLiteral("/proc/self/fd/%1").arg(output_));
        return true;
    }

    // Why the printer did not begin the document: the PDF printer without a file is what a
    // dialog that offered no printer leaves.
    PrintFailure refusal() const {
        if (printer_->outputFormat() == QPrinter::PdfFormat && !file_name_.isEmpty()) {
            return {PrintFailure::Kind::output_file, EIO, to_path(file_name_)};
        }
        if (printer_->outputFormat() == QPrinter::PdfFormat || printer_->printerName().isEmpty()) {
            return {PrintFailure::Kind::no_printer, 0, {}};
        }
        return {PrintFailure::Kind::printer, 0, to_1252(printer_->printerName())};
    }

    std::unique_ptr<QPrinter> printer_;
    QPainter painter_;
    std::unique_ptr<QtDrawingContext> dc_;
    int pages_ = 0;
    QString file_name_;
    int output_ = -1;
    PrintFailure failure_;
};

class QtAbortDialog final : public AbortDialog {
public:
    QtAbortDialog(QWidget* owner, const std::string& caption, const std::string& text, const std::string& button)
        : dialog_(new QDialog(owner)) {
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
        dialog_->setWindowTitle(from_1252(caption));
        auto* layout = new QVBoxLayout(dialog_);
        layout->addWidget(new QLabel(from_1252(text), dialog_));
        auto* cancel = new QPushButton(from_1252(button), dialog_);
        layout->addWidget(cancel);
        QObject::connect(cancel, &QPushButton::clicked, dialog_, &QDialog::reject);
        // Its close box cancels as its button does; either way the box goes by itself, in the
        // events the printout lets run between its pages.
        QObject::connect(dialog_, &QDialog::rejected, dialog_, [this] { cancelled_ = true; });
        dialog_->setModal(false);
        dialog_->show();
    }
    ~QtAbortDialog() override { close(); }
    bool cancelled() override {
        QCoreApplication::processEvents();
        return cancelled_;
    }
    void close() override {
        if (QDialog* d = dialog_.data()) {
            dialog_ = nullptr;
            QObject::disconnect(d, &QDialog::rejected, d, nullptr);
            d->close();
        }
    }

private:
    QPointer<QDialog> dialog_;
    bool cancelled_ = false;
};

class ScriptedAbortDialog final : public AbortDialog {
public:
    explicit ScriptedAbortDialog(ScriptedPrintDialogs& owner) : owner_(owner) {}
    bool cancelled() override {
        ++owner_.polls;
        if (owner_.on_poll) {
            owner_.on_poll();
        }
        return owner_.cancel_at_poll > 0 && owner_.polls >= owner_.cancel_at_poll;
    }
    void close() override {}

private:
    ScriptedPrintDialogs& owner_;
};

// Qt's dialog on a desktop with a print service offers "Pages from ... to", "Pages" and a page
// set even where the printout has no pages to choose (the option only greys the range in the
// toolkit's own layout), and hands what is chosen there to the print service alone: a PDF
// file held every page. A printout without page numbers shows none of them.
class PrintDialog final : public QPrintDialog {
public:
    PrintDialog(QPrinter* printer, QWidget* owner, bool page_numbers)
        : QPrintDialog(printer, owner), page_numbers_(page_numbers) {}
    // The toolkit lays its options out anew as the dialog shows.
    void setVisible(bool visible) override {
        QPrintDialog::setVisible(visible);
        if (!visible || page_numbers_)
            return;
        auto* range = findChild<QWidget*>(QStringLiteral("gbPrintRange"));
        if (range == nullptr)
            return;
        for (const char* name : {"printRange", "from", "label_3", "to", "pagesRadioButton", "pagesLineEdit",
                                 "pageSetLabel", "pageSetCombo"}) {
            if (auto* w = range->findChild<QWidget*>(QString::fromLatin1(name)))
                w->hide();
        }
    }

private:
    bool page_numbers_;
};

std::unique_ptr<QPrinter> pdf_printer(const std::string& path, bool landscape, int dpi) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    // No name: the PDF printer without a file (an empty name would choose the system's printer).
    if (!path.empty()) printer->setOutputFileName(QString::fromStdString(path));
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer->setResolution(dpi);
    return printer;
}

} // namespace

std::unique_ptr<PrintJob> make_pdf_job(const std::string& path, bool landscape, int dpi) {
    return std::make_unique<QtPrintJob>(pdf_printer(path, landscape, dpi));
}

PrintDialogResult QtPrintDialogs::choose(const PrintRequest& request) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setPageOrientation(request.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    PrintDialog dialog(printer.get(), owner_, request.page_numbers);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, request.selection);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, request.page_numbers);
    // Without this option Qt's dialog drops its PDF printer, which on a desktop without a print
    // service leaves no printer at all; the common dialog's option only hides a check box.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    if (request.page_numbers) {
        dialog.setMinMax(request.min_page, request.max_page);
        printer->setFromTo(request.min_page, request.max_page);
    }
    // The file's name as the other file names: a path pasted with its line end names that file.
    if (auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("filename")))
        keep_file_name(file);
    check_output_first(dialog);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    PrintChoice choice;
    switch (dialog.printRange()) {
    case QAbstractPrintDialog::Selection: choice.range = PrintRange::selection; break;
    case QAbstractPrintDialog::PageRange:
        choice.range = PrintRange::pages;
        choice.from = dialog.fromPage() > 0 ? dialog.fromPage() : request.min_page;
        choice.to = dialog.toPage() > 0 ? dialog.toPage() : request.max_page;
        break;
    default: choice.range = PrintRange::all; break;
    }
    choice.job = std::make_unique<QtPrintJob>(std::move(printer));
    return {std::move(choice), 0};
}

void QtPrintDialogs::check_output_first(QPrintDialog& dialog) {
    // The toolkit checks the output file on OK by opening it, which waits on a FIFO for a
    // reader: OK is taken over, and the toolkit's check runs once ours has passed.
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
    if (!output_check || buttons == nullptr || file == nullptr ||
        !QObject::disconnect(buttons, SIGNAL(accepted()), &dialog, SLOT(_q_checkFields()))) {
        return;
    }
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [this, &dialog, file] {
        // The name counts only while printing to a file is chosen.
        if (file->isEnabled() && !file->text().isEmpty() && !output_check(to_path(file->text()))) return;
        QMetaObject::invokeMethod(&dialog, "_q_checkFields");
    });
}

std::unique_ptr<AbortDialog> QtPrintDialogs::open_abort_dialog(const std::string& caption, const std::string& text,
                                                               const std::string& button) {
    return std::make_unique<QtAbortDialog>(owner_, caption, text, button);
}

PrintDialogResult ScriptedPrintDialogs::choose(const PrintRequest& request) {
    shown_.push_back(request);
    if (answers_.empty()) {
        return {};
    }
    Answer a = std::move(answers_.front());
    answers_.pop_front();
    if (a.pdf_path.empty() && !a.no_printer) {
        return {std::nullopt, a.error};
    }
    PrintChoice choice{a.range, a.from, a.to,
                       std::make_unique<QtPrintJob>(pdf_printer(a.pdf_path, request.landscape, 300))};
    return {std::move(choice), 0};
}

std::unique_ptr<AbortDialog> ScriptedPrintDialogs::open_abort_dialog(const std::string&, const std::string&,
                                                                     const std::string& button) {
    ++abort_dialogs;
    abort_button = button;
    return std::make_unique<ScriptedAbortDialog>(*this);
}

} // namespace zm::platform
