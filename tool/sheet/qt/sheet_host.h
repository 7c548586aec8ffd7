#pragma once
// What the sheet window asks of the window it sits in. The sheet window knows its holder
// only through this; the holder calls the sheet window's own operations directly.
#include <optional>
#include <string>

#include "tool/model/command_router.h"

namespace zm::editor {

class SheetHost {
public:
    // A command for the tool's router, a click's point with it: the sheet's own commands
    // come back through it, the repaint and the survey among them.
    virtual void send_command(const Command& command) = 0;
    // Status-bar part 0 (hint) and part 4 (scale).
    virtual void status_text(int part, const std::string& text) = 0;
    // The status line says that the debug view runs, or how far a transfer is: no hint
    // replaces it meanwhile.
    virtual bool status_line_held() const = 0;
    // The text entry for a free text: the entered text, or nothing on Cancel.
    virtual std::optional<std::string> text_entry(const std::string& initial) = 0;
    // The entry of a block's name (at most 16 characters); nothing on Cancel.
    virtual std::optional<std::string> name_entry(const std::string& initial) = 0;
    // The menu states follow the selection.
    virtual void menus_changed() = 0;
    // One menu item enabled or greyed while a gesture runs.
    virtual void enable_item(int command, bool enabled) = 0;
    // The findings of the connection check into the message window (the sheet stays in
    // view with the place marked).
    virtual void show_messages(const std::string& text) = 0;
    // The online debug view: timer 201 expired (and was stopped), the sheet was painted,
    // Escape was released on the sheet.
    virtual void online_tick() = 0;
    virtual void painted() = 0;
    virtual void escape() = 0;
    // The help page of a dialog's help context.
    virtual void open_help(int context) = 0;

protected:
    ~SheetHost() = default;
};

} // namespace zm::editor
