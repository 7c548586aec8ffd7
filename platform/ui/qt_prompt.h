#pragma once
// Message boxes on QMessageBox, owned by the window that has the focus.
#include "platform/ui/prompt.h"

namespace zm::platform {

class QtPrompt final : public Prompt {
public:
    Answer ask(const MessageBox& box) override;
};

} // namespace zm::platform
