/*
 * Carries out the editing commands of a sheet: inserting, wiring, moving, aligning, cutting,
 * copying, pasting, renaming and deleting, as well as the jumps to other blocks. The commands
 * share the selection flags, the current block row of the tables, the pending placement and the
 * held parameter set. Choosing a type, copying or cutting raises the pending placement, and the
 * next click goes through place_pending_block, which inserts a block and pastes the held set into
 * it. Changes to the tables run inside a project edit, and block geometry is computed again after
 * a type or name it depends on has been set.
 */
#include "tool/sheet/sheet_edit.h"

#include "tool/model/module_check.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/os/numbers.h"
#include "platform/ui/strings.h"
#include "tool/model/clipboard.h"
#include "tool/model/commands.h"
#include "tool/model/model.h"
#include "tool/sheet/sheet_edit_internal.h"

namespace zm::editor {

using platform::Buttons;
using platform::Icon;

using namespace edit_detail;

namespace {

// The strings of the wiring refusals.
constexpr int kWireStrings[] = {0, 0, 4070, 4071, 4072, 123};

} // namespace

// The result's numeric value is the index into kWireStrings, so the table has to follow the order
// of the enumeration. An entry of 0 means there is nothing to tell the user, and the text is
// empty.
std::string wire_result_text(int language, WireResult r) {
    const int n = kWireStrings[static_cast<int>(r)];
    return n == 0 ? std::string() : std::string(platform::load_string(language, n));
}

// Tries the ranges in the order given, each from its first number to its second with both ends
// included, and downwards when the second is smaller. For the range 10 to 8 with 10 in use the
// answer is 9. Returns -1 when every number is taken or there are no ranges.
int32_t next_free_block_number(const std::vector<std::pair<int32_t, int32_t>>& ranges,
                               const std::function<bool(int32_t)>& used) {
    for (const auto& [from, to] : ranges) {
        const int32_t step = to < from ? -1 : 1;
        for (int32_t n = from;; n += step) {
            if (!used(n)) {
                return n;
            }
            // Compared after the use test, so a range of a single number is tried once and the
            // loop ends there.
            if (n == to) {
                break;
            }
        }
    }
    return -1;
}

SheetEditor::SheetEditor(Sheet& sheet) : s_(sheet) {
    text_extent = [this](std::string_view text) {
        return std::pair<int32_t, int32_t>{s_.name_width ? s_.name_width(text) : int32_t(8 * text.size()), 16};
    };
    check_parameters = [this](int row) { return model::check_pasted_parameters(m(), row); };
}

SheetEditor::~SheetEditor() {
    // The model may be gone already: the press's edit is left as it stands.
    if (gesture_edit_) {
        gesture_edit_->keep();
    }
}

int SheetEditor::block_type_of_row(int row) const {
    return s_.model().types.get_block_type_of_index(s_.model().tables.row(row).type_index);
}

bool SheetEditor::row_on_sheet(int row) const {
    return s_.model().tables.row(row).sheet_id == s_.view.current_sheet;
}

void SheetEditor::modified() { m().project.set_project_modified(1); }

// Gives the edit a repaint function, so callers that commit send no kRepaint of their own. The
// branch of paste_parameter_set_command that ends in keep() sends it itself.
model::Project::Edit SheetEditor::edit_and_repaint() {
    return m().project.begin_edit([this] { command(kRepaint); });
}

void SheetEditor::warn(int caption, const std::string& text) {
    m().prompt.ask({std::string(platform::load_string(m().language, caption)), text, Buttons::ok, Icon::warning});
}

// ---- insertion ----

bool SheetEditor::select_insert_block_type(int block_type) {
    const int index = m().types.get_type_index(block_type);
    if (index < 0) {
        return false;
    }
    s_.view.insert_type = index;
    return true;
}

// Arms the placement that the next click on the sheet completes. A selected block is let go first,
// because place_pending_block would otherwise paste into it instead of inserting.
void SheetEditor::choose_insert_type(int type_index) {
    block_selected = false;
    s_.view.insert_type = type_index;
    placement_pending = true;
    s_.view.cursor_kind = 7;
    // Through the edit command, which closes a shown diagram: the block goes on the sheet.
    s_.view.edit_mode = 0;
    // place_pending_block turns a click down while edit_mode is 0, so without a command receiver
    // the mode is switched on directly.
    if (send_command) {
        send_command(cmd::kEdit);
    } else {
        s_.view.edit_mode = 1;
    }
}

// Appends a block of the chosen type as the last row and makes it current. Returns its row, or -1
// after a refusal. Everything is tested on local copies first, and several refusals can each give
// their warning before the function gives up.
int SheetEditor::insert_function_block(Point window, bool accept_overload) {
    auto& t = m().tables;
    auto& types = m().types;
    const int lang = m().language;
    if (t.block_count > model::kInsertBlockLimit) {
        warn(124, std::string(platform::load_string(lang, 44)));
        return -1;
    }
    const int type_index = s_.view.insert_type;
    if (type_index < 0 || type_index >= types.type_count()) {
        return -1;
    }
    const int type = types.get_block_type_of_index(type_index);
    types.select_block_type(type);
    std::vector<std::pair<int32_t, int32_t>> ranges;
    const int16_t* list = nullptr;
    if (types.get_type_block_info(&list) == 0 && list != nullptr) {
        // The list holds pairs of first and last number and ends at a pair starting with 0, or
        // after 64 pairs.
        for (int i = 0; i < 64 && list[2 * i] != 0; ++i) {
            ranges.emplace_back(list[2 * i], list[2 * i + 1]);
        }
    }
    std::set<int32_t> taken;
    for (int r = 0; r < t.block_count; ++r) {
        taken.insert(t.row(r).block_number);
    }

    const int n = t.block_count;
    // The new row's values begin in each pool where next_pool_offsets places row n.
    model::block_row row = t.next_pool_offsets(n);
    row.type_index = type_index;
    row.sheet_id = s_.view.current_sheet;
    row.sample_code = types.resource_id(type) != 0 ? 0 : 11;
    const auto& d = t.type_descriptor_table[static_cast<size_t>(type_index)];
    bool refused = false;
    // The first member is how far the new block would reach past the end of its pool. In a pool of
    // 100, an offset of 95 with 5 values gives 0 and fits, while 6 values give 1 and are refused.
    const std::pair<int32_t, int> pools[] = {{row.int_offset + d.n_int - model::kIntPoolSize, 45},
                                             {row.float_offset + d.n_float - model::kFloatPoolSize, 46},
                                             {row.text_offset + d.n_text - model::kTextPoolSize, 47}};
    for (const auto& [over, text] : pools) {
        if (over > 0) {
            warn(124, std::string(platform::load_string(lang, text)));
            refused = true;
        }
    }
    const int32_t number = next_free_block_number(ranges, [&](int32_t v) { return taken.count(v) != 0; });
    // Without a number there is nothing to go on with, so this case returns at once, unlike the
    // refusals that are only noted.
    if (number < 0) {
        block_selected = false;
        block_clicked = false;
        warn(126, platform::format_string(lang, 127, types.get_type_name(type_index).c_str()));
        return -1;
    }
    row.block_number = number;
    // The present load plus the cost of this type, in percent. Exactly 100.0 still passes. Above
    // that the warning comes in any case, and accept_overload decides only whether the insert is
    // refused.
    const double load = model::memory_figure(m()) + types.type_cost(type_index);
    if (load > 100.0) {
        const std::string word(platform::load_string(lang, 70));
        warn(126, platform::format_c("%s=%.1f%%", word.c_str(), load));
        refused = refused || !accept_overload;
    }
    // Slots are taken on a copy, kept only for an insert that goes through: a refused
    // one leaves none behind and the undo state as it was.
    model::ValueSlots slots = m().records.value_slots;
    // Stays at -2 for a type that takes no value slot.
    row.value_slot = -2;
    if (model::uses_value_slot(type)) {
        const int slot = slots.allocate_value_slot();
        if (slot < 0) {
            warn(56, platform::format_string(lang, 49, model::kValueSlots));
            refused = true;
        }
        // A count of 0 from increment_vuser_count means that no further block of this kind is
        // allowed.
        row.value_slot = slot;
    } else if (model::is_vuser_block(type) && slots.increment_vuser_count() == 0) {
        warn(56, platform::format_string(lang, 50, model::kMaxVuserBlocks));
        refused = true;
    }
    if (refused) {
        return -1;
    }
    // Marked modified by the caller once the block is placed.
    m().project.begin_edit().keep();
    // The first change to the model, made only after the edit has begun and every refusal is
    // behind.
    m().records.value_slots = slots;

    // The body's top-left corner lands at the cursor, on the grid.
    const Point sheet = to_sheet(window);
    const auto body = diagram::get_symbol_body_origin(s_.symbols(), type_index);
    // Rounds down to the grid and goes one step on. With a grid of 10 and fx = 37 the block gets x
    // = 30 + 10 = 40; a kTypeDDisp block goes on by half a step and gets 35. An fx of 30 also
    // gives 40.
    const int32_t fx = sheet.x - body[0];
    const int32_t fy = sheet.y - body[1];
    row.x = fx - fx % kGrid + (type == model::kTypeDDisp ? kGrid / 2 : kGrid);
    row.y = fy - fy % kGrid + kGrid;
    // The order matters: the row is stored and counted before its defaults are filled in, and the
    // geometry comes last because it is worked out from the type and the names.
    t.row(n) = row;
    t.block_count = n + 1;
    model::fill_block_defaults(m(), n);
    t.current_block_row = n;
    s_.place_block_geometry(n);
    return n;
}

// Handles the click that follows an armed placement. Returns the new row, or -1 when nothing was
// inserted, which includes the case where the held set went to an existing block.
int SheetEditor::place_pending_block(Point window) {
    auto& t = m().tables;
    // Cleared before any test, so the click uses up the placement even when it is refused below.
    placement_pending = false;
    s_.view.cursor_kind = 0;
    if (s_.view.edit_mode == 0 || gesture_ == Gesture::new_wire || gesture_ == Gesture::block_drag ||
        s_.selected_connection != 0 ||
        selected_text >= 0) {
        return -1;
    }
    // A click on another block hands it the held parameter set instead of placing one.
    const int current = t.current_block_row;
    // If the current block is the one the held set came from, the branch is skipped and a second
    // block is inserted. In the other cases the paste command decides whether the set fits;
    // without a held set it does nothing, and no block is inserted either.
    if ((block_selected || block_clicked) && current >= 0 && current < t.block_count &&
        !(held_set && marks != nullptr &&
          t.row(current).block_number == marks->parameter_set_block_number())) {
        paste_parameter_set_command();
        block_clicked = true;
        command(kRepaint);
        return -1;
    }
    // A second click at the very point of the last insert would stack a block on the one just
    // placed. last_paste_ changes only after a successful insert.
    if (window == last_paste_) {
        return -1;
    }
    block_grab_ = {};
    const int row = insert_function_block(window, false);
    if (row < 0) {
        return -1;
    }
    // Works on the current row, which insert_function_block has just set to the new block.
    paste_parameter_set_command();
    block_clicked = true;
    // A cut set is spent with one placement. After a copy, held_set stays on and the set can be
    // pasted again.
    if (cut_row >= 0) {
        held_set = false;
        cut_row = -1;
    }
    // Makes up for the insert, which ends its edit with keep() and leaves marking the project as
    // modified to this function.
    modified();
    last_paste_ = window;
    model::check_module_combination(m(), row);
    command(kRepaint);
    return row;
}

// ---- connections ----

WireResult SheetEditor::connect_pins(const PinHit& source, const PinHit& dest, bool add) {
    // With add false this is only a test: it goes through the same checks and answers made without
    // storing anything.
    auto& t = m().tables;
    if (t.connection_count >= model::kMaxConnections) {
        return WireResult::table_full;
    }
    std::optional<model::Project::Edit> edit;
    if (add) {
        edit.emplace(m().project.begin_edit());
    }
    for (int c = 0; c < t.connection_count; ++c) {
        const auto& con = t.connection(c);
        // An input pin takes one connection. The same source again gives exists and a different
        // one input_taken, while a source may feed many inputs.
        if (con.dest_row == dest.row && con.dest_pin == dest.pin) {
            return con.source_row == source.row && con.source_pin == source.pin ? WireResult::exists
                                                                                 : WireResult::input_taken;
        }
    }
    if (!add) {
        return WireResult::made;
    }
    // The 0 is the number of route points, so the new connection starts on the automatic route.
    m().project.append_connection({source.row, source.pin, dest.row, dest.pin, 0}, {});
    edit->commit();
    // This connection took the last free place. It is kept, and the warning tells that no further
    // one will fit.
    if (t.connection_count > model::kMaxConnections - 1) {
        warn(124, std::string(platform::load_string(m().language, 123)));
    }
    return WireResult::made;
}

WireResult SheetEditor::finish_new_wire(Point window, bool add) {
    // The gesture ends first, so that it is over whatever the result below.
    on(GestureEvent::wire_ended);
    if (m().tables.connection_count >= model::kMaxConnections) {
        return last_wire = WireResult::table_full;
    }
    const Point p = to_sheet(window);
    PinHit dest;
    // A class of 0 means that no pin lies at the point. Otherwise the class has to equal that of
    // the pin where the wire began.
    const int32_t cls = pick_pin(p.x, p.y, 1, dest);
    if (cls == 0) {
        return last_wire = WireResult::no_input;
    }
    if (cls != wire_class) {
        return last_wire = WireResult::wrong_class;
    }
    return last_wire = connect_pins(wire_source, dest, add);
}

// Moves the selected segment across its own direction: axis 1 uses only dx and axis 2 only dy, so
// a key along the segment gives step 0 and returns. Positions below 4 or from segment_limit on
// have no stored offset that could be changed.
void SheetEditor::nudge_selected_segment(int32_t dx, int32_t dy) {
    auto& t = m().tables;
    const int c = s_.selected_connection - 10000;
    const int32_t step = segment_axis == 1 ? dx : segment_axis == 2 ? dy : 0;
    if (step == 0 || c < 0 || c >= t.connection_count || segment_position < 4 || segment_position >= segment_limit) {
        return;
    }
    auto edit = edit_and_repaint();
    // Two positions belong to one stored offset: position 4 changes entry 0 and position 6 entry
    // 1.
    t.route_table[size_t(c)][size_t((segment_position - 4) / 2)] += step;
    // The remembered position moves along, since the net partners below and a later
    // align_net_connections take their target from it.
    if (segment_axis == 1) {
        segment_last.x += step;
    } else {
        segment_last.y += step;
    }
    // The rest of the net follows unless the user is working on this connection alone.
    if (!single_connection) {
        const Point at{segment_last.x + segment_grab.x, segment_last.y + segment_grab.y};
        for (int other = 0; other < t.connection_count; ++other) {
            if (other != c && s_.connections.get_net_mark(other, s_.selected_connection) != 0) {
                s_.connections.align_net_partner(at.x, at.y, other, segment_axis);
            }
        }
    }
    edit.commit();
}

// ---- blocks ----

void SheetEditor::move_current_block(int32_t dx, int32_t dy) {
    auto& t = m().tables;
    const int r = t.current_block_row;
    if (!block_selected || r < 0 || r >= t.block_count) {
        return;
    }
    auto& b = t.row(r);
    // A block may go left of or above the sheet's origin, as far as the file keeps it: a
    // position beyond what the reader takes would make the saved engineering unreadable.
    if (!model::within_bound(b.x + dx, model::kMaxSheetCoordinate) ||
        !model::within_bound(b.y + dy, model::kMaxSheetCoordinate)) {
        return;
    }
    // Both axes were tested above, so a refused move changes neither of them.
    auto edit = edit_and_repaint();
    b.x += dx;
    b.y += dy;
    edit.commit();
}

// Deletes one kind of thing per call, in a fixed order: a selected text, then a selected
// connection, then the marked blocks, and the current block only if none is marked. Returns false
// when there was nothing to delete.
bool SheetEditor::delete_selection() {
    auto& t = m().tables;
    if (selected_text >= 0) {
        return delete_selected_text();
    }
    if (s_.selected_connection != 0) {
        const int c = s_.selected_connection - 10000;
        if (c < 0 || c >= t.connection_count) {
            return false;
        }
        m().services.delete_marked_connection(c);
        // The index must not outlive the deleted connection, and the net marks were made for the
        // table as it was before.
        s_.selected_connection = 0;
        s_.connections.clear_net_marks();
        command(kRepaint);
        return true;
    }
    std::vector<int> rows;
    if (marks != nullptr) {
        for (int r = 0; r < t.block_count; ++r) {
            if (marks->is_block_marked(r)) {
                rows.push_back(r);
            }
        }
    }
    if (rows.empty() && (block_selected || block_clicked) && t.current_block_row >= 0 &&
        t.current_block_row < t.block_count) {
        rows.push_back(t.current_block_row);
    }
    if (rows.empty()) {
        return false;
    }
    m().services.delete_marked_blocks(rows);
    if (marks != nullptr) {
        marks->clear_marks();
    }
    block_selected = block_clicked = false;
    // Keeps the current row inside the shortened table: with row 4 current and 3 blocks left it
    // becomes 2. With no blocks left it is 0, which the tests against block_count elsewhere turn
    // down.
    t.current_block_row = std::min(t.current_block_row, std::max(0, t.block_count - 1));
    // Geometry is kept by row, and the rows may have changed their places, so all of it is
    // computed again.
    s_.place_all_geometry();
    command(kRepaint);
    return true;
}

// Assigns the flag instead of only raising it: without a clicked block and without force the
// selection is dropped. With a selection, the net partners are gathered for go_to_next_partner.
void SheetEditor::enable_block_menus(bool force) {
    block_selected = block_clicked || force;
    if (block_selected) {
        s_.connections.find_net_partners(m().tables.current_block_row);
    }
    if (menus_changed) {
        menus_changed();
    }
}

// Mode 1 brings the marked blocks into a column at one x, mode 2 into a row at one y. The first
// marked block is the reference, and only marked blocks of its type are moved. No repaint is sent
// from here.
bool SheetEditor::align_marked_blocks(int mode) {
    auto& t = m().tables;
    int first = -1;
    for (int r = 0; r < t.block_count && first < 0 && marks != nullptr; ++r) {
        first = marks->is_block_marked(r) ? r : -1;
    }
    // Without marks the loop doesn't run and first stays -1, so this test also protects the use of
    // marks below.
    if (first < 0 || (mode != 1 && mode != 2)) {
        return false;
    }
    auto edit = m().project.begin_edit();
    const auto ref = t.row(first);
    // Every aligned block's place along the line; each is unique.
    std::vector<int32_t> taken;
    for (int r = first; r < t.block_count; ++r) {
        auto& b = t.row(r);
        if (!marks->is_block_marked(r) || b.type_index != ref.type_index) {
            continue;
        }
        int32_t& across = mode == 1 ? b.x : b.y;
        int32_t& along = mode == 1 ? b.y : b.x;
        across = mode == 1 ? ref.x : ref.y;
        // Moves a block on in steps of 10 until its place is free. In mode 1, blocks at y 40, 40
        // and 50 end at 40, 50 and 60, the third one moving because the second has taken 50.
        while (std::find(taken.begin(), taken.end(), along) != taken.end()) {
            along += 10;
        }
        taken.push_back(along);
    }
    edit.commit();
    return true;
}

// ---- going to blocks ----

bool SheetEditor::go_to_pin_partner() {
    auto& t = m().tables;
    const int r = t.current_block_row;
    if (marks == nullptr || r < 0 || r >= t.block_count) {
        return false;
    }
    const int type = block_type_of_row(r);
    if ((type != model::kTypeXPin && type != model::kTypeDPin) || t.descriptor_of_row(r).n_int < 1) {
        return false;
    }
    // The first integer parameter is the variable's row plus 1, so 0 gives -1 and means that the
    // pin refers to nothing.
    const int partner = t.int_value(r, 0) - 1;
    if (partner < 0 || partner >= t.block_count) {
        return false;
    }
    int x = 0, y = 0;
    marks->go_to_block(partner, x, y, s_.view.insert_type, 3);
    s_.connections.find_net_partners(partner);
    block_clicked = block_selected = true;
    command(kRepaint);
    return true;
}

bool SheetEditor::go_to_next_partner() {
    // Steps through the partners that find_net_partners gathered earlier; a row outside the table
    // ends the command without a jump.
    const int row = s_.connections.next_net_partner();
    if (marks == nullptr || row < 0 || row >= m().tables.block_count) {
        return false;
    }
    int x = 0, y = 0;
    marks->go_to_block(row, x, y, s_.view.insert_type, 3);
    block_clicked = block_selected = true;
    command(kRepaint);
    return true;
}

// Takes the text as a block number, if it can be one, and then as a type name. Names are turned
// into capitals but the typed text is not, so it has to arrive in capitals.
bool SheetEditor::search_typed(std::string_view typed) {
    const std::string text = std::string(typed) + " ";
    bool found = false;
    // Keeps out letters; whether the rest is really a number is left to parse_int.
    if (marks != nullptr && std::all_of(typed.begin(), typed.end(), [](char c) { return c <= '9'; })) {
        const auto number = platform::parse_int<int>(typed);
        if (number && *number > 0) {
            int x = 0, y = 0;
            if (marks->go_to_block_number(*number, x, y) == 0) {
                s_.view.insert_type = m().tables.row(m().tables.current_block_row).type_index;
                found = true;
            }
        }
    }
    auto& types = m().types;
    // Also runs after a number was found, and a type of that name then replaces the insert type.
    for (int i = 0; i < types.type_count(); ++i) {
        // Names end in blanks, so only a whole name matches.
        std::string name = types.get_type_name(i);
        // Padding makes the name at least as long as the text with its added blank, so a typed ABC
        // matches the name ABC but not ABCD.
        name.resize(std::max(name.size(), text.size()), ' ');
        std::transform(name.begin(), name.end(), name.begin(), [](char c) { return char(std::toupper(c)); });
        if (name.compare(0, text.size(), text) == 0) {
            s_.view.insert_type = i;
            found = true;
            break;
        }
    }
    // A search lets go of the selected connection even when it finds nothing.
    s_.selected_connection = 0;
    if (found) {
        command(kRepaint);
    }
    return found;
}

// ---- parameter sets, cut, copy, rename ----

bool SheetEditor::copy_parameter_set_command() {
    auto& t = m().tables;
    const int r = t.current_block_row;
    if (!(block_selected || block_clicked) || marks == nullptr || r < 0 || r >= t.block_count ||
        !model::is_library_block_type(m().types.get_block_type_of_index(s_.view.insert_type))) {
        return false;
    }
    held_set = true;
    marks->copy_parameter_set(r);
    return true;
}

bool SheetEditor::held_set_fits(int row) const {
    return held_set && marks != nullptr && marks->can_paste_parameter_set(row);
}

// Pastes into the current block. The pending placement ends even if the set doesn't fit.
bool SheetEditor::paste_parameter_set_command() {
    placement_pending = false;
    auto& t = m().tables;
    const int r = t.current_block_row;
    if (!held_set_fits(r)) {
        return false;
    }
    auto edit = edit_and_repaint();
    marks->paste_parameter_set(r);
    // The pasted values can include the block's name, and its geometry depends on that.
    s_.place_block_geometry(r);
    const std::string findings = check_parameters ? check_parameters(r) : std::string();
    if (!findings.empty()) {
        // Pasted but not marked modified while the range check has findings.
        m().hooks.window.show_messages(findings);
        edit.keep();
        command(kRepaint);
    } else {
        edit.commit();
    }
    return true;
}

// Deletes the current block and arms the placement, so that the next click puts it down again.
bool SheetEditor::cut_command() {
    auto& t = m().tables;
    const int r = t.current_block_row;
    if (!(block_selected || block_clicked) || marks == nullptr || r < 0 || r >= t.block_count) {
        return false;
    }
    // Tells place_pending_block to release the held set after a single placement.
    cut_row = r;
    // Has to come before the delete, while the row still exists. The command that follows copies
    // once more and raises held_set, but refuses if the insert type is no library block.
    marks->copy_parameter_set(r);
    copy_parameter_set_command();
    // Only this block goes, whatever the survey view has marked.
    marks->clear_marks();
    delete_selection();
    placement_pending = true;
    s_.view.cursor_kind = 7;
    return true;
}

// The placement is armed even if no parameter set could be held; the click then has only the
// insert type to go by.
bool SheetEditor::copy_block_command() {
    if (!(block_selected || block_clicked)) {
        return false;
    }
    placement_pending = true;
    s_.view.cursor_kind = 7;
    copy_parameter_set_command();
    return true;
}

void SheetEditor::end_placement() {
    placement_pending = false;
    held_set = false;
    s_.view.cursor_kind = 0;
    command(kRepaint);
}

// Choosing a menu item ends a pending placement. Returns true only if a palette item made a
// selected block lose its selection.
bool SheetEditor::menu_item_selected(bool palette_item) {
    if (placement_pending) {
        placement_pending = false;
        s_.view.cursor_kind = 8;
    }
    if (!palette_item || !block_selected) {
        return false;
    }
    block_selected = false;
    return true;
}

std::optional<std::string> SheetEditor::current_block_name() const {
    const auto& t = s_.model().tables;
    const int r = t.current_block_row;
    if (!(block_selected || block_clicked) || r < 0 || r >= t.block_count ||
        t.descriptor_of_row(r).n_text < 1) {
        return std::nullopt;
    }
    const auto& text = t.text(r, 0);
    // The text field has a fixed size and may be filled to its last character, so the length is
    // limited to the field.
    return std::string(text.data(), strnlen(text.data(), text.size()));
}

bool SheetEditor::rename_current_block(std::string_view name) {
    // The name lookup doubles as the test for a selected block that has a text field; an empty
    // name is still a name and passes.
    if (!current_block_name()) {
        return false;
    }
    auto& t = m().tables;
    const int r = t.current_block_row;
    auto edit = edit_and_repaint();
    model::put_text(t.text(r, 0), name);
    s_.place_block_geometry(r);
    edit.commit();
    return true;
}

// ---- marked part ----

bool SheetEditor::move_marked_blocks(int32_t dx, int32_t dy) {
    auto& t = m().tables;
    auto& v = s_.view;
    const auto& mr = v.marked_rect;
    // A marked rectangle without width or height stands for everything, and then every block
    // moves.
    const bool all = mr.right == mr.left || mr.bottom == mr.top;
    const auto marked = [&](int r) { return all || (marks != nullptr && marks->is_block_marked(r)); };
    bool any = false;
    // Tests every block, and after it every text, before anything is changed, so a refused move
    // leaves no part of the drawing displaced.
    for (int r = 0; r < t.block_count; ++r) {
        if (marked(r)) {
            any = true;
            if (t.row(r).x + dx < 0 || t.row(r).y + dy < 0) {
                return false;
            }
        }
    }
    auto& texts = m().records.texts;
    const std::vector<int> moving_texts = texts_in_marked_rect(true);
    // Free texts marked without any block move on their own.
    if (!any && moving_texts.empty()) {
        return false;
    }
    for (const int i : moving_texts) {
        if (texts.object(i).x + dx < 0 || texts.object(i).y + dy < 0) {
            return false;
        }
    }
    auto edit = m().project.begin_edit();
    const double scale = v.marked_scale > 0 ? v.marked_scale : 1.0;
    for (const int i : moving_texts) {
        const auto& o = texts.object(i);
        texts.set_text_position(i, o.x + dx, o.y + dy);
    }
    // If only texts move, both stay at INT32_MAX and no shift follows.
    int32_t min_x = INT32_MAX, min_y = INT32_MAX;
    for (int r = 0; r < t.block_count; ++r) {
        if (marked(r)) {
            t.row(r).x += dx;
            t.row(r).y += dy;
            min_x = std::min(min_x, t.row(r).x + s_.geometry.get_block_geometry_left(r));
            min_y = std::min(min_y, t.row(r).y);
        }
    }
    // Nothing may end up left of or above the sheet's margin: everything shifts together.
    const int32_t shift_x = min_x < 10 ? 10 - min_x : 0;
    const int32_t shift_y = min_y < 10 ? 10 - min_y : 0;
    if (shift_x != 0 || shift_y != 0) {
        for (int r = 0; r < t.block_count; ++r) {
            t.row(r).x += shift_x;
            t.row(r).y += shift_y;
        }
        texts.move_all_texts(shift_x, shift_y);
    }
    // The rectangle is in view units, so the movement including the shift is multiplied by the
    // scale: 20 sheet units at scale 0.5 are 10. mr refers to the rectangle being assigned, but
    // its four new values are worked out before it is overwritten.
    if (v.marked_state == 2) {
        const int32_t ax = int32_t((dx + shift_x) * scale), ay = int32_t((dy + shift_y) * scale);
        v.marked_rect = {mr.left + ax, mr.top + ay, mr.right + ax, mr.bottom + ay};
    }
    edit.commit();
    return true;
}

// Turns a drag in view units into a move in sheet units: 12 at scale 0.5 are 24 on the sheet. A
// missing scale counts as 1.
bool SheetEditor::end_drag_marked(Point start, Point end) {
    auto& v = s_.view;
    const double scale = v.marked_scale > 0 ? v.marked_scale : 1.0;
    const double dx = (end.x - start.x) / scale;
    const double dy = (end.y - start.y) / scale;
    // Only the right and lower edges are limited here; move_marked_blocks refuses positions below
    // 0.
    if (v.marked_rect.right / scale + dx > kMaxSheetX || v.marked_rect.bottom / scale + dy > kMaxSheetY) {
        warn(63, std::string(platform::load_string(m().language, 4053)));
        return false;
    }
    // The nearest grid step: a part dropped where it was picked up stays there.
    const int32_t gx = round_to_grid(int32_t(dx));
    const int32_t gy = round_to_grid(int32_t(dy));
    // A drag of less than a grid step that rounds to 0 both ways opens no edit and leaves the
    // project unmodified.
    if (gx == 0 && gy == 0) {
        return false;
    }
    return move_marked_blocks(gx, gy);
}

} // namespace zm::editor
