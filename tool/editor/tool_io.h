#pragma once
// The engineering file as the tool reads and writes it.
#include <functional>

#include "platform/ui/prompt.h"
#include "tool/editor/engineering_io.h"

namespace zm::editor {

// Until the file reader and writer are part of the tool, both answer with a notice and
// change nothing.
class ToolEngineeringIo final : public EngineeringIo {
public:
    explicit ToolEngineeringIo(platform::Prompt& prompt) : prompt_(prompt) {}
    int read(model::Model& model, const std::string& path) override;
    bool write(model::Model& model, const std::string& path) override;

private:
    platform::Prompt& prompt_;
};

} // namespace zm::editor
