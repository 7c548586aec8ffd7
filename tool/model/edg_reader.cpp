#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>
#include <stdlib.h>
#include <system_error>
#include <unistd.h>

#include "platform/os/cp1252.h"
#include "platform/os/line_io.h"
#include "platform/os/numbers.h"
#include "platform/os/xdg.h"
#include "platform/ui/strings.h"
#include "tool/model/edg_file.h"
#include "tool/model/commands.h"
#include "tool/model/model.h"
#include "tool/model/scan_numbers.h"

namespace zm::model {

using platform::Answer;
using platform::Buttons;
using platform::Icon;

namespace {

// Lines far beyond anything the writer makes are not an engineering file.
constexpr std::size_t kMaxFileLine = 64 * 1024;
constexpr int kReadBlockLimit = kMaxBlocks;
// Files of programs before this major version numbered display and variable blocks lower.
constexpr int kRenumberBelowMajor = 7;

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// What keeps a block line from giving its numbers, for the message: the first field that
// is not a whole number, else what is missing or left over.
std::string block_line_fault(std::string_view line) {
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
            return platform::format_c("the block line's field %zu, \"%.*s\", is not a whole number", i + 1,
                                      static_cast<int>(std::min<std::size_t>(fields[i].size(), 40)),
                                      fields[i].data());
        }
    }
    if (fields.size() < kFields) {
        return platform::format_c("the block line ends after %zu of its %zu fields", fields.size(), kFields);
    }
    if (fields.size() > kWithSlot) {
        return platform::format_c("\"%.*s\" follows the block line's fields",
                                  static_cast<int>(std::min<std::size_t>(fields[kWithSlot].size(), 40)),
                                  fields[kWithSlot].data());
    }
    return "the block line does not give its fields in their places";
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

std::string value_fault(const std::string& line, std::size_t start, std::size_t end, const char* kind) {
    const std::string_view value = std::string_view(line).substr(start + 1, end - start - 1);
    return platform::format_c("the value \"%.*s\" is not %s", static_cast<int>(std::min<std::size_t>(value.size(), 40)),
                              value.data(), kind);
}

// Where a zero byte in `line` hides more than blanks and zero bytes behind it; npos when
// none does. Such a line, cut at its zero byte, would lose what follows in silence.
std::size_t hiding_zero(std::string_view line) {
    const std::size_t zero = line.find('\0');
    if (zero == std::string_view::npos ||
        line.find_first_not_of(std::string_view(" \t\0", 3), zero) == std::string_view::npos) {
        return std::string_view::npos;
    }
    return zero;
}

// Some editors put a byte-order mark in front of a file they saved as UTF-8.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

enum class Mode { open, merge };

// One pass over the lines of a file into a copy of the engineering. Open starts from an
// empty engineering, merge from the open one; either is taken over only when the whole
// file was read.
class Reader {
public:
    Reader(Model& m, Mode mode, int dx, int dy)
        : m_(m), mode_(mode), dx_(dx), dy_(dy), t_(make_tables()),
          old_line_(m.versions.get_device_line()), file_line_(old_line_) {
        if (mode_ == Mode::merge) {
            *t_ = m.tables;
            rec_ = m.records;
            device_ = m.device.get_device_fields();
        } else {
            t_->type_descriptor_table = m.tables.type_descriptor_table;
            rec_.reset(m.language);
            rec_.project_info.read_project_info_line("Proj_upd:??");
            device_ = {0, 1, 2, 1, 0, 0, 0, 0};
        }
        base_blocks_ = t_->block_count;
        base_connections_ = t_->connection_count;
        if (base_blocks_ > 0) {
            const block_row& last = t_->row(base_blocks_ - 1);
            const type_descriptor& d = t_->descriptor_of_row(base_blocks_ - 1);
            run_int_ = last.int_offset + d.n_int;
            run_float_ = last.float_offset + d.n_float;
            run_text_ = last.text_offset + d.n_text;
        }
        base_int_ = run_int_;
        base_float_ = run_float_;
        base_text_ = run_text_;
        rec_.texts.mark_text_count();
    }

