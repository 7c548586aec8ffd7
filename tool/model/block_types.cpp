/*
 * Keeps the catalogue of block types and answers questions about the selected one, either from the
 * block server or, for the tool's own fixed functions, from the tables and strings here.
 * build_type_map gives each accepted type a slot, and build_type_descriptors must follow it, since
 * it sizes the values and pins slot by slot. Most queries take no type: they answer for the one
 * last passed to select_block_type, a state shared with the server, so code that changes it in
 * passing has to save and restore it. Block rows store the slot, not the type number, and the
 * tables differ in which of the two they are indexed by.
 */
#include "tool/model/block_types.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/os/numbers.h"
#include "platform/ui/strings.h"
#include "tool/model/model.h"

namespace zm::model {

namespace {

// Pin counts by kind, then the first and last block number allowed, both inclusive.
struct fixed_type_info {
    int ai, di, ao, dout;
    std::int16_t from, to;
};

// Pins and allowed block numbers of the six defined fixed functions.
constexpr fixed_type_info kFixed[6] = {
    {1, 0, 0, 0, 2000, 2299}, {0, 1, 0, 0, 2000, 2299}, {1, 0, 0, 0, 2300, 4999},
    {0, 1, 0, 0, 2300, 4999}, {0, 0, 1, 0, 2300, 4999}, {0, 0, 0, 1, 2300, 4999},
};

// The table is indexed by the distance from kFirstFixedType, so its rows must stay in the order of
// the type numbers. Other types give null, which the callers turn into zero pins and an empty
// range list.
const fixed_type_info* fixed_info(int type) {
    return type >= kFirstFixedType && type <= kTypeDPin ? &kFixed[type - kFirstFixedType] : nullptr;
}

// Reads at most max bytes, so a buffer that was filled to the end without a terminating zero still
// gives a bounded text.
std::string text_of(const char* buffer, std::size_t max) {
    return std::string(buffer, strnlen(buffer, max));
}

// Name of a variable block: its first text, without trailing blanks or zeros.
std::string trimmed_name(const text_value& t) {
    // A name that fills the whole field has no terminating zero, hence the bounded length. A field
    // of blanks only ends up as an empty name.
    std::size_t n = strnlen(t.data(), t.size());
    while (n > 0 && t[n - 1] == ' ') {
        --n;
    }
    return std::string(t.data(), n);
}

} // namespace

BlockTypes::BlockTypes(Model& model) : m_(model) { names_.reserve(kTypeSlots); }

// The selection changes even when the server refuses the type, so the result has to be checked.
// The index is -1 for a type that has no slot, as happens while the map is being built.
std::int16_t BlockTypes::select_block_type(int type) {
    selected_type_ = type;
    selected_index_ = get_type_index(type);
    if (is_library_block_type(type)) {
        return m_.server.call_dll_set_function(type);
    }
    return 0;
}

// There is room for one saved selection only: a second save before the restore overwrites the
// first, so these pairs must not be nested.
void BlockTypes::save_selected_block_type() {
    saved_type_ = selected_type_;
    saved_index_ = selected_index_;
}

void BlockTypes::restore_selected_block_type() {
    selected_type_ = saved_type_;
    selected_index_ = saved_index_;
    // The server remembers its own current function, so putting back the two members alone would
    // leave it answering for another type.
    if (is_library_block_type(selected_type_)) {
        m_.server.call_dll_set_function(selected_type_);
    }
}

// A fixed pin type has a single short configuration value, the choice of the variable it is joined
// to; the other fixed types have a single text, their name.
std::int16_t BlockTypes::get_type_value_count(value_counts& out) {
    if (library_selected()) {
        return m_.server.call_dll_get_value_count(&out.sc, &out.fc, &out.sp, &out.fp, &out.tx);
    }
    out = value_counts{};
    if (pin_type_selected()) {
        out.sc = 1;
    } else {
        out.tx = 1;
    }
    return 0;
}

std::int16_t BlockTypes::get_type_text(std::string& short_name, std::string& long_name) {
    if (library_selected()) {
        char s[ZB84_TEXT_BUFFER] = {};
        char l[ZB84_TEXT_BUFFER] = {};
        const std::int16_t r = m_.server.call_dll_get_function_text(s, l);
        short_name = text_of(s, sizeof s);
        long_name = text_of(l, sizeof l);
        return r;
    }
    const std::string name = fixed_name(selected_type_);
    // The fixed text is cut at its colon, so "AB: cd" gives "AB". Without a colon, find returns
    // npos and substr keeps the whole text.
    const auto colon = name.find(':');
    short_name = name.substr(0, colon);
    long_name.clear();
    return 0;
}

// Hands out a list of from/to pairs that ends with a from of 0. The pointer leads either to the
// server's own list or to range_buffer_, which a later call for another type overwrites, so it
// should be used at once.
std::int16_t BlockTypes::get_type_block_info(const std::int16_t** ranges) {
    if (library_selected()) {
        if (m_.server.call_dll_get_block_info(ranges) == 0) {
            return 0;
        }
        // The X line versions 1 to 4 answer with one range through the older export.
        std::int16_t from = 0;
        std::int16_t to = 0;
        if (m_.server.call_dll_get_block_range(&from, &to) != 0) {
            return -1;
        }
        range_buffer_ = {from, to, 0, 0};
    } else {
        const fixed_type_info* info = fixed_info(selected_type_);
        // A type without an entry gets a list that ends at its first pair, and is_number_allowed
        // then refuses every number for it.
        range_buffer_ = info != nullptr ? std::array<std::int16_t, 4>{info->from, info->to, 0, 0}
                                        : std::array<std::int16_t, 4>{};
    }
    *ranges = range_buffer_.data();
    return 0;
}

std::int16_t BlockTypes::get_type_pin_count(pin_counts& out) {
    if (library_selected()) {
        std::int16_t ai = 0, di = 0, ao = 0, dout = 0;
        const std::int16_t r = m_.server.call_dll_get_pin_count(&ai, &di, &ao, &dout);
        out = {ai, di, ao, dout};
        return r;
    }
    const fixed_type_info* info = fixed_info(selected_type_);
    out = info != nullptr ? pin_counts{info->ai, info->di, info->ao, info->dout} : pin_counts{};
    return 0;
}

std::int16_t BlockTypes::get_type_value_text(int kind, int index, std::string& short_text, std::string& long_text) {
    if (library_selected()) {
        char s[ZB84_TEXT_BUFFER] = {};
        char l[ZB84_TEXT_BUFFER] = {};
        const std::int16_t r = m_.server.call_dll_get_value_text(kind, index, s, l);
        short_text = text_of(s, sizeof s);
        long_text = text_of(l, sizeof l);
        return r;
    }
    // Only the name of a fixed type and the variable choice of a pin have a label; other kinds get
    // empty texts and still answer 0. The long text goes by type number: type 132 takes string 325
    // + 132 - 130 = 327.
    if (kind == ZB84_TEXT_FIELD || (kind == ZB84_SHORT_CONFIG && pin_type_selected())) {
        short_text = std::string(platform::load_string(m_.language, 331).substr(0, 5));
        long_text = selected_type_ <= kTypeDPin ? std::string(platform::load_string(m_.language, 325 + selected_type_ - 130))
                                                : std::string("???");
    } else {
        short_text.clear();
        long_text.clear();
    }
    return 0;
}

// Finds the lowest number whose formatted name no block of this type carries yet. With Name001 and
// Name003 in the drawing the result is Name002. The match is exact apart from trailing blanks, so
// a block called Name2 does not occupy number 2.
std::string BlockTypes::unused_variable_name(int var_type, const char* pattern) const {
    const auto& t = m_.tables;
    // One more than 2700, so that numbers from 1 up index it directly; element 0 stays unused.
    std::vector<bool> used(2701, false);
    const int count = std::clamp(t.block_count, 0, kMaxBlocks);
    for (int r = 0; r < count; ++r) {
        // A row whose descriptor has no text owns no name field, so it must be skipped before
        // text(r, 0) is read.
        if (get_block_type_of_index(t.row(r).type_index) != var_type || t.descriptor_of_row(r).n_text < 1) {
            continue;
        }
        const std::string name = trimmed_name(t.text(r, 0));
        for (int n = 1; n <= 2700; ++n) {
            char candidate[24];
            platform::snprintf_c(candidate, sizeof candidate, pattern, n);
            if (name == candidate) {
                used[static_cast<std::size_t>(n)] = true;
                break;
            }
        }
    }
    int n = 1;
    // Stops at 2700 at the latest, which keeps the index inside the vector; 2700 is then the
    // answer whether or not it is in use.
    while (n < 2700 && used[static_cast<std::size_t>(n)]) {
        ++n;
    }
    char out[24];
    platform::snprintf_c(out, sizeof out, pattern, n);
    return out;
}

std::int16_t BlockTypes::get_type_value_default(int kind, int index, type_value& value, std::int32_t& extra) {
    if (library_selected()) {
        std::int16_t e = 0;
        const std::int16_t r = m_.server.call_dll_get_value_default(kind, index, &value, &e);
        extra = e;
        return r;
    }
    extra = 0;
    // Only the two variable types get a proposed name, and other fixed types an empty one. The
    // field is cleared first because the copy brings no terminating zero with it. For float kinds
    // the value is left as the caller passed it.
    if (kind == ZB84_TEXT_FIELD) {
        std::memset(value.text, 0, sizeof value.text);
        std::string name;
        if (selected_type_ == kTypeYVar) {
            name = unused_variable_name(kTypeYVar, "Name%03d");
        } else if (selected_type_ == kTypeZVar) {
            name = unused_variable_name(kTypeZVar, "name%03d");
        }
        std::memcpy(value.text, name.data(), std::min<std::size_t>(name.size(), kTextSize));
    } else if (kind == ZB84_SHORT_CONFIG || kind == ZB84_SHORT_PARAM) {
        value.s = 0;
    }
    return 0;
}

std::int16_t BlockTypes::set_type_value(int kind, int index, const void* value) {
    if (library_selected()) {
        return m_.server.call_dll_set_value(kind, index, value);
    }
    return 0;
}

std::int16_t BlockTypes::get_type_value_min(int kind, int index, type_value& value, std::int32_t& flag_a,
                                            std::int32_t& flag_b) {
    if (library_selected()) {
        std::int16_t a = 0, b = 0;
        const std::int16_t r = m_.server.call_dll_get_value_min(kind, index, &value, &a, &b);
        flag_a = a;
        flag_b = b;
        return r;
    }
    // For a fixed type this is the only case that writes anything, and even here flag_a is left
    // alone, so the caller must initialise the value and both flags.
    if (kind == ZB84_SHORT_CONFIG && pin_type_selected()) {
        value.s = 0;
        flag_b = 1;
    }
    return 0;
}

std::int16_t BlockTypes::get_type_value_max(int kind, int index, type_value& value) {
    if (library_selected()) {
        return m_.server.call_dll_get_value_max(kind, index, &value);
    }
    value.s = kind == ZB84_TEXT_FIELD ? 16 : 0;
    return 0;
}

// Starts a walk through the allowed values, which get_type_value_next continues. For a pin the
// first choice is 0, "NC", followed by the variables in name order; the walk lives in members, so
// starting another one ends it.
std::int16_t BlockTypes::get_type_value_first(int kind, int index, std::int16_t& value, std::string& short_text,
                                              std::string& long_text) {
    if (library_selected()) {
        char s[ZB84_TEXT_BUFFER] = {};
        char l[ZB84_TEXT_BUFFER] = {};
        const std::int16_t r = m_.server.call_dll_get_value_first(kind, index, &value, s, l);
        short_text = text_of(s, sizeof s);
        long_text = text_of(l, sizeof l);
        return r;
    }
    if (kind == ZB84_SHORT_CONFIG && pin_type_selected()) {
        int row = 0;
        // Called for its side effect of collecting the candidate rows; the name it returns is
        // dropped. The variable type that belongs to a pin type is numbered two below it.
        get_first_net_name(selected_type_ - 2, row, false);
        // The first call of get_type_value_next hands out the smallest name again.
        std::fill(net_taken_.begin(), net_taken_.end(), false);
        last_choice_value_ = 0;
        value = 0;
        short_text = "NC";
        long_text = std::string(platform::load_string(m_.language, 332));
    }
    return 0;
}

std::int16_t BlockTypes::get_type_value_next(std::int16_t& value, std::string& short_text, std::string& long_text) {
    if (library_selected()) {
        char s[ZB84_TEXT_BUFFER] = {};
        char l[ZB84_TEXT_BUFFER] = {};
        const std::int16_t r = m_.server.call_dll_get_value_next(&value, s, l);
        short_text = text_of(s, sizeof s);
        long_text = text_of(l, sizeof l);
        return r;
    }
    if (pin_type_selected()) {
        int row = 0;
        const auto& name = get_next_net_name(selected_type_ - 2, row);
        // A first byte of 255 means that no name is left. The value of the last choice is then
        // given again and the texts stay as they were; callers recognise the end by that
        // repetition. The cast matters where char is signed, as 255 would read as -1.
        if (static_cast<unsigned char>(name[0]) != 255) {
            last_choice_value_ = static_cast<std::int16_t>(row);
            short_text = std::string(name.data(), strnlen(name.data(), kTextSize));
            long_text.clear();
        }
        value = last_choice_value_;
    }
    return 0;
}

// 0 stands for no type: it is the answer for an index out of range and also what build_type_map
// leaves in unused slots.
int BlockTypes::get_block_type_of_index(int index) const {
    return index >= 0 && index < kTypeSlots ? type_map_[static_cast<std::size_t>(index)] : 0;
}

int BlockTypes::get_type_index(int type) const {
    for (int i = 0; i < kTypeSlots; ++i) {
        if (type_map_[static_cast<std::size_t>(i)] == type) {
            return i;
        }
    }
    return -1;
}

// Each type that gets a slot adds exactly one name, so the number of names is also the number of
// slots in use.
int BlockTypes::type_count() const { return static_cast<int>(names_.size()); }

// Loads the text in the language of the moment, the third fixed type from string 309. The copies
// in names_ keep the language they were built with until the map is built again.
std::string BlockTypes::fixed_name(int type) const {
    if (type >= kFirstFixedType && type <= kTypeDPin) {
        return std::string(platform::load_string(m_.language, 307 + type - kFirstFixedType));
    }
    return {};
}

// Selects the type on the server first, because the calls below carry no type and answer for the
// selected one. A refused type gets palette group -1 and no slot, so the slots stay without gaps.
void BlockTypes::add_library_type(int type, int& slot) {
    if (select_block_type(type) != 0) {
        palette_group_table_[static_cast<std::size_t>(type)] = -1;
        return;
    }
    // Library types stop short of the last slot; one that comes too late is left without slot,
    // name or cost.
    if (slot >= kTypeSlots - 1) {
        return;
    }
    // Set to 0 because a server without this export leaves them untouched, and the type then
    // counts as free of cost.
    std::int16_t resource = 0, estimate = 0, cost = 0;
    m_.server.call_dll_get_requirements(&resource, &estimate, &cost);
    // An estimate of 25 becomes 0.25 percent on line_n and 2.5 percent on the others. This cost is
    // stored by slot, whereas run time, resource and palette group are stored by type number;
    // mixing up the two indexes reads another block's figures.
    const int divisor = m_.versions.get_device_line() == line_n ? 100 : 10;
    // A share, not a whole number: most types take well under one percent.
    type_cost_table_[static_cast<std::size_t>(slot)] = static_cast<float>(estimate) / static_cast<float>(divisor);
    set_function_run_time(type, cost, resource);
    std::int16_t menu = 0;
    m_.server.call_dll_get_menu_no(&menu);
    palette_group_table_[static_cast<std::size_t>(type)] = menu;
    type_map_[static_cast<std::size_t>(slot)] = type;
    char s[ZB84_TEXT_BUFFER] = {};
    char l[ZB84_TEXT_BUFFER] = {};
    m_.server.call_dll_get_function_text(s, l);
    // The blank before the colon matters: get_type_short_name and sort_function_list cut the name
    // at its first blank.
    names_.push_back(text_of(s, sizeof s) + " : " + text_of(l, sizeof l));
    ++slot;
}

void BlockTypes::set_function_run_time(int type, int cost, int resource_id) {
    if (type < 0 || type >= kTypeSlots) {
        return;
    }
    // The ZM84-2 line counts in hundredths of a percent, the older lines in tenths.
    const float divisor = m_.versions.get_device_line() == line_n ? 100.0f : 10.0f;
    run_time_table_[static_cast<std::size_t>(type)] = static_cast<float>(cost) / divisor;
    resource_id_table_[static_cast<std::size_t>(type)] = resource_id;
}

// Needs no question to the server and leaves the selection alone. As with library types, the map
// entry, the name and the slot counter have to advance together.
void BlockTypes::add_fixed_type(int type, int& slot) {
    type_cost_table_[static_cast<std::size_t>(slot)] = 0.0f;
    // The tool's own functions count as fixed blocks that cost nothing.
    run_time_table_[static_cast<std::size_t>(type)] = 0.0f;
    resource_id_table_[static_cast<std::size_t>(type)] = -1;
    palette_group_table_[static_cast<std::size_t>(type)] = kFixedPaletteMenu;
    type_map_[static_cast<std::size_t>(slot)] = type;
    names_.push_back(fixed_name(type));
    ++slot;
}

// Fills the slots in rising type order, so a type's slot depends on what the server accepts: if it
// refuses types 1 and 2, type 3 gets slot 0. After a change of server the same slot can mean
// another type, and the descriptors have to be built anew.
void BlockTypes::build_type_map() {
    type_map_.fill(0);
    type_cost_table_.fill(0.0f);
    names_.clear();
    int slot = 0;
    for (int type = 1; type < 130; ++type) {
        add_library_type(type, slot);
    }
    for (int type = kFirstFixedType; type <= kTypeDPin; ++type) {
        add_fixed_type(type, slot);
    }
    for (int type = 150; type < 256; ++type) {
        add_library_type(type, slot);
    }
    // While a type was being added it had no slot yet, so the index found then is out of date. The
    // build does not restore the earlier selection: type 255, the last one tried, stays selected.
    selected_index_ = get_type_index(selected_type_);
}

// Needs a finished type map, as it visits the slots in use and asks for the counts of each.
// Everything is cleared first, so slots beyond the last type describe blocks without values or
// pins.
void BlockTypes::build_type_descriptors() {
    auto& table = m_.tables.type_descriptor_table;
    table.fill(type_descriptor{});
    kind_counts_.fill(value_counts{});
    save_selected_block_type();
    for (int i = 0; i < type_count(); ++i) {
        select_block_type(get_block_type_of_index(i));
        value_counts v;
        pin_counts p;
        get_type_value_count(v);
        get_type_pin_count(p);
        kind_counts_[static_cast<std::size_t>(i)] = v;
        // The descriptor joins configuration and parameter values: 2 short configuration values
        // and 3 short parameters make 5 integers. fill_block_defaults relies on these sums when it
        // splits them up again.
        table[static_cast<std::size_t>(i)] =
            type_descriptor{v.sc + v.sp, v.fc + v.fp, p.digital_in, p.digital_out, p.analog_in, p.analog_out, v.tx};
    }
    restore_selected_block_type();
}

bool BlockTypes::is_number_allowed(int number) {
    const std::int16_t* ranges = nullptr;
    // Without range information every number is allowed, which is not the same as an empty list,
    // where none is.
    if (get_type_block_info(&ranges) != 0 || ranges == nullptr) {
        return true;
    }
    // A list is at most a few pairs; the bound guards against a list without its end.
    for (int i = 0; i < 64 && ranges[2 * i] != 0; ++i) {
        // Both ends belong to the range: with 2000 to 2299 as the only pair, 2299 is accepted,
        // while 2300 runs on to the closing 0 and is refused.
        if (number >= ranges[2 * i] && number <= ranges[2 * i + 1]) {
            return true;
        }
    }
    return false;
}

// The reference points into names_, so it must not be kept across build_type_map; an index out of
// range gives a static empty text.
const std::string& BlockTypes::get_type_name(int index) const {
    static const std::string none;
    return index >= 0 && index < type_count() ? names_[static_cast<std::size_t>(index)] : none;
}

std::string BlockTypes::get_type_short_name(int index) const {
    const std::string& name = get_type_name(index);
    // Ends at the first blank or after 7 characters, whichever comes first; without a blank, find
    // gives npos and the minimum is 7. A final underscore is shown as a plus, so "ABC_ : text"
    // becomes "ABC+".
    std::string s = name.substr(0, std::min<std::size_t>(name.find(' '), 7));
    if (!s.empty() && s.back() == '_') {
        s.back() = '+';
    }
    return s;
}

// Lists the types by name together with their type numbers, since after sorting the position no
// longer tells the slot. Unlike get_type_short_name, it keeps a final underscore.
std::vector<function_list_entry> BlockTypes::sort_function_list() const {
    std::vector<function_list_entry> list;
    for (int i = 0; i < type_count(); ++i) {
        const std::string& name = names_[static_cast<std::size_t>(i)];
        list.push_back({name.substr(0, std::min<std::size_t>(name.find(' '), 7)), get_block_type_of_index(i)});
    }
    auto lower = [](const std::string& s) {
        std::string out = s;
        for (char& c : out) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return out;
    };
    std::stable_sort(list.begin(), list.end(), [&](const function_list_entry& a, const function_list_entry& b) {
        // Nameless types go to the end; by plain comparison an empty text would come first. Names
        // that differ only in case count as equal, and the stable sort keeps them in slot order.
        if (a.name.empty() != b.name.empty()) {
            return b.name.empty();
        }
        return lower(a.name) < lower(b.name);
    });
    return list;
}

// Returns the first value and puts the last one into last; -31000 means that there is no first
// value, and last is then unchanged. For a pin with variables "B" in row 4 and "A" in row 7 the
// walk gives 0, 8, 5, 5: it stops at the repeated 5, so first is 0 and last is 5. The last value
// need not be the largest.
int BlockTypes::enumerate_value_choices(int kind, int index, int& last) {
    std::int16_t value = 0;
    std::string s, l;
    if (get_type_value_first(kind, index, value, s, l) != 0) {
        return -31000;
    }
    const int first = value;
    std::int16_t previous = value;
    // Bounded: a server that never repeats its last value must not hang the caller.
    for (int guard = 0; guard < 70000; ++guard) {
        get_type_value_next(value, s, l);
        if (value == previous) {
            break;
        }
        previous = value;
    }
    last = value;
    return first;
}

// With -1 the label is read for the type already selected; any other index selects its type and
// leaves it selected afterwards.
std::string BlockTypes::format_block_label(int type_index, int index, int kind) {
    if (type_index != -1) {
        select_block_type(get_block_type_of_index(type_index));
    }
    std::string s, l;
    // A value without a text gets its numbers as a label: kind 1, index 4 gives "1-4-".
    if (get_type_value_text(kind, index, s, l) != 0) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%d-%d-", kind, index);
        return buffer;
    }
    return s;
}

