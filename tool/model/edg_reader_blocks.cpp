// The block records of an engineering file: each block line and the value lines that fill
// its values, and the blocks the pin blocks name.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/numbers.h"
#include "tool/model/edg_reader_internal.h"
#include "tool/model/scan_numbers.h"

namespace zm::model::edg_reader {
namespace {

constexpr int kReadBlockLimit = kMaxBlocks;

// What keeps a block line from giving its numbers, for the message in the language: the
// first field that is not a whole number, else what is missing or left over.
std::string block_line_fault(int language, std::string_view line) {
    // The fields in their order; the fifth is the type's text, which need not be a number.
    constexpr std::size_t kTypeText = 4, kFields = 11, kWithSlot = 12;
    std::vector<std::string_view> fields;
    for (std::size_t at = 1; at < line.size();) {
        const std::size_t end = std::min(line.find_first_of(" \t=", at), line.size());
        if (end > at) {
            fields.push_back(line.substr(at, end - at));
        }
        at = end + 1;
    }
    for (std::size_t i = 0; i < fields.size() && i < kWithSlot; ++i) {
        if (i != kTypeText && !platform::parse_int<int>(fields[i])) {
            return platform::format_string(language, 4608, static_cast<int>(i + 1),
                                           static_cast<int>(std::min<std::size_t>(fields[i].size(), 40)),
                                           fields[i].data());
        }
    }
    if (fields.size() < kFields) {
        return platform::format_string(language, 4609, static_cast<int>(fields.size()), static_cast<int>(kFields));
    }
    if (fields.size() > kWithSlot) {
        return platform::format_string(language, 4610,
                                       static_cast<int>(std::min<std::size_t>(fields[kWithSlot].size(), 40)),
                                       fields[kWithSlot].data());
    }
    return std::string(platform::load_string(language, 4611));
}

// Whether a value of an " I_para" or " F_para" line, from its ":" at `start` to the ":"
// or ";" at `end`, was read whole: `used` is where the scan stopped, -1 when it read
// nothing. A value passed over would move every later value of the block one place on.
bool value_fills(const std::string& line, std::size_t start, int used, std::size_t end) {
    if (used < 0) {
        return false;
    }
    const std::size_t stop = start + static_cast<std::size_t>(used);
    return stop <= end && line.find_first_not_of(" \t", stop) >= end;
}

// what: the string that says what the value is not (4612 a whole number, 4613 a number, 4614
// ended by ";").
std::string value_fault(int language, const std::string& line, std::size_t start, std::size_t end, int what) {
    const std::string_view value = std::string_view(line).substr(start + 1, end - start - 1);
    return platform::format_string(language, what, static_cast<int>(std::min<std::size_t>(value.size(), 40)),
                                   value.data());
}

} // namespace

bool Reader::block_line(std::string_view l) {
    if (mode_ == Mode::merge && !version_seen_ && !missing_version_check()) {
        return false;
    }
    auto& t = *t_;
    const int row = t.block_count;
    if (row >= kReadBlockLimit) {
        return fail(edg_block_sequence, say(4615));
    }
    const std::string s(l);
    int seq = 0, type_index = 0, io = 0, fo = 0, to = 0;
    block_row b;
    b.value_slot = -2;
    char type_text[32] = {};
    int end_of_fields = -1, end_of_slot = -1;
    const int n = scan_numbers(s.c_str(), ">%d= %d %d %d=%31s %d %d %d %d %d %d%n %d%n", &seq, &b.x, &b.y,
                               &type_index, type_text, &io, &fo, &to, &b.block_number, &b.sample_code,
                               &b.predecessor, &end_of_fields, &b.value_slot, &end_of_slot);
    if (n == kNumberOutOfRange) {
        return out_of_range();
    }
    // Every field a whole number, up to the value slot, which older files may leave out. A
    // line passed over would lose its block and values at the next save, and a middle one
    // would be blamed on the line after it.
    const int end = n >= 12 ? end_of_slot : n == 11 ? end_of_fields : -1;
    if (end < 0 || s.find_first_not_of(" \t", static_cast<std::size_t>(end)) != std::string::npos) {
        return fail(edg_refused, block_line_fault(m_.language, s));
    }
    if (!within_bound(b.x, kMaxSheetCoordinate) || !within_bound(b.y, kMaxSheetCoordinate)) {
        return beyond_sheet(4604, b.x, b.y);
    }
    if (!is_file_block_number(b.block_number)) {
        return fail(edg_refused, say(4616, b.block_number, kFirstFileBlockNumber, kLastFileBlockNumber));
    }
    if (mode_ == Mode::open) {
        if (major_ < kRenumberBelowMajor) {
            if (b.block_number >= 500 && b.block_number <= 599) {
                b.block_number += 1500;
            } else if (b.block_number >= 600 && b.block_number <= 1800) {
                b.block_number += 1700;
            }
        }
        if (file_line_ == line_n && b.block_number == 83) {
            b.block_number = 70;
        }
    } else {
        b.x += dx_;
        b.y += dy_;
    }
    auto& types = m_.types;
    if (const auto number = platform::parse_int<int>(type_text)) {
        if (*number != types.get_block_type_of_index(type_index)) {
            const int found = types.get_type_index(*number);
            if (found >= 0) {
                type_index = found;
            } else if (!ask_ok(152, platform::format_string(m_.language, 153, b.block_number, *number))) {
                return cancelled();
            }
        }
    }
    if (type_index < 0 || type_index >= kTypeSlots || types.get_block_type_of_index(type_index) == 0) {
        return fail(edg_block_sequence, say(4618, type_index));
    }
    if (seq != row - base_blocks_) {
        return fail(edg_block_sequence, say(4619, seq, row - base_blocks_));
    }
    const int type = types.get_block_type_of_index(type_index);
    auto& slots = rec_.value_slots;
    if (uses_value_slot(type)) {
        // Merge renumbers every slot; open keeps the file's slot when it is free. A slot
        // number beyond the table is dropped, and a controller without one stays so.
        const int given = b.value_slot;
        bool needs_new = mode_ == Mode::merge || given == -2;
        if (!needs_new && given >= 0 && given < kValueSlots) {
            needs_new = slots.claim_value_slot(given) != 0;
        } else if (!needs_new) {
            b.value_slot = -1;
        }
        if (needs_new) {
            b.value_slot = slots.allocate_value_slot();
            if (b.value_slot < 0) {
                if (mode_ == Mode::merge) {
                    slots.assign_value_slots(t, types);
                }
                return fail(edg_no_value_slot, say(4620));
            }
        }
    } else {
        // Only the controllers own a slot: a number in another block's line would make the
        // online functions send and read slot values the device has no place for.
        b.value_slot = -2;
    }
    if (is_vuser_block(type) && slots.increment_vuser_count() == 0) {
        if (mode_ == Mode::merge) {
            slots.count_vuser_blocks(t, types);
        }
        return fail(edg_too_many_vuser, say(4621));
    }
    // Offsets of the file, relative to its first block, against the running ones.
    const std::int64_t want_io = run_int_ - base_int_, want_fo = run_float_ - base_float_,
                       want_to = run_text_ - base_text_;
    if (io - diff_int_ != want_io || fo - diff_float_ != want_fo || to - diff_text_ != want_to) {
        diff_int_ = std::int64_t{io} - want_io;
        diff_float_ = std::int64_t{fo} - want_fo;
        diff_text_ = std::int64_t{to} - want_to;
        const bool first = row == base_blocks_;
        if (mode_ == Mode::open) {
            const std::string text = first ? str(154) : platform::format_string(m_.language, 155, prev_number_);
            if (!ask_ok(152, text)) {
                return cancelled();
            }
        } else {
            ask_ok(152, first ? str(154) : platform::format_string(m_.language, 157, prev_number_), Buttons::ok);
        }
    }
    const type_descriptor& d = t.type_descriptor_table[static_cast<std::size_t>(type_index)];
    if (run_int_ + d.n_int > kIntPoolSize) {
        return fail(edg_int_pool_full, say(4623));
    }
    if (run_float_ + d.n_float > kFloatPoolSize) {
        return fail(edg_float_pool_full, say(4624));
    }
    if (run_text_ + d.n_text > kTextPoolSize) {
        return fail(edg_text_pool_full, say(4625));
    }
    b.type_index = type_index;
    b.int_offset = run_int_;
    b.float_offset = run_float_;
    b.text_offset = run_text_;
    b.sheet_id = 0;
    t.row(row) = b;
    cur_int_ = run_int_;
    cur_float_ = run_float_;
    cur_text_ = run_text_;
    run_int_ += d.n_int;
    run_float_ += d.n_float;
    run_text_ += d.n_text;
    current_row_ = row;
    prev_number_ = b.block_number;
    in_values_ = true;
    block_line_no_ = line_no_;
    if (type == kTypeXPin || type == kTypeDPin) {
        pin_rows_.emplace_back(row, line_no_);
    }
    ++t.block_count;
    if (t.block_count >= kReadBlockLimit) {
        return fail(edg_blocks_full, say(4626, kReadBlockLimit));
    }
    return true;
}

bool Reader::value_line(std::string_view l) {
    auto& t = *t_;
    if (current_row_ < 0) {
        return true;
    }
    // The values behind the zero byte would be lost, and the block's later values would
    // move into the places of the lost ones.
    if (hiding_zero_ != std::string_view::npos) {
        return fail(edg_refused, say(4627, static_cast<int>(hiding_zero_ + 1)));
    }
    const block_row& b = t.row(current_row_);
    const int type = m_.types.get_block_type_of_index(b.type_index);
    const bool has_slot = uses_value_slot(type) && b.value_slot >= 0;
    auto& slots = rec_.value_slots;
    const bool ints = starts_with(l, " I_para");
    if (ints || starts_with(l, " F_para")) {
        // Each ":" or ";" ends the value that began at the previous ":".
        const std::string s(l);
        std::size_t start = std::string::npos;
        for (std::size_t i = 7; i < s.size(); ++i) {
            if (s[i] != ':' && s[i] != ';') {
                continue;
            }
            if (start != std::string::npos) {
                if (ints) {
                    int v = 0, used = -1;
                    const int n = scan_numbers(s.c_str() + start, ":%d%n", &v, &used);
                    if (n == kNumberOutOfRange) {
                        return out_of_range();
                    }
                    if (!value_fills(s, start, used, i)) {
                        return fail(edg_refused, value_fault(m_.language, s, start, i, 4612));
                    }
                    if (cur_int_ >= kIntPoolSize) {
                        return fail(edg_int_pool_full, say(4623));
                    }
                    t.int_value_pool[static_cast<std::size_t>(cur_int_++)] = v;
                } else {
                    float v = 0.0f;
                    int used = -1;
                    const int n = scan_numbers(s.c_str() + start, ":%f%n", &v, &used);
                    if (n == kNumberOutOfRange) {
                        return out_of_range();
                    }
                    if (!value_fills(s, start, used, i)) {
                        return fail(edg_refused, value_fault(m_.language, s, start, i, 4613));
                    }
                    if (cur_float_ >= kFloatPoolSize) {
                        return fail(edg_float_pool_full, say(4624));
                    }
                    if (cur_float_ == b.float_offset && has_slot) {
                        slots.set_slot_float(b.value_slot, v);
                    }
                    t.float_value_pool[static_cast<std::size_t>(cur_float_++)] = v;
                }
            }
            start = s[i] == ':' ? i : std::string::npos;
        }
        // A value that nothing ends: the line lost its ";", and with it the value would be
        // lost, or filled by the next line's first.
        if (start != std::string::npos) {
            return fail(edg_refused, value_fault(m_.language, s, start, s.size(), 4614));
        }
        return true;
    }
    if (starts_with(l, " T_para:")) {
        if (cur_text_ >= kTextPoolSize) {
            return fail(edg_text_pool_full, say(4625));
        }
        // A lone CR inside the line is part of it (it ends no line), and a blank here.
        put_text(t.text_value_pool[static_cast<std::size_t>(cur_text_++)], l.substr(8, kTextSize));
        return true;
    }
    if (starts_with(l, " R_para:")) {
        // Only a controller's own slot takes the values: a stray line must not
        // overwrite another block's slot.
        int iv = 0;
        float fv = 0.0f;
        const std::string s(l);
        const int n = scan_numbers(s.c_str(), " R_para: %d %f", &iv, &fv);
        if (n == kNumberOutOfRange) {
            return out_of_range();
        }
        if (has_slot && n == 2) {
            slots.set_slot_int(b.value_slot, iv);
            slots.set_slot_float(b.value_slot, fv);
        }
    }
    return true;
}

// A pin block names the block it stands for by its place in the file (from 1; 0 none): a
// number beyond the file's blocks would name a block of no file, and be written back as none.
bool Reader::pin_references() {
    const auto& t = *t_;
    const int read = t.block_count - base_blocks_;
    for (const auto& [row, line] : pin_rows_) {
        if (row >= t.block_count || t.descriptor_of_row(row).n_int < 1) {
            continue;
        }
        const std::int32_t v = t.int_value(row, 0);
        if (v < 0 || v > read) {
            line_no_ = line;
            return fail(edg_refused, say(4628, t.row(row).block_number, v, read));
        }
    }
    return true;
}

} // namespace zm::model::edg_reader