    EdgStatus run(platform::LineReader& lines);

private:
    bool fail(int result, std::string message) {
        status_.result = result;
        status_.line = line_no_;
        status_.message = line_no_ > 0 ? platform::format_c("line %zu: ", line_no_) + message : message;
        return false;
    }
    // A number that does not fit its field, or a float that is nan or inf.
    bool out_of_range() { return fail(edg_refused, "a number is out of range or not a number"); }
    bool beyond_sheet(const char* what, std::int32_t x, std::int32_t y) {
        return fail(edg_refused,
                    platform::format_c("%s %d, %d lies beyond the sheet (at most %d from its origin)", what,
                                       x, y, kMaxSheetCoordinate));
    }
    bool ask_ok(int caption, const std::string& text, Buttons buttons = Buttons::ok_cancel,
                Icon icon = Icon::warning) {
        const platform::MessageBox box{std::string(platform::load_string(m_.language, caption)), text, buttons, icon};
        const Answer a = m_.prompt.ask(box);
        return a == Answer::ok || a == Answer::yes;
    }
    std::string str(int n) const { return std::string(platform::load_string(m_.language, n)); }

    bool line(std::string_view l);
    bool version_line(std::string_view l);
    bool missing_version_check();
    bool switch_version(int combined);
    bool device_line(std::string_view l);
    bool pin_references();
    bool block_line(std::string_view l);
    bool value_line(std::string_view l);
    bool connection_line(std::string_view l);
    bool text_line(std::string_view l);
    void commit();
    void restore_version();

    Model& m_;
    Mode mode_;
    int dx_, dy_;
    TablesPtr t_;
    EngineeringRecords rec_;
    device_record device_;
    std::int32_t co_ = 0;
    EdgStatus status_;
    std::size_t line_no_ = 0;

    int old_line_;
    int file_line_;
    int major_ = kRenumberBelowMajor;
    bool version_seen_ = false;
    bool asked_missing_version_ = false;
    std::unique_ptr<EngineeringTables> live_backup_;
    int old_version_ = 0;

