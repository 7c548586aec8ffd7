#pragma once
// Dialogs from numbered templates. A template is data (controls with ids and places
// in dialog units); a dialog procedure reaches its controls only through
// DialogControls, so the same procedure runs on a Qt dialog and, in tests, on
// FakeDialogControls without any widget.
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/draw/draw_types.h"

namespace zm::platform {

// combo: a drop-down list with an edit part; its text is the edit part's. radio: a
// round button that the procedure checks and clears itself. text_box: a multi-line
// edit whose lines the text separates by CR LF. picture: an area the procedure paints
// through the hook it gives (DialogControls::set_painter).
enum class ControlKind { label, edit, button, default_button, check, list, icon, combo, radio, text_box, picture };

class DrawingContext;
// Paints a picture control: its drawing context in pixels from the control's top left,
// and its size in pixels.
using PaintHook = std::function<void(DrawingContext& dc, int width, int height)>;

// Ids of the two buttons every dialog knows.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

struct ControlTemplate {
    ControlKind kind = ControlKind::label;
    int id = 0;
    // Windows-1252 bytes; for an icon the name of the picture.
    std::string text;
    int x = 0, y = 0, width = 0, height = 0;
    // An edit that tells its procedure when the focus leaves it (DialogEvent::leave).
    bool tells_leave = false;
    // An edit that shows its characters as dots (a password).
    bool masked = false;
    // An edit that tells its procedure when it gains the focus (DialogEvent::focus).
    bool tells_focus = false;
    // A picture that tells its procedure of mouse clicks on it (DialogEvent::click and
    // DialogEvent::right_click); placed first, it is the dialog's background.
    bool tells_click = false;
    // A list in which the user picks several entries (Ctrl and Shift with the click).
    bool multiple = false;
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    int width = 0, height = 0;
    std::vector<ControlTemplate> controls;
    // Screen point of the top-left corner; none: where the dialog manager puts it.
    std::optional<std::pair<int, int>> screen_position = std::nullopt;
    // Function keys (1 to 12 for F1 to F12) that the procedure hears while the dialog is
    // open (DialogEvent::key with the key's number).
    std::vector<int> function_keys = {};
};


class DialogControls {
public:
    virtual ~DialogControls() = default;
    // Texts are Windows-1252 bytes.
    virtual std::string text(int id) const = 0;
    virtual void set_text(int id, const std::string& text) = 0;
    virtual bool checked(int id) const = 0;
    virtual void set_checked(int id, bool checked) = 0;
    virtual void add_list_item(int id, const std::string& text) = 0;
    virtual void clear_list(int id) = 0;
    // The selected entry; in a list of several, the first one; -1 for none.
    virtual int list_selection(int id) const = 0;
    // Every selected entry, in list order.
    virtual std::vector<int> list_selections(int id) const;
    // Selects that entry alone (-1: none).
    virtual void set_list_selection(int id, int index) = 0;
    virtual void enable(int id, bool enabled) = 0;
    // A hidden control is not seen and takes no input; its place stays empty.
    virtual void show(int id, bool shown) = 0;
    virtual void focus(int id) = 0;
    // Ends the dialog with the result (1 OK, 0 Cancel by convention).
    virtual void end(int result) = 0;
    // The hook that paints a picture control whenever it is drawn.
    virtual void set_painter(int id, PaintHook paint) = 0;
    // Selects characters of an edit's text (from 0; length 0 places the cursor).
    virtual void select_text(int id, int start, int length) = 0;
    // The short warning sound of a refused character.
    virtual void beep() = 0;
    // Text and background colour of a label; none for either: the dialog's own.
    virtual void set_colours(int id, std::optional<Rgb> text, std::optional<Rgb> back) = 0;
    // Draws a picture control again.
    virtual void repaint(int id) = 0;

