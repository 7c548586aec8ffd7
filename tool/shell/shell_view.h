#pragma once
// What the shell asks of its main window. The Qt main window implements it; the shell's
// logic stays free of widgets.
#include <functional>
#include <optional>
#include <string>

#include "platform/draw/draw_types.h"

#include "platform/ui/menu.h"
#include "tool/model/settings.h"

namespace zm::editor {

class ShellView {
public:
    virtual ~ShellView() = default;

    virtual void show_menu(const platform::MenuBar& menu) = 0;
    virtual void enable_item(int command, bool enabled) = 0;
    virtual void check_item(int command, bool checked) = 0;
    virtual void enable_popup(int position, bool enabled) = 0;
    // Texts are Windows-1252 bytes.
    virtual void set_title(const std::string& title) = 0;
    // Status bar parts: 0 hint, 2 interface line, 3 device, 4 scale (1 is the progress bar).
    virtual void set_status_text(int part, const std::string& text) = 0;
    virtual void set_progress(int position) = 0;
    // While a transfer runs on the UI thread (busy): the window keeps painting, takes no
    // other input, and escape_pressed tells once whether Escape was pressed meanwhile.
    virtual void set_busy(bool /*busy*/) {}
    virtual bool busy() const { return false; }
    virtual bool escape_pressed() { return false; }
    virtual void set_toolbar_hint(int command, const std::string& text) = 0;
    virtual void enable_toolbar_button(int command, bool enabled) = 0;
    virtual bool toolbar_button_enabled(int command) const = 0;
    virtual void check_toolbar_button(int command, bool checked) = 0;
    // A button's picture, an index into the toolbar's pictures.
    virtual void set_toolbar_image(int command, int image) = 0;
    // Shows or hides the message pane, creating it on first use (hidden when show is false);
    // false when it could not be made. The pane and the connection diagram take the sheet's
    // place while shown; the one that goes gives the place back to the sheet.
    virtual bool show_message_pane(bool show) = 0;
    virtual void show_connection_diagram(bool show) = 0;
    virtual void show_toolbar(bool show) = 0;
    virtual void set_message_text(const std::string& text) = 0;
    // Queues a command behind the events already waiting.
    virtual void post_command(int command) = 0;
    virtual void bring_to_front() = 0;
    // The window's normal (restored) rectangle.
    virtual model::window_rect normal_placement() const = 0;
    // The Edit menu as a context menu at a point of the sheet (window pixels).
    virtual void show_context_menu(std::optional<platform::Point> at) = 0;
    // The window goes away and the event loop ends with the code.
    virtual void end_program(int exit_code) = 0;
    // Runs `end` (at once when no box, dialog or printout runs) once the boxes and dialogs
    // that run have ended, as their Cancel does, their loops have returned and a printout has
    // ended: what ends the program frees what they and their callers use.
    virtual void end_outside_loops(std::function<void()> end) { end(); }
};

} // namespace zm::editor
