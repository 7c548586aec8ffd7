#pragma once
// The printouts of the engineering tool: the sheet graphics (511), plain or later inside
// the drawing frame, and the engineering listing (391). Each is one print job on the UI
// thread with the "Printing..." box, whose Cancel stops the job between pages.
#include <filesystem>
#include <functional>
#include <string>

#include "platform/ui/print_dialog.h"
#include "platform/ui/prompt.h"

namespace zm::model {
struct Model;
class TitleBlock;
}
namespace zm::platform {
class EnhancedMetafile;
}

namespace zm::editor {

class Sheet;

// A print text of the language, cut to the length the tool keeps of it.
std::string print_text(int language, int n);

// The box for a print-dialog error code; codes without a text show nothing.
void show_print_dialog_error(platform::Prompt& prompt, int language, int code);

// Whether a printout may go to the file, told without opening it; when not, a box says why.
bool check_print_file(platform::Prompt& prompt, int language, const std::string& path);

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
// Command 511 in frame mode: landscape, every page with the title block and the frame
// (none when the language has no frame file); no selection printout.
PrintOutcome print_with_frame(PrintEnvironment& env, Sheet& sheet, const platform::EnhancedMetafile* frame,
                              const std::filesystem::path& program_folder);
// The lettering of the frame's title block for page `page` of `count`, with the file
// name taken from the window title and the two pictures of the program folder.
void draw_title_block(platform::DrawingContext& dc, int width, int height, int page, int count,
                      const model::TitleBlock& fields, const std::string& window_title, int language,
                      const std::filesystem::path& program_folder);
// Field 4 of the title block: the file name of the window title without its extension.
std::string title_file_name(const std::string& window_title);
// Command 391.
PrintOutcome print_engineering_list(PrintEnvironment& env, Sheet& sheet);
// Command 392: one page with the header and the connection diagram, which `paint` draws
// over the page's printable area of the given size.
using DiagramPagePainter = std::function<void(platform::DrawingContext& dc, int width, int height)>;
PrintOutcome print_connection_diagram_page(PrintEnvironment& env, const DiagramPagePainter& paint);

} // namespace zm::editor
