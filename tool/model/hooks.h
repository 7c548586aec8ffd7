#pragma once
// What the model tells the parts of the tool built on top of it, in four small
// interfaces by who serves them: the main window (commands, menus, message window),
// the sheet view, the parts beside the tables (value slots, text objects, geometry,
// project information) and the online view. Every hook has a neutral default so the
// model runs on its own in tests and in headless tools.
#include <string>
#include <vector>

namespace zm::model {

// The main window: its command dispatcher, menus and message window.
class WindowHooks {
public:
    virtual ~WindowHooks() = default;

    // Command numbers of the tool's dispatcher.
    virtual void send_command(int /*command*/) {}
    virtual void post_command(int /*command*/) {}
    virtual void enable_command(int /*command*/, bool /*enabled*/) {}

    // Text for the message window (command 17 shows it).
    virtual void show_messages(const std::string& /*text*/) {}

    // A language switch: the language-bound texts are reloaded and the menus of the
    // language built; false when the menus cannot be built, and the switch stops there.
    virtual bool rebuild_language_menus(int /*language*/) { return true; }
    // The drawing frame of the language, the manual command, the parameter dialog
    // library's language (when that library is bound) and the menu bar.
    virtual void language_switched(int /*language*/) {}
};

// The sheet view. Going to a block or a found text: the free text's position (false
// when there is no such text), the sheet window's client size, the mouse cursor in the
// window, the partners of a net block collected for the sheet, and the view scrolled
// to a place.
class SheetHooks {
public:
    virtual ~SheetHooks() = default;

    // The connection the sheet works on (its current connection state), -1 for none.
    virtual int current_connection() const { return -1; }
    virtual bool text_object_position(int /*index*/, int& /*x*/, int& /*y*/) const { return false; }
    virtual void sheet_client_size(int& width, int& height) const {
        width = 0;
        height = 0;
    }
    virtual void set_mouse_cursor(int /*x*/, int /*y*/) {}
    virtual void collect_net_partners(int /*row*/) {}
    virtual void scroll_view_to(int /*x*/, int /*y*/) {}
    // The engineering now lives on another block server: its type indexes, pins and
    // symbols are that server's, so the symbols, the block geometry and the palettes are
    // built anew. `previous[i]` is the block type that index i named before.
    virtual void block_types_changed(const std::vector<int>& /*previous*/) {}
};

// The parts of the project beside the engineering tables.
class ProjectHooks {
public:
    virtual ~ProjectHooks() = default;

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
};

// The online view and the values it holds.
class OnlineHooks {
public:
    virtual ~OnlineHooks() = default;

    // The online debug view: a change to the engineering ends it (command 538).
    virtual bool online_debug_running() const { return false; }

    // The view's state: 0 off, 1 on, 2 on after a login (logged out when the view ends).
    // A parameter dialog sets it aside with 0, which only stops timer 201, so that its
    // change does not end the view, and gives it back afterwards, which restarts the timer.
    virtual int online_state() const { return 0; }
    virtual void set_online_state(int /*state*/) {}
    // A parameter dialog confirmed in the view: the access check, then the block's
    // parameters and value slot written to the device (a failure has shown its box). The
    // access check's answer: above 0 refused, -1 granted after a login.
    virtual int write_block_parameters(int /*row*/) { return 1; }
};

// The interfaces the model calls, each served by whichever part owns the matter.
struct HookSet {
    WindowHooks& window;
    SheetHooks& sheet;
    ProjectHooks& project;
    OnlineHooks& online;
};

// One object serving every interface (the shell, the tests' fakes).
class ModelHooks : public WindowHooks, public SheetHooks, public ProjectHooks, public OnlineHooks {
public:
    HookSet set() { return {*this, *this, *this, *this}; }
};

} // namespace zm::model
