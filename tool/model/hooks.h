#pragma once
// What the model tells the parts of the tool built on top of it (value slots, text
// objects, block geometry, sheet, message window, online view). Every hook has a
// neutral default so the model runs on its own in tests and in headless tools.
#include <string>

namespace zm::model {

class ModelHooks {
public:
    virtual ~ModelHooks() = default;

    // Command numbers of the tool's dispatcher.
    virtual void send_command(int /*command*/) {}
    virtual void post_command(int /*command*/) {}

    // The online debug view: a change to the engineering ends it (command 538).
    virtual bool online_debug_running() const { return false; }
    // The change date of the project information follows every change.
    virtual void project_changed_now() {}

    // After clear_project: value slots, VUSER count, free texts, project description.
    virtual void project_cleared() {}
    // After a row was deleted: value slots, VUSER count, references to the deleted
    // block number and the geometry rows follow.
    virtual void block_row_deleted(int /*row*/, int /*block_number*/) {}
    // The parts beside the tables that keep their own undo copy.
    virtual void save_undo_extras(int /*block_count*/) {}
    virtual void restore_undo_extras(int /*block_count*/) {}

    // After a version change: value slots are assigned again, the engineering checked.
    virtual void rebuild_value_slots() {}
    virtual void check_time_slot_load() {}

    // Text for the message window (command 17 shows it).
    virtual void show_messages(const std::string& /*text*/) {}
};

} // namespace zm::model
