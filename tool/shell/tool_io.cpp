#include "tool/shell/tool_io.h"

#include "platform/os/cp1252.h"
#include "platform/ui/strings.h"
#include "tool/model/model.h"
#include "tool/model/module_check.h"

namespace zm::editor {

int ToolEngineeringIo::read(model::Model& model, const std::string& path) {
    // The open command reads the project's file path; the old name comes back when the
    // file was not read, so a failure leaves the name as it was.
    const std::string previous = model.project.file_path();
    model.project.set_file_path(path);
    const model::EdgStatus status = model::open_project(model);
    if (!status.ok()) {
        model.project.set_file_path(previous);
    } else {
        // The option modules of a loaded engineering are checked as a whole.
        model::check_module_combination(model, model::kCheckModulesAlways);
    }
    return status.result;
}

bool ToolEngineeringIo::write(model::Model& model, const std::string& path) {
    const model::EdgStatus status = model::write_engineering_file(model, path, writer_);
    if (status.ok()) {
        return true;
    }
    // The writer says why in the user's language (1252 bytes); without a word, the file.
    const std::string why = status.message.empty() ? platform::utf8_to_cp1252(path) : status.message;
    prompt_.ask({std::string(platform::load_string(model.language, 152)),
                 platform::format_string(model.language, 4908, why.c_str()), platform::Buttons::ok,
                 platform::Icon::warning});
    return false;
}

platform::Answer ConsolePrompt::ask(const platform::MessageBox& box) {
    std::fprintf(out_, "ZMTOOL: %s: %s\n", platform::cp1252_to_utf8(box.caption).c_str(),
                 platform::cp1252_to_utf8(box.text).c_str());
    std::fflush(out_);
    return box.buttons == platform::Buttons::yes_no || box.buttons == platform::Buttons::yes_no_cancel
               ? platform::Answer::yes
               : platform::Answer::ok;
}

} // namespace zm::editor
