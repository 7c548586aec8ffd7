#include "platform/ui/print_dialog.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/draw/qt/qt_drawing_context.h"
#include "platform/ui/qt_text.h"

namespace zm::platform {

namespace {

class QtPrintJob final : public PrintJob {
public:
    explicit QtPrintJob(std::unique_ptr<QPrinter> printer, bool fail_start = false)
        : printer_(std::move(printer)), fail_start_(fail_start) {}
    ~QtPrintJob() override { end(); }

    bool start(const std::string& document_name) override {
        printer_->setDocName(from_1252(document_name));
        if (fail_start_ || !painter_.begin(printer_.get())) {
            return false;
        }
        dc_ = std::make_unique<QtDrawingContext>(painter_);
        return true;
    }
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
    std::unique_ptr<QPrinter> printer_;
    QPainter painter_;
    std::unique_ptr<QtDrawingContext> dc_;
    bool fail_start_;
    int pages_ = 0;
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
        QObject::connect(cancel, &QPushButton::clicked, dialog_, [this] {
            cancelled_ = true;
            close();
        });
        dialog_->setModal(false);
        dialog_->show();
    }
    ~QtAbortDialog() override { close(); }
    bool cancelled() override {
        QCoreApplication::processEvents();
        return cancelled_;
    }
    void close() override {
        if (dialog_ != nullptr) {
            dialog_->close();
            dialog_ = nullptr;
        }
    }

private:
    QDialog* dialog_;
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

std::unique_ptr<QPrinter> pdf_printer(const std::string& path, bool landscape, int dpi) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(path));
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
    QPrintDialog dialog(printer.get(), owner_);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, request.selection);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, request.page_numbers);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, request.print_to_file);
    if (request.page_numbers) {
        dialog.setMinMax(request.min_page, request.max_page);
        printer->setFromTo(request.min_page, request.max_page);
    }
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
    if (a.pdf_path.empty()) {
        return {std::nullopt, a.error};
    }
    PrintChoice choice{a.range, a.from, a.to,
                       std::make_unique<QtPrintJob>(pdf_printer(a.pdf_path, request.landscape, 300), a.fail_start)};
    return {std::move(choice), 0};
}

std::unique_ptr<AbortDialog> ScriptedPrintDialogs::open_abort_dialog(const std::string&, const std::string&,
                                                                     const std::string& button) {
    ++abort_dialogs;
    abort_button = button;
    return std::make_unique<ScriptedAbortDialog>(*this);
}

} // namespace zm::platform
