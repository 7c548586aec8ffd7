/*
 * Hands one block's values to the block server's instance of its type, so that the limits and
 * choice lists the server reports fit those values. A preparation clears the context, sends the
 * hardware, selects the type and fetches its value counts. Values may be added only after that,
 * since their position against these counts decides which kind each one becomes. The dialog then
 * edits the copies kept here, and write_values_to_server passes them on again. The server answers
 * for the type selected last, so a method that selects another one for a moment has to select the
 * block's own type again.
 */
#include "tool/model/param_context.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/os/line_io.h"
#include "platform/ui/strings.h"
#include "tool/model/model.h"

namespace zm::model {

namespace {

// Counts bytes: with n = 21 a text of 21 bytes stays whole and one of 22 loses its last.
std::string cut(const std::string& s, std::size_t n) { return s.size() > n ? s.substr(0, n) : s; }

} // namespace

// Looked up from the type index at each call, so set_param_dialog_function changes the answer
// without a new preparation.
int ParamContext::block_type() const { return m_.types.get_block_type_of_index(type_index_); }

void ParamContext::warn(const std::string& text) const {
    m_.prompt.ask(platform::MessageBox{std::string(platform::load_string(m_.language, 225)), text,
                                       platform::Buttons::ok, platform::Icon::warning});
}

// The limits are applied to a local copy of the device fields, so the stored device keeps its
// settings. A refusal is not returned: the callers go on and select the type.
void ParamContext::set_block_server_hardware() {
    device_record d = m_.device.get_device_fields();
    // The X line versions before 4 know three interfaces, before 5 one extension.
    const int line_version = m_.versions.get_line_version(line_of_device_type(d.gg));
    // For m1 = 5 and m2 = 2, line version 3 sends 3 and 1, line version 4 sends 5 and 1, and from
    // version 5 on both go out unchanged.
    if (line_version < 4 && d.m1 > 3) {
        d.m1 = 3;
    }
    if (line_version < 5 && d.m2 > 1) {
        d.m2 = 1;
    }
    if (m_.server.call_dll_set_hardware(d.rel, d.m1, d.m2, d.sb, d.sc, d.gg) != 0) {
        // Shown once per run: the same failure would follow every block of a listing.
        if (hardware_failures_++ == 0) {
            char text[64];
            std::snprintf(text, sizeof text, "set_hardware fail bedin:%d", m_.versions.get_operating_version());
            warn(text);
        }
    }
}

// Must run before the first value of a block is added. The choice list and the current choice are
// not reset here; load_param_choice_list clears the list itself.
void ParamContext::prepare_block_server_context(int row, int type_index, int n_int, int n_float, int n_text,
                                                int block_number, int sample_code, int symbol_width,
                                                int symbol_height, int value_slot) {
    row_ = row;
    type_index_ = type_index;
    n_int_ = std::max(n_int, 0);
    n_float_ = std::max(n_float, 0);
    n_text_ = std::max(n_text, 0);
    sc_ = fc_ = sp_ = fp_ = tx_ = 0;
    // Both add methods take the next position from the size of these vectors, so they have to be
    // empty when a block starts.
    ints_.clear();
    floats_.clear();
    is_choice_.clear();
    // Texts get their full number of zeroed records now, because set_param_text_char writes by
    // index and ignores a text beyond n_text_.
    texts_.assign(static_cast<std::size_t>(n_text_), {});
    block_number_ = block_number;
    sample_code_ = sample_code;
    symbol_width_ = symbol_width;
    symbol_height_ = symbol_height;
    value_slot_ = value_slot;
    slot_int_ = 0;
    slot_float_ = 100.0f;
    if (value_slot >= 0 && value_slot < kValueSlots) {
        slot_int_ = m_.records.value_slots.get_slot_int(value_slot);
        slot_float_ = m_.records.value_slots.get_slot_float(value_slot);
    }
    set_block_server_hardware();
    // The counts belong to the selected type, so the selection comes first. A failure of either
    // call is shown and the preparation still goes on.
    if (m_.types.select_block_type(block_type()) != 0) {
        warn("set_function");
    }
    value_counts c;
    if (m_.types.get_type_value_count(c) != 0) {
        warn("get_value_count");
    }
    sc_ = c.sc;
    fc_ = c.fc;
    sp_ = c.sp;
    fp_ = c.fp;
    tx_ = c.tx;
}

// Turns a position in the int pool into the server's kind and the index within it. With sp_ = 3,
// positions 0 to 2 are parameters 0 to 2 and position 3 is configuration value 0.
int ParamContext::value_kind_of_int(int n, int& index) const {
    if (n < sp_) {
        index = n;
        return ZB84_SHORT_PARAM;
    }
    index = n - sp_;
    return ZB84_SHORT_CONFIG;
}

// The kind follows from how many ints came before, so the values have to be added in pool order
// without gaps. The server gets 16 bits; the context keeps all 32.
void ParamContext::add_int_value(std::int32_t value) {
    int index = 0;
    const int kind = value_kind_of_int(static_cast<int>(ints_.size()), index);
    ints_.push_back(value);
    const auto v16 = static_cast<std::int16_t>(value);
    m_.types.set_type_value(kind, index, &v16);
    // The values of the block-list types name blocks and their values; the validity id
    // in front of the references of type 172 is a plain number.
    std::uint8_t choice = TableServices::has_block_list(block_type()) && !leading_plain_value(kind) ? 1 : 0;
    // For other types the server says whether the value is enumerated. A failed query leaves the
    // value a plain number.
    if (choice == 0) {
        type_value min{};
        std::int32_t off = 0, enumerated = 0;
        choice = m_.types.get_type_value_min(kind, index, min, off, enumerated) == 0 && enumerated != 0 ? 1 : 0;
    }
    is_choice_.push_back(choice);
}

// With fp_ = 2 the first two floats are parameters 0 and 1, and the third is configuration value
// 0.
void ParamContext::add_float_value(float value) {
    const int n = static_cast<int>(floats_.size());
    floats_.push_back(value);
    if (n < fp_) {
        m_.types.set_type_value(ZB84_FLOAT_PARAM, n, &value);
    } else {
        m_.types.set_type_value(ZB84_FLOAT_CONFIG, n - fp_, &value);
    }
}

// The zero written behind the character ends the text there, so characters have to come in rising
// order: setting position 2 of "ABCDEF" to x leaves "ABx".
void ParamContext::set_param_text_char(char c, int text, int position) {
    if (text < 0 || text >= n_text_ || position < 0 || position >= kTextSize) {
        return;
    }
    auto& record = texts_[static_cast<std::size_t>(text)];
    record[static_cast<std::size_t>(position)] = c;
    record[static_cast<std::size_t>(position) + 1] = 0;
}

std::string ParamContext::text_value(int i) const {
    if (i < 0 || i >= static_cast<int>(texts_.size())) {
        return {};
    }
    const auto& record = texts_[static_cast<std::size_t>(i)];
    return std::string(record.data(), strnlen(record.data(), record.size()));
}

// A row outside the table returns early and leaves the context of the block prepared before.
void ParamContext::prepare_block_values_at(int row, bool online) {
    auto& t = m_.tables;
    if (row < 0 || row >= t.block_count) {
        return;
    }
    const block_row& b = t.row(row);
    const type_descriptor& d = t.descriptor_of_row(row);
    int n_int = d.n_int;
    int n_float = d.n_float;
    int n_text = d.n_text;
    int number = b.block_number;
    if (online) {
        // Only the parameters go to the device: the server's counts, no texts.
        m_.types.select_block_type(m_.types.get_block_type_of_index(b.type_index));
        value_counts c;
        m_.types.get_type_value_count(c);
        // The smaller count wins, so no value behind the row's own is read: 5 parameters at the
        // server and 4 ints in the descriptor give 4.
        n_int = std::min<int>(c.sp, d.n_int);
        n_float = std::min<int>(c.fp, d.n_float);
        n_text = 0;
        number = -1;
    }
    prepare_block_server_context(row, b.type_index, n_int, n_float, n_text, number, b.sample_code, 0, 0,
                                 b.value_slot);
    for (int i = 0; i < n_int; ++i) {
        add_int_value(t.int_value(row, i));
    }
    for (int i = 0; i < n_float; ++i) {
        add_float_value(t.float_value(row, i));
    }
    // All positions are copied, zeros included; text_value later ends at the first zero.
    for (int k = 0; k < n_text; ++k) {
        const auto& text = t.text(row, k);
        for (int p = 0; p < kTextSize; ++p) {
            set_param_text_char(text[static_cast<std::size_t>(p)], k, p);
        }
    }
}

// The list is loaded last, when the server's instance already holds the block's values.
void ParamContext::prepare_block_values() {
    prepare_block_values_at(m_.tables.current_block_row, m_.hooks.online.online_debug_running());
    // A type without short configuration values has no list to load; asking the
    // server for one would only bring up its failure box.
    if (sc_ > 0) {
        load_param_choice_list(ZB84_SHORT_CONFIG, 0);
    }
}

// Without this exception the validity id would be taken for a block number and offered a list of
// blocks.
bool ParamContext::leading_plain_value(int kind) const {
    return block_type() == 172 && kind == ZB84_SHORT_PARAM;
}

// Changes only the context's copy; the server keeps the old value until write_values_to_server. An
// index outside the added values is ignored.
void ParamContext::set_int_value(int i, std::int32_t value) {
    if (i >= 0 && i < static_cast<int>(ints_.size())) {
        ints_[static_cast<std::size_t>(i)] = value;
    }
}

void ParamContext::set_float_value(int i, float value) {
    if (i >= 0 && i < static_cast<int>(floats_.size())) {
        floats_[static_cast<std::size_t>(i)] = value;
    }
}

void ParamContext::set_text_value(int i, const std::string& text) {
    if (i < 0 || i >= static_cast<int>(texts_.size())) {
        return;
    }
    // A block's text is one line of the file: a pasted line break is a blank.
    const std::string line = platform::one_line_text(text);
    auto& record = texts_[static_cast<std::size_t>(i)];
    // The record has one character more than the 24 copied at most and is zeroed first, so a
    // closing zero remains: a text of 30 characters keeps its first 24.
    record.fill(0);
    std::copy_n(line.begin(), std::min<std::size_t>(line.size(), kParamTextLength), record.begin());
}

// Selects no type itself, so the block's own type must still be selected. Each refused value
// brings its own message, and the writing goes on with the next one.
void ParamContext::write_values_to_server() {
    const auto refused = [&](const char* text) {
        m_.prompt.ask(platform::MessageBox{"set_value", text, platform::Buttons::ok, platform::Icon::warning});
    };
    const int n_int = static_cast<int>(ints_.size());
    for (int i = sp_; i < n_int; ++i) {
        const auto v = static_cast<std::int16_t>(ints_[static_cast<std::size_t>(i)]);
        if (m_.types.set_type_value(ZB84_SHORT_CONFIG, i - sp_, &v) != 0) {
            refused(" ERROR TYP_SH_KONF");
        }
    }
    // The smaller bound covers a context that holds fewer ints than the type has parameters.
    for (int i = 0; i < std::min(sp_, n_int); ++i) {
        const auto v = static_cast<std::int16_t>(ints_[static_cast<std::size_t>(i)]);
        if (m_.types.set_type_value(ZB84_SHORT_PARAM, i, &v) != 0) {
            refused(" ERROR TYP_SH_PARA");
        }
    }
    const int n_float = static_cast<int>(floats_.size());
    for (int i = fp_; i < n_float; ++i) {
        if (m_.types.set_type_value(ZB84_FLOAT_CONFIG, i - fp_, &floats_[static_cast<std::size_t>(i)]) != 0) {
            refused(" ERROR TYP_FL_KONF");
        }
    }
    for (int i = 0; i < std::min(fp_, n_float); ++i) {
        if (m_.types.set_type_value(ZB84_FLOAT_PARAM, i, &floats_[static_cast<std::size_t>(i)]) != 0) {
            refused(" ERROR TYP_FL_PARA");
        }
    }
    for (int i = 0; i < static_cast<int>(texts_.size()); ++i) {
        char text[ZB84_TEXT_VALUE_BUFFER] = {};
        std::memcpy(text, texts_[static_cast<std::size_t>(i)].data(), kTextSize);
        if (m_.types.set_type_value(ZB84_TEXT_FIELD, i, text) != 0) {
            refused(" ERROR TYP_TEXT");
        }
    }
}

// The list comes from the block table and the paired block's type for the block-list types,
// otherwise from the server's enumeration. It stays in choices_ until the next call.
int ParamContext::load_param_choice_list(int kind, int index) {
    choices_.clear();
    const int type = block_type();
    if (TableServices::has_block_list(type) && !leading_plain_value(kind)) {
        // Pairs within the kind: a block number, then a value number of that block.
        if (index % 2 == 0) {
            choices_ = m_.services.build_block_choice_list(type);
            return static_cast<int>(choices_.size());
        }
        // This placeholder remains the only entry when the paired block number is 0 or no block
        // has it.
        choices_.push_back({1, "---", std::string(platform::load_string(m_.language, 334))});
        // The block number stands just before its value number. Configuration index 3 with sp_ = 1
        // finds it at pool position 1 + 3 - 1 = 3.
        const int paired = kind == ZB84_SHORT_PARAM ? index - 1 : sp_ + index - 1;
        const std::int32_t number =
            paired >= 0 && paired < static_cast<int>(ints_.size()) ? ints_[static_cast<std::size_t>(paired)] : 0;
        // Rows found count from 1 here, which leaves 0 free for "no block" and explains the row -
        // 1 below.
        const int row = number != 0 ? m_.services.find_row_by_number(number) : 0;
        if (row > 0) {
            choices_.clear();
            m_.types.select_block_type(m_.services.get_row_kind(row - 1));
            value_counts c;
            m_.types.get_type_value_count(c);
            // Numbers run on from the short to the float parameters: with 2 shorts, the first
            // float parameter is value number 3.
            std::int32_t n = 1;
            for (int k : {ZB84_SHORT_PARAM, ZB84_FLOAT_PARAM}) {
                const int count = k == ZB84_SHORT_PARAM ? c.sp : c.fp;
                for (int i = 0; i < count && static_cast<int>(choices_.size()) < kMaxChoices; ++i) {
                    std::string s, l;
                    m_.types.get_type_value_text(k, i, s, l);
                    choices_.push_back({n++, cut(s, kChoiceNameLength), cut(l, kChoiceTextLength)});
                }
            }
            m_.types.select_block_type(type);
        }
        return static_cast<int>(choices_.size());
    }
    std::int16_t value = 0;
    std::string s, l;
    if (m_.types.get_type_value_first(kind, index, value, s, l) != 0) {
        warn("get_value_first");
        return 0;
    }
    choices_.push_back({value, cut(s, kChoiceNameLength), cut(l, kChoiceTextLength)});
    // Ends when the server has no further value, when it repeats the last one, or at kMaxChoices.
    // Without the repeat test, a server staying on one value would fill the list with copies.
    while (static_cast<int>(choices_.size()) < kMaxChoices) {
        const std::int16_t previous = value;
        if (m_.types.get_type_value_next(value, s, l) != 0 || value == previous) {
            break;
        }
        choices_.push_back({value, cut(s, kChoiceNameLength), cut(l, kChoiceTextLength)});
    }
    return static_cast<int>(choices_.size());
}

// Needs no prepared block, but leaves the context's type index at type_index. The number is put
// into out first, so every code except param_text_choice returns it. The index counts within the
// kind, not within the pool.
int ParamContext::format_param_value_text(int type_index, int config_flag, int index, int value, std::string& out) {
    set_block_server_hardware();
    set_param_dialog_function(type_index);
    out = std::to_string(value);
    if (m_.types.select_block_type(block_type()) != 0) {
        return param_text_type_refused;
    }
    const int kind = config_flag != 0 ? ZB84_SHORT_CONFIG : ZB84_SHORT_PARAM;
    type_value min{};
    std::int32_t off = 0, enumerated = 0;
    if (m_.types.get_type_value_min(kind, index, min, off, enumerated) != 0) {
        return param_text_min_failed;
    }
    if (enumerated == 0) {
        return param_text_not_enumerated;
    }
    load_param_choice_list(kind, index);
    for (const auto& c : choices_) {
        if (c.value == value) {
            out = c.short_name;
            return param_text_choice;
        }
    }
    return param_text_not_in_list;
}

} // namespace zm::model
