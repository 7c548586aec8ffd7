#pragma once
// Work on the whole engineering that the shell's commands start: the memory figure, the
// statistics box and importing another engineering file below the drawing.
#include <string>

#include "platform/ui/file_dialogs.h"
#include "platform/ui/prompt.h"
#include "tool/model/block_types.h"

namespace zm::model {
struct Model;
}

namespace zm::editor {

// Sheet coordinate below which an imported part must end.
constexpr int kSheetBottom = 15000;

using model::memory_figure;

// The text of the statistics box (command 516).
std::string statistics_text(const model::Model& m);

enum class ImportOutcome { cancelled, refused, imported };

// Command 518: asks for a file and adds its blocks, connections and texts below the
// drawing. Anything refused leaves the engineering as it was, after the box that says why.
ImportOutcome import_engineering(model::Model& m, platform::FileDialogs& files);

} // namespace zm::editor