// Records the number of short parameters of each type number in one of two tables, chosen by the
// lowest bit of table. The counts stay until that table is filled again, even if another server is
// loaded meanwhile; types that are refused or give no count stay at 0.
void BlockTypes::cache_value_counts(int table) {
    auto& cache = short_param_cache_[static_cast<std::size_t>(table & 1)];
    cache.fill(0);
    save_selected_block_type();
    for (int type = 1; type < kTypeSlots; ++type) {
        // Goes to the server directly, without select_block_type. The members keep their values,
        // but the server's current function moves, which is why the restore at the end is needed.
        if (!is_library_block_type(type) || m_.server.call_dll_set_function(type) != 0) {
            continue;
        }
        value_counts v;
        if (m_.server.call_dll_get_value_count(&v.sc, &v.fc, &v.sp, &v.fp, &v.tx) == 0) {
            cache[static_cast<std::size_t>(type)] = v.sp;
        }
    }
    restore_selected_block_type();
}

int BlockTypes::cached_short_params(int table, int type) const {
    if (type < 0 || type >= kTypeSlots) {
        return 0;
    }
    return short_param_cache_[static_cast<std::size_t>(table & 1)][static_cast<std::size_t>(type)];
}

// Collects the rows whose names take part and returns the smallest. With all set, type is ignored
// and every named block that is not a fixed function fits. Only row numbers are kept, so the block
// table must not change until the walk with get_next_net_name is over.
const std::array<char, 17>& BlockTypes::get_first_net_name(int type, int& row_out, bool all) {
    const auto& t = m_.tables;
    net_candidates_.clear();
    const int count = std::clamp(t.block_count, 0, kMaxBlocks);
    for (int r = 0; r < count; ++r) {
        const int bt = get_block_type_of_index(t.row(r).type_index);
        if (t.descriptor_of_row(r).n_text < 1) {
            continue;
        }
        const bool fits = all ? !(bt >= kFirstFixedType && bt <= kTypeDPin) : bt == type;
        if (fits) {
            net_candidates_.push_back(r);
        }
    }
    net_taken_.assign(net_candidates_.size(), false);
    return get_next_net_name(type, row_out);
}

