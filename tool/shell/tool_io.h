#pragma once
// The engineering file as the tool reads and writes it.
#include <cstdio>

#include "platform/ui/prompt.h"
#include "tool/shell/engineering_io.h"
#include "tool/model/edg_file.h"

namespace zm::editor {

// Reads through the open command of the model (which reports a failed read with the
// reader's result box) and writes whole files; a failed write says why.
class ToolEngineeringIo : public EngineeringIo {
public:
    // writer: where the bytes go; empty writes the file atomically (tests inject failures).
    explicit ToolEngineeringIo(platform::Prompt& prompt, model::FileWriter writer = {})
        : prompt_(prompt), writer_(std::move(writer)) {}
    int read(model::Model& model, const std::string& path) override;
    bool write(model::Model& model, const std::string& path) override;

protected:
    void set_writer(model::FileWriter writer) { writer_ = std::move(writer); }

private:
    platform::Prompt& prompt_;
    model::FileWriter writer_;
};

// With nobody at the screen, boxes go to a console as "ZMTOOL: caption: text" in UTF-8
// (box texts are 1252 bytes) and take their first answer, so a check run never waits.
class ConsolePrompt final : public platform::Prompt {
public:
    explicit ConsolePrompt(std::FILE* out) : out_(out) {}
    platform::Answer ask(const platform::MessageBox& box) override;

private:
    std::FILE* out_;
};

} // namespace zm::editor