    int base_blocks_ = 0, base_connections_ = 0;
    int run_int_ = 0, run_float_ = 0, run_text_ = 0;
    int base_int_ = 0, base_float_ = 0, base_text_ = 0;
    // 64 bits: the file's offsets may be anything an int holds, and so may their distances.
    std::int64_t diff_int_ = 0, diff_float_ = 0, diff_text_ = 0;
    int prev_number_ = 0;
    int current_row_ = -1;
    int cur_int_ = 0, cur_float_ = 0, cur_text_ = 0;
    bool in_values_ = false;
    // The zero byte that hides the rest of the line being read (npos: none).
    std::size_t hiding_zero_ = std::string_view::npos;
    std::size_t block_line_no_ = 0;
    // The pin blocks read, with the line of each: their references are checked once every
    // block of the file is known.
    std::vector<std::pair<int, std::size_t>> pin_rows_;
    int dropped_ = 0;
    bool description_ = false;
    bool description_full_ = false;
    bool device_seen_ = false;
    bool texts_full_told_ = false;
};

bool Reader::switch_version(int combined) {
    // The open engineering is kept aside unconverted: the version switch converts only
    // an empty one, and a failed read puts both back.
    if (!live_backup_) {
        live_backup_ = std::make_unique<EngineeringTables>(m_.tables);
        old_version_ = m_.versions.get_operating_version();
    }
    m_.tables.block_count = 0;
    m_.tables.connection_count = 0;
    const int ok = m_.versions.change_operating_version(combined);
    t_->type_descriptor_table = m_.tables.type_descriptor_table;
    return ok == 1;
}

void Reader::restore_version() {
    if (!live_backup_) {
        return;
    }
    m_.tables.block_count = 0;
    m_.tables.connection_count = 0;
    if (m_.versions.get_operating_version() != old_version_) {
        m_.versions.change_operating_version(old_version_);
    }
    m_.tables = *live_backup_;
}

bool Reader::missing_version_check() {
    if (version_seen_ || asked_missing_version_) {
        return true;
    }
    asked_missing_version_ = true;
    if (!ask_ok(152, str(218))) {
        return fail(edg_refused, "the file has no version line and the user cancelled");
    }
    version_seen_ = true;
    rec_.file_version_text = "version:??";
    return true;
}

bool Reader::version_line(std::string_view l) {
    if (!starts_with(l, "version_a:")) {
        return mode_ == Mode::open ? missing_version_check() : true;
    }
    // Only the first version line counts: a later one would switch the version under the
    // blocks already read.
    if (version_seen_) {
        return fail(edg_refused, "a second version line");
    }
    const std::string s(l);
    int major = -1, minor = -1;
    const int n = scan_numbers(s.c_str(), "version_a:%d.%d.", &major, &minor);
    if (n == kNumberOutOfRange) {
        return out_of_range();
    }
    if (n < 1) {
        major = -1;
    }
    int version = 1;
    int line = file_line_;
    for (const auto& [key, which] : {std::pair{"BV=", line_x}, {"BVf=", line_f}, {"BVn=", line_n}}) {
        const auto at = s.find(key);
        if (at != std::string::npos) {
            line = which;
            if (scan_numbers(s.c_str() + at + std::strlen(key), "%d", &version) == kNumberOutOfRange) {
                return out_of_range();
            }
            break;
        }
    }
    version_seen_ = true;
    const int lang = m_.language;

    if (mode_ == Mode::merge) {
        const int current_line = m_.versions.get_device_line();
        const int current = version_within_line(m_.versions.get_line_version(current_line));
        if (line != line_n && (line != current_line || version != current)) {
            ask_ok(152, platform::format_string(lang, 261, version, line_device_name(line), current,
                                                line_device_name(current_line)),
                   Buttons::ok, Icon::warning);
            return fail(edg_refused, platform::format_c("version %d of %s differs from the open engineering",
                                                        version, line_device_name(line)));
        }
        return true;
    }

    rec_.file_version_text = s;
    major_ = major;
    file_line_ = line;
    if (major < 1) {
        file_line_ = line_x;
        if (!ask_ok(152, str(218))) {
            return fail(edg_refused, "an older file version and the user cancelled");
        }
        if (m_.versions.get_operating_version() != 1 && !switch_version(1)) {
            return fail(edg_refused, "cannot switch to version 1 of ZM84");
        }
        return true;
    }
    const int current = version_within_line(m_.versions.get_line_version(line));
    if (version == current && line == old_line_) {
        return true;
    }
    if (version >= 1 && version <= 9 && !m_.versions.library_name(line, version).empty()) {
        const int old_current = version_within_line(m_.versions.get_operating_version());
        if (!ask_ok(152, platform::format_string(lang, 244, version, line_device_name(line), old_current,
                                                 line_device_name(old_line_)))) {
            return fail(edg_refused, "the user kept the installed operating version");
        }
        if (!switch_version(combined_version(line, version))) {
            return fail(edg_refused, platform::format_c("cannot switch to operating version %d of %s", version,
                                                        line_device_name(line)));
        }
        return true;
    }
    if (!ask_ok(152, platform::format_string(lang, 259, version, line_device_name(line)))) {
        return fail(edg_refused, platform::format_c("operating version %d of %s is unknown", version,
                                                    line_device_name(line)));
    }
    // Going on means going on with the loaded block server, so the device must be of its
    // line: a device of another line would not fit the types read.
    file_line_ = m_.versions.get_device_line();
    return true;
}

bool Reader::device_line(std::string_view l) {
    const std::string s(l);
    const std::string rest = s.substr(kDeviceKey.size());
    if (!starts_with(rest, "ZM84") && !starts_with(rest, "5316")) {
        return fail(edg_refused, "the device is not a ZM84");
    }
    char w1[16] = {}, w2[16] = {}, w3[16] = {};
    device_record d = device_;
    const std::string key(kDeviceKey);
    const auto so_form = [&] {
        std::int32_t so = 0;
        const int n =
            scan_numbers(s.c_str(), (key + "%15s %15s %15s po=%d rel=%d m1=%d m2=%d so=%d gg=%d").c_str(), w1,
                         w2, w3, &d.po, &d.rel, &d.m1, &d.m2, &so, &d.gg);
        d.sb = 0;
        d.sc = 0;
        return n != kNumberOutOfRange;
    };
    std::size_t second = rest.find(' ');
    second = second == std::string::npos ? rest.size() : rest.find_first_not_of(' ', second);
    bool in_range = true;
    if (second < rest.size() && rest[second] == '2') {
        const int n = scan_numbers(
            s.c_str(), (key + "%15s %15s %15s po=%d rel=%d m1=%d m2=%d sb=%d sc=%d gg=%d").c_str(), w1, w2,
            w3, &d.po, &d.rel, &d.m1, &d.m2, &d.sb, &d.sc, &d.gg);
        in_range = n != kNumberOutOfRange;
        if (in_range && n < 10) {
            d = device_;
            in_range = so_form();
        }
    } else {
        in_range = so_form();
    }
    if (!in_range) {
        return out_of_range();
    }
    // A field beyond the values a device can have would be written back into an order code
    // that reads as another device, or as none: refused, not bounded.
    struct Field {
        const char* key;
        std::int32_t value, low, high;
        bool oem; // 8 is the OEM extension
    };
    for (const Field& f : {Field{"po", d.po, 0, 1, false}, Field{"rel", d.rel, 0, 1, false},
                           Field{"m1", d.m1, 0, 4, false}, Field{"m2", d.m2, -1, 4, false},
                           Field{"sb", d.sb, 0, 2, true}, Field{"sc", d.sc, 0, 2, true}}) {
        if ((f.value < f.low || f.value > f.high) && !(f.oem && f.value == 8)) {
            return fail(edg_refused, platform::format_c("device field %s=%d is not %d to %d%s", f.key, f.value,
                                                        f.low, f.high, f.oem ? " or 8" : ""));
        }
    }
    // Device types beyond the table would index past every per-type table later.
    if (d.gg < 0 || d.gg > 8) {
        return fail(edg_refused, platform::format_c("unknown device type %d", d.gg));
    }
    if (d.gg / 3 != file_line_) {
        return fail(edg_refused, platform::format_c("device type %d is not of the file's device line %s", d.gg,
                                                    line_device_name(file_line_)));
    }
    d.co = co_;
    device_ = d;
    device_seen_ = true;
    return true;
}

bool Reader::block_line(std::string_view l) {
    if (mode_ == Mode::merge && !version_seen_ && !missing_version_check()) {
        return false;
    }
    auto& t = *t_;
    const int row = t.block_count;
    if (row >= kReadBlockLimit) {
        return fail(edg_block_sequence, "too many blocks");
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
        return fail(edg_refused, block_line_fault(s));
    }
    if (!within_bound(b.x, kMaxSheetCoordinate) || !within_bound(b.y, kMaxSheetCoordinate)) {
        return beyond_sheet("block position", b.x, b.y);
    }
    if (!is_file_block_number(b.block_number)) {
        return fail(edg_refused, platform::format_c("block number %d is not %d to %d", b.block_number,
                                                    kFirstFileBlockNumber, kLastFileBlockNumber));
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
                return fail(edg_refused, platform::format_c("block %d: type %d is unknown", b.block_number, *number));
            }
        }
    }
    if (type_index < 0 || type_index >= kTypeSlots || types.get_block_type_of_index(type_index) == 0) {
        return fail(edg_block_sequence, platform::format_c("type index %d is not a type of this block server",
                                                           type_index));
    }
    if (seq != row - base_blocks_) {
        return fail(edg_block_sequence, platform::format_c("block %d where block %d was expected", seq,
                                                           row - base_blocks_));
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
                return fail(edg_no_value_slot, "no free value slot");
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
        return fail(edg_too_many_vuser, "too many VUSER blocks");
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
                return fail(edg_refused, "value offsets do not match the block types");
            }
        } else {
            ask_ok(152, first ? str(154) : platform::format_string(m_.language, 157, prev_number_), Buttons::ok);
        }
    }
    const type_descriptor& d = t.type_descriptor_table[static_cast<std::size_t>(type_index)];
    if (run_int_ + d.n_int > kIntPoolSize) {
        return fail(edg_int_pool_full, "integer pool full");
    }
    if (run_float_ + d.n_float > kFloatPoolSize) {
        return fail(edg_float_pool_full, "float pool full");
    }
    if (run_text_ + d.n_text > kTextPoolSize) {
        return fail(edg_text_pool_full, "text pool full");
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
        return fail(edg_blocks_full, "5000 blocks reached");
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
        return fail(edg_refused, platform::format_c("a zero byte at column %zu hides the rest of the value line",
                                                    hiding_zero_ + 1));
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
                        return fail(edg_refused, value_fault(s, start, i, "a whole number"));
                    }
                    if (cur_int_ >= kIntPoolSize) {
                        return fail(edg_int_pool_full, "integer pool full");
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
                        return fail(edg_refused, value_fault(s, start, i, "a number"));
                    }
                    if (cur_float_ >= kFloatPoolSize) {
                        return fail(edg_float_pool_full, "float pool full");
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
            return fail(edg_refused, value_fault(s, start, s.size(), "ended by \";\""));
        }
        return true;
    }
    if (starts_with(l, " T_para:")) {
        if (cur_text_ >= kTextPoolSize) {
            return fail(edg_text_pool_full, "text pool full");
        }
        std::string_view text = l.substr(8, kTextSize);
        text = text.substr(0, text.find_first_of("\r\n"));
        text_value v{};
        if (!text.empty()) {
            std::memcpy(v.data(), text.data(), text.size());
        }
        t.text_value_pool[static_cast<std::size_t>(cur_text_++)] = v;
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

bool Reader::connection_line(std::string_view l) {
    auto& t = *t_;
    const std::string s(l);
    int index = 0, from = 0, to = 0;
    connection_row c;
    route_row rt{};
    const int n =
        scan_numbers(s.c_str(), "V%d= %d %d %d %d %d %d %d %d %d %d %d %d", &index, &from, &c.source_pin, &to,
                     &c.dest_pin, &c.route_points, &rt[0], &rt[1], &rt[2], &rt[3], &rt[4], &rt[5], &rt[6]);
    if (n == kNumberOutOfRange) {
        return out_of_range();
    }
    if (std::any_of(rt.begin(), rt.end(), [](std::int32_t v) { return !within_bound(v, kMaxRouteOffset); })) {
        return fail(edg_refused,
                    platform::format_c("connection %d: a route offset lies beyond the sheet (at most %d)",
                                       index, kMaxRouteOffset));
    }
    if (n < 5) {
        return fail(edg_connection_sequence, "a connection line needs index, source and destination");
    }
    if (n < 6) {
        c.route_points = 0;
    }
    const int read = t.block_count - base_blocks_;
    if (from < 0 || from >= read || to < 0 || to >= read) {
        return fail(edg_connection_sequence, platform::format_c("connection %d names a block that was not read",
                                                                index));
    }
    c.source_row = from + base_blocks_;
    c.dest_row = to + base_blocks_;
    const PinKind a = pin_kind(t.descriptor_of_row(c.source_row), c.source_pin);
    const PinKind b = pin_kind(t.descriptor_of_row(c.dest_row), c.dest_pin);
    if (!pins_match(a, b)) {
        const int n1 = t.row(c.source_row).block_number;
        const int n2 = t.row(c.dest_row).block_number;
        if (mode_ == Mode::open) {
            if (!ask_ok(152, platform::format_string(m_.language, 156, n1, n2))) {
                return fail(edg_refused, platform::format_c("connection from %d to %d does not fit", n1, n2));
            }
        } else {
            ask_ok(152, platform::format_string(m_.language, 158, n1, n2), Buttons::ok);
        }
        ++dropped_;
        return true;
    }
    const int read_connections = t.connection_count - base_connections_;
    if (index != read_connections + dropped_) {
        return fail(mode_ == Mode::open ? edg_block_sequence : edg_connection_sequence,
                    platform::format_c("connection %d where %d was expected", index, read_connections + dropped_));
    }
    // At most 8999 connections: the last table row stays free.
    if (t.connection_count >= kMaxConnections - 1) {
        return fail(mode_ == Mode::open ? edg_block_sequence : edg_too_many_connections,
                    "more than 8999 connections");
    }
    t.connection(t.connection_count) = c;
    t.route_table[static_cast<std::size_t>(t.connection_count)] = rt;
    ++t.connection_count;
    return true;
}

bool Reader::text_line(std::string_view l) {
    const int read = rec_.texts.read_text_object_line(l);
    if (read == kNumberOutOfRange) {
        return out_of_range();
    }
    if (read == kTextPositionBeyondSheet) {
        return fail(edg_refused,
                    platform::format_c("a free text lies beyond the sheet (at most %d from its origin)",
                                       kMaxSheetCoordinate));
    }
    // The texts beyond the table's room are left out, and the user is told once.
    if (read == kTextsFull && !texts_full_told_) {
        texts_full_told_ = true;
        ask_ok(152, platform::format_string(m_.language, 4910, kMaxTexts, static_cast<int>(line_no_)),
               Buttons::ok, Icon::information);
    }
    return true;
}

bool Reader::line(std::string_view l) {
    if (description_) {
        if (!description_full_ && !rec_.project_info.add_description_line(l)) {
            description_full_ = true;
        }
        return true;
    }
    if (l.empty()) {
        return true;
    }
    const bool value = l[0] == ' ' && l.size() > 1 && (l[1] == 'I' || l[1] == 'F' || l[1] == 'T' || l[1] == 'R');
    if (!value) {
        in_values_ = false;
    }
    // Import takes only versions, free texts, blocks, values and connections.
    if (mode_ == Mode::merge && !value && std::string_view("vTX>V").find(l[0]) == std::string_view::npos) {
        return true;
    }
    switch (l[0]) {
    case 'T':
        if (starts_with(l, "Trend")) {
            if (mode_ == Mode::open && rec_.trends.read_trend_line(l) == kNumberOutOfRange) {
                return out_of_range();
            }
        } else if (starts_with(l, "TXT=")) {
            return text_line(l);
        }
        return true;
    case 'C':
        if (starts_with(l, "CANdata") && rec_.device_settings.read_can_line(l) == kNumberOutOfRange) {
            return out_of_range();
        }
        return true;
    case 'X':
        // The description follows; for an import the file ends here.
        if (starts_with(l, kDescriptionMarker)) {
            description_ = true;
            description_full_ = mode_ == Mode::merge;
        }
        return true;
    case 'l':
        if (starts_with(l, "lhn = ")) {
            rec_.ethernet.read_host_name_line(l);
        }
        return true;
    case 'v':
        return version_line(l);
    case 'P':
        rec_.project_info.read_project_info_line(l);
        return true;
    case 'c': {
        const std::string s(l);
        int co = 0;
        const int n = scan_numbers(s.c_str(), "co=%d", &co);
        if (n == kNumberOutOfRange) {
            return out_of_range();
        }
        if (n == 1) {
            co_ = co == 0 || co == 1 ? co : 0;
            device_.co = co_;
        }
        return true;
    }
    case 'G':
        return starts_with(l, kDeviceKey) ? device_line(l) : true;
    case 'g':
        if (starts_with(l, kDeviceSettingsKey) &&
            rec_.device_settings.read_device_settings_line(l) == kNumberOutOfRange) {
            return out_of_range();
        }
        return true;
    case 'e':
        if (starts_with(l, "ethernet = ") && rec_.ethernet.read_ethernet_line(l) == kNumberOutOfRange) {
            return out_of_range();
        }
        return true;
    case 's':
        if (starts_with(l, "seite ")) {
            const std::string s(l);
            page_settings page = rec_.page;
            if (scan_numbers(s.c_str(), "seite %d %d %f", &page.page_width, &page.page_height,
                             &page.marked_scale) == kNumberOutOfRange) {
                return out_of_range();
            }
            if (!within_bound(page.page_width, kMaxSheetCoordinate) ||
                !within_bound(page.page_height, kMaxSheetCoordinate)) {
                return beyond_sheet("page size", page.page_width, page.page_height);
            }
            rec_.page = page;
        }
        return true;
    case 'Z':
        rec_.title_block.read_title_block_line(l);
        return true;
    case '>':
        return block_line(l);
    case 'V':
        return connection_line(l);
    default:
        return value ? value_line(l) : true;
    }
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
            return fail(edg_refused, platform::format_c("block %d refers to block %d of the file, which holds %d",
                                                        t.row(row).block_number, v, read));
        }
    }
    return true;
}

