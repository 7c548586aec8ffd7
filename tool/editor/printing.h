#pragma once
// The printouts of the engineering tool: the sheet graphics (511), plain or later inside
// the drawing frame, and the engineering listing (391). Each is one print job on the UI
// thread with the "Printing..." box, whose Cancel stops the job between pages.
#include <string>

#include "platform/ui/print_dialog.h"
#include "platform/ui/prompt.h"

namespace zm::model {
struct Model;
}

namespace zm::editor {

class Sheet;

// A print text of the language, cut to the length the tool keeps of it.
std::string print_text(int language, int n);

// The box for a print-dialog error code; codes without a text show nothing.
void show_print_dialog_error(platform::Prompt& prompt, int language, int code);

struct PrintEnvironment {
    platform::Prompt& prompt;
    platform::PrintDialogs& dialogs;
    int language = 1;
    // The main window's title (Windows-1252): the header of every printout.
    std::string window_title;
};

enum class PrintOutcome { nothing, cancelled, printed, aborted, failed };

// Command 511 without the frame: all, a page range of the page grid, or the selection.
PrintOutcome print_sheet_graphics(PrintEnvironment& env, Sheet& sheet);
// Command 391.
PrintOutcome print_engineering_list(PrintEnvironment& env, Sheet& sheet);

} // namespace zm::editor
