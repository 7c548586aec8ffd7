/*
 * Answers both halves of the engineering file interface with an information box and a fixed
 * result, 0 for reading and false for writing; the path is ignored, and only the model's language
 * is used, for the texts.
 */
#include "tool/editor/tool_io.h"

#include "platform/ui/strings.h"
#include "tool/model/model.h"

namespace zm::editor {

namespace {
void notice(platform::Prompt& prompt, int language, int what) {
    const std::string name(platform::load_string(language, what));
    prompt.ask({std::string(platform::load_string(language, 4901)),
                platform::format_string(language, 4900, name.c_str()), platform::Buttons::ok,
                platform::Icon::information});
}
} // namespace

int ToolEngineeringIo::read(model::Model& model, const std::string&) {
    notice(prompt_, model.language, 128);
    return 0;
}

bool ToolEngineeringIo::write(model::Model& model, const std::string&) {
    notice(prompt_, model.language, 130);
    return false;
}

} // namespace zm::editor
