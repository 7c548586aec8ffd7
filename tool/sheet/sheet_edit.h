#pragma once
// Editing on the function-block sheet without widgets: inserting blocks, hit tests of
// blocks, pins, connection segments and free texts, selecting, moving blocks on the grid,
// drawing new connections, dragging segments, deleting, the net commands and the
// connection check, dropping a marked part and the free texts. The sheet window feeds it
// mouse events in window coordinates; tests drive it the same way. Every change is one
// edit of the project (undo state saved, engineering marked modified); what the left
// button is doing between press and release is the gesture, one state at a time.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/model/project.h"
#include "tool/sheet/sheet.h"
#include "tool/sheet/sheet_survey.h"

namespace zm::model {
class ClipboardText;
class EngineeringClipboard;
}
namespace zm::platform {
class FileDialogs;
}

namespace zm::editor {

// Mouse and key state that comes with an event.
enum : uint32_t { kMouseLeft = 1, kMouseRight = 2, kMouseShift = 4, kMouseCtrl = 8 };

// What became of a new connection released over the sheet.
enum class WireResult {
    made,        // appended
    exists,      // the same source already feeds that input: nothing added
    no_input,    // no input pin under the cursor
    wrong_class, // an analog output onto a digital input or the other way round
    input_taken, // the input is fed by another output: an input takes one source
    table_full,  // 9000 connections exist
};

// The status-line text of a refused connection; empty for made and exists.
std::string wire_result_text(int language, WireResult r);

// A pin found under a point.
struct PinHit {
    int row = -1;
    int pin = 0;
    int32_t x = 0;
    int32_t y = 0;
};

// The first free number of the ranges (from, to), each searched from its start toward
// its end (downwards when to < from); -1 when every number is taken.
int32_t next_free_block_number(const std::vector<std::pair<int32_t, int32_t>>& ranges,
                               const std::function<bool(int32_t)>& used);

// One place where connections of different nets run on top of each other.
struct CheckFinding {
    int connection = 0;
    int other = 0;
    Point at{};
};

// What a press of the left button on the sheet is doing until its release.
enum class Gesture {
    idle,
    block_pressed,   // a block was pressed: it follows the mouse once it moves
    block_drag,      // the block has moved with the mouse
    new_wire,        // a connection is drawn from an output pin
    segment_pressed, // a connection segment was pressed: it follows the mouse along its axis
    segment_drag,    // the segment has moved with the mouse
    retarget,        // Shift-press on a selected connection moved its ends; the rest of the press does nothing
    text_pressed,    // a free text was pressed
    text_drag,       // the free text has moved with the mouse
};

// What happens to a gesture.
enum class GestureEvent {
    press_nothing,    // a press that hit nothing to drag
    press_block,
    press_output_pin,
    press_segment,
    press_retarget,
    press_text,
    moved,            // the pressed thing moved (by the mouse or by a scroll)
    other_input,      // another button or key came with the left one: a new wire and a segment's move end
    wire_ended,       // the new wire was released or dropped (a scroll)
    block_separated,  // the dragged block was put down clear of others
    release,
};

// The one transition of the gesture states; events that do not apply leave the state.
Gesture next_gesture(Gesture from, GestureEvent event);

// The net of each connection as the connection check groups them: in connection order,
// each connection not yet in a net starts one, and every connection that
// Connections::follow_net_chain marks for it and that is in no net yet joins it.
// Built from one index of the connections, so it grows with their number.
std::vector<int> group_connection_nets(const model::Model& m);

class SheetEditor {
public:
    explicit SheetEditor(Sheet& sheet);
    ~SheetEditor();
    SheetEditor(const SheetEditor&) = delete;
    SheetEditor& operator=(const SheetEditor&) = delete;

    Sheet& sheet() { return s_; }

    // Commands to the main window (kRepaint, and kPaste to place the pending block).
    std::function<void(int)> send_command;
    // Block marks of the survey view (marked-part drag, delete); none: nothing is marked.
    model::EngineeringClipboard* marks = nullptr;
    // The desktop's clipboard for copied parts; none: copying does nothing.
    model::ClipboardText* clipboard_text = nullptr;
    // Size of a free text on the sheet; by default the sheet's name width and 16 high.
    std::function<std::pair<int32_t, int32_t>(std::string_view)> text_extent;

    // The gesture of the left button.
    Gesture gesture() const { return gesture_; }
    // A block is pressed or dragged: a scroll moves it along.
    bool dragging_block() const { return gesture_ == Gesture::block_pressed || gesture_ == Gesture::block_drag; }
    // A scroll drops the new wire.
    void end_new_wire() { on(GestureEvent::wire_ended); }

