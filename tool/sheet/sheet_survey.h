#pragma once
// A part added below the drawing, an engineering file imported or the clipboard's part
// pasted, through the same checks: the refusal texts, the memory, the pin references,
// free block numbers, net names and the end of the sheet. Anything refused leaves the
// engineering as it was. No widgets here.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/draw/draw_types.h"

namespace zm::platform {
class FileDialogs;
}
namespace zm::model {
struct Model;
class ClipboardText;
class EngineeringClipboard;
} // namespace zm::model

namespace zm::editor {

// Sheet coordinate below which an added part must end.
constexpr int kSheetBottom = 15000;

enum class ImportOutcome { cancelled, refused, imported };

// The part just added.
struct NewPart {
    int old_blocks = 0;
    int old_connections = 0;
    // The drawing's lowest coordinate before and after (sheet units).
    int32_t old_lowest = 0;
    int32_t new_lowest = 0;
    // The right-most coordinate of its blocks, connections and texts.
    int32_t right = 0;
};

// What reading the new rows gave: a result > 0 when they are in behind the old ones;
// otherwise the fault's text for the box, empty when the reader has said why already.
struct PartRead {
    int result = 1;
    std::string fault;
};

// Saves the undo state and adds what `read` puts behind the rows, `below` the drawing;
// `lowest` measures the drawing. Refusals show their box and restore everything.
ImportOutcome add_part_below(model::Model& m, const std::function<PartRead(int32_t below)>& read,
                             const std::function<int32_t()>& lowest, NewPart& part);

// The reading step of an import: the file dialog for engineering files; nothing when
// cancelled.
std::optional<std::string> choose_import_file(model::Model& m, platform::FileDialogs& files);
PartRead merge_file_below(model::Model& m, const std::string& path, int32_t below);
// The reading step of a paste: the clipboard's part, its faults as texts.
PartRead paste_part_below(model::Model& m, model::EngineeringClipboard& clip, model::ClipboardText& text,
                          int32_t below);

// The lowest coordinate the blocks reach, for an import without a sheet to measure it.
int32_t lowest_block_coordinate(const model::Model& m);

// Command 518 without the sheet: asks for a file and adds it below the drawing.
ImportOutcome import_engineering(model::Model& m, platform::FileDialogs& files);

// Where a part added below the drawing lies in the survey rendering (window pixels) at
// the scale, with the rendering's top margin.
platform::Rect new_part_rect(const NewPart& part, double scale, int32_t top_margin);

} // namespace zm::editor