    // Integer content of a text control; ok (when given) says whether it was a number.
    int value(int id, bool* ok = nullptr) const;
    void set_value(int id, int value);
};

enum class DialogEvent { init, command, leave, focus, click, right_click, key, pick };
// init: control 0; command: the control that the user pressed or changed (a list or a
// combo: the user changed its selection, by mouse, keys or wheel; what the procedure
// does to its controls tells nothing); pick: an entry of a combo picked from its open
// list, after the command when that changed the selection; leave: the focus left an
// edit that tells it; focus: an
// edit that tells it gained the focus; click, right_click: a picture that tells it was
// clicked; key: a function key of the template's list, with its number in place of the
// control. The result is whether the procedure handled the event.
using DialogProc = std::function<int(DialogControls&, DialogEvent, int control)>;

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Runs the dialog modally; the result given to end(), 0 when it was closed otherwise.
    virtual int run(const DialogTemplate& dialog, const DialogProc& proc) = 0;
};

// Controls held in a map, filled from a template.
class FakeDialogControls final : public DialogControls {
public:
    explicit FakeDialogControls(const DialogTemplate& dialog);

    std::string text(int id) const override;
    void set_text(int id, const std::string& text) override;
    bool checked(int id) const override;
    void set_checked(int id, bool checked) override;
    void add_list_item(int id, const std::string& text) override;
    void clear_list(int id) override;
    int list_selection(int id) const override;
    std::vector<int> list_selections(int id) const override;
    void set_list_selection(int id, int index) override;
    // Selects these entries of a list of several, as Ctrl clicks do.
    void select_entries(int id, std::vector<int> entries);
    void enable(int id, bool enabled) override;
    void show(int id, bool shown) override { at(id).shown = shown; }
    void focus(int id) override { focused_ = id; }
    void end(int result) override {
        ended_ = true;
        result_ = result;
    }
    void set_painter(int id, PaintHook paint) override { at(id).paint = std::move(paint); }
    void select_text(int id, int start, int length) override { at(id).selection_range = {start, length}; }
    void beep() override { ++beeps_; }
    void set_colours(int id, std::optional<Rgb> text, std::optional<Rgb> back) override {
        at(id).colours = {text, back};
    }
    void repaint(int id) override { ++at(id).repaints; }

    bool has_control(int id) const { return controls_.count(id) != 0; }
    bool enabled(int id) const;
    bool shown(int id) const;
    const std::vector<std::string>& list(int id) const;
    // Paints the picture control as the window would; false without a hook.
    bool paint(int id, DrawingContext& dc, int width, int height) const;
    int focused() const { return focused_; }
    // The characters selected last in the edit (start, length); (-1, 0) for none.
    std::pair<int, int> selected_text(int id) const;
    int beeps() const { return beeps_; }
    std::pair<std::optional<Rgb>, std::optional<Rgb>> colours(int id) const;
    int repaints(int id) const;
    bool ended() const { return ended_; }
    int result() const { return result_; }

private:
    struct State {
        std::string text;
        bool checked = false;
        bool enabled = true;
        bool shown = true;
        std::vector<std::string> list;
        std::vector<int> selections;
        PaintHook paint;
        std::pair<int, int> selection_range{-1, 0};
        std::pair<std::optional<Rgb>, std::optional<Rgb>> colours;
        int repaints = 0;
    };
    State& at(int id);
    std::map<int, State> controls_;
    int focused_ = 0;
    int beeps_ = 0;
    bool ended_ = false;
    int result_ = 0;
};

// Runs the procedure on fake controls: init, then the scripted control presses
// (OK when none is left) until the procedure ends the dialog. Every run is recorded
// with its template and the control texts on opening and at its end.
class ScriptedDialogs final : public Dialogs {
public:
    struct Step {
        std::map<int, std::string> texts; // typed into the controls before the press
        int press = kIdOk;
        std::map<int, int> selections = {}; // list entries chosen before the press
        std::function<void()> while_open = {}; // runs before the press, the dialog still open
        // What the press is: a command by default; focus, leave, a click, a key or a pick.
        DialogEvent event = DialogEvent::command;
    };
    struct Record {
        int id;
        std::map<int, std::string> texts;
        int result;
        // The template as shown, and the control texts right after init.
        DialogTemplate dialog = {};
        std::map<int, std::string> opened = {};
    };

    int run(const DialogTemplate& dialog, const DialogProc& proc) override;
    void script(Step step) { steps_.push_back(std::move(step)); }
    const std::vector<Record>& shown() const { return shown_; }

private:
    std::deque<Step> steps_;
    std::vector<Record> shown_;
};

} // namespace zm::platform
