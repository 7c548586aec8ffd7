#pragma once
// Editing one block's values: command 14 (and a double click on a block) opens the
// dialog library's parameter dialog when it serves, else the tool's own dialog laid out
// for the type, which keeps the block server's instance in step with what is typed,
// checks the values with Test and OK, and writes them back on OK. The pin blocks choose
// their variable in the selection dialog; the other fixed functions are renamed.
#include <optional>
#include <string>
#include <utility>

#include "platform/ui/dialog.h"
#include "tool/model/param_template.h"
#include "tool/sheet/sheet_edit.h"

namespace zm::editor {

namespace choice_ids {
inline constexpr int kList = 959;
inline constexpr int kText = 1244;
} // namespace choice_ids

class ParamDialogs {
public:
    ParamDialogs(SheetEditor& editor, platform::Dialogs& dialogs);

    // Command 14 for the current block. false when nothing changed.
    bool parameter_command();
    // The tool's own dialog for the current block; false on Cancel.
    bool open_builtin_parameter_dialog();
    // The selection dialog over the context's choice list, starting at current_choice;
    // true with OK (current_choice then holds the chosen value).
    bool run_choice_dialog();

    // Screen point where the next selection dialog opens, used once when both are not 0.
    void set_dialog_position(int x, int y) { position_ = {x, y}; }
    // 0 while the dialog is open, 120 while its sample-time dialog is, -1 after.
    int help_context() const { return help_context_; }
    // The type of the block being edited, whose module help F1 shows in the dialog.
    int edited_block_type();
    // The sample-time dialog opened from the dialog's code field: the code in, the
    // chosen code out (none on Cancel). By default the code stays.
    std::function<std::optional<int>(int code)> sample_time_dialog;

    // The dialog realised from the template of the current context's type.
    std::optional<model::ParamTemplate> parameter_template(bool online);
    platform::DialogTemplate choice_template() const;
    int param_dialog_proc(platform::DialogControls& c, platform::DialogEvent e, int id);
    int choice_dialog_proc(platform::DialogControls& c, platform::DialogEvent e, int id);

    // The dialog's fields into the context and the block server's instance.
    void read_dialog_values(platform::DialogControls& c);
    void focus_first_error(platform::DialogControls& c);
    // At OK: true when no text is longer than the table keeps, or the user takes it cut
    // after being told; false leaves the dialog open on the first such text.
    bool texts_kept_whole(platform::DialogControls& c);
    // The long text of the value whose field has the id, for the help line.
    std::string help_text(int id) const;

private:
    model::Model& m() { return editor_.sheet().model(); }
    int int_id(int i) const { return model::param_ids::kFirstInt + i; }
    void show_choice_text(platform::DialogControls& c, int i);
    // A choice field was typed into: a raw "<n<" number or the selection dialog.
    void choice_typed(platform::DialogControls& c, int i);
    void choice_taken(platform::DialogControls& c, int i);
    void show_result(int result);
    void paint_symbol(platform::DrawingContext& dc, int type_index, int width, int height);
    bool pin_block_reference();
    void repaint();

    SheetEditor& editor_;
    platform::Dialogs& dialogs_;
    std::pair<int, int> position_{0, 0};
    int help_context_ = -1;
    std::optional<model::ParamTemplate> template_;
    bool online_ = false;
};

} // namespace zm::editor
