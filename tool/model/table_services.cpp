/*
 * Finds, traces, renumbers and deletes rows of the engineering tables held in the shared model.
 * Row arguments count from 0 unless they are named row_1, while the row searches return row + 1
 * and pin blocks store row + 1, so that 0 can stand for none. Signal tracing goes from a pin block
 * to the variable block its first value names, and from there to the connection feeding that
 * block. The number services read a type's allowed ranges by selecting the type for a moment and
 * then restoring the caller's selection. Blocks refer to each other by block number, so a
 * renumbering through the number index builds the index first, changes the numbers next and
 * rewrites the references last.
 */
#include "tool/model/table_services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string_view>

#include "platform/ui/strings.h"
#include "tool/model/model.h"

namespace zm::model {

namespace {

// A pin block's first integer value is the row + 1 of the variable block it belongs to; the chain
// and net functions rely on this pairing of pin and variable types.
bool is_pin_type(int type) { return type == kTypeXPin || type == kTypeDPin; }
bool is_var_type(int type) { return type == kTypeYVar || type == kTypeZVar; }

// A variable's name as the net text carries it: the 16 characters up to a zero byte.
std::string net_text(const text_value& name) { return "=" + std::string(name.data(), strnlen(name.data(), name.size())); }

// Cuts at the first zero byte, or at the full array length when there is none, and then drops
// trailing blanks; a text of blanks alone becomes empty.
std::string trimmed(const text_value& t) {
    std::size_t n = strnlen(t.data(), t.size());
    while (n > 0 && t[n - 1] == ' ') {
        --n;
    }
    return std::string(t.data(), n);
}

} // namespace

// Rows are searched in table order, so the first of several blocks of the type answers. Subtract 1
// from the result before using it as a row.
int TableServices::find_row_of_block_type(int type) const {
    for (int r = 0; r < m_.tables.block_count; ++r) {
        if (get_row_kind(r) == type) {
            return r + 1;
        }
    }
    return 0;
}

int TableServices::find_row_by_number(int number) const {
    for (int r = 0; r < m_.tables.block_count; ++r) {
        if (m_.tables.row(r).block_number == number) {
            return r + 1;
        }
    }
    return 0;
}

int TableServices::get_row_kind(int row) const { return m_.types.get_block_type_of_index(m_.tables.row(row).type_index); }

// The result is a block type, not a row. The search returns row + 1, hence the step back by one
// before the type is looked up.
int TableServices::find_row_of_block_number(int number) const {
    const int row = find_row_by_number(number);
    return row > 0 ? get_row_kind(row - 1) : 0;
}

// A type without integer values reads as 0, which for a pin block is the same as referring to no
// variable, since those references count from 1.
int TableServices::get_row_param(int row) const {
    return m_.tables.descriptor_of_row(row).n_int > 0 ? m_.tables.int_value(row, 0) : 0;
}

std::string TableServices::get_row_name_text(int row_1) const {
    const auto& t = m_.tables;
    if (row_1 < 1 || row_1 > t.block_count || t.descriptor_of_row(row_1 - 1).n_text < 1) {
        return {};
    }
    const auto& text = t.text(row_1 - 1, 0);
    std::size_t n = strnlen(text.data(), text.size());
    while (n > 0 && text[n - 1] == ' ') {
        --n;
    }
    return std::string(text.data(), n);
}

// Each step looks at the block the connection comes from. Anything but a pin block is the source
// and ends the walk. A pin block leads to the variable block in row ref - 1, and the first
// connection arriving there is the next one to examine. For example, a pin block with first value
// 5 continues at the connection whose dest_row is 4. pin_out is written only when a row is
// returned.
int TableServices::find_chain_source(int connection, int& pin_out) const {
    const auto& t = m_.tables;
    if (connection < 0 || connection >= t.connection_count) {
        return -1;
    }
    int c = connection;
    // The step limit ends chains that run into a loop not containing the starting connection; the
    // comparison with the start further down would never notice those.
    for (int step = 0; step < 101; ++step) {
        const connection_row& con = t.connection(c);
        const int src = con.source_row;
        if (!is_pin_type(get_row_kind(src))) {
            pin_out = con.source_pin;
            return src;
        }
        const int ref = get_row_param(src);
        // A pin block that names no row of the table cannot be followed, so it counts as the
        // source itself.
        if (ref <= 0 || ref > t.block_count) {
            pin_out = con.source_pin;
            return src;
        }
        int feeding = -1;
        for (int k = 0; k < t.connection_count; ++k) {
            if (t.connection(k).dest_row == ref - 1) {
                feeding = k;
                break;
            }
        }
        if (feeding < 0 || feeding == connection) {
            return -1;
        }
        c = feeding;
    }
    return -1;
}

// The result is in ascending row order and stops at max entries; it is empty when the connection
// does not end at a variable block.
std::vector<int> TableServices::follow_chain_to_net(int connection, int max) const {
    const auto& t = m_.tables;
    std::vector<int> rows;
    if (connection < 0 || connection >= t.connection_count) {
        return rows;
    }
    const int var = t.connection(connection).dest_row;
    if (!is_var_type(get_row_kind(var))) {
        return rows;
    }
    for (int r = 0; r < t.block_count && static_cast<int>(rows.size()) < max; ++r) {
        if (is_pin_type(get_row_kind(r)) && get_row_param(r) == var + 1) {
            rows.push_back(r);
        }
    }
    return rows;
}

int TableServices::is_net_name_in_use(const std::string& name, int type, int except_row) const {
    // The name as stored, blanks included: "A " and "A" are two nets.
    return is_net_name_in_use_n(name, type, except_row, m_.tables.block_count);
}

// The range check works on the selected type, so the type is selected just for the question and
// the caller's selection is put back afterwards.
bool TableServices::is_number_in_ranges(int type, int number) {
    m_.types.save_selected_block_type();
    m_.types.select_block_type(type);
    const bool in = m_.types.is_number_allowed(number);
    m_.types.restore_selected_block_type();
    return in;
}

int TableServices::is_net_name_in_use_n(const std::string& name, int type, int except_row, int rows) const {
    // The name is reserved for every type, because get_net_text_of_row shows "=NC" for a pin block
    // without a variable and a net of that name would look the same.
    if (name == "NC") {
        return 1;
    }
    const auto& t = m_.tables;
    // The limit is the table's capacity, not the block count, so a caller can include rows past
    // the current count.
    const int n = std::clamp(rows, 0, kMaxBlocks);
    for (int r = 0; r < n; ++r) {
        if (r == except_row || get_row_kind(r) != type || t.descriptor_of_row(r).n_text < 1) {
            continue;
        }
        // A text that fills all 16 bytes has no terminator.
        const text_value& text = t.text(r, 0);
        if (std::string_view(text.data(), strnlen(text.data(), text.size())) == name) {
            return 1;
        }
    }
    return 0;
}

// The wanted number is checked against the first n rows only, while a replacement must be unused
// in the whole table. A number held only by row n or a later one therefore comes back unchanged.
// The wanted number is not checked against the ranges. A type without ranges yields {-1, 0} when
// the wanted number is taken.
std::pair<int, int> TableServices::first_free_number(int type, int number, int n) {
    const auto& t = m_.tables;
    auto used = [&](int candidate, int rows) {
        for (int r = 0; r < std::min(rows, t.block_count); ++r) {
            if (t.row(r).block_number == candidate) {
                return true;
            }
        }
        return false;
    };
    if (!used(number, n)) {
        return {number, number};
    }
    std::pair<int, int> result{-1, 0};
    for (const auto& [from, to] : allowed_ranges(type)) {
        result.second = to;
        for (int k = from; k <= to; ++k) {
            if (!used(k, t.block_count)) {
                return {k, k};
            }
        }
    }
    return result;
}

// The type's list is a run of from/to pairs ended by a pair whose first number is 0. The pairs are
// copied out while the type is still selected, so the result does not depend on the selection. It
// is empty when the type has no list.
std::vector<std::pair<int, int>> TableServices::allowed_ranges(int type) {
    std::vector<std::pair<int, int>> out;
    m_.types.save_selected_block_type();
    m_.types.select_block_type(type);
    const std::int16_t* ranges = nullptr;
    if (m_.types.get_type_block_info(&ranges) == 0 && ranges != nullptr) {
        // A list is at most a few pairs; the bound guards against a list without its end.
        for (int i = 0; i < 64 && ranges[2 * i] != 0; ++i) {
            out.emplace_back(ranges[2 * i], ranges[2 * i + 1]);
        }
    }
    m_.types.restore_selected_block_type();
    return out;
}

// Relies on ranges in ascending order. With 100 to 199 and 300 to 399, 50 gives 100, 150 gives
// 151, 199 skips the gap to 300, and 399 gives -1.
int TableServices::next_allowed_number(int type, int number) {
    for (const auto& [from, to] : allowed_ranges(type)) {
        if (number < from) {
            return from;
        }
        if (number < to) {
            return number + 1;
        }
    }
    return -1;
}

// With ranges 100 to 199 and 300 to 399, an entry of 250 becomes 300 and 500 becomes 399. A type
// without ranges keeps the entry as it is, but if that number is taken there is no next one and
// last becomes -1.
number_clamp TableServices::clamp_block_number(int type, int entered, int own_number) {
    const auto ranges = allowed_ranges(type);
    number_clamp result;
    result.number = entered;
    if (!ranges.empty()) {
        const auto inside = std::find_if(ranges.begin(), ranges.end(),
                                         [&](const auto& r) { return entered >= r.first && entered <= r.second; });
        if (inside == ranges.end()) {
            const auto above = std::find_if(ranges.begin(), ranges.end(), [&](const auto& r) { return r.first > entered; });
            result.number = above != ranges.end() ? above->first : ranges.back().second;
        }
    }
    // The chain of taken numbers from the clamped one on; the block's own number is
    // free for the others to move into.
    int k = result.number;
    // If 100, 101 and 102 are taken and the block being changed owns 102, entering 100 collects
    // the rows of 100 and 101, sets last to 101 and stops at 102. Entering the block's own number
    // collects nothing. The guard limits the walk to as many steps as the table can have blocks.
    for (int guard = 0; guard < kMaxBlocks && k != own_number; ++guard) {
        const int row = find_row_by_number(k);
        if (row == 0) {
            break;
        }
        result.rows.push_back(row - 1);
        result.last = k;
        k = next_allowed_number(type, k);
        // No allowed number is left for the block just collected. The rows gathered so far stay in
        // the result, so callers must look at last before moving them.
        if (k < 0) {
            result.last = -1;
            break;
        }
    }
    return result;
}

std::vector<int> TableServices::rows_by_block_number() const {
    std::vector<int> rows(static_cast<std::size_t>(std::clamp(m_.tables.block_count, 0, kMaxBlocks)));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = static_cast<int>(i);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [&](int a, int b) { return m_.tables.row(a).block_number < m_.tables.row(b).block_number; });
    return rows;
}

