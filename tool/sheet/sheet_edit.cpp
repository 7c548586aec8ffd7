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

namespace zm::editor {

using platform::Buttons;
using platform::Icon;

namespace {

constexpr int32_t kGrid = 12;
constexpr int32_t kMaxSheetX = 20000;
constexpr int32_t kMaxSheetY = 15000;
// Blocks numbered from here on are display and connector blocks, which may lie on top of
// each other.
constexpr int32_t kFirstFixedNumber = 2300;
using cmd::kPaste;
using cmd::kRepaint;

int32_t floor_to_grid(int32_t v) {
    const int32_t r = v % kGrid;
    return r < 0 ? v - r - kGrid : v - r;
}

// Rounds to the nearest multiple of the grid, halves away from zero.
int32_t round_to_grid(int32_t v) {
    const int32_t half = v >= 0 ? kGrid / 2 : -kGrid / 2;
    return (v + half) / kGrid * kGrid;
}

// The strings of the wiring refusals.
constexpr int kWireStrings[] = {0, 0, 4070, 4071, 4072, 123};

} // namespace

std::string wire_result_text(int language, WireResult r) {
    const int n = kWireStrings[static_cast<int>(r)];
    return n == 0 ? std::string() : std::string(platform::load_string(language, n));
}

int32_t next_free_block_number(const std::vector<std::pair<int32_t, int32_t>>& ranges,
                               const std::function<bool(int32_t)>& used) {
    for (const auto& [from, to] : ranges) {
        const int32_t step = to < from ? -1 : 1;
        for (int32_t n = from;; n += step) {
            if (!used(n)) {
                return n;
            }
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
}

int SheetEditor::block_type_of_row(int row) const {
    return s_.model().types.get_block_type_of_index(s_.model().tables.row(row).type_index);
}

bool SheetEditor::row_on_sheet(int row) const {
    return s_.model().tables.row(row).sheet_id == s_.view.current_sheet;
}

void SheetEditor::modified() { m().project.set_project_modified(1); }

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

void SheetEditor::choose_insert_type(int type_index) {
    block_selected = false;
    s_.view.insert_type = type_index;
    placement_pending = true;
    s_.view.cursor_kind = 7;
    s_.view.edit_mode = 1;
}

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
        for (int i = 0; i < 64 && list[2 * i] != 0; ++i) {
            ranges.emplace_back(list[2 * i], list[2 * i + 1]);
        }
    }
    std::set<int32_t> taken;
    for (int r = 0; r < t.block_count; ++r) {
        taken.insert(t.row(r).block_number);
    }

    const int n = t.block_count;
    model::block_row row = t.next_pool_offsets(n);
    row.type_index = type_index;
    row.sheet_id = s_.view.current_sheet;
    row.sample_code = types.resource_id(type) != 0 ? 0 : 11;
    const auto& d = t.type_descriptor_table[static_cast<size_t>(type_index)];
    bool refused = false;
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
    if (number < 0) {
        block_selected = false;
        block_clicked = false;
        warn(126, platform::format_string(lang, 127, types.get_type_name(type_index).c_str()));
        return -1;
    }
    row.block_number = number;
    const double load = model::memory_figure(m()) + types.type_cost(type_index);
    if (load > 100.0) {
        const std::string word(platform::load_string(lang, 70));
        warn(126, platform::format_c("%s=%.1f%%", word.c_str(), load));
        refused = refused || !accept_overload;
    }
    // Slots are taken only for an insert that goes through: a refused one leaves none behind.
    auto& slots = m().records.value_slots;
    const model::ValueSlots before = slots;
    row.value_slot = -2;
    if (model::uses_value_slot(type)) {
        const int slot = slots.allocate_value_slot();
        if (slot < 0) {
            warn(56, platform::format_string(lang, 49, model::kValueSlots));
            refused = true;
        }
        row.value_slot = slot;
    } else if (model::is_vuser_block(type) && slots.increment_vuser_count() == 0) {
        warn(56, platform::format_string(lang, 50, model::kMaxVuserBlocks));
        refused = true;
    }
    if (refused) {
        slots = before;
        return -1;
    }
    const model::ValueSlots after = slots;
    slots = before;
    m().project.save_undo_state();
    slots = after;

    // The body's top-left corner lands at the cursor, on the grid.
    const Point sheet = to_sheet(window);
    const auto body = diagram::get_symbol_body_origin(s_.symbols(), type_index);
    const int32_t fx = sheet.x - body[0];
    const int32_t fy = sheet.y - body[1];
    row.x = fx - fx % kGrid + (type == model::kTypeDDisp ? kGrid / 2 : kGrid);
    row.y = fy - fy % kGrid + kGrid;
    t.row(n) = row;
    t.block_count = n + 1;
    model::fill_block_defaults(m(), n);
    t.current_block_row = n;
    s_.place_block_geometry(n);
    return n;
}

int SheetEditor::place_pending_block(Point window) {
    auto& t = m().tables;
    placement_pending = false;
    s_.view.cursor_kind = 0;
    if (s_.view.edit_mode == 0 || new_wire || block_moved || s_.selected_connection != 0 ||
        selected_text >= 0) {
        return -1;
    }
    // A click on another block hands it the held parameter set instead of placing one.
    const int current = t.current_block_row;
    if ((block_selected || block_clicked) && current >= 0 && current < t.block_count &&
        !(held_set && marks != nullptr &&
          t.row(current).block_number == marks->parameter_set_block_number())) {
        paste_parameter_set_command();
        block_clicked = true;
        command(kRepaint);
        return -1;
    }
    if (window == last_paste_) {
        return -1;
    }
    block_grab_ = {};
    const int row = insert_function_block(window, false);
    if (row < 0) {
        return -1;
    }
    paste_parameter_set_command();
    block_clicked = true;
    if (cut_row >= 0) {
        held_set = false;
        cut_row = -1;
    }
    modified();
    last_paste_ = window;
    model::check_module_combination(m(), row);
    command(kRepaint);
    return row;
}

// ---- hit tests ----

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

bool SheetEditor::hit_test_block(Point window, uint32_t flags) {
    auto& t = m().tables;
    const Point p = to_sheet(window);
    const bool left = (flags & kMouseLeft) != 0;
    const int r = block_at(p, (flags & kMouseShift) != 0);
    if (left && r >= 0) {
        const auto& b = t.row(r);
        m().project.save_undo_state();
        block_grab_ = {p.x - b.x - kGrid / 2, p.y - b.y - kGrid / 2};
        t.current_block_row = r;
        block_clicked = true;
        s_.view.insert_type = b.type_index;
    } else if (left) {
        block_clicked = false;
    }
    return r >= 0;
}

int32_t SheetEditor::pick_pin(int32_t x, int32_t y, int side, PinHit& hit) const {
    const auto& t = s_.model().tables;
    for (int r = 0; r < t.block_count; ++r) {
        if (!row_on_sheet(r)) {
            continue;
        }
        const auto& d = t.descriptor_of_row(r);
        const int outputs = d.analog_out + d.digital_out;
        const int first = side == 0 ? 0 : outputs;
        const int end = side == 0 ? outputs : d.pin_count();
        for (int i = first; i < end; ++i) {
            const int pin = model::kFirstPin + i;
            int32_t px = 0, py = 0;
            const int32_t kind = s_.connections.get_pin_coordinates(r, pin, px, py);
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

std::optional<SheetEditor::SegmentHit> SheetEditor::segment_at(int connection, int32_t x, int32_t y) const {
    const Polyline line = s_.connections.connection_polyline(connection);
    for (int32_t p = 2; p < line.size() - 2; p += 2) {
        const Point a = line.at(p), b = line.at(p + 2);
        // The axis follows the segment's own direction: a horizontal segment touched
        // near its start is dragged along y, as it can only move that way.
        if (a.x == b.x && std::abs(x - a.x) <= 3 && is_in_range(a.y, b.y, y)) {
            return SegmentHit{p, 1, {a.x - x, 0}, line.size() - 4};
        }
        if (a.y == b.y && std::abs(y - a.y) <= 3 && is_in_range(a.x, b.x, x)) {
            return SegmentHit{p, 2, {0, a.y - y}, line.size() - 4};
        }
    }
    return std::nullopt;
}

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
        if (con.route_points == 0) {
            con.route_points = 2;
            t.route_table[size_t(c)] = {};
        }
        return true;
    };
    const int selected = s_.selected_connection - 10000;
    if (selected >= 0 && selected < t.connection_count && try_one(selected)) {
        return selected + 10000;
    }
    for (int c = 0; c < t.connection_count; ++c) {
        if (try_one(c)) {
            return c + 10000;
        }
    }
    segment_axis = 0;
    return 0;
}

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
            wire_end = {hit.x, hit.y};
            new_wire = true;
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
    if ((flags & kMouseShift) != 0) {
        s_.connections.reset_bounding_box();
        s_.connections.extend_bounding_box(p.x, p.y);
    }
    m().project.save_undo_state();
    return 2;
}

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

// ---- the mouse ----

void SheetEditor::retarget(Point window) {
    auto& t = m().tables;
    const int selected = remembered_connection_ - 10000;
    if (selected < 0 || selected >= t.connection_count) {
        return;
    }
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
        if (t.connection_count > before) {
            s_.connections.route_transfer(selected, t.connection_count - 1, segment_position);
        }
    } else if (pick_pin(p.x, p.y, 0, hit) == source_class) {
        m().project.save_undo_state();
        for (int c = 0; c < t.connection_count; ++c) {
            auto& other = t.connection(c);
            if (other.source_row == con.source_row && other.source_pin == con.source_pin) {
                other.source_row = hit.row;
                other.source_pin = hit.pin;
            }
        }
        modified();
    }
    retargeted = true;
    s_.view.cursor_kind = 4;
}

