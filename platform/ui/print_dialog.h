#pragma once
// The print dialog and the print job behind interfaces: the Qt layer shows QPrintDialog
// and prints through QPrinter; tests answer from a script with a PDF file as the printer.
// The "Printing..." box with its Cancel button is asked for between pages.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/draw/drawing_context.h"

class QPrintDialog;
class QWidget;

namespace zm::platform {

enum class PrintRange { all, selection, pages };

// What the dialog offers.
struct PrintRequest {
    int min_page = 1;
    int max_page = 1;
    bool page_numbers = true;  // a page range can be chosen
    bool selection = true;     // "Selection" can be chosen
    // The common dialog's print-to-file check box is shown. Qt's dialog has no such box: its
    // PDF printer is the file printer, and the only printer of a desktop without a print
    // service, so it stays whatever this says.
    bool print_to_file = true;
    bool landscape = false;    // preset orientation
};

// Why a document could not be started.
struct PrintFailure {
    enum class Kind {
        unknown,
        output_file, // the file to print to: `code` is the errno value, `name` the path
        no_printer,  // no printer to print on and no file named
        printer,     // the printer `name` (Windows-1252) did not take the document
    };
    Kind kind = Kind::unknown;
    int code = 0;
    std::string name;
};

// One document on the chosen printer. Coordinates are device pixels of the page.
class PrintJob {
public:
    virtual ~PrintJob() = default;
    // false when the document cannot be started (nothing is printed then).
    virtual bool start(const std::string& document_name) = 0;
    // Why start() failed.
    virtual PrintFailure failure() const { return {}; }
    // Pages after the first are begun on the device by start_page.
    virtual void start_page() = 0;
    virtual void end_page() = 0;
    // Ends the document; a cancelled document still ends here.
    virtual void end() = 0;
    virtual DrawingContext& dc() = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int dpi_y() const = 0;
    // Cell height plus external leading of the font on this device.
    virtual int line_height(const Font& font) const = 0;
};

struct PrintChoice {
    PrintRange range = PrintRange::all;
    int from = 1;
    int to = 1;
    std::unique_ptr<PrintJob> job;
};

// No choice: cancelled (error 0) or the dialog failed with a common-dialog error code.
struct PrintDialogResult {
    std::optional<PrintChoice> choice;
    int error = 0;
};

// The modeless "Printing..." box; cancelled() lets waiting events run first.
class AbortDialog {
public:
    virtual ~AbortDialog() = default;
    virtual bool cancelled() = 0;
    virtual void close() = 0;
};

class PrintDialogs {
public:
    virtual ~PrintDialogs() = default;
    virtual PrintDialogResult choose(const PrintRequest& request) = 0;
    virtual std::unique_ptr<AbortDialog> open_abort_dialog(const std::string& caption, const std::string& text,
                                                           const std::string& button) = 0;
};

// A job writing a PDF file (the print-to-file printer), A4 at the given resolution.
std::unique_ptr<PrintJob> make_pdf_job(const std::string& path, bool landscape, int dpi = 300);

class QtPrintDialogs final : public PrintDialogs {
public:
    explicit QtPrintDialogs(QWidget* owner) : owner_(owner) {}
    // Asked with the output file of a printout to a file when the dialog's OK is pressed,
    // before the toolkit's own check opens it (a FIFO would hold it until a reader came):
    // false keeps the dialog open for another name, the user told why by the caller.
    std::function<bool(const std::string& path)> output_check;
    PrintDialogResult choose(const PrintRequest& request) override;
    std::unique_ptr<AbortDialog> open_abort_dialog(const std::string& caption, const std::string& text,
                                                   const std::string& button) override;

private:
    void check_output_first(QPrintDialog& dialog);
    QWidget* owner_;
};

// Answers from a queue (an empty queue cancels); every request is recorded. The abort
// box reports Cancel from the given poll on (counting from 1; 0: never).
class ScriptedPrintDialogs final : public PrintDialogs {
public:
    struct Answer {
        PrintRange range = PrintRange::all;
        int from = 1, to = 1;
        std::string pdf_path; // empty: cancelled
        int error = 0;
        // OK with no printer chosen and no file named: the document cannot start.
        bool no_printer = false;
    };
    PrintDialogResult choose(const PrintRequest& request) override;
    std::unique_ptr<AbortDialog> open_abort_dialog(const std::string& caption, const std::string& text,
                                                   const std::string& button) override;
    void answer(Answer a) { answers_.push_back(std::move(a)); }
    const std::vector<PrintRequest>& shown() const { return shown_; }

    int cancel_at_poll = 0;
    // Runs at every poll, as events waiting during the job would.
    std::function<void()> on_poll;
    int polls = 0;
    int abort_dialogs = 0;
    std::string abort_button;

private:
    std::deque<Answer> answers_;
    std::vector<PrintRequest> shown_;
};

} // namespace zm::platform