    // Selection of the current click.
    bool block_clicked = false;
    bool block_selected = false;
    // A drag reached the window's edge (the view scrolls instead).
    bool drag_scrolled = false;
    // The next click places a block (a palette choice, cut or copy): a mode that outlasts
    // the presses, so no gesture.
    bool placement_pending = false;
    // The free text selected, -1 none.
    int selected_text = -1;
    // The new wire: source and its class (2 analog, 1 digital), start and end (sheet).
    PinHit wire_source;
    int32_t wire_class = 0;
    Point wire_end{};
    WireResult last_wire = WireResult::made;
    // Segment drag: axis (1 vertical segment along x, 2 horizontal along y), position in
    // the polyline, movable limit, last point (sheet) and grab offset.
    int32_t segment_axis = 0;
    int32_t segment_position = 0;
    int32_t segment_limit = 0;
    Point segment_last{};
    Point segment_grab{};
    // Key "x": a nudged segment leaves the other connections of its net alone.
    bool single_connection = false;
    // A block's parameter set is held for pasting onto blocks of its type (554, 557).
    bool held_set = false;
    // The row of a cut block waiting to be placed again; -1 none.
    int cut_row = -1;
    // The range check of a block's values after a parameter set was pasted onto it: the
    // findings for the message window, empty when there are none.
    std::function<std::string(int row)> check_parameters;
    // The block commands' menu states follow the selection.
    std::function<void()> menus_changed;

    // ---- insertion ----
    // `insert_type` := the type's index; false when the type is not in the type map.
    bool select_insert_block_type(int block_type);
    // A palette command: the type chosen, placement pending, edit mode on.
    void choose_insert_type(int type_index);
    // A block of `insert_type` with its body's top-left corner at the window point; the
    // row, or -1 after the refusal was shown (nothing changed).
    int insert_function_block(Point window, bool accept_overload);
    // Command 556 on the sheet: places the pending block at the point; the row or -1.
    int place_pending_block(Point window);

    // ---- hit tests (window points; sheet points where named) ----
    bool hit_test_block(Point window, uint32_t flags);
    // side 0 outputs, 1 inputs; 2 analog pin, 1 digital pin, 0 none.
    int32_t pick_pin(int32_t sheet_x, int32_t sheet_y, int side, PinHit& hit) const;
    // 0 nothing, 1 output pin, 2 connection segment.
    int hit_test_pin(Point window, uint32_t flags);
    // Connection index + 10000, or 0; sets up the segment drag.
    int32_t hit_test_connection_segment(int32_t sheet_x, int32_t sheet_y);
    // The free text under the window point, -1 for none.
    int text_at(Point window) const;

    // ---- the mouse ----
    void button_down(Point window, uint32_t flags);
    void mouse_move(Point window, uint32_t flags);
    void button_up(Point window, uint32_t flags);
    // The right button selects without editing.
    void right_button_down(Point window);

    // ---- connections ----
    WireResult finish_new_wire(Point window, bool add);
    // The wiring rules for two pins; `add` appends when allowed.
    WireResult connect_pins(const PinHit& source, const PinHit& dest, bool add);
    // false when the cursor is at an edge where the view scrolls along the segment's
    // axis instead.
    bool drag_segment(Point window, uint32_t flags);
    // Arrow key release: dx or dy of -1 or 1.
    void nudge_selected_segment(int32_t dx, int32_t dy);
    // Command 10: the selected connection gets its automatic route back.
    void reset_connection_route();
    // F7 (use_box false) and the Shift release after a segment drag (true).
    void align_net_connections(bool use_box);
    // F6 (every place) and F5 (the first): the places found, the last one selected and
    // scrolled into view.
    std::vector<CheckFinding> pass_over_connections(bool stop_at_first,
                                                    const std::function<bool()>& escape = {});
    // The findings for the message window, one line each.
    std::string findings_text(const std::vector<CheckFinding>& findings) const;
    // Scrolls so that the sheet point lies in the view.
    void show_check_point(int32_t x, int32_t y);

    // ---- blocks ----
    bool drag_block(Point window);
    void separate_overlapping_block();
    // Arrow key release with a block selected.
    void move_current_block(int32_t dx, int32_t dy);
    // Command 1: the selected text, else the selected connection, else the marked blocks
    // or the current block.
    bool delete_selection();

    // The block commands after a selection change: a clicked block (or force) selects
    // the current block; otherwise nothing is selected.
    void enable_block_menus(bool force);
    // Key "x": the segment after the selected one, along the other axis, and only this
    // connection follows the arrow keys.
    void next_segment();
    // A scroll moved the view by (dx, dy) sheet units during a drag: a dragged block
    // stays under the cursor, a dragged segment moves with the view.
    void follow_scroll(int32_t dx, int32_t dy);
    // The cursor kind while hovering without a button (Ctrl not held).
    int32_t hover_cursor(Point window) const;

    // Keys "l" (mode 1: a column at the first marked block's x) and "o" (mode 2: a row at
    // its y) in the survey view: the marked blocks of the first one's type line up, each
    // moved on by 10 units along the line until no other aligned block has its place.
    // false when nothing is marked.
    bool align_marked_blocks(int mode);