void SheetEditor::button_down(Point window, uint32_t flags) {
    auto& view = s_.view;
    if ((flags & kMouseCtrl) != 0) {
        view.cursor_kind = 1;
        return;
    }
    remembered_connection_ = s_.selected_connection;
    new_wire = false;
    selected_text = -1;
    text_dragged = false;
    block_selected = block_clicked = block_drag_armed = block_moved = false;
    drag_scrolled = segment_moved = false;
    s_.selected_connection = 0;
    if (view.edit_mode == 0) {
        selected_text = text_at(window);
        if (selected_text < 0 && !hit_test_block(window, flags) && !placement_pending) {
            held_set = false;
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
        command(kRepaint);
    } else if (hit_test_block(window, flags)) {
        view.cursor_kind = 5;
        block_drag_armed = true;
        if (held_set && marks != nullptr &&
            m().tables.row(m().tables.current_block_row).type_index != marks->parameter_set_type_index()) {
            held_set = false;
        }
        s_.connections.find_net_partners(m().tables.current_block_row);
    } else if ((selected_text = text_at(window)) >= 0) {
        view.cursor_kind = 10;
        const auto& o = m().records.texts.object(selected_text);
        const Point p = to_sheet(window);
        text_grab_ = {p.x - o.x, p.y - o.y};
    }
}

void SheetEditor::mouse_move(Point window, uint32_t flags) {
    if (s_.view.edit_mode == 0) {
        return;
    }
    // Any other button or key with the left button ends a new wire and a segment's move.
    if (flags != kMouseLeft) {
        segment_moved = false;
        if (new_wire) {
            new_wire = false;
            command(kRepaint);
        }
    }
    if ((flags & kMouseLeft) == 0 || (flags & kMouseCtrl) != 0) {
        return;
    }
    const Point p = to_sheet(window);
    if (new_wire) {
        wire_end = p;
    } else if (block_drag_armed || block_moved) {
        drag_block(window);
    } else if (s_.selected_connection != 0 && segment_axis != 0 && !retargeted) {
        drag_segment(window, flags);
    } else if (selected_text >= 0) {
        auto& texts = m().records.texts;
        if (!text_dragged) {
            m().project.save_undo_state();
            text_dragged = true;
        }
        texts.set_text_position(selected_text, p.x - text_grab_.x, p.y - text_grab_.y);
        command(kRepaint);
    }
}

void SheetEditor::button_up(Point window, uint32_t flags) {
    auto& view = s_.view;
    if (text_dragged) {
        text_dragged = false;
        modified();
    }
    const bool was_retarget = retargeted;
    retargeted = false;
    if (view.edit_mode == 0) {
        enable_block_menus(false);
        command(kRepaint);
        return;
    }
    if (s_.selected_connection != 0 && (flags & kMouseShift) != 0 && !was_retarget) {
        align_net_connections(true);
        view.cursor_kind = 4;
    } else if (!new_wire) {
        if (s_.selected_connection != 0) {
            view.cursor_kind = 4;
        } else if (block_moved) {
            view.cursor_kind = 5;
            separate_overlapping_block();
        } else if (selected_text < 0 && !drag_scrolled && placement_pending) {
            view.cursor_kind = 5;
            command(kPaste);
        }
    }
    if (new_wire) {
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
    segment_moved = false;
    block_drag_armed = block_moved = false;
    command(kRepaint);
}

void SheetEditor::right_button_down(Point window) {
    const Point p = to_sheet(window);
    block_selected = block_clicked = false;
    selected_text = -1;
    s_.selected_connection = 0;
    if (const int32_t found = hit_test_connection_segment(p.x, p.y); found != 0) {
        s_.selected_connection = found;
        s_.connections.follow_net_chain(found - 10000);
    } else if (hit_test_block(window, kMouseLeft)) {
        enable_block_menus(false);
    } else {
        selected_text = text_at(window);
    }
    command(kRepaint);
}

// ---- connections ----

WireResult SheetEditor::connect_pins(const PinHit& source, const PinHit& dest, bool add) {
    auto& t = m().tables;
    if (t.connection_count >= model::kMaxConnections) {
        return WireResult::table_full;
    }
    if (add) {
        m().project.save_undo_state();
    }
    for (int c = 0; c < t.connection_count; ++c) {
        const auto& con = t.connection(c);
        if (con.dest_row == dest.row && con.dest_pin == dest.pin) {
            return con.source_row == source.row && con.source_pin == source.pin ? WireResult::exists
                                                                                 : WireResult::input_taken;
        }
    }
    if (!add) {
        return WireResult::made;
    }
    m().project.append_connection({source.row, source.pin, dest.row, dest.pin, 0}, {});
    modified();
    if (t.connection_count > model::kMaxConnections - 1) {
        warn(124, std::string(platform::load_string(m().language, 123)));
    }
    return WireResult::made;
}

WireResult SheetEditor::finish_new_wire(Point window, bool add) {
    new_wire = false;
    if (m().tables.connection_count >= model::kMaxConnections) {
        return last_wire = WireResult::table_full;
    }
    const Point p = to_sheet(window);
    PinHit dest;
    const int32_t cls = pick_pin(p.x, p.y, 1, dest);
    if (cls == 0) {
        return last_wire = WireResult::no_input;
    }
    if (cls != wire_class) {
        return last_wire = WireResult::wrong_class;
    }
    return last_wire = connect_pins(wire_source, dest, add);
}

bool SheetEditor::drag_segment(Point window, uint32_t flags) {
    auto& t = m().tables;
    const auto& client = s_.view.client_rect;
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
    if (delta != 0 && segment_position >= 4 && segment_position < segment_limit) {
        t.route_table[size_t(c)][size_t((segment_position - 4) / 2)] += delta;
        m().hooks.enable_command(10, true);
        modified();
        command(kRepaint);
    }
    if ((flags & kMouseShift) != 0) {
        s_.connections.extend_bounding_box(p.x, p.y);
    }
    segment_last = p;
    segment_moved = true;
    return true;
}

void SheetEditor::nudge_selected_segment(int32_t dx, int32_t dy) {
    auto& t = m().tables;
    const int c = s_.selected_connection - 10000;
    const int32_t step = segment_axis == 1 ? dx : segment_axis == 2 ? dy : 0;
    if (step == 0 || c < 0 || c >= t.connection_count || segment_position < 4 || segment_position >= segment_limit) {
        return;
    }
    m().project.save_undo_state();
    t.route_table[size_t(c)][size_t((segment_position - 4) / 2)] += step;
    if (segment_axis == 1) {
        segment_last.x += step;
    } else {
        segment_last.y += step;
    }
    if (!single_connection) {
        const Point at{segment_last.x + segment_grab.x, segment_last.y + segment_grab.y};
        for (int other = 0; other < t.connection_count; ++other) {
            if (other != c && s_.connections.get_net_mark(other, s_.selected_connection) != 0) {
                s_.connections.align_net_partner(at.x, at.y, other, segment_axis);
            }
        }
    }
    modified();
    command(kRepaint);
}

// ---- blocks ----

bool SheetEditor::drag_block(Point window) {
    auto& t = m().tables;
    const int r = t.current_block_row;
    if (r < 0 || r >= t.block_count) {
        return false;
    }
    const Point p = to_sheet(window);
    const int32_t x = floor_to_grid(p.x - block_grab_.x) + (block_type_of_row(r) == model::kTypeDDisp ? 6 : 0);
    const int32_t y = floor_to_grid(p.y - block_grab_.y);
    const auto& g = s_.geometry.get_block_rect(r);
    const auto& v = s_.view;
    if (x + g[0] < v.scroll_x + v.client_rect.left || x + g[2] > v.scroll_x + v.client_rect.right ||
        y + g[1] < v.scroll_y + v.client_rect.top || y + g[3] > v.scroll_y + v.client_rect.bottom) {
        drag_scrolled = true;
        return false;
    }
    if (x != t.row(r).x || y != t.row(r).y) {
        t.row(r).x = x;
        t.row(r).y = y;
        block_moved = true;
        block_drag_armed = false;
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
    block_moved = false;
}

void SheetEditor::move_current_block(int32_t dx, int32_t dy) {
    auto& t = m().tables;
    const int r = t.current_block_row;
    if (!block_selected || r < 0 || r >= t.block_count) {
        return;
    }
    auto& b = t.row(r);
    if (b.x + dx < 0 || b.y + dy < 0) {
        return;
    }
    m().project.save_undo_state();
    b.x += dx;
    b.y += dy;
    modified();
    command(kRepaint);
}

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
    t.current_block_row = std::min(t.current_block_row, std::max(0, t.block_count - 1));
    s_.place_all_geometry();
    command(kRepaint);
    return true;
}

void SheetEditor::enable_block_menus(bool force) {
    block_selected = block_clicked || force;
    if (block_selected) {
        s_.connections.find_net_partners(m().tables.current_block_row);
    }
    if (menus_changed) {
        menus_changed();
    }
}

void SheetEditor::next_segment() {
    if (segment_axis == 0) {
        return;
    }
    segment_position += 2;
    segment_axis = segment_axis == 1 ? 2 : 1;
    single_connection = true;
}

void SheetEditor::follow_scroll(int32_t dx, int32_t dy) {
    auto& t = m().tables;
    const int r = t.current_block_row;
    if ((block_drag_armed || block_moved) && r >= 0 && r < t.block_count) {
        // The grab offset is kept in sheet units, so it already follows the view.
        t.row(r).x += dx;
        t.row(r).y += dy;
        if (dx != 0 || dy != 0) {
            block_moved = true;
            block_drag_armed = false;
            modified();
        }
        return;
    }
    const int c = s_.selected_connection - 10000;
    if (segment_axis == 0 || c < 0 || c >= t.connection_count || (dx == 0 && dy == 0)) {
        return;
    }
    segment_last.x += dx;
    segment_last.y += dy;
    const int32_t change = segment_axis == 1 ? dx : dy;
    if (change != 0 && segment_position >= 4 && segment_position < segment_limit) {
        t.route_table[size_t(c)][size_t((segment_position - 4) / 2)] += change;
        modified();
    }
}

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
        return placement_pending && held_set && marks != nullptr &&
                       t.row(r).type_index == marks->parameter_set_type_index()
                   ? 11
                   : 5;
    }
    return text_at(window) >= 0 ? 10 : 0;
}

