#pragma once
// A model on a fake block server of the given line and version, in the fake program folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/prompt.h"
#include "tool/model/model.h"
#include "tests/support/build_paths.h"

namespace zm::model::test {

// Hooks with the neutral answers, plus what a test sets and what the model told.
struct TestHooks : ModelHooks {
    bool online = false;
    int connection = -1;
    bool menus_build = true;
    std::vector<std::pair<int, bool>> commands_enabled;
    std::vector<int> languages_switched;
    std::vector<std::pair<int, int>> text_positions;
    int client_width = 0, client_height = 0;
    std::vector<std::pair<int, int>> cursor_moves, scrolls;
    std::vector<int> partner_rows;
    int load_checks = 0;
    std::vector<std::string> messages;

    bool online_debug_running() const override { return online; }
    int current_connection() const override { return connection; }
    bool rebuild_language_menus(int) override { return menus_build; }
    void enable_command(int command, bool enabled) override { commands_enabled.emplace_back(command, enabled); }
    void language_switched(int language) override { languages_switched.push_back(language); }
    bool text_object_position(int index, int& x, int& y) const override {
        if (index < 0 || index >= static_cast<int>(text_positions.size())) {
            return false;
        }
        x = text_positions[static_cast<std::size_t>(index)].first;
        y = text_positions[static_cast<std::size_t>(index)].second;
        return true;
    }
    void sheet_client_size(int& width, int& height) const override {
        width = client_width;
        height = client_height;
    }
    void set_mouse_cursor(int x, int y) override { cursor_moves.emplace_back(x, y); }
    void collect_net_partners(int row) override { partner_rows.push_back(row); }
    void scroll_view_to(int x, int y) override { scrolls.emplace_back(x, y); }
    void check_time_slot_load() override { ++load_checks; }
    void show_messages(const std::string& text) override { messages.push_back(text); }
};

struct ModelOn {
    // combined: the operating version (7 is X version 7, 22 F version 2).
    explicit ModelOn(int combined, const char* folder = zm::test::fake_dir());

    platform::ScriptedPrompt prompt;
    TestHooks hooks;
    std::unique_ptr<Model> model;
    Model& m() { return *model; }
    EngineeringTables& t() { return model->tables; }

    int index_of(int type) const { return model->types.get_type_index(type); }
    // Appends a block of the type with its server defaults; the row.
    int add_block(int type, int number, int x = 0, int y = 0);
    int connect(int from_row, int from_pin, int to_row, int to_pin);
};

} // namespace zm::model::test