void Reader::commit() {
    auto& slots = rec_.value_slots;
    slots.backup_value_slots();
    slots.commit_vuser_count();
    m_.tables = *t_;
    m_.records = std::move(rec_);
    if (mode_ == Mode::open) {
        // A file without a device line gets the default device of the engineering's
        // line; an X line device there would make the file unreadable once saved.
        if (!device_seen_) {
            device_ = default_device(m_.versions.get_device_line());
            device_.co = co_;
        }
        m_.device.set_device(device_);
    }
}

EdgStatus Reader::run(platform::LineReader& lines) {
    bool ok = true;
    while (ok) {
        const auto next = lines.next();
        if (!next) {
            break;
        }
        line_no_ = lines.line_number();
        std::string_view l = *next;
        if (line_no_ == 1 && starts_with(l, kUtf8Mark)) {
            l.remove_prefix(kUtf8Mark.size());
        }
        // A zero byte ends the line, as files written by older tools expect; a value line
        // may not hide anything behind it.
        hiding_zero_ = hiding_zero(l);
        l = l.substr(0, l.find('\0'));
        ok = line(l);
    }
    if (ok && lines.failed()) {
        // The error names the file, and the line when one was too long.
        status_ = {edg_cannot_open, lines.line_number(), lines.error().message};
        ok = false;
    }
    if (ok && description_) {
        ok = pin_references();
    }
    if (ok && !description_) {
        ++line_no_;
        ok = fail(edg_incomplete,
                  in_values_ ? platform::format_c("the file ends inside the values of the block of line %zu",
                                                  block_line_no_)
                             : std::string("the file ends before its project description"));
    }
    if (!ok) {
        if (mode_ == Mode::open) {
            restore_version();
        }
        return status_;
    }
    commit();
    return status_;
}