bool SheetEditor::align_marked_blocks(int mode) {
    auto& t = m().tables;
    int first = -1;
    for (int r = 0; r < t.block_count && first < 0 && marks != nullptr; ++r) {
        first = marks->is_block_marked(r) ? r : -1;
    }
    if (first < 0 || (mode != 1 && mode != 2)) {
        return false;
    }
    m().project.save_undo_state();
    modified();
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
        while (std::find(taken.begin(), taken.end(), along) != taken.end()) {
            along += 10;
        }
        taken.push_back(along);
    }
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

bool SheetEditor::search_typed(std::string_view typed) {
    const std::string text = std::string(typed) + " ";
    bool found = false;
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
    for (int i = 0; i < types.type_count(); ++i) {
        // Names end in blanks, so only a whole name matches.
        std::string name = types.get_type_name(i);
        name.resize(std::max(name.size(), text.size()), ' ');
        std::transform(name.begin(), name.end(), name.begin(), [](char c) { return char(std::toupper(c)); });
        if (name.compare(0, text.size(), text) == 0) {
            s_.view.insert_type = i;
            found = true;
            break;
        }
    }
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

bool SheetEditor::paste_parameter_set_command() {
    placement_pending = false;
    auto& t = m().tables;
    const int r = t.current_block_row;
    if (!held_set_fits(r)) {
        return false;
    }
    m().project.save_undo_state();
    marks->paste_parameter_set(r);
    s_.place_block_geometry(r);
    const std::string findings = check_parameters ? check_parameters(r) : std::string();
    if (!findings.empty()) {
        m().hooks.show_messages(findings);
    } else {
        modified();
    }
    command(kRepaint);
    return true;
}

bool SheetEditor::cut_command() {
    auto& t = m().tables;
    const int r = t.current_block_row;
    if (!(block_selected || block_clicked) || marks == nullptr || r < 0 || r >= t.block_count) {
        return false;
    }
    cut_row = r;
    marks->copy_parameter_set(r);
    copy_parameter_set_command();
    // Only this block goes, whatever the survey view has marked.
    marks->clear_marks();
    delete_selection();
    placement_pending = true;
    s_.view.cursor_kind = 7;
    return true;
}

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

std::optional<std::string> SheetEditor::current_block_name() const {
    const auto& t = s_.model().tables;
    const int r = t.current_block_row;
    if (!(block_selected || block_clicked) || r < 0 || r >= t.block_count ||
        t.descriptor_of_row(r).n_text < 1) {
        return std::nullopt;
    }
    const auto& text = t.text(r, 0);
    return std::string(text.data(), strnlen(text.data(), text.size()));
}

bool SheetEditor::rename_current_block(std::string_view name) {
    if (!current_block_name()) {
        return false;
    }
    auto& t = m().tables;
    const int r = t.current_block_row;
    m().project.save_undo_state();
    auto& text = t.text(r, 0);
    text.fill('\0');
    std::copy_n(name.begin(), std::min(name.size(), text.size()), text.begin());
    s_.place_block_geometry(r);
    modified();
    command(kRepaint);
    return true;
}

// ---- marked part ----

bool SheetEditor::move_marked_blocks(int32_t dx, int32_t dy) {
    auto& t = m().tables;
    auto& v = s_.view;
    const auto& mr = v.marked_rect;
    const bool all = mr.right == mr.left || mr.bottom == mr.top;
    const auto marked = [&](int r) { return all || (marks != nullptr && marks->is_block_marked(r)); };
    bool any = false;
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
    m().project.save_undo_state();
    const double scale = v.marked_scale > 0 ? v.marked_scale : 1.0;
    for (const int i : moving_texts) {
        const auto& o = texts.object(i);
        texts.set_text_position(i, o.x + dx, o.y + dy);
    }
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
    if (v.marked_state == 2) {
        const int32_t ax = int32_t((dx + shift_x) * scale), ay = int32_t((dy + shift_y) * scale);
        v.marked_rect = {mr.left + ax, mr.top + ay, mr.right + ax, mr.bottom + ay};
    }
    modified();
    return true;
}

bool SheetEditor::end_drag_marked(Point start, Point end) {
    auto& v = s_.view;
    const double scale = v.marked_scale > 0 ? v.marked_scale : 1.0;
    const double dx = (end.x - start.x) / scale;
    const double dy = (end.y - start.y) / scale;
    if (v.marked_rect.right / scale + dx > kMaxSheetX || v.marked_rect.bottom / scale + dy > kMaxSheetY) {
        warn(63, std::string(platform::load_string(m().language, 4053)));
        return false;
    }
    // The nearest grid step: a part dropped where it was picked up stays there.
    const int32_t gx = round_to_grid(int32_t(dx));
    const int32_t gy = round_to_grid(int32_t(dy));
    if (gx == 0 && gy == 0) {
        return false;
    }
    return move_marked_blocks(gx, gy);
}

// ---- free texts ----

void SheetEditor::measure_text(int index) {
    auto& texts = m().records.texts;
    if (index >= 0 && index < texts.text_count()) {
        const auto [w, h] = text_extent(texts.get_text_string(index));
        texts.set_text_extent(index, w, h);
    }
}

int SheetEditor::add_text(std::string_view text) {
    auto& texts = m().records.texts;
    if (texts.text_count() >= model::kMaxTexts) {
        return -1;
    }
    m().project.save_undo_state();
    const int index = texts.add_text(s_.view.scroll_x + 20, s_.view.scroll_y + 20, text);
    if (index >= 0) {
        measure_text(index);
        modified();
        command(kRepaint);
    }
    return index;
}

bool SheetEditor::edit_selected_text(std::string_view text) {
    auto& texts = m().records.texts;
    if (selected_text < 0 || selected_text >= texts.text_count()) {
        return false;
    }
    m().project.save_undo_state();
    const model::TextObjects before = texts;
    const auto o = texts.object(selected_text);
    texts.delete_text(selected_text);
    const int index = texts.add_text(o.x, o.y, text);
    if (index < 0) {
        texts = before;
        return false;
    }
    measure_text(index);
    selected_text = index;
    modified();
    command(kRepaint);
    return true;
}

bool SheetEditor::delete_selected_text() {
    auto& texts = m().records.texts;
    if (selected_text < 0 || selected_text >= texts.text_count()) {
        return false;
    }
    m().project.save_undo_state();
    texts.delete_text(selected_text);
    selected_text = -1;
    modified();
    command(kRepaint);
    return true;
}

} // namespace zm::editor
