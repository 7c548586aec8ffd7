// The sheet editor's mouse: hit tests, the gesture of the left button from press to
// release, and the drags of blocks, connection segments and free texts.
#include "tool/sheet/sheet_edit.h"

#include <cstdlib>

#include "tool/model/clipboard.h"
#include "tool/model/model.h"
#include "tool/sheet/sheet_edit_internal.h"

namespace zm::editor {

using namespace edit_detail;

// Turns presses, moves and releases of the mouse into selections and drags on the sheet.
// button_down hit-tests and stores what it found as grab offsets, segment fields and a gesture;
// mouse_move applies the drag from them, and button_up finishes it. next_gesture is the pure
// transition table for this: a press sets the state whatever came before, while moves and
// interruptions change only the states they name. Edits opened by begin_gesture_edit span several
// mouse events until end_gesture_edit closes them. A selected connection is held as its index plus
// 10000, so that 0 can mean none.
Gesture next_gesture(Gesture from, GestureEvent event) {
    switch (event) {
    case GestureEvent::press_nothing:
        return Gesture::idle;
    case GestureEvent::press_block:
        return Gesture::block_pressed;
    case GestureEvent::press_output_pin:
        return Gesture::new_wire;
    case GestureEvent::press_segment:
        return Gesture::segment_pressed;
    case GestureEvent::press_retarget:
        return Gesture::retarget;
    case GestureEvent::press_text:
        return Gesture::text_pressed;
    // Only the first move turns a press into a drag, so a plain click never reaches a drag state.
    // A new wire and a retarget keep their state while the mouse moves.
    case GestureEvent::moved:
        switch (from) {
        case Gesture::block_pressed:
            return Gesture::block_drag;
        case Gesture::segment_pressed:
            return Gesture::segment_drag;
        case Gesture::text_pressed:
            return Gesture::text_drag;
        default:
            return from;
        }
    case GestureEvent::other_input:
        // The segment stays pressed: it moves on while the left button is held alone.
        return from == Gesture::new_wire        ? Gesture::idle
               : from == Gesture::segment_drag ? Gesture::segment_pressed
                                               : from;
    case GestureEvent::wire_ended:
        return from == Gesture::new_wire ? Gesture::idle : from;
    case GestureEvent::block_separated:
        return from == Gesture::block_drag ? Gesture::idle : from;
    case GestureEvent::release:
        return Gesture::idle;
    }
    return from;
}

// Scans from the last row to the first, so the highest row wins where blocks overlap;
// first_in_table turns the order round. With three blocks the rows go 2, 1, 0, or 0, 1, 2. Returns
// -1 when no block on the sheet is hit.
int SheetEditor::block_at(Point sheet, bool first_in_table) const {
    const auto& t = s_.model().tables;
    const int n = t.block_count;
    for (int i = 0; i < n; ++i) {
        const int r = first_in_table ? i : n - 1 - i;
        if (!row_on_sheet(r)) {
            continue;
        }
        const auto& b = t.row(r);
        const auto& g = s_.geometry.get_block_rect(r);
        if (b.x + g[0] <= sheet.x && sheet.x <= b.x + g[2] && b.y <= sheet.y && sheet.y <= b.y + g[3]) {
            return r;
        }
    }
    return -1;
}

// Changes state only when flags hold the left button; otherwise it is a mere test. A left miss
// clears block_clicked but leaves current_block_row as it was.
bool SheetEditor::hit_test_block(Point window, uint32_t flags) {
    auto& t = m().tables;
    const Point p = to_sheet(window);
    const bool left = (flags & kMouseLeft) != 0;
    const int r = block_at(p, (flags & kMouseShift) != 0);
    if (left && r >= 0) {
        const auto& b = t.row(r);
        // Half a grid cell is taken off so that floor_to_grid in drag_block snaps to the nearest
        // cell. A block at x 120 pressed at 130 gets a grab of 4: it stays at 120 for pointers
        // from 124 to 135 and moves to 132 at 136.
        block_grab_ = {p.x - b.x - kGrid / 2, p.y - b.y - kGrid / 2};
        t.current_block_row = r;
        block_clicked = true;
        s_.view.insert_type = b.type_index;
    } else if (left) {
        block_clicked = false;
    }
    return r >= 0;
}

// Finds the first pin under the point, among outputs for side 0 and inputs otherwise. Returns 2
// for an analog pin, 1 for any other kind and 0 for none; hit is written only when a pin is found.
int32_t SheetEditor::pick_pin(int32_t x, int32_t y, int side, PinHit& hit) const {
    const auto& t = s_.model().tables;
    for (int r = 0; r < t.block_count; ++r) {
        if (!row_on_sheet(r)) {
            continue;
        }
        const auto& d = t.descriptor_of_row(r);
        const int outputs = d.analog_out + d.digital_out;
        // A descriptor's pins are numbered outputs first, then inputs. With 2 outputs among 5
        // pins, side 0 covers indexes 0 to 1 and the other side 2 to 4.
        const int first = side == 0 ? 0 : outputs;
        const int end = side == 0 ? outputs : d.pin_count();
        for (int i = first; i < end; ++i) {
            const int pin = model::kFirstPin + i;
            int32_t px = 0, py = 0;
            const int32_t kind = s_.connections.get_pin_coordinates(r, pin, px, py);
            // The box reaches less than 6 units around the pin, and inputs stretch it to 18 on one
            // side: rightwards for analog, downwards for digital. An analog input at x 100 accepts
            // x from 95 to 117.
            int32_t w = 6, h = 6;
            if (kind == kAnalogIn) {
                w = 18;
            } else if (kind == kDigitalIn) {
                h = 18;
            }
            if (kind != kPinNone && px - 6 < x && x < px + w && py - 6 < y && y < py + h) {
                hit = {r, pin, px, py};
                return kind == kAnalogOut || kind == kAnalogIn ? 2 : 1;
            }
        }
    }
    return 0;
}

// Changes nothing, so hover_cursor can call it freely. Positions advance by 2 per point, and a
// line counts as touched within 3 units. The limit returned is the first position drag_segment
// refuses to move; position 2 can be hit too but is not movable either.
std::optional<SheetEditor::SegmentHit> SheetEditor::segment_at(int connection, int32_t x, int32_t y) const {
    const Polyline line = s_.connections.connection_polyline(connection);
    for (int32_t p = 2; p < line.size() - 2; p += 2) {
        const Point a = line.at(p), b = line.at(p + 2);
        // The axis follows the segment's own direction: a horizontal segment touched
        // near its start is dragged along y, as it can only move that way.
        if (a.x == b.x && std::abs(x - a.x) <= 3 && is_in_range(a.y, b.y, y)) {
            // Axis 1 means the segment is vertical and moves along x; axis 2 below is the
            // horizontal one that moves along y. The grab is the distance from the pointer to the
            // line.
            return SegmentHit{p, 1, {a.x - x, 0}, line.size() - 4};
        }
        if (a.y == b.y && std::abs(y - a.y) <= 3 && is_in_range(a.x, b.x, x)) {
            return SegmentHit{p, 2, {0, a.y - y}, line.size() - 4};
        }
    }
    return std::nullopt;
}

// Returns the connection's index plus 10000, or 0. This is more than a test: a hit fills the
// segment fields that the drag reads and may change the connection's route.
int32_t SheetEditor::hit_test_connection_segment(int32_t x, int32_t y) {
    auto& t = m().tables;
    single_connection = false;
    const auto try_one = [&](int c) -> bool {
        const auto hit = segment_at(c, x, y);
        if (!hit) {
            return false;
        }
        segment_position = hit->position;
        segment_axis = hit->axis;
        segment_grab = hit->grab;
        segment_last = {x, y};
        segment_limit = hit->limit;
        auto& con = t.connection(c);
        // An automatic route has no route points of its own. It becomes a user route here, with
        // its offsets cleared first, so that drag_segment adds to zeros and not to old values.
        if (con.route_points == 0) {
            con.route_points = 2;
            t.route_table[size_t(c)] = {};
        }
        return true;
    };
    // The selected connection is tried before the others, so it keeps the hit where several lines
    // overlap.
    const int selected = s_.selected_connection - 10000;
    if (selected >= 0 && selected < t.connection_count && try_one(selected)) {
        return selected + 10000;
    }
    for (int c = 0; c < t.connection_count; ++c) {
        if (try_one(c)) {
            return c + 10000;
        }
    }
    // Axis 0 marks that no segment is held; mouse_move, next_segment and follow_scroll all check
    // it.
    segment_axis = 0;
    return 0;
}

// Returns 1 for an output pin, 2 for a connection segment and 0 for neither. Pins are tried only
// while no connection is selected, which is why button_down clears the selection before calling.
int SheetEditor::hit_test_pin(Point window, uint32_t flags) {
    const bool left = (flags & kMouseLeft) != 0;
    const Point p = to_sheet(window);
    if (s_.selected_connection == 0) {
        PinHit hit;
        if (const int32_t cls = pick_pin(p.x, p.y, 0, hit); cls != 0) {
            wire_source = hit;
            wire_class = cls;
            if (!left) {
                return 1;
            }
            // The wire starts with no length at the pin itself; mouse_move then pulls its end to
            // the pointer.
            wire_end = {hit.x, hit.y};
            block_selected = block_clicked = false;
            return 1;
        }
    }
    const int32_t found = hit_test_connection_segment(p.x, p.y);
    if (found == 0) {
        if (left) {
            command(kRepaint);
        }
        return 0;
    }
    s_.selected_connection = found;
    if (!left) {
        return 2;
    }
    block_selected = block_clicked = false;
    s_.connections.follow_net_chain(found - 10000);
    // With Shift the bounding box starts anew at the press point. drag_segment extends it while
    // Shift is held, and a release with Shift goes on to align_net_connections.
    if ((flags & kMouseShift) != 0) {
        s_.connections.reset_bounding_box();
        s_.connections.extend_bounding_box(p.x, p.y);
    }
    return 2;
}

// Measures each string afresh instead of reading a stored extent. The lowest index wins where
// texts overlap, and the right and bottom edges no longer count as inside.
int SheetEditor::text_at(Point window) const {
    const auto& texts = s_.model().records.texts;
    const Point p = to_sheet(window);
    for (int i = 0; i < texts.text_count(); ++i) {
        const auto& o = texts.object(i);
        const auto [w, h] = text_extent(texts.get_text_string(i));
        if (o.x <= p.x && p.x < o.x + w && o.y <= p.y && p.y < o.y + h) {
            return i;
        }
    }
    return -1;
}

// Works on the connection selected before this press. On an input of the same class it adds a
// connection from the same source; on an output of that class it moves the source of the whole net
// there. Other places change no connection.
void SheetEditor::retarget(Point window) {
    auto& t = m().tables;
    const int selected = remembered_connection_ - 10000;
    if (selected < 0 || selected >= t.connection_count) {
        return;
    }
    // This has to be a copy: the loop below overwrites the source of this very entry, and with a
    // reference the later connections of the net would no longer match.
    const auto con = t.connection(selected);
    int32_t sx = 0, sy = 0;
    const int32_t source_kind = s_.connections.get_pin_coordinates(con.source_row, con.source_pin, sx, sy);
    const int32_t source_class = source_kind == kAnalogOut ? 2 : 1;
    const Point p = to_sheet(window);
    PinHit hit;
    if (pick_pin(p.x, p.y, 1, hit) == source_class) {
        const PinHit source{con.source_row, con.source_pin, sx, sy};
        const int before = t.connection_count;
        last_wire = connect_pins(source, hit, true);
        // connect_pins need not add a connection. Only when the count has grown is the last entry
        // the new one, which then takes over the route.
        if (t.connection_count > before) {
            s_.connections.route_transfer(selected, t.connection_count - 1, segment_position);
        }
    } else if (pick_pin(p.x, p.y, 0, hit) == source_class) {
        auto edit = m().project.begin_edit();
        for (int c = 0; c < t.connection_count; ++c) {
            auto& other = t.connection(c);
            if (other.source_row == con.source_row && other.source_pin == con.source_pin) {
                other.source_row = hit.row;
                other.source_pin = hit.pin;
            }
        }
        edit.commit();
    }
    // Even a press that hit no pin enters this state, so that the following moves do not drag the
    // selected segment.
    on(GestureEvent::press_retarget);
    s_.view.cursor_kind = 4;
}

void SheetEditor::button_down(Point window, uint32_t flags) {
    auto& view = s_.view;
    if ((flags & kMouseCtrl) != 0) {
        view.cursor_kind = 1;
        return;
    }
    // Taken before the selection is cleared below, since a press with Shift needs the former
    // selection for retarget.
    remembered_connection_ = s_.selected_connection;
    end_gesture_edit(false);
    on(GestureEvent::press_nothing);
    selected_text = -1;
    block_selected = block_clicked = false;
    drag_scrolled = false;
    s_.selected_connection = 0;
    const bool left = (flags & kMouseLeft) != 0;
    // In this mode a press only selects, as mouse_move ignores it. Texts are tried before blocks
    // here; in the edit mode below they come last.
    if (view.edit_mode == 0) {
        selected_text = text_at(window);
        if (selected_text < 0) {
            if (hit_test_block(window, flags)) {
                // A clicked block is where Undo goes back to, as in the edit mode.
                if (left) {
                    begin_gesture_edit();
                }
            } else if (!placement_pending) {
                held_set = false;
            }
        }
        return;
    }
    if (remembered_connection_ != 0 && (flags & kMouseShift) != 0) {
        s_.selected_connection = remembered_connection_;
        retarget(window);
        return;
    }
    if (const int pin = hit_test_pin(window, flags); pin != 0) {
        if (pin == 2) {
            view.cursor_kind = 4;
        }
        if (left) {
            if (pin == 1) {
                on(GestureEvent::press_output_pin);
            } else {
                // The edit is opened on the press, before any move, so that it covers the whole
                // drag.
                begin_gesture_edit();
                on(GestureEvent::press_segment);
            }
        }
        command(kRepaint);
    } else if (hit_test_block(window, flags)) {
        view.cursor_kind = 5;
        if (left) {
            begin_gesture_edit();
        }
        on(GestureEvent::press_block);
        // A held parameter set survives a press only on a block of the same type.
        if (held_set && marks != nullptr &&
            m().tables.row(m().tables.current_block_row).type_index != marks->parameter_set_type_index()) {
            held_set = false;
        }
        s_.connections.find_net_partners(m().tables.current_block_row);
    } else if ((selected_text = text_at(window)) >= 0) {
        view.cursor_kind = 10;
        const auto& o = m().records.texts.object(selected_text);
        const Point p = to_sheet(window);
        // The offset within the text keeps it from jumping to the pointer on the first move. Texts
        // do not snap to the grid, so no half cell is taken off.
        text_grab_ = {p.x - o.x, p.y - o.y};
        on(GestureEvent::press_text);
    }
}

// Closes an edit still open before starting another, so at most one gesture edit exists at a time.
void SheetEditor::begin_gesture_edit() {
    end_gesture_edit(false);
    gesture_edit_.emplace(m().project.begin_edit());
}

// Does nothing when no edit is open, so it may be called twice. button_up depends on that: after a
// text drag it commits first, and its later call finds nothing left.
void SheetEditor::end_gesture_edit(bool commit) {
    if (!gesture_edit_) {
        return;
    }
    if (commit) {
        gesture_edit_->commit();
    } else {
        gesture_edit_->keep();
    }
    gesture_edit_.reset();
}

void SheetEditor::mouse_move(Point window, uint32_t flags) {
    if (s_.view.edit_mode == 0) {
        return;
    }
    // Any other button or key with the left button ends a new wire and a segment's move.
    if (flags != kMouseLeft) {
        // Read before the event is sent, because other_input turns a new wire into idle. The
        // repaint is needed since the wire is given up.
        const bool wire = gesture_ == Gesture::new_wire;
        on(GestureEvent::other_input);
        if (wire) {
            command(kRepaint);
        }
    }
    // Shift with the left button gets past this test. A segment drag then falls back to
    // segment_pressed above and returns to segment_drag in drag_segment, so it goes on moving.
    if ((flags & kMouseLeft) == 0 || (flags & kMouseCtrl) != 0) {
        return;
    }
    const Point p = to_sheet(window);
    if (gesture_ == Gesture::new_wire) {
        wire_end = p;
    } else if (dragging_block()) {
        drag_block(window);
    } else if (s_.selected_connection != 0 && segment_axis != 0 && gesture_ != Gesture::retarget) {
        drag_segment(window, flags);
    } else if (selected_text >= 0) {
        auto& texts = m().records.texts;
        // The edit starts with the first move, so a mere click on a text opens none. Later moves
        // find text_drag and stay in the same edit.
        if (gesture_ != Gesture::text_drag) {
            begin_gesture_edit();
            on(GestureEvent::moved);
        }
        texts.set_text_position(selected_text, p.x - text_grab_.x, p.y - text_grab_.y);
        command(kRepaint);
    }
}

void SheetEditor::button_up(Point window, uint32_t flags) {
    auto& view = s_.view;
    // Kept because gesture_ is reset below, before the cases are told apart.
    const Gesture ended = gesture_;
    if (ended == Gesture::text_drag) {
        end_gesture_edit(true);
    }
    const bool was_retarget = ended == Gesture::retarget;
    if (ended == Gesture::text_drag || was_retarget) {
        gesture_ = Gesture::idle;
    }
    if (view.edit_mode == 0) {
        enable_block_menus(false);
        command(kRepaint);
        return;
    }
    // A retarget is left out here because it is made with Shift as well, and its release must not
    // align the net.
    if (s_.selected_connection != 0 && (flags & kMouseShift) != 0 && !was_retarget) {
        align_net_connections(true);
        view.cursor_kind = 4;
    } else if (gesture_ != Gesture::new_wire) {
        if (s_.selected_connection != 0) {
            view.cursor_kind = 4;
        } else if (gesture_ == Gesture::block_drag) {
            view.cursor_kind = 5;
            separate_overlapping_block();
        } else if (selected_text < 0 && !drag_scrolled && placement_pending) {
            view.cursor_kind = 5;
            command(kPaste);
        }
    }
    if (gesture_ == Gesture::new_wire) {
        if (finish_new_wire(window, true) == WireResult::exists) {
            view.cursor_kind = 4;
        }
    }
    if (block_clicked) {
        view.cursor_kind = 5;
        enable_block_menus(false);
    } else if (selected_text >= 0) {
        view.cursor_kind = 10;
    }
    // Block and segment drags end here: their edit is kept, whereas a text drag was committed
    // above. The idle state comes last because the branches above still read the gesture.
    end_gesture_edit(false);
    on(GestureEvent::release);
    command(kRepaint);
}

// Selects what lies under the pointer, trying segments, then blocks, then texts. It passes
// kMouseLeft to hit_test_block because without that flag the block would be found but not made
// current.
void SheetEditor::right_button_down(Point window) {
    const Point p = to_sheet(window);
    block_selected = block_clicked = false;
    selected_text = -1;
    s_.selected_connection = 0;
    if (const int32_t found = hit_test_connection_segment(p.x, p.y); found != 0) {
        s_.selected_connection = found;
        s_.connections.follow_net_chain(found - 10000);
    } else if (hit_test_block(window, kMouseLeft)) {
        // Undo goes back to here, as after a left click on a block.
        m().project.begin_edit().keep();
        enable_block_menus(false);
    } else {
        selected_text = text_at(window);
    }
    command(kRepaint);
}

bool SheetEditor::drag_segment(Point window, uint32_t flags) {
    auto& t = m().tables;
    const auto& client = s_.view.client_rect;
    // At the window's edge the move is refused and segment_last stays as it was, so a pointer that
    // comes back makes up the missed distance in one step.
    if (window.y <= client.top || (window.y >= client.bottom && segment_axis == 2) ||
        ((window.x <= client.left || window.x >= client.right) && segment_axis == 1)) {
        drag_scrolled = true;
        return false;
    }
    const int c = s_.selected_connection - 10000;
    if (c < 0 || c >= t.connection_count) {
        return false;
    }
    const Point p = to_sheet(window);
    const int32_t delta = segment_axis == 1 ? p.x - segment_last.x : p.y - segment_last.y;
    // The route table holds one offset for each movable segment, starting at position 4. With a
    // limit of 10, positions 4, 6 and 8 use entries 0, 1 and 2.
    if (delta != 0 && segment_position >= 4 && segment_position < segment_limit) {
        t.route_table[size_t(c)][size_t((segment_position - 4) / 2)] += delta;
        m().hooks.window.enable_command(10, true);
        modified();
        command(kRepaint);
    }
    if ((flags & kMouseShift) != 0) {
        s_.connections.extend_bounding_box(p.x, p.y);
    }
    // Updated even when the segment cannot move, so that each call adds only the distance since
    // the last one.
    segment_last = p;
    on(GestureEvent::moved);
    return true;
}

bool SheetEditor::drag_block(Point window) {
    auto& t = m().tables;
    const int r = t.current_block_row;
    if (r < 0 || r >= t.block_count) {
        return false;
    }
    const Point p = to_sheet(window);
    // Blocks of this type sit half a cell off the grid in x: a pointer that gives 120 puts them at
    // 126.
    const int32_t x = floor_to_grid(p.x - block_grab_.x) + (block_type_of_row(r) == model::kTypeDDisp ? 6 : 0);
    const int32_t y = floor_to_grid(p.y - block_grab_.y);
    const auto& g = s_.geometry.get_block_rect(r);
    const auto& v = s_.view;
    // The whole block must stay inside the visible part of the sheet, otherwise it keeps its last
    // position. drag_scrolled then also keeps button_up from pasting.
    if (x + g[0] < v.scroll_x + v.client_rect.left || x + g[2] > v.scroll_x + v.client_rect.right ||
        y + g[1] < v.scroll_y + v.client_rect.top || y + g[3] > v.scroll_y + v.client_rect.bottom) {
        drag_scrolled = true;
        return false;
    }
    // Moves within one grid cell change nothing and send no event, so a slightly shaky click stays
    // block_pressed and button_up does not separate the block.
    if (x != t.row(r).x || y != t.row(r).y) {
        t.row(r).x = x;
        t.row(r).y = y;
        on(GestureEvent::moved);
        modified();
        command(kRepaint);
    }
    return true;
}

void SheetEditor::separate_overlapping_block() {
    auto& t = m().tables;
    const int r = t.current_block_row;
    if (r >= 0 && r < t.block_count) {
        auto& b = t.row(r);
        // Repeats until no other block has exactly the same origin, as a shift may land on the
        // next one. With blocks at (100,100) and (120,120), one dropped on the first ends at
        // (140,140). Numbers from kFirstFixedNumber on may overlap and are left alone.
        for (bool clash = true; clash && b.block_number < kFirstFixedNumber;) {
            clash = false;
            for (int o = 0; o < t.block_count; ++o) {
                if (o != r && t.row(o).x == b.x && t.row(o).y == b.y) {
                    clash = true;
                }
            }
            if (clash) {
                b.x += 20;
                b.y += 20;
            }
        }
    }
    block_grab_ = {};
    on(GestureEvent::block_separated);
}

// Steps to the neighbouring segment, taking it that directions alternate along the line. The
// position may pass the limit here; drag_segment and follow_scroll check it before they touch the
// route.
void SheetEditor::next_segment() {
    if (segment_axis == 0) {
        return;
    }
    segment_position += 2;
    segment_axis = segment_axis == 1 ? 2 : 1;
    single_connection = true;
}

// Moves the held block or segment along when the view scrolls by dx and dy, so that it stays under
// a resting pointer.
void SheetEditor::follow_scroll(int32_t dx, int32_t dy) {
    auto& t = m().tables;
    const int r = t.current_block_row;
    if (dragging_block() && r >= 0 && r < t.block_count) {
        // The grab offset is kept in sheet units, so it already follows the view.
        t.row(r).x += dx;
        t.row(r).y += dy;
        if (dx != 0 || dy != 0) {
            on(GestureEvent::moved);
            modified();
        }
        return;
    }
    const int c = s_.selected_connection - 10000;
    if (segment_axis == 0 || c < 0 || c >= t.connection_count || (dx == 0 && dy == 0)) {
        return;
    }
    // The reference point scrolls along, so the next drag_segment does not count the scrolled
    // distance again. After a scroll by 24 a resting pointer gives a delta of 0.
    segment_last.x += dx;
    segment_last.y += dy;
    const int32_t change = segment_axis == 1 ? dx : dy;
    if (change != 0 && segment_position >= 4 && segment_position < segment_limit) {
        t.route_table[size_t(c)][size_t((segment_position - 4) / 2)] += change;
        modified();
    }
}

// Tries pins, segments, blocks and texts in the order button_down does in the edit mode, so the
// cursor announces what a press would take. Returns 0 over empty sheet.
int32_t SheetEditor::hover_cursor(Point window) const {
    const auto& t = s_.model().tables;
    const Point p = to_sheet(window);
    PinHit hit;
    if (pick_pin(p.x, p.y, 0, hit) != 0) {
        return 3;
    }
    // Only looked at: hovering never turns an automatic route into a user route.
    for (int c = 0; c < t.connection_count; ++c) {
        if (segment_at(c, p.x, p.y)) {
            return 4;
        }
    }
    if (const int r = block_at(p, false); r >= 0) {
        // Kind 11 appears only over blocks whose type fits the held parameter set while a
        // placement is pending.
        return placement_pending && held_set && marks != nullptr &&
                       t.row(r).type_index == marks->parameter_set_type_index()
                   ? 11
                   : 5;
    }
    return text_at(window) >= 0 ? 10 : 0;
}

} // namespace zm::editor