// The first entry carries number 0, the value of a reference that names no block. It counts
// towards kMaxChoices, so blocks with the highest numbers are the ones dropped when the list is
// full.
std::vector<choice_entry> TableServices::build_block_choice_list(int type) {
    const auto& t = m_.tables;
    std::vector<choice_entry> list;
    list.push_back({0, type == kTypeVpara ? "Text" : "---", std::string(platform::load_string(m_.language, 332))});
    for (int r : rows_by_block_number()) {
        if (static_cast<int>(list.size()) >= kMaxChoices) {
            break;
        }
        const value_counts& c = m_.types.kind_counts(t.row(r).type_index);
        if (c.sp + c.fp == 0) {
            continue;
        }
        char number[16];
        // The number is padded to three places so that names line up: block 7 named "Pump" becomes
        // "#  7 Pump". The whole string, number included, is then cut to kChoiceNameLength.
        std::snprintf(number, sizeof number, "#%3d ", t.row(r).block_number);
        std::string name = number;
        if (t.descriptor_of_row(r).n_text > 0) {
            name += trimmed(t.text(r, 0));
        }
        list.push_back({t.row(r).block_number, name.substr(0, kChoiceNameLength),
                        m_.types.get_type_name(t.row(r).type_index).substr(0, kChoiceTextLength)});
    }
    m_.types.select_block_type(type);
    return list;
}

