#pragma once
// The window around a sheet window in the tests: it records what the sheet window asks,
// answers the text and name entries from a script, and carries out the commands it is
// sent the way the tool's router does (repaint, survey, then the sheet's own).
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tool/model/commands.h"
#include "tool/sheet/qt/sheet_host.h"
#include "tool/sheet/qt/sheet_window.h"

namespace zm::editor::test {

class RecordingHost final : public SheetHost {
public:
    // Set once the window exists; until then commands are only recorded.
    SheetWindow* window = nullptr;
    std::vector<Command> commands;
    // Status-bar texts of part 0 (the hints and refusals).
    std::vector<std::string> hints;
    std::vector<std::string> messages;
    std::map<int, bool> items;
    // Answers of the text and name entries in turn; nothing left answers Cancel.
    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> asked;
    int menu_updates = 0;
    int ticks = 0;
    int paints = 0;
    int escapes = 0;
    std::vector<int> helps;

    void send_command(const Command& command) override {
        commands.push_back(command);
        if (window == nullptr) {
            return;
        }
        if (command.id == cmd::kRepaint) {
            window->paint_sheet();
        } else if (command.id == cmd::kSurvey) {
            window->reset_view();
        } else {
            window->commands().route(command);
        }
    }
    void status_text(int part, const std::string& text) override {
        if (part == 0) {
            hints.push_back(text);
        }
    }
    bool status_line_held() const override { return false; }
    std::optional<std::string> text_entry(const std::string& initial) override { return answer(initial); }
    std::optional<std::string> name_entry(const std::string& initial) override { return answer(initial); }
    void menus_changed() override { ++menu_updates; }
    void enable_item(int command, bool enabled) override { items[command] = enabled; }
    void show_messages(const std::string& text) override { messages.push_back(text); }
    void online_tick() override { ++ticks; }
    void painted() override { ++paints; }
    void escape() override { ++escapes; }
    void open_help(int context) override { helps.push_back(context); }

private:
    std::optional<std::string> answer(const std::string& initial) {
        asked.push_back(initial);
        if (answers.empty()) {
            return std::nullopt;
        }
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};

} // namespace zm::editor::test