// Each call searches the rows not yet handed out for the smallest name, so no sorted copy is
// needed. The result lives in net_name_ and is overwritten by the next call; row_out is not
// written when no name is left.
const std::array<char, 17>& BlockTypes::get_next_net_name(int /*type*/, int& row_out) {
    const auto& t = m_.tables;
    int best = -1;
    for (std::size_t i = 0; i < net_candidates_.size(); ++i) {
        if (net_taken_[i]) {
            continue;
        }
        // Compares the raw bytes, so capitals come before small letters. Of equal names the
        // earlier row wins, and the other one follows on the next call.
        if (best < 0 ||
            std::memcmp(t.text(net_candidates_[i], 0).data(),
                        t.text(net_candidates_[static_cast<std::size_t>(best)], 0).data(), kTextSize) < 0) {
            best = static_cast<int>(i);
        }
    }
    net_name_.fill(0);
    if (best < 0) {
        net_name_[0] = static_cast<char>(255);
        return net_name_;
    }
    net_taken_[static_cast<std::size_t>(best)] = true;
    const int row = net_candidates_[static_cast<std::size_t>(best)];
    std::memcpy(net_name_.data(), t.text(row, 0).data(), kTextSize);
    // Rows are counted from 1 here, because 0 is the value of "NC".
    row_out = row + 1;
    return net_name_;
}