EdgStatus read_with(Model& m, Mode mode, platform::LineReader& lines, int dx, int dy) {
    Reader reader(m, mode, dx, dy);
    return reader.run(lines);
}

EdgStatus open_failed(const std::filesystem::path& path, const platform::OsError& error) {
    return {edg_cannot_open, 0, error.message.empty() ? "cannot open " + path.string() : error.message};
}

} // namespace

EdgStatus read_engineering_file(Model& m, const std::filesystem::path& path) {
    platform::OsError error;
    auto lines = platform::LineReader::open(path, kMaxFileLine, &error);
    if (!lines) {
        return open_failed(path, error);
    }
    return read_with(m, Mode::open, *lines, 0, 0);
}

EdgStatus read_engineering_bytes(Model& m, std::string_view bytes) {
    platform::LineReader lines(bytes, kMaxFileLine);
    return read_with(m, Mode::open, lines, 0, 0);
}

EdgStatus merge_engineering_file(Model& m, const std::filesystem::path& path, int dx, int dy) {
    platform::OsError error;
    auto lines = platform::LineReader::open(path, kMaxFileLine, &error);
    if (!lines) {
        return open_failed(path, error);
    }
    return read_with(m, Mode::merge, *lines, dx, dy);
}

EdgStatus merge_engineering_bytes(Model& m, std::string_view bytes, int dx, int dy) {
    platform::LineReader lines(bytes, kMaxFileLine);
    return read_with(m, Mode::merge, lines, dx, dy);
}

