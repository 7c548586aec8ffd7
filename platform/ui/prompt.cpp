/*
 * Records each box, then takes the oldest queued answer, or a default chosen by its buttons.
 */
#include "platform/ui/prompt.h"

namespace zm::platform {

Answer ScriptedPrompt::ask(const MessageBox& box) {
    asked_.push_back(box);
    // A queued cancel is returned even for a yes_no box.
    if (!answers_.empty()) {
        const Answer a = answers_.front();
        answers_.pop_front();
        return a;
    }
    switch (box.buttons) {
    case Buttons::yes_no:
    case Buttons::yes_no_cancel:
        return Answer::yes;
    case Buttons::ok:
    case Buttons::ok_cancel:
        break;
    }
    return Answer::ok;
}

} // namespace zm::platform
