// The engineering tool's shell, its face: the language, the menus, toolbar and status bar,
// the message window, the info box, manuals, help and exports.
#include "tool/shell/shell.h"


#include <cerrno>
#include <cstdio>

#include "platform/os/cp1252.h"
#include "platform/os/line_io.h"
#include "platform/os/numbers.h"
#include "platform/os/output_file.h"
#include "platform/ui/strings.h"
#include "tool/model/file_reasons.h"
#include "tool/model/xml_export.h"
#include "tool/shell/command_hints.h"
#include "tool/model/commands.h"
#include "tool/shell/help_page.h"
#include "tool/shell/ui_tables.h"
#include "tool/shell/version.h"
#include "tool/online/line_names.h"

namespace zm::editor {

using platform::Answer;
using platform::Buttons;
using platform::Icon;

namespace {

// Cuts after the last slash or backslash, whichever comes later, so "C:\jobs/plant.x" gives
// "plant.x". A path without either comes back whole, and one that ends in a separator gives an
// empty name.
std::string base_name(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// ---- language, menus, toolbar, status bar ----

void Shell::switch_language(int language) {
    // Languages run from 0 to 2; a value outside that range, say from stored settings, falls back
    // to 0 before anything below uses it.
    if (language < 0 || language > 2) {
        language = 0;
    }
    // The order matters: the model's language is stored before the block server is told, and the
    // type map is rebuilt before the menu, because build_function_menus reads type indices, names
    // and palette groups from that map.
    model_->language = language;
    model_->server.call_dll_set_language(model_->block_server_language());
    model_->param_library.language_changed(language);
    model_->types.build_type_map();
    build_main_menu();
    update_status_bar();
    update_title();
    if (language_changed) language_changed(language);
}

// String number 0 means that the command has no hint, and the result is then empty.
std::string Shell::hint_text(int command) const {
    const int n = get_hint_string_id(command);
    return n == 0 ? std::string() : std::string(platform::load_string(language(), n));
}

// Tries the sources in turn: the menu text, the block type's name for a palette command, the hint,
// and last the command number as text. The result is empty for the insert commands that have no
// menu text.
std::string Shell::command_name(int command) const {
    // An item with an empty text, such as an unused recent file, counts as not found and falls
    // through to the sources below.
    if (const auto* item = platform::find_command(menu_, command); item && !item->text.empty()) {
        return plain_menu_text(item->text);
    }
    const int type_index = command - cmd::kPaletteFirst;
    if (type_index >= 0 && type_index < model_->types.type_count()) {
        return model_->types.get_type_name(type_index);
    }
    if (command >= cmd::kInsertFirst && command <= cmd::kInsertLast) {
        return "";
    }
    const std::string hint = hint_text(command);
    return hint.empty() ? std::to_string(command) : hint;
}

// Builds the whole menu anew from the template, so palettes and recent files added earlier don't
// pile up. It also works without a view: menu_ is then filled but not shown.
void Shell::build_main_menu() {
    menu_ = main_menu_template(language());
    build_function_menus(menu_);
    auto& file = menu_[kFilePopup].items;
    // The entries go in front of Exit. If the template had no Exit item, find_if would return
    // end() and they would be appended instead.
    const auto exit = std::find_if(file.begin(), file.end(), [](const auto& i) { return i.command == cmd::kExit; });
    const int recent_commands[3] = {cmd::kRecent2, cmd::kRecent3, cmd::kRecent4};
    std::vector<platform::MenuItem> recent_items;
    for (int c : recent_commands) {
        platform::MenuItem item;
        item.command = c;
        recent_items.push_back(item);
    }
    file.insert(exit, recent_items.begin(), recent_items.end());
    // The inserted items carry just a command so far, so their texts must be set before the menu
    // is shown.
    set_recent_texts();
    if (view_) {
        view_->show_menu(menu_);
        update_toolbar_hints();
    }
    // The menus of another line or language name another manual.
    update_manual_item();
    // Comes last because it enables the manual item from manual_available_, which
    // update_manual_item has just refreshed.
    update_menu_state();
}

// Works in two passes: the first marks the palette groups that have at least one type in the
// current map, the second builds one popup for each marked group. Groups without such a type get
// no popup. The menu passed in must already have its entries 2 and 3.
void Shell::build_function_menus(platform::MenuBar& menu) {
    auto& types = model_->types;
    std::array<bool, 200> used{};
    for (int type = 0; type < 256; ++type) {
        // Group numbers outside 1 to 199 are dropped here, which also keeps the index into used
        // within its 200 places.
        const int g = types.palette_group(type);
        if (g >= 1 && g <= 199 && types.get_type_index(type) >= 0) {
            used[static_cast<std::size_t>(g)] = true;
        }
    }
    int previous_target = -1;
    for (int g = 1; g < 200; ++g) {
        if (!used[static_cast<std::size_t>(g)]) {
            continue;
        }
        // Groups 1 to 99 go into menu 2 and groups 100 to 199 into menu 3: 42 / 100 + 2 is 2, and
        // 150 / 100 + 2 is 3.
        const int target = g / 100 + 2;
        platform::MenuItem popup;
        popup.kind = platform::MenuItem::Kind::popup;
        // The block server names the groups below 180. Those from 180 on share one title from the
        // string table and are set off by a separator.
        if (g < 180) {
            char text[256] = {};
            model_->server.call_dll_get_menu_text(g, text);
            // Whatever the block server wrote, the last byte is made zero, so the assignment to
            // popup.text stops inside the buffer.
            text[sizeof text - 1] = '\0';
            popup.text = text;
        } else {
            popup.text = platform::load_string(language(), 305);
            if (previous_target >= 0) {
                platform::MenuItem separator;
                separator.kind = platform::MenuItem::Kind::separator;
                menu[static_cast<std::size_t>(previous_target)].items.push_back(separator);
            }
        }
        for (int j = 0; j < types.type_count(); ++j) {
            if (types.palette_group(types.get_block_type_of_index(j)) == g) {
                platform::MenuItem item;
                // The command carries the type's index in the current map, not its block type
                // number. It is therefore valid just until the map is rebuilt, after which the
                // menu must be built again.
                item.command = cmd::kPaletteFirst + j;
                // The block server's types show their symbols; the name stays beside them.
                item.text = platform::escape_mnemonics(types.get_type_name(j));
                item.owner_drawn = g < 180;
                popup.items.push_back(std::move(item));
            }
        }
        // Groups from 180 to 199 have target 3, so the remainder test holds for them and their
        // popup ends with the command for adding a text.
        if (g >= 180 && target % 2 == 1) {
            platform::MenuItem add_text;
            add_text.command = cmd::kAddText;
            add_text.text = platform::load_string(language(), 4051);
            popup.items.push_back(std::move(add_text));
        }
        menu[static_cast<std::size_t>(target)].items.push_back(std::move(popup));
        previous_target = target;
    }
}

// Writes the stored paths into whichever of the four recent items menu_ contains. The paths are
// UTF-8 and become CP1252 menu text, with mnemonic characters escaped so that an ampersand in a
// folder name shows as such. Showing the changed menu is left to the caller.
void Shell::set_recent_texts() {
    const auto& recent = model_->settings.values().recent_files;
    const int all_recent[4] = {cmd::kRecent1, cmd::kRecent2, cmd::kRecent3, cmd::kRecent4};
    for (int i = 0; i < 4; ++i) {
        if (auto* item = platform::find_command(menu_, all_recent[i])) {
            item->text = platform::escape_mnemonics(platform::utf8_to_cp1252(recent[static_cast<std::size_t>(i)]));
        }
    }
}

void Shell::update_recent_menu() {
    // Before the first build_main_menu there are no items to fill; that build sets the texts
    // itself.
    if (menu_.empty()) {
        return;
    }
    set_recent_texts();
    if (view_) {
        view_->show_menu(menu_);
        // The menu has just been handed to the view again, so the enabled and checked states are
        // applied to it once more.
        update_menu_state();
    }
}

// Recomputes the states from the current fields and the sheet's selection instead of tracking
// changes. It can be called again at any time, and must be called after a change to something it
// reads, such as message_state_ or diagram_shown_.
void Shell::update_menu_state() {
    if (!view_) {
        return;
    }
    auto& v = *view_;
    SheetSelection sel;
    sel.edit_mode = edit_mode_;
    // Without a sheet the selection keeps its defaults and the shell's own edit mode; with one,
    // the sheet's answer replaces both.
    if (sheet_selection) {
        sel = sheet_selection();
    }
    v.enable_item(cmd::kWmf, true);
    // The block commands of the device follow the selected block.
    v.enable_item(cmd::kWriteBlock, sel.block_selected && !sel.survey);
    v.enable_item(cmd::kReadBlock, sel.block_selected && !sel.survey);
    v.check_item(cmd::kSurvey, sel.survey);
    v.check_toolbar_button(cmd::kSurvey, sel.survey);
    v.set_toolbar_image(cmd::kSurvey, sel.survey ? kSurveyOnImage : kSurveyImage);
    v.check_item(cmd::kDebug, online_debug_running());
    v.check_toolbar_button(cmd::kDebug, online_debug_running());
    // The item stays gray until the message pane exists; list_messages can create the pane hidden
    // and thereby enable it.
    v.enable_item(cmd::kError, message_state_ != MessageWindowState::not_created);
    v.check_item(cmd::kError, message_state_ == MessageWindowState::shown);
    v.enable_item(cmd::kConnectingDiagram, true);
    v.check_item(cmd::kConnectingDiagram, diagram_shown_);
    v.enable_item(cmd::kEnlargeSheet, sel.enlarge_possible);
    for (int c : {cmd::kSave, cmd::kSaveAs, cmd::kWriteEngineering, cmd::kReadEngineering}) {
        v.enable_item(c, true);
    }
    v.enable_item(cmd::kManual, manual_available_);
    const auto& d = model_->device.get_device_fields();
    // Values 2 and 5 are enough by themselves, while values above 5 also need m1 above 0. So 3
    // leaves the item gray, and 6 enables it just when m1 is positive.
    v.enable_item(cmd::kCanParameters, d.gg == 2 || d.gg == 5 || (d.gg > 5 && d.m1 > 0));
    update_edit_menu();
    // What may change the drawing needs edit mode; the palettes also the normal view.
    v.check_item(cmd::kEdit, sel.edit_mode);
    v.check_toolbar_button(cmd::kEdit, sel.edit_mode);
    v.set_toolbar_image(cmd::kEdit, sel.edit_mode ? kEditOnImage : kEditOffImage);
    v.enable_item(cmd::kImport, sel.edit_mode);
    v.enable_popup(kFunctionsPopup, sel.edit_mode && !sel.survey);
    v.enable_popup(kFixedFunctionsPopup, sel.edit_mode && !sel.survey);
    for (int c = cmd::kInsertFirst; c <= cmd::kInsertLast; ++c) {
        // Goes through the shell's own enable_toolbar_button, not the view's, so that a change
        // made while the toolbar is covered lands in the stored states and doesn't enable a button
        // under the cover.
        enable_toolbar_button(c, sel.edit_mode);
    }
    enable_toolbar_button(cmd::kAddText, sel.edit_mode);
    // The message window takes the toolbar's place too.
    v.show_toolbar(message_state_ != MessageWindowState::shown);
}

// Picks a row of the table by what is clicked or selected, then adjusts it for the survey view and
// for the block's number and type. It touches no view and depends on its argument alone.
std::array<bool, 12> edit_menu_states(const SheetSelection& s) {
    // Index of each item in the tables' rows.
    enum { Undo, Cut, Copy, CopySet, Paste, PasteSet, Delete, Rename, Parameters, Number, Timing, Standard };
    static const std::array<bool, 12> kTables[7] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // nothing clicked, edit mode off
        {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, // nothing clicked, edit mode on, nothing selected
        {0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0}, // a block, edit mode off or online
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, // a block, edit mode on, offline
        {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, // a connection, edit mode on
        {1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}, // a text, edit mode on
        {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, // a text, edit mode off
    };
    int table = 0;
    // A clicked block outranks a selected connection, and a connection outranks a text. With edit
    // mode on but online, a block still gets row 2, which offers copying and parameters but no
    // change to the drawing.
    if (s.block_clicked) {
        table = s.edit_mode && !s.online ? 3 : 2;
    } else if (s.edit_mode) {
        table = s.connection_selected ? 4 : s.text_selected ? 5 : 1;
    } else if (s.text_selected) {
        table = 6;
    }
    std::array<bool, 12> on = kTables[table];
    if (s.survey) {
        // The survey view's Copy takes the marked part, which changes nothing. Its Delete
        // takes the marked blocks, and like the items that change the drawing it is offered
        // only as the sheet would offer it: edit mode on, the debug view off.
        on[Copy] = true;
        on[Delete] = s.edit_mode && !s.online;
    }
    // Names, numbers and time slots by the kind of the current block.
    const int n = s.block_number;
    const int t = s.insert_block_type;
    // Block numbers below 100 have no time slot, and 97 has neither a new name nor a new number.
    // With edit mode on and offline, block 50 keeps Rename and Number and loses Timing, while
    // block 150 with a valid type keeps all three.
    if (n < 100) {
        if (n == 97) {
            on[Rename] = on[Number] = false;
        }
        on[Timing] = false;
    } else if (t < 0 || n >= 2000) {
        // Rename survives just for the types from kTypeYVar to kTypeDPin, and only if the table
        // row had offered it; this step never turns it on.
        on[Rename] = on[Rename] && t >= model::kTypeYVar && t <= model::kTypeDPin;
        on[Number] = on[Timing] = false;
    }
    return on;
}

// The caller must have checked view_, as update_menu_state does.
void Shell::update_edit_menu() {
    // Command numbers in the order of the enum in edit_menu_states: 534 is Undo, 127 Cut, 555
    // Copy, and so on to 10 for Standard. An item added or moved in one place must follow in the
    // other and in the rows of the table.
    static const int kItems[12] = {534, 127, 555, 554, 556, 557, 1, 130, 14, 131, 132, 10};
    SheetSelection sel;
    sel.edit_mode = edit_mode_;
    if (sheet_selection) {
        sel = sheet_selection();
    }
    const auto on = edit_menu_states(sel);
    for (int i = 0; i < 12; ++i) {
        view_->enable_item(kItems[i], on[static_cast<std::size_t>(i)]);
    }
}

void Shell::scroll_view_to(int x, int y) {
    // The functions in sheet_places are optional; while no sheet has set them, this call and its
    // neighbours do nothing.
    if (sheet_places.scroll_to) {
        sheet_places.scroll_to(x, y);
    }
}

void Shell::collect_net_partners(int row) {
    if (sheet_places.net_partners) {
        sheet_places.net_partners(row);
    }
}

void Shell::block_types_changed(const std::vector<int>& previous) {
    if (rebuild_block_symbols) {
        rebuild_block_symbols(previous);
    }
    // A palette item's command is a type index: the palettes are those of the new map.
    build_main_menu();
}

void Shell::sheet_client_size(int& width, int& height) const {
    // Zeroed first, so a caller gets 0 by 0 and not stale values when there is no sheet to ask.
    width = height = 0;
    if (sheet_places.client_size) {
        sheet_places.client_size(width, height);
    }
}

void Shell::set_mouse_cursor(int x, int y) {
    if (sheet_places.mouse_cursor) {
        sheet_places.mouse_cursor(x, y);
    }
}

bool Shell::text_object_position(int index, int& x, int& y) const {
    // Without a sheet the answer is false and x and y keep what the caller had in them.
    return sheet_places.text_position && sheet_places.text_position(index, x, y);
}

void Shell::enable_command(int command, bool enabled) {
    if (view_) {
        view_->enable_item(command, enabled);
    }
}


// Needs a view; build_main_menu calls it inside its own check. Texts depend on the language, so
// they are set again with each menu build.
void Shell::update_toolbar_hints() {
    for (const auto& b : kToolbarTable) {
        if (b.style == ButtonStyle::separator) {
            continue;
        }
        std::string hint = hint_text(b.command);
        if (b.command == cmd::kDeviceInformation) {
            hint = platform::load_string(language(), 4905);
        } else if (b.command >= cmd::kInsertFirst && b.command <= cmd::kInsertLast) {
            // One name for each command from kInsertFirst on, in command order: kInsertFirst + 2
            // gives "X-Pin". A wider command range needs more names here, or the index runs past
            // the end.
            static const char* const kNames[] = {"X-Disp", "Y-Var", "X-Pin", "d-Disp", "z-Var", "d-Pin"};
            hint = platform::format_string(language(), 4906, kNames[b.command - cmd::kInsertFirst]);
        }
        view_->set_toolbar_hint(b.command, hint);
    }
}

void Shell::update_status_bar() {
    if (!view_) {
        return;
    }
    // This field alone may be held back by show_hint_line; the fields below are written even while
    // the hint line is held.
    show_hint_line(std::string(platform::load_string(language(), 4907)));
    // The name from the list of the protocol in use; a line that list lacks shows none.
    view_->set_status_text(2, online::line_name(model_->link.get_link_line_number(),
                                                model_->settings.values().modbus_protocol != 0));
    // The device type itself: "ZM84-2" and "ZM84-2 Datalogger" are told apart.
    view_->set_status_text(3, model_->device.get_device_type_text());
    // The view's scale, as the sheet shows it with its hints; the screen scaling is not shown.
    const double scale = sheet_places.display_scale ? sheet_places.display_scale() : 1.0;
    // A scale of 1.25 shows as "125.0%" after two blanks. Without a sheet the scale counts as 1.0.
    view_->set_status_text(4, platform::format_c("  %02.1f%%", scale * 100.0));
}

void Shell::update_title() {
    if (!view_) {
        return;
    }
    const std::string tool(platform::load_string(language(), 122));
    const std::string& path = file_name();
    // An empty path, or one that starts with an asterisk, shows the tool's name alone. Otherwise
    // the file name without its folder follows, converted from UTF-8 for the window title.
    view_->set_title(path.empty() || path.front() == '*'
                         ? tool
                         : tool + " - " + platform::utf8_to_cp1252(base_name(path)));
}

// Handles the menu item under the pointer: it shows the item's hint and prepares what help_key
// will open. A palette item takes one of two ways, a topic in the help file or a selection in
// module_help_.
void Shell::menu_hover(int command) {
    if (!view_) {
        return;
    }
    // Command 0 means no item. The return leaves menu_help_context_ as the last item set it.
    if (command == 0) {
        // The hint goes back to what the sheet says: locked, or the block type to place.
        if (sheet_places.reset_hint) {
            sheet_places.reset_hint();
        }
        return;
    }
    show_hint_line(hint_text(command));
    // F1 helps with the item pointed at, also while the line is held.
    menu_help_context_ = get_help_context_id(command);
    const int type_index = command - cmd::kPaletteFirst;
    auto& types = model_->types;
    if (type_index >= 0 && type_index < types.type_count()) {
        // The fixed types are those from block type 130 up to, but not including, 150, compared by
        // their place in the map. If 150 is not in the map, the end becomes 256; if 130 is
        // missing, no type counts as fixed.
        const int first_fixed = types.get_type_index(130);
        int end_fixed = types.get_type_index(150);
        if (end_fixed < 0) {
            end_fixed = 256;
        }
        const bool fixed = first_fixed >= 0 && type_index >= first_fixed && type_index < end_fixed;
        // Fixed types get consecutive help contexts: the first gets kPaletteFirst + 930 and each
        // further index one more. The others get 0, which makes help_key go on to the document
        // selected below.
        menu_help_context_ = fixed ? command + 1130 - (200 + first_fixed) : 0;
        if (!fixed) {
            // F1 over the open palette menu helps with this block type.
            module_help_.select_module_help(types.get_block_type_of_index(type_index));
        }
    }
}

// While this is true, the first status field belongs to the debug view or to a running job, and
// show_hint_line drops hints without keeping them for later.
bool Shell::status_line_held() const { return online_debug_running() || (view_ != nullptr && view_->busy()); }

void Shell::show_hint_line(const std::string& text) {
    if (view_ != nullptr && !status_line_held()) {
        view_->set_status_text(0, text);
    }
}

void Shell::menu_select(int command) {
    const int type_index = command - cmd::kPaletteFirst;
    const bool palette = command != 0 && type_index >= 0 && type_index < model_->types.type_count();
    // The sheet's function is called before view_ is tested, so the sheet learns of the selection
    // even without a view. Its answer decides whether the block commands go gray.
    if (sheet_menu_selection && sheet_menu_selection(palette) && view_) {
        // The block commands gray; a click on a block enables them again.
        for (const int c : {cmd::kParameterDialog, cmd::kCopyParameterSet, cmd::kPasteParameterSet, cmd::kDelete,
                            cmd::kWriteBlock, cmd::kReadBlock}) {
            view_->enable_item(c, false);
        }
    }
    // In the survey view neither the hint nor the F1 context follows the menu.
    if (sheet_selection && sheet_selection().survey) {
        return;
    }
    menu_hover(command);
}

// Remembers which buttons were enabled, then disables them all while something covers the sheet.
// Entries are stored by their position in kToolbarTable, and restore_toolbar_state and
// enable_toolbar_button rely on the same order. Needs a view.
void Shell::save_toolbar_state() {
    // Stored once: a second cover would store the disabled states.
    if (toolbar_stored_) {
        return;
    }
    for (std::size_t i = 0; i < kToolbarTable.size(); ++i) {
        const int c = kToolbarTable[i].command;
        // Must be read before the next line disables the button, or each button would be stored as
        // disabled.
        stored_toolbar_[i] = view_->toolbar_button_enabled(c);
        view_->enable_toolbar_button(c, false);
    }
    toolbar_stored_ = true;
}

void Shell::restore_toolbar_state() {
    // Nothing stored means nothing to put back, so the paths that close a cover may call this
    // without asking first.
    if (!toolbar_stored_) {
        return;
    }
    toolbar_stored_ = false;
    for (std::size_t i = 0; i < kToolbarTable.size(); ++i) {
        view_->enable_toolbar_button(kToolbarTable[i].command, stored_toolbar_[i]);
    }
}

// While the toolbar is covered, the wish goes into the stored states and takes effect when the
// toolbar is restored. Otherwise it reaches the view directly.
void Shell::enable_toolbar_button(int command, bool enabled) {
    if (!toolbar_stored_) {
        view_->enable_toolbar_button(command, enabled);
        return;
    }
    for (std::size_t i = 0; i < kToolbarTable.size(); ++i) {
        if (kToolbarTable[i].command == command) {
            stored_toolbar_[i] = enabled;
        }
    }
}

// ---- what has the sheet's place ----

SheetCover Shell::sheet_cover() const {
    // The order ranks the covers: messages before the connection diagram, the diagram before the
    // survey. A survey beneath another cover is therefore not reported.
    if (message_state_ == MessageWindowState::shown) {
        return SheetCover::messages;
    }
    if (diagram_shown_) {
        return SheetCover::diagram;
    }
    return sheet_selection && sheet_selection().survey ? SheetCover::survey : SheetCover::sheet;
}

// Both commands are toggles, so each is sent just when its cover is up; sent otherwise, it would
// open the cover. The message state is read after the diagram has closed.
void Shell::uncover_sheet() {
    if (diagram_shown_) {
        dispatch(cmd::kConnectingDiagram);
    }
    if (message_state_ == MessageWindowState::shown) {
        dispatch(cmd::kError);
    }
}

void Shell::message_window_command() {
    if (!view_) {
        return;
    }
    // Before the window opens, the other covers are closed through their own commands, so each
    // does its own tidying up. The diagram goes first because sheet_cover reports the survey only
    // when no diagram lies over it.
    if (message_state_ != MessageWindowState::shown) {
        if (diagram_shown_) {
            dispatch(cmd::kConnectingDiagram);
        }
        if (sheet_cover() == SheetCover::survey) {
            dispatch(cmd::kSurvey);
        }
    }
    toggle_message_window();
    // Tests the state again because the pane may have failed to open. The toolbar is then
    // restored, not saved, which does nothing if no states were stored.
    if (message_state_ == MessageWindowState::shown) {
        save_toolbar_state();
    } else if (!diagram_shown_) {
        restore_toolbar_state();
    }
    update_menu_state();
}

// The counterpart of message_window_command: opening closes the messages and the survey first, and
// closing gives the toolbar back unless the messages still have its place.
void Shell::connection_diagram_command() {
    if (!view_) {
        return;
    }
    if (!diagram_shown_) {
        if (message_state_ == MessageWindowState::shown) {
            dispatch(cmd::kError);
        }
        if (sheet_cover() == SheetCover::survey) {
            dispatch(cmd::kSurvey);
        }
    }
    // By now the message window and the survey have been told to close, and their commands have
    // already restored the toolbar, so the save below stores its real states.
    diagram_shown_ = !diagram_shown_;
    view_->show_connection_diagram(diagram_shown_);
    if (diagram_shown_) {
        save_toolbar_state();
    } else if (message_state_ != MessageWindowState::shown) {
        restore_toolbar_state();
    }
    update_menu_state();
}

void Shell::message_pane_released() {
    // The command for the message window is a toggle and would open the pane if it were sent while
    // the pane is hidden.
    if (message_state_ != MessageWindowState::shown) {
        return;
    }
    if (sheet_selection && sheet_selection().survey) {
        dispatch(cmd::kSurvey);
    }
    dispatch(cmd::kError);
    dispatch(cmd::kRepaint);
}

// ---- message window ----

void Shell::toggle_message_window() {
    switch (message_state_) {
    case MessageWindowState::hidden:
        view_->show_message_pane(true);
        message_state_ = MessageWindowState::shown;
        break;
    case MessageWindowState::shown:
        view_->show_message_pane(false);
        message_state_ = MessageWindowState::hidden;
        break;
    case MessageWindowState::not_created:
        // A pane that can't be created leaves the state at not_created, so the next command tries
        // again and the menu item stays gray.
        message_state_ = view_->show_message_pane(true) ? MessageWindowState::shown : MessageWindowState::not_created;
        break;
    }
}

// Closes the window if it is shown and otherwise changes nothing, so it can be called without
// knowing the state. The toolbar stays disabled while the diagram still covers the sheet.
void Shell::hide_message_window() {
    if (message_state_ == MessageWindowState::shown) {
        view_->show_message_pane(false);
        message_state_ = MessageWindowState::hidden;
        if (!diagram_shown_) {
            restore_toolbar_state();
        }
        update_menu_state();
    }
}

void Shell::set_message_window_text(const std::string& text) {
    // Text sent before the pane exists is dropped. Callers that need it seen must create the pane
    // first, as list_messages and show_messages do.
    if (message_state_ == MessageWindowState::not_created || !view_) {
        return;
    }
    view_->set_message_text(text.empty() ? "-----" : text);
}

void Shell::list_messages(const std::string& text) {
    // Asking for a hidden pane creates it without covering the sheet, so the text has a place and
    // the menu item becomes available. A failure leaves the state alone, and the text below is
    // dropped.
    if (message_state_ == MessageWindowState::not_created && view_ && view_->show_message_pane(false)) {
        message_state_ = MessageWindowState::hidden;
        update_menu_state();
    }
    set_message_window_text(text);
}

void Shell::check_time_slot_load() {
    // The engineering must fit into the device's memory; the slices' load is the
    // download's check.
    const std::string load = model::memory_overload_message(*model_);
    // Every block's values against the limits the block server answers now.
    auto& errors = model_->check.errors();
    model_->check.check_all_blocks();
    // The memory message was worked out before the block check but is appended after it, so it
    // follows the lines that the check adds.
    if (!load.empty()) {
        errors.append_error_line(language(), load);
    }
    const std::string text = errors.take();
    if (!view_) {
        return;
    }
    // Any message brings the window up. With none, the text is replaced by the dashes for an empty
    // list and the window is closed.
    if (!text.empty()) {
        show_messages(text);
        return;
    }
    set_message_window_text(text);
    hide_message_window();
}

void Shell::show_messages(const std::string& text) {
    // Not as command 17: its end would lay out and paint the whole sheet the messages cover,
    // which for a large engineering costs as much as the rest of its load.
    if (message_state_ != MessageWindowState::shown) {
        message_window_command();
    }
    set_message_window_text(text);
}

std::optional<std::string> Shell::name_entry_dialog(const std::string& initial) {
    return text_entry_dialog(initial, model::kTextSize);
}

std::optional<std::string> Shell::text_entry_dialog(const std::string& initial, std::size_t max_chars) {
    // A limit of 0 stands for the usual length, kTextEntrySize.
    if (max_chars == 0) {
        max_chars = model::kTextEntrySize;
    }
    // The template of the current language, for adding and for editing alike.
    platform::DialogTemplate t;
    // The number is made from the language: 5017 for language 0, 6017 for 1 and 7017 for 2.
    t.id = language() * 1000 + 5017;
    t.caption = std::string(platform::load_string(language(), 4073));
    t.width = 260;
    t.height = 50;
    using platform::ControlKind;
    t.controls = {
        {ControlKind::edit, 1000, "", 8, 8, 244, 12},
        {ControlKind::default_button, platform::kIdOk, "OK", 140, 28, 50, 14},
        {ControlKind::button, platform::kIdCancel, std::string(platform::load_string(language(), 4074)), 200, 28, 50, 14},
    };
    std::string entered;
    const int result = s_.dialogs.run(t, [&](platform::DialogControls& c, platform::DialogEvent e, int id) {
        if (e == platform::DialogEvent::init) {
            c.set_text(1000, initial);
            c.focus(1000);
            return 1;
        }
        if (id == platform::kIdOk) {
            // Read before the dialog ends. Text beyond max_chars is cut off without a message.
            entered = c.text(1000).substr(0, max_chars);
            c.end(1);
            return 1;
        }
        if (id == platform::kIdCancel) {
            c.end(0);
            return 1;
        }
        return 0;
    });
    // No value means that the user cancelled; an empty string is a valid entry confirmed with OK.
    // Callers must keep the two apart.
    if (result != 1) {
        return std::nullopt;
    }
    return entered;
}

// ---- info box, manuals, readme ----

void Shell::info_box() {
    platform::DialogTemplate t;
    t.id = language() * 1000 + 5003;
    t.caption = "Info";
    t.width = 220;
    t.height = 96;
    using platform::ControlKind;
    t.controls = {
        {ControlKind::icon, 0, "ENGTICON", 10, 10, 24, 24},
        {ControlKind::label, 1025, std::string(platform::load_string(language(), 4901)), 44, 10, 170, 10},
        {ControlKind::label, 1024, "", 44, 24, 170, 10},
        {ControlKind::label, 1026, std::string(platform::load_string(language(), 4902)), 44, 38, 170, 10},
        {ControlKind::label, 1027, std::string(platform::load_string(language(), 4903)), 44, 52, 170, 10},
        {ControlKind::default_button, platform::kIdOk, "OK", 85, 72, 50, 14},
    };
    const int lang = language();
    s_.dialogs.run(t, [lang](platform::DialogControls& c, platform::DialogEvent e, int id) {
        if (e == platform::DialogEvent::init) {
            // At most 30 characters of the word are used, and the cut comes before the blanks are
            // removed, so a blank left at the cut goes too.
            std::string word(platform::load_string(lang, 77).substr(0, 30));
            // Some languages keep a blank at the end of the word: one blank between.
            while (!word.empty() && word.back() == ' ') {
                word.pop_back();
            }
            c.set_text(1024, word + " " + program_version_text(program_version(), false));
            return 1;
        }
        // OK and Cancel close the box alike, as there is nothing to choose.
        if (id == platform::kIdOk || id == platform::kIdCancel) {
            c.end(platform::kIdOk);
            return 1;
        }
        return 0;
    });
}

// The path depends on the settings, the program folder, the device line and the language, so this
// must run again after a change to one of them.
void Shell::update_manual_item() {
    if (!view_) {
        return;
    }
    const auto path = manual_path(model_->settings.values().manual_path, options_.program_folder,
                                  model_->versions.get_device_line(), language());
    // A plain file that opens for reading, opened without waiting: a FIFO at the name would
    // hold the tool, and a folder opens too.
    manual_available_ = platform::LineReader::open(path, 1).has_value();
    view_->enable_item(cmd::kManual, manual_available_);
}

void Shell::open_manual() {
    const auto path = manual_path(model_->settings.values().manual_path, options_.program_folder,
                                  model_->versions.get_device_line(), language());
    const int result = s_.desktop.open_document(path.string());
    // A failure is reported on the first call at most. The flag is cleared below whatever the
    // result, so later failures stay silent, even after a first success.
    if (result != 0 && manual_report_pending_) {
        const std::string caption = std::string(platform::load_string(language(), 63).substr(0, 20)) + " " +
                                    std::to_string(result);
        s_.prompt.ask({caption, platform::utf8_to_cp1252(path.string()), Buttons::ok, Icon::warning});
    }
    manual_report_pending_ = false;
    // A manual that has just opened is there, whatever the last check found, so the item is
    // enabled again.
    if (result == 0 && view_) {
        manual_available_ = true;
        view_->enable_item(cmd::kManual, true);
    }
}

void Shell::export_listing_command() {
    const platform::FileDialogRequest request{
        true, "", {{"ENG-TXT-Files(*.txt)", "*.txt"}, {"All Files(*.*)", "*.*"}}, "txt", true};
    const auto path = s_.files.choose(request, "*.txt");
    if (!path) {
        return;
    }
    // A write-protected file is refused as a Save refuses it.
    if (platform::write_protected(*path)) {
        s_.prompt.ask(platform::string_box(language(), 152, 159, Buttons::ok, Icon::warning));
        return;
    }
    platform::OsError error;
    if (!model::write_listing_file(*model_, *path, &error)) {
        refused_export(*path, error);
    }
}

void Shell::export_xml_command() {
    // The export's language: the user's, unless the language dialog picks another.
    int export_language = language();
    if (choose_language_) {
        // The dialog works on a copy, and the copy counts only if the answer is not 0; a cancelled
        // dialog leaves the user's language in force.
        int chosen = export_language;
        if (choose_language_(chosen) != 0) {
            export_language = chosen;
        }
    }
    const platform::FileDialogRequest request{
        true, "XML-File", {{"XML-Files(*.xml)", "*.xml"}, {"All Files(*.*)", "*.*"}}, "xml", true};
    const auto path = s_.files.choose(request, "*.xml");
    if (!path) {
        return;
    }
    if (platform::write_protected(*path)) {
        s_.prompt.ask(platform::string_box(language(), 152, 159, Buttons::ok, Icon::warning));
        return;
    }
    platform::OsError error;
    const int result = model::export_xml(*model_, *path, export_language, &error);
    // The block server goes back to the user's language whether or not the export succeeded, and
    // before a refusal is shown.
    model_->server.call_dll_set_language(model_->block_server_language());
    if (result != 0) {
        refused_export(*path, error);
    }
}

// The system's own message goes to stderr, while the user gets a text in the current language that
// names the file.
void Shell::refused_export(const std::string& path, const platform::OsError& error) {
    std::fprintf(stderr, "ZMTOOL: %s\n", error.message.c_str());
    s_.prompt.ask({std::string(platform::load_string(language(), 63)),
                   model::unwritable_file_text(language(), path, error), Buttons::ok, Icon::error});
}

bool Shell::open_help(int context) {
    const auto path = options_.program_folder / help_file_name(language());
    // A context above 0 opens the help at its anchor; 0 or less opens it at the start. False means
    // that the file did not open and the user has already been told.
    const int result = context > 0 ? s_.desktop.open_document_at(path.string(), help_anchor(context))
                                   : s_.desktop.open_document(path.string());
    if (result != 0) {
        s_.prompt.ask({std::string(platform::load_string(language(), 63)), platform::utf8_to_cp1252(path.string()),
                       Buttons::ok, Icon::warning});
        return false;
    }
    return true;
}

void Shell::show_module_help(int mode) {
    // Mode 0 goes straight to the manual; the other modes first try the document of the selected
    // module. If none is selected or it fails to open, the manual follows without a message.
    if (mode != 0) {
        const std::string& document = module_help_.get_module_help_text();
        if (!document.empty()) {
            const auto path = options_.program_folder / (module_document_prefix(language()) + document);
            if (s_.desktop.open_document(path.string()) == 0) {
                return;
            }
        }
    }
    open_manual();
}

void Shell::help_key(int parameter_help_context, int module_type) {
    // The sign of the context chooses the way: above 0 is a help topic, 0 means the document for
    // module_type, and below 0 leaves it to the menu item last pointed at.
    if (parameter_help_context > 0) {
        open_help(parameter_help_context);
    } else if (parameter_help_context == 0) {
        module_help_.select_module_help(module_type);
        show_module_help(1);
    } else if (menu_help_context_ != 0) {
        open_help(menu_help_context_);
    } else {
        // Reached when menu_hover left no context, as it does for a palette type that is not
        // fixed; the document it selected is then the one opened.
        show_module_help(2);
    }
}

void Shell::start_readme() {
    // Failures are not reported.
    s_.desktop.start_program((options_.program_folder / readme_program_name(language())).string(), {});
}

} // namespace zm::editor