// Works in three steps: collect the library blocks in number order, cut the offset to the room
// available, then assign the new numbers and carry the references over. It keeps its own map of
// old to new numbers and leaves number_index_ alone.
void TableServices::reset_block_parameters(int offset) {
    auto& t = m_.tables;
    auto& types = m_.types;
    const int first_fixed = types.get_type_index(kFirstFixedType);
    // A negative index means type 150 is absent; the fixed types then extend to the end of the
    // type slots.
    const int end_fixed = types.get_type_index(150) < 0 ? kTypeSlots : types.get_type_index(150);
    auto library = [&](int r) {
        const int ti = t.row(r).type_index;
        return !(ti >= first_fixed && ti < end_fixed) && t.row(r).block_number >= 100 && t.row(r).block_number <= 2099;
    };
    std::vector<int> rows;
    int last_row = -1;
    for (int r : rows_by_block_number()) {
        if (library(r)) {
            rows.push_back(r);
            last_row = std::max(last_row, r);
        }
    }
    int n = std::max(offset, 0);
    if (last_row >= 0) {
        // The range comes from the library block standing last in the table, which need not be the
        // one with the highest number. With a range of 100 to 199, 95 blocks and an offset of 10,
        // only 5 places are spare, so n becomes 5 and the blocks get 105 to 199.
        const auto ranges = allowed_ranges(get_row_kind(last_row));
        const int count = static_cast<int>(rows.size());
        if (!ranges.empty()) {
            const int size = ranges.front().second - ranges.front().first + 1;
            // Never below 0: the blocks would slip under 100 into the device's own numbers.
            n = std::max(0, std::min(n, size - count));
        }
    }
    // Old number -> new number; a later row with the same number wins, as references
    // were always resolved to it.
    std::map<int, int> renumbered;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        block_row& b = t.row(rows[k]);
        const int now = 100 + static_cast<int>(k) + n;
        renumbered[b.block_number] = now;
        b.block_number = now;
    }
    // References are rewritten only after the map is complete, and each is looked up once. With
    // 100 moving to 101 and 101 to 102, a reference to 100 becomes 101 and is not carried on to
    // 102. Numbers missing from the map, such as those of fixed blocks, stay.
    for (int r = 0; r < t.block_count; ++r) {
        const int type = get_row_kind(r);
        for (int p = 0; p < t.descriptor_of_row(r).n_int; ++p) {
            std::int32_t& v = t.int_value(r, p);
            if (TableServices::is_reference_position(type, p) && v > 0) {
                const auto it = renumbered.find(v);
                if (it != renumbered.end()) {
                    v = it->second;
                }
            }
        }
    }
}