namespace {

// The private folder goes with the process that made it (not with a forked child).
struct PrivateFolder {
    std::filesystem::path path;
    pid_t owner = 0;
    ~PrivateFolder() {
        if (!path.empty() && ::getpid() == owner) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
};

} // namespace

std::filesystem::path temporary_engineering_path() {
    static std::once_flag once;
    static PrivateFolder folder;
    std::call_once(once, [] {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string pattern =
            (runtime != nullptr && *runtime != 0 ? std::string(runtime) : std::string("/tmp")) + "/zm84-edg-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            folder.path = pattern;
            folder.owner = ::getpid();
        }
    });
    return folder.path.empty() ? std::filesystem::path() : folder.path / "out0.x";
}

std::string read_result_text(int language, const EdgStatus& status) {
    const int r = status.result;
    if (r == edg_refused || r == edg_cannot_open || r == edg_block_sequence || r == edg_connection_sequence ||
        (r <= edg_blocks_full && r >= edg_text_pool_full)) {
        return std::string(platform::load_string(language, 40 - r));
    }
    if (r == edg_too_many_connections) {
        return std::string(platform::load_string(language, 48));
    }
    if (r == edg_no_value_slot) {
        return platform::format_string(language, 49, kValueSlots);
    }
    if (r == edg_too_many_vuser) {
        return platform::format_string(language, 50, kMaxVuserBlocks);
    }
    return status.message;
}

std::string read_failure_text(int language, const std::filesystem::path& path, const EdgStatus& status) {
    const std::string result = read_result_text(language, status);
    // The reader's own messages name the line; the system's messages name the file.
    std::string detail = status.message;
    if (detail.find(path.string()) == std::string::npos) {
        detail = path.string() + (detail.empty() ? "" : ": " + detail);
    }
    detail = platform::utf8_to_cp1252(detail);
    return result == status.message ? detail : result + "\n" + detail;
}

EdgStatus open_project(Model& m) {
    EdgStatus status = read_engineering_file(m, m.project.file_path());
    if (status.ok()) {
        m.project.set_project_modified(0);
        m.project.save_undo_state();
        m.hooks.project.check_time_slot_load();
        m.hooks.window.post_command(editor::cmd::kRepaint);
        return status;
    }
    m.prompt.ask(platform::MessageBox{std::string(platform::load_string(m.language, 40)),
                                      read_failure_text(m.language, m.project.file_path(), status),
                                      Buttons::ok, Icon::warning});
    return status;
}

} // namespace zm::model