// Writes the default of each value of the row's type into the block table. The slot must already
// be set in the row and the descriptors built, and the row's type remains selected on return.
void fill_block_defaults(Model& m, int row) {
    auto& t = m.tables;
    m.types.select_block_type(m.types.get_block_type_of_index(t.row(row).type_index));
    value_counts c;
    m.types.get_type_value_count(c);
    const type_descriptor& d = t.descriptor_of_row(row);
    // Parameters come first in the row and configuration values follow them. With 3 short
    // parameters and 2 short configuration values, configuration value 1 lands in integer 3 + 1 =
    // 4.
    const struct {
        int kind, count, first;
    } groups[] = {{ZB84_SHORT_PARAM, c.sp, 0}, {ZB84_SHORT_CONFIG, c.sc, c.sp}, {ZB84_FLOAT_PARAM, c.fp, 0},
                  {ZB84_FLOAT_CONFIG, c.fc, c.fp}, {ZB84_TEXT_FIELD, c.tx, 0}};
    for (const auto& g : groups) {
        for (int i = 0; i < g.count; ++i) {
            // Fresh for each value, so that a default the type does not supply is not filled with
            // the one before it.
            type_value v{};
            std::int32_t extra = 0;
            m.types.get_type_value_default(g.kind, i, v, extra);
            const int k = g.first + i;
            // The descriptor sized the row's ranges: a server that counts more values
            // than it described does not write into the next row.
            if (g.kind == ZB84_TEXT_FIELD) {
                if (k < d.n_text) {
                    std::memcpy(t.text(row, k).data(), v.text, kTextSize);
                }
            } else if (g.kind == ZB84_FLOAT_PARAM || g.kind == ZB84_FLOAT_CONFIG) {
                if (k < d.n_float) {
                    t.float_value(row, k) = v.f;
                }
            } else if (k < d.n_int) {
                t.int_value(row, k) = v.s;
            }
        }
    }
}

// Adds up the cost in percent of the first rows blocks, or of all when rows is negative; a number
// above the block count is cut to it. The sum starts at 1, so an empty drawing shows 1 and three
// blocks of 0.25 show 1.75.
double memory_figure(const Model& m, int rows) {
    const int n = rows < 0 ? m.tables.block_count : std::min(rows, m.tables.block_count);
    double sum = 1.0;
    for (int r = 0; r < n; ++r) {
        sum += m.types.type_cost(m.tables.row(r).type_index);
    }
    return sum;
}

std::string memory_overload_message(const Model& m) {
    const double figure = memory_figure(m);
    // Exactly 100 still fits. The empty text means that there is nothing to report.
    if (figure <= 100.0) {
        return {};
    }
    return platform::format_c("%s=%.1f%% >100%%", std::string(platform::load_string(m.language, 70)).c_str(), figure);
}

} // namespace zm::model