int TableServices::get_net_text_of_row(std::string& text, int connection) const {
    const auto& t = m_.tables;
    text.clear();
    if (connection < 0 || connection >= t.connection_count) {
        return 0;
    }
    const connection_row& con = t.connection(connection);
    if (con.source_row < 0 || con.source_row >= t.block_count) {
        return 0;
    }
    if (is_pin_type(get_row_kind(con.source_row))) {
        const int ref = get_row_param(con.source_row);
        // The reference must lie inside the table, point to a variable block and find a text
        // there; otherwise the pin block is shown as unconnected.
        const bool named = ref >= 1 && ref <= t.block_count && is_var_type(get_row_kind(ref - 1)) &&
                           t.descriptor_of_row(ref - 1).n_text > 0;
        text = named ? net_text(t.text(ref - 1, 0)) : "=NC";
        return 1;
    }
    // The given connection is not left out of this search, so one that leads straight into a
    // variable block gets that block's name too.
    for (int k = 0; k < t.connection_count; ++k) {
        const connection_row& other = t.connection(k);
        if (other.source_row != con.source_row || other.source_pin != con.source_pin || other.dest_row < 0 ||
            other.dest_row >= t.block_count) {
            continue;
        }
        if (is_var_type(get_row_kind(other.dest_row)) && t.descriptor_of_row(other.dest_row).n_text > 0) {
            text = net_text(t.text(other.dest_row, 0));
            return 1;
        }
    }
    return 0;
}

int TableServices::get_net_text(std::string& text) const {
    return get_net_text_of_row(text, m_.hooks.sheet.current_connection());
}

