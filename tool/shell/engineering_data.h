#pragma once
// Work on the whole engineering that the shell's commands start: the memory figure, the
// statistics box and importing another engineering file below the drawing.
#include <string>

#include "platform/ui/file_dialogs.h"
#include "platform/ui/prompt.h"
#include "tool/sheet/sheet_survey.h"
#include "tool/model/block_types.h"

namespace zm::model {
struct Model;
}

namespace zm::editor {

using model::memory_figure;

// The text of the statistics box (command 516).
std::string statistics_text(const model::Model& m);

} // namespace zm::editor
