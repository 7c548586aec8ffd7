#pragma once
// The one way the model asks the user something or tells them something. The Qt
// layer shows real message boxes; tests answer from a script.
#include <deque>
#include <string>
#include <vector>

namespace zm::platform {

enum class Buttons { ok, ok_cancel, yes_no, yes_no_cancel };
enum class Icon { none, information, warning, error, question };
enum class Answer { ok, cancel, yes, no };

// Caption and text are Windows-1252 bytes, as the string table holds them.
struct MessageBox {
    std::string caption;
    std::string text;
    Buttons buttons = Buttons::ok;
    Icon icon = Icon::none;
};

class Prompt {
public:
    virtual ~Prompt() = default;
    // Shows the box modally and returns the button the user chose; closing the box
    // without a choice gives cancel (or no for Yes/No, ok for a box with OK alone).
    virtual Answer ask(const MessageBox& box) = 0;
};

// Answers from a queue and records every box. With the queue empty it takes the
// first button of the box (OK or Yes), as a user pressing Enter would.
class ScriptedPrompt final : public Prompt {
public:
    Answer ask(const MessageBox& box) override;

    void answer(Answer a) { answers_.push_back(a); }
    const std::vector<MessageBox>& asked() const { return asked_; }
    void clear() {
        asked_.clear();
        answers_.clear();
    }

private:
    std::vector<MessageBox> asked_;
    std::deque<Answer> answers_;
};

} // namespace zm::platform