// The first connection at the pin that has a net name decides the text. An arrow appears only when
// the pin is connected but none of its connections has a name.
std::string TableServices::terminal_text(int row_1, int index, bool input) const {
    const auto& t = m_.tables;
    if (row_1 < 1 || row_1 > t.block_count) {
        return {};
    }
    // Input terminals carry the signal the block sends on; output terminals the one it receives.
    const int pin = index + kFirstPin;
    // Selects the side on which the two blanks go and the arrow's direction. An unnamed input
    // terminal shows "  ->" at index 6 and "<-  " at index 7; for output terminals the change
    // comes between 3 and 4.
    const bool outward = input ? index > 6 : index > 3;
    bool connected = false;
    std::string text;
    for (int c = 0; c < t.connection_count; ++c) {
        const connection_row& con = t.connection(c);
        const bool at_pin = input ? con.source_row == row_1 - 1 && con.source_pin == pin
                                  : con.dest_row == row_1 - 1 && con.dest_pin == pin;
        if (!at_pin) {
            continue;
        }
        connected = true;
        if (get_net_text_of_row(text, c) != 0) {
            return outward ? text + "  " : "  " + text;
        }
    }
    if (!connected) {
        return {};
    }
    if (input) {
        return outward ? "<-  " : "  ->";
    }
    return outward ? "->  " : "  <-";
}

std::string TableServices::get_input_pin_text(int row_1, int index) const { return terminal_text(row_1, index, true); }

std::string TableServices::get_output_pin_text(int row_1, int index) const {
    return terminal_text(row_1, index, false);
}

// value stays 0 when the row, kind or index is refused. When the server refuses the value, the
// text is also "--", but value already holds the stored number.
std::string TableServices::get_param_text_of_row(int row, int kind, int index, int& value) {
    auto& t = m_.tables;
    value = 0;
    if (row < 0 || row >= t.block_count || (kind != ZB84_SHORT_PARAM && kind != ZB84_SHORT_CONFIG)) {
        return "--";
    }
    const int ti = t.row(row).type_index;
    const value_counts& c = m_.types.kind_counts(ti);
    const int count = kind == ZB84_SHORT_PARAM ? c.sp : c.sc;
    // A row stores its short parameters first and its configuration values behind them: with 3
    // parameters, configuration index 2 is at position 5.
    const int position = kind == ZB84_SHORT_PARAM ? index : c.sp + index;
    if (index < 0 || index >= count || position >= t.descriptor_of_row(row).n_int) {
        return "--";
    }
    value = t.int_value(row, position);
    // The row's values go into the server's instance first: the choices of many values
    // depend on the others. The caller's type selection stays as it was.
    auto& params = m_.params;
    m_.types.save_selected_block_type();
    params.prepare_block_values_at(row, false);
    std::string text;
    const int code = params.format_param_value_text(ti, kind == ZB84_SHORT_CONFIG, index, value, text);
    m_.types.restore_selected_block_type();
    return code == param_text_type_refused || code == param_text_min_failed ? "--" : text;
}

// With 3 parameters, n = 3 is parameter index 2 and n = 4 is configuration index 0. An n beyond
// the last value is caught by get_param_text_of_row.
std::string TableServices::get_param_text_n(int row, int n, int& value) {
    value = 0;
    if (row < 0 || row >= m_.tables.block_count || n < 1) {
        return "--";
    }
    const int sp = m_.types.kind_counts(m_.tables.row(row).type_index).sp;
    return n - 1 < sp ? get_param_text_of_row(row, ZB84_SHORT_PARAM, n - 1, value)
                      : get_param_text_of_row(row, ZB84_SHORT_CONFIG, n - 1 - sp, value);
}

bool TableServices::is_block_type_172(int type_index) const { return m_.types.get_block_type_of_index(type_index) == 172; }

int TableServices::get_param_dialog_mode() const { return m_.params.current_choice(); }

void TableServices::set_param_dialog_mode(int v) { m_.params.set_current_choice(v); }

// Hands f the stored value itself, so that f can rewrite the reference in place. Both ends of the
// row range are cut to the table.
template <class F> void TableServices::for_each_reference(int first, int end, F&& f) {
    auto& t = m_.tables;
    end = std::min(end, t.block_count);
    for (int r = std::max(first, 0); r < end; ++r) {
        const int type = get_row_kind(r);
        if (!has_block_list(type)) {
            continue;
        }
        for (int p = 0; p < t.descriptor_of_row(r).n_int; ++p) {
            if (is_reference_position(type, p)) {
                f(t.int_value(r, p));
            }
        }
    }
}

