#pragma once
// The desktop's clipboard as the engineering clipboard's text store: the part text is
// kept in Windows-1252 inside the program and handed to other programs as UTF-8.
#include "tool/model/clipboard.h"

namespace zm::editor {

class SystemClipboard final : public model::ClipboardText {
public:
    bool set_text(std::string_view text) override;
    std::optional<std::string> get_text() override;
};

} // namespace zm::editor