    // ---- going to blocks ----
    // 2101: the partner a pin block refers to becomes the current block; false when the
    // current block is no pin block or refers to none.
    bool go_to_pin_partner();
    // 2102: the next connector block of the current variable block's net.
    bool go_to_next_partner();
    // The typed search ended by Enter: a block number shows that block; a type's name
    // (its whole name) becomes the type to insert. false when neither was found.
    bool search_typed(std::string_view typed);

    // ---- parameter sets, cut, copy, rename ----
    // 554: holds the current block's parameter set; false when no library block is
    // selected.
    bool copy_parameter_set_command();
    // 557: the held set onto the current block; false when nothing was pasted.
    bool paste_parameter_set_command();
    // Whether the held set can go onto the row (same type, same operating version).
    bool held_set_fits(int row) const;
    // 127: holds the block's set, deletes the block and waits to place it again.
    bool cut_command();
    // 555 in the normal view: the next click places a copy of the current block.
    bool copy_block_command();
    // Esc: placement and the held set end.
    void end_placement();
    // A menu item was selected: placement ends; over a palette item the block selection
    // goes too. true when it went, so that the block commands gray.
    bool menu_item_selected(bool palette_item);
    // 130 on a block: the name (first text value, at most 16 characters); false when the
    // block has no name.
    bool rename_current_block(std::string_view name);
    // The current block's name; nothing when no block is selected or it has no text.
    std::optional<std::string> current_block_name() const;

    // ---- marked part (survey view) ----
    // Moves the marked blocks and the texts inside the marked rectangle; false when a
    // block would leave the sheet's top or left (nothing moved).
    bool move_marked_blocks(int32_t dx, int32_t dy);
    // A marked part dragged from `start` to `end` (survey pixels), moved by the nearest
    // grid step; false when refused or when it stays where it was.
    bool end_drag_marked(Point start, Point end);

    // ---- survey view: marking, copying, adding a part (sheet_survey.cpp) ----
    // Main-menu items enabled or grayed (Paste after a copy).
    std::function<void(int item, bool enabled)> enable_item;
    // Marks the blocks inside `marked_rect` of the survey rendering: 1 when any was
    // marked, 0 none, -1 refused (a scale too small, after the box).
    int mark_blocks_in_marked_rect();
    // The free texts inside `marked_rect`; every text when it has no area and
    // `all_when_empty`, else none.
    std::vector<int> texts_in_marked_rect(bool all_when_empty) const;
    // Command 555 in the survey view: the marked blocks, their connections and the texts
    // inside the rectangle to the clipboard; Paste enabled when a block went, else grayed.
    bool copy_command();
    // Source 0 imports the engineering file chosen through `files`, 1 pastes the
    // clipboard's part; below the drawing, with its geometry and extents.
    ImportOutcome add_part(int source, platform::FileDialogs* files, NewPart& part);

    // ---- free texts ----
    // Command 547 with the entered text: 20 units right and below the view's corner;
    // the index, or -1 when the table or the pool is full.
    int add_text(std::string_view text);
    // Command 130 on the selected text: the new text at the old place (at the end of the
    // table); false when nothing is selected or the pool cannot take it (unchanged).
    bool edit_selected_text(std::string_view text);
    bool delete_selected_text();
    void measure_text(int index);

private:
    // The segment of a connection under a sheet point: its place in the polyline, the
    // axis it moves along, the grab offset and the last movable place.
    struct SegmentHit {
        int32_t position;
        int32_t axis;
        Point grab;
        int32_t limit;
    };
    std::optional<SegmentHit> segment_at(int connection, int32_t x, int32_t y) const;
    // The block under a sheet point on the current sheet: the last drawn, or with
    // first_in_table the first in table order; -1 for none.
    int block_at(Point sheet, bool first_in_table) const;
    Point to_sheet(Point window) const { return {window.x + s_.view.scroll_x, window.y + s_.view.scroll_y}; }
    model::Model& m() { return s_.model(); }
    int block_type_of_row(int row) const;
    bool row_on_sheet(int row) const;
    void command(int c) {
        if (send_command) {
            send_command(c);
        }
    }
    void modified();
    // An edit whose commit repaints the sheet.
    model::Project::Edit edit_and_repaint();
    void on(GestureEvent event) { gesture_ = next_gesture(gesture_, event); }
    // The press's undo state, saved once for the drag that may follow; a text drag
    // marks the engineering modified at the release, the other drags as they move.
    void begin_gesture_edit();
    void end_gesture_edit(bool commit);
    void retarget(Point window);
    void warn(int caption, const std::string& text);

    Sheet& s_;
    Gesture gesture_ = Gesture::idle;
    std::optional<model::Project::Edit> gesture_edit_;
    Point block_grab_{};
    Point text_grab_{};
    Point last_paste_{-1, 0};
    int remembered_connection_ = 0;
};

} // namespace zm::editor