void TableServices::build_block_number_index() { build_block_number_index_range(0, m_.tables.block_count); }

// Every entry is cleared first, so after a partial build the index knows only the blocks of that
// range, and references to other blocks are left alone by the renumbering.
void TableServices::build_block_number_index_range(int first, int end) {
    const auto& t = m_.tables;
    std::fill(number_index_.begin(), number_index_.end(), -1);
    for (int r = std::max(first, 0); r < std::min(end, t.block_count); ++r) {
        const int number = t.row(r).block_number;
        if (number >= 0 && number < kIndexedNumbers) {
            number_index_[static_cast<std::size_t>(number)] = r;
        }
    }
}

void TableServices::renumber_block_references() { renumber_block_references_range(0, m_.tables.block_count); }

// If row 4 carried 120 when the index was built and carries 130 now, a reference to 120 becomes
// 130. Run it once per build: the references then hold new numbers, and a second pass would look
// those up as old ones.
void TableServices::renumber_block_references_range(int first, int end) {
    const auto& t = m_.tables;
    for_each_reference(first, end, [&](std::int32_t& v) {
        if (v > 0 && v < kIndexedNumbers) {
            const int row = number_index_[static_cast<std::size_t>(v)];
            if (row >= 0 && row < t.block_count) {
                v = t.row(row).block_number;
            }
        }
    });
}

// Rows behind the removed one move up a place. After row 3 is removed, an entry of 3 becomes -1
// and an entry of 5 becomes 4. Without this step the renumbering would read its numbers from the
// wrong rows.
void TableServices::shift_block_number_index(int row) {
    for (std::int32_t& entry : number_index_) {
        if (entry == row) {
            entry = -1;
        } else if (entry > row) {
            --entry;
        }
    }
}

// Call it after the block's row has left the table; while the row is still there, the search finds
// the number in use and nothing is cleared.
void TableServices::clear_block_references(int number) {
    const auto& t = m_.tables;
    if (number <= 0) {
        return;
    }
    for (int r = 0; r < t.block_count; ++r) {
        if (t.row(r).block_number == number) {
            return;
        }
    }
    for_each_reference(0, t.block_count, [&](std::int32_t& v) {
        if (v == number) {
            v = 0;
        }
    });
}

void TableServices::delete_marked_blocks(std::vector<int> rows) {
    auto edit = m_.project.begin_edit();
    // Deleting from the highest row down keeps the remaining row numbers valid. Duplicates must go
    // as well, since a second deletion of the same row would hit the block that moved into its
    // place: 2, 5, 2 becomes 5, 2.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int r : rows) {
        m_.project.delete_block_row(r);
    }
    edit.commit();
}

void TableServices::delete_marked_connection(int connection) {
    auto edit = m_.project.begin_edit();
    m_.project.delete_connection(connection);
    edit.commit();
}

void TableServices::remove_display_blocks() {
    auto edit = m_.project.begin_edit();
    // Counting down means a deletion shifts only rows that were already visited, so no display
    // block is skipped.
    for (int r = m_.tables.block_count - 1; r >= 0; --r) {
        const int type = get_row_kind(r);
        if (type == kTypeXDisp || type == kTypeDDisp) {
            m_.project.delete_block_row(r);
        }
    }
    // Undoable, but the engineering is not marked modified by this step.
    edit.keep();
}

// Values fill lines of 27, and each further line raises number by 1. For kind 1, index 10 gives
// number 35 and code 71 + 10 + 1 = 82, while index 30 gives number 36 and code 71 + 3 + 0 = 74. On
// -1 both outputs keep their old contents.
int get_grid_position(int kind, int index, int& number, int& code) {
    static constexpr int kBase[4][2] = {{35, 71}, {30, 71}, {25, 41}, {20, 41}};
    if (kind < 1 || kind > 4 || index < 0) {
        return -1;
    }
    const int column = index % 27;
    number = kBase[kind - 1][0] + index / 27;
    // Columns run 0 to 8, 10 to 18 and 20 to 28.
    code = kBase[kind - 1][1] + column + column / 9;
    return 0;
}

} // namespace zm::model
