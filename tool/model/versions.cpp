/*
 * Keeps track of which block server libraries exist, which version is in use on each of the three
 * device lines, and moves an engineering from one version to another. A combined number carries
 * line and version together, and the small functions at the top convert between the two forms.
 * probe_block_servers fills the library table that the queries read. change_operating_version
 * loads the new library, lets convert_engineering build the new tables aside, and either takes
 * them over or returns to the old library with messages.
 */
#include "tool/model/versions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>

#include "platform/ui/strings.h"
#include "platform/os/program_folder.h"
#include "tool/model/commands.h"
#include "tool/model/model.h"

namespace zm::model {

namespace {

// Indexed by line number, and find_block_server_files turns a letter's position back into the
// line, so the order must follow the values of line_x, line_f and line_n.
constexpr char kLineLetters[3] = {'X', 'F', 'N'};

// Strips the line from a combined number and leaves a plain version alone: 35 and 25 both give 5,
// 7 stays 7.
int reduce_version(int v) { return v > 30 ? v - 30 : (v > 20 ? v - 20 : v); }

} // namespace

// The limits belong to the lower line: 20 is still X, 21 to 30 are F, and 31 upwards is N.
int line_of_operating_version(int combined) {
    if (combined > 30) {
        return line_n;
    }
    return combined <= 20 ? line_x : line_f;
}

int version_within_line(int combined) {
    switch (line_of_operating_version(combined)) {
    case line_n:
        return combined - 30;
    case line_f:
        return combined - 20;
    default:
        return combined;
    }
}

// The reverse of version_within_line: line F with version 3 gives 23. The version has to stay
// within its line, as F with 11 would give 31, which reads back as N.
int combined_version(int line, int version) {
    return line == line_n ? 30 + version : (line == line_f ? 20 + version : version);
}

const char* line_device_name(int line) {
    return line == line_n ? "ZM84-2" : (line == line_f ? "ZM84-1" : "ZM84");
}

Versions::Versions(Model& model) : m_(model), program_folder_(platform::program_folder()) {}

// Moves the type's line alone; the line in use stays, unlike in set_device_line_from_type.
void Versions::set_type_device_line(int device_type) { type_line_ = line_of_device_type(device_type); }

void Versions::set_device_line_from_type(int device_type) {
    line_ = line_of_device_type(device_type);
    type_line_ = line_;
}

// Answers from the chosen version, which can differ from the current one after
// set_operating_version or during a version change.
int Versions::get_line_version(int line) const {
    line = std::clamp(line, 0, 2);
    return combined_version(line, chosen_[static_cast<std::size_t>(line)]);
}

void Versions::select_operating_version(int v) {
    const int n = reduce_version(v);
    current_[static_cast<std::size_t>(line_)] = n;
    chosen_[static_cast<std::size_t>(line_)] = n;
}

// Makes a combined number the state in use: both lines, and the current and chosen version of that
// line. The other two lines keep their versions.
void Versions::enable_version_menus(int combined) {
    line_ = line_of_operating_version(combined);
    type_line_ = line_;
    current_[static_cast<std::size_t>(line_)] = version_within_line(combined);
    chosen_[static_cast<std::size_t>(line_)] = version_within_line(combined);
}

void Versions::set_operating_version(int v) { chosen_[static_cast<std::size_t>(line_)] = reduce_version(v); }

// The result is the zero-based place of the current version among the libraries found, the
// counterpart of select_version_by_ordinal. With libraries 3, 5 and 7 and current version 5 it is
// 1; with none it is -1.
int Versions::count_versions() const {
    int n = 0;
    const int current = current_[static_cast<std::size_t>(line_)];
    for (int v = 1; v <= kVersionsPerLine && v <= current; ++v) {
        if (!library_name(line_, v).empty()) {
            ++n;
        }
    }
    return n - 1;
}

int Versions::select_version_by_ordinal(int k) const {
    int seen = 0;
    for (int v = 1; v <= kVersionsPerLine; ++v) {
        // seen advances only for versions that have a library, because the right side is not
        // evaluated for an empty name. With libraries 3, 5 and 7, k = 1 gives version 5.
        if (!library_name(line_, v).empty() && seen++ == k) {
            return combined_version(line_, v);
        }
    }
    // No such ordinal: the answer lies one past the last version of the line.
    return combined_version(line_, kVersionsPerLine + 1);
}

// A line or version out of range gives a reference to a static empty string, so callers can test
// for empty without checking ranges first.
const std::string& Versions::library_name(int line, int version) const {
    static const std::string none;
    if (line < 0 || line > 2 || version < 1 || version > kVersionsPerLine) {
        return none;
    }
    return libraries_[static_cast<std::size_t>(line)][static_cast<std::size_t>(version - 1)];
}

// The line in v is dropped and line_ is used: 25 asks for version 5 of the line in use.
// is_valid_version takes the line from the number instead.
bool Versions::has_version_library(int v) const { return !library_name(line_, reduce_version(v)).empty(); }

bool Versions::is_valid_version(int combined) const {
    return !library_name(line_of_operating_version(combined), version_within_line(combined)).empty();
}

// Combined 23 gives "ZB84F03.dll" before the platform's own file naming is applied. The clamp
// keeps the version at two digits.
std::filesystem::path Versions::get_version_library_path(int combined) const {
    char name[32];
    std::snprintf(name, sizeof name, "ZB84%c%02d.dll", kLineLetters[line_of_operating_version(combined)],
                  std::clamp(version_within_line(combined), 0, 99));
    return program_folder_ / platform::library_file_name(name);
}

int max_block_number_of(int combined) {
    switch (line_of_operating_version(combined)) {
    case line_f:
        return 450;
    case line_n:
        return 1950;
    default:
        // Only line X depends on the version: 4 allows 250, and 5 or higher allows 450.
        return version_within_line(combined) < 5 ? 250 : 450;
    }
}

int Versions::get_max_block_number() const { return max_block_number_of(get_operating_version()); }

// A library counts as present when its file can be opened; it is not loaded here. The answer is
// the highest version found, or 0 for none or an unknown letter.
int Versions::find_block_server_files(char letter) {
    const char* at = std::find(std::begin(kLineLetters), std::end(kLineLetters), letter);
    if (at == std::end(kLineLetters)) {
        return 0;
    }
    const auto line = static_cast<std::size_t>(at - kLineLetters);
    int highest = 0;
    for (int v = 1; v <= kVersionsPerLine; ++v) {
        char name[32];
        std::snprintf(name, sizeof name, "ZB84%c%02d.dll", letter, v);
        std::ifstream probe(program_folder_ / platform::library_file_name(name), std::ios::binary);
        auto& entry = libraries_[line][static_cast<std::size_t>(v - 1)];
        // Emptied when the file is absent, so that a repeated probe also drops libraries that have
        // gone.
        entry = probe.is_open() ? name : "";
        if (probe.is_open()) {
            highest = v;
        }
    }
    return highest;
}

void Versions::set_available_versions() {
    for (int line = 0; line < 3; ++line) {
        auto& current = current_[static_cast<std::size_t>(line)];
        // A line whose current version has its library keeps both its current and its chosen
        // version. Otherwise both move to the highest one found: current 6 with libraries 3 and 5
        // becomes 5, and with no library 0.
        if (!library_name(line, current).empty()) {
            continue;
        }
        int highest = 0;
        for (int v = 1; v <= kVersionsPerLine; ++v) {
            if (!library_name(line, v).empty()) {
                highest = v;
            }
        }
        current = highest;
        chosen_[static_cast<std::size_t>(line)] = highest;
    }
}

// The library table must be complete before the versions are set, since set_available_versions
// reads nothing else.
void Versions::probe_block_servers() {
    for (char letter : kLineLetters) {
        find_block_server_files(letter);
    }
    set_available_versions();
}

void Versions::restore_state(const line_state& s) {
    line_ = s.line;
    type_line_ = s.type_line;
    current_ = s.current;
    chosen_ = s.chosen;
}

// Picks the hardware values by line_, so line_ must already name the line of the loaded library.
void Versions::apply_block_server_setup() {
    switch (line_) {
    case line_x:
        m_.server.call_dll_set_hardware(1, 2, 1, -1, -1, 0);
        break;
    case line_f:
        m_.server.call_dll_set_hardware(1, 2, 1, -1, -1, 3);
        break;
    default:
        m_.server.call_dll_set_hardware(1, 0, -1, 0, 0, 6);
        break;
    }
    m_.server.call_dll_set_language(m_.block_server_language());
}

// Loads only when no library is loaded or its path is not that of the operating version. Otherwise
// just hardware and language are sent again. Returns 0 on success and -1 when loading fails.
int Versions::ensure_current_block_server() {
    if (!m_.server.loaded() || m_.server.path() != get_version_library_path(get_operating_version())) {
        return load_current_block_server();
    }
    apply_block_server_setup();
    return 0;
}

int Versions::load_current_block_server() {
    if (m_.server.load_block_server(get_version_library_path(get_operating_version())) != 0) {
        return -1;
    }
    // A library loaded again starts from its own defaults: hardware and language go again.
    apply_block_server_setup();
    return 0;
}

// Returns 1 when the engineering now runs on the new version, 0 when it is back on the old one.
// The old state is saved first because line and version fields are changed along the way, before
// it is known whether the conversion holds.
int Versions::change_operating_version(int combined) {
    // convert_engineering only appends to these lists, so leftovers of an earlier attempt would
    // show up in the new messages.
    missing_types_.clear();
    numbers_not_allowed_.clear();
    connection_errors_.clear();
    pool_overflow_.clear();
    messages_.clear();
    const line_state before = save_state();
    const int old_version = get_operating_version();
    const int new_line = line_of_operating_version(combined);
    // Only the type's line and the chosen version move now, which is enough for get_line_version
    // to give the new combined number further down. line_ and current_ follow in
    // enable_version_menus after success.
    type_line_ = new_line;
    chosen_[static_cast<std::size_t>(new_line)] = version_within_line(combined);

    const auto path = get_version_library_path(combined);
    m_.server.free_block_server();
    if (m_.server.load_block_server(path) != 0) {
        m_.prompt.ask(platform::MessageBox{std::string(platform::load_string(m_.language, 63)), path.string(),
                                           platform::Buttons::ok, platform::Icon::error});
        // The type map needs no rebuild on this path, as convert_engineering has not run yet.
        restore_state(before);
        load_current_block_server();
        return 0;
    }
    {
        // The new server works with the line and version it was loaded for.
        const line_state loaded = save_state();
        // apply_block_server_setup reads line_, so the new line is put in just for this call and
        // taken out again. The restored state still holds the new type line and chosen version.
        line_ = new_line;
        current_[static_cast<std::size_t>(new_line)] = version_within_line(combined);
        apply_block_server_setup();
        restore_state(loaded);
    }
    // Taken before the conversion, which rebuilds the type map; afterwards the old indices could
    // no longer be turned into types.
    std::vector<int> previous_types(static_cast<std::size_t>(m_.types.type_count()));
    for (int i = 0; i < m_.types.type_count(); ++i) {
        previous_types[static_cast<std::size_t>(i)] = m_.types.get_block_type_of_index(i);
    }
    if (convert_engineering(old_version, get_line_version(type_line_))) {
        enable_version_menus(combined);
        // Before anything can paint or be chosen: a type index of the new map may name
        // another type, or none, in the symbols and palettes of the old one.
        m_.hooks.sheet.block_types_changed(previous_types);
        m_.hooks.project.check_time_slot_load();
        m_.project.save_undo_state();
        m_.hooks.window.post_command(editor::cmd::kRepaint);
        return 1;
    }

    // Back to the previous server. The tables were never touched; only the type map
    // and descriptors are rebuilt from the old library.
    m_.server.free_block_server();
    // Must precede the reload, whose hardware setup depends on line_.
    restore_state(before);
    if (load_current_block_server() != 0) {
        m_.prompt.ask(platform::MessageBox{std::string(platform::load_string(m_.language, 63)),
                                           get_version_library_path(old_version).string(), platform::Buttons::ok,
                                           platform::Icon::error});
    }
    m_.types.build_type_map();
    m_.types.build_type_descriptors();
    messages_ = format_conversion_messages(combined, old_version);
    m_.hooks.window.send_command(17);
    m_.hooks.window.show_messages(messages_);
    return 0;
}

// Needs the new library loaded and the old type map still in place. On failure m_.tables keeps its
// blocks, values and connections, but the type map and descriptors already belong to the new
// library, so the caller has to rebuild them from the old one.
bool Versions::convert_engineering(int old_version, int chosen_version) {
    auto& t = m_.tables;
    auto& types = m_.types;
    const int n = std::clamp(t.block_count, 0, kMaxBlocks);

    // Backup: the rows with their old types and counts, the pools and the connections.
    const auto old = std::make_unique<EngineeringTables>(t);
    // Types and counts are read before the map is rebuilt, because a type_index has its meaning
    // only in the map it came from.
    std::vector<int> old_types(static_cast<std::size_t>(n));
    std::vector<value_counts> old_counts(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r) {
        old_types[static_cast<std::size_t>(r)] = types.get_block_type_of_index(t.row(r).type_index);
        old_counts[static_cast<std::size_t>(r)] = types.kind_counts(t.row(r).type_index);
    }

    types.build_type_map();
    types.build_type_descriptors();

    // The converted engineering is built aside and taken over only when it is whole.
    auto out = std::make_unique<EngineeringTables>(*old);
    // The copy in old keeps the old descriptors and out gets the rebuilt ones; the pin shift below
    // compares the two.
    out->type_descriptor_table = t.type_descriptor_table;
    bool ok = true;
    bool seen_70 = false;
    int io = 0, fo = 0, to = 0;
    // The first row that fails ends the walk.
    for (int r = 0; r < n && ok; ++r) {
        block_row b = old->row(r);
        int type = old_types[static_cast<std::size_t>(r)];
        const value_counts& oc = old_counts[static_cast<std::size_t>(r)];
        // On line N the first block 83 becomes 70, unless a row before it already has 70. Once 70
        // is taken, later rows with 83 keep their number.
        if (b.block_number == 83 && chosen_version > 30 && !seen_70) {
            b.block_number = 70;
        }
        seen_70 = seen_70 || b.block_number == 70;
        // Types 17 and 19 swap across the step from 7 to 8. Both versions are combined numbers, so
        // lines F and N count as above 7: going from 7 to 23 turns 17 into 19, and from 23 to 7
        // turns it back.
        if (type == 17 && old_version == 7 && chosen_version > 7) {
            type = 19;
        } else if (type == 19 && old_version > 7 && chosen_version < 8) {
            type = 17;
        }
        value_counts nc;
        int index = types.get_type_index(type);
        if (index < 0) {
            // Records the type as it was before the swap above. The old index is only a filler,
            // since ok is now false and out will be dropped.
            missing_types_.emplace_back(b.block_number, old_types[static_cast<std::size_t>(r)]);
            ok = false;
            index = b.type_index;
        } else {
            // The count, the number check and the defaults further down take no type argument, so
            // this type must stay selected until the row is finished.
            types.select_block_type(type);
            types.get_type_value_count(nc);
            if (!types.is_number_allowed(b.block_number)) {
                numbers_not_allowed_.emplace_back(b.block_number, type);
                ok = false;
            }
        }
        // Checked before anything of this row is written to the pools. A pool filled exactly to
        // its size still passes; when several overflow, the message names the int pool first, then
        // float, then text.
        if (io + nc.sp + nc.sc > kIntPoolSize || fo + nc.fp + nc.fc > kFloatPoolSize || to + nc.tx > kTextPoolSize) {
            pool_overflow_ = std::string(platform::load_string(m_.language, io + nc.sp + nc.sc > kIntPoolSize ? 45
                                                                          : fo + nc.fp + nc.fc > kFloatPoolSize ? 46
                                                                                                                : 47));
            ok = false;
            break;
        }
        b.type_index = index;
        // Rows are packed without gaps in row order: a first row with 3 short parameters and 2
        // short configuration values puts the second row's int_offset at 5.
        b.int_offset = io;
        b.float_offset = fo;
        b.text_offset = to;
        out->row(r) = b;

        // Old values stay by position within their kind; new ones get the type's default.
        type_value value{};
        std::int32_t extra = 0;
        for (int i = 0; i < nc.tx; ++i) {
            if (i < oc.tx) {
                out->text_value_pool[static_cast<std::size_t>(to + i)] = old->text(r, i);
            } else {
                // Cleared for each text, because all kTextSize bytes are copied and the value
                // still holds the previous default.
                std::memset(&value, 0, sizeof value);
                types.get_type_value_default(ZB84_TEXT_FIELD, i, value, extra);
                std::memcpy(out->text_value_pool[static_cast<std::size_t>(to + i)].data(), value.text, kTextSize);
            }
        }
        // old_start counts from the old row's first int value, while at is a position in the whole
        // new pool.
        auto take_ints = [&](int kind, int new_count, int old_count, int old_start, int at) {
            for (int i = 0; i < new_count; ++i) {
                std::int32_t v = 0;
                if (i < old_count) {
                    v = old->int_value(r, old_start + i);
                } else {
                    value.s = 0;
                    types.get_type_value_default(kind, i, value, extra);
                    v = value.s;
                }
                out->int_value_pool[static_cast<std::size_t>(at + i)] = v;
            }
        };
        take_ints(ZB84_SHORT_PARAM, nc.sp, oc.sp, 0, io);
        // Configuration values lie behind the parameters, so their start moves with the parameter
        // count. With 2 old and 3 new parameters, the third parameter gets its default and the
        // first configuration value goes from place 2 to place 3 of the row.
        take_ints(ZB84_SHORT_CONFIG, nc.sc, oc.sc, oc.sp, io + nc.sp);
        auto take_floats = [&](int kind, int new_count, int old_count, int old_start, int at) {
            for (int i = 0; i < new_count; ++i) {
                float v = 0.0f;
                if (i < old_count) {
                    v = old->float_value_pool[static_cast<std::size_t>(old->row(r).float_offset + old_start + i)];
                } else {
                    value.f = 0.0f;
                    types.get_type_value_default(kind, i, value, extra);
                    v = value.f;
                }
                out->float_value_pool[static_cast<std::size_t>(at + i)] = v;
            }
        };
        take_floats(ZB84_FLOAT_PARAM, nc.fp, oc.fp, 0, fo);
        take_floats(ZB84_FLOAT_CONFIG, nc.fc, oc.fc, oc.fp, fo + nc.fp);
        io += nc.sp + nc.sc;
        fo += nc.fp + nc.fc;
        to += nc.tx;
    }

    // Pin numbers follow the new counts of each pin kind; a pin that no longer exists,
    // or an end of the wrong kind, is a connection error.
    for (int c = 0; c < old->connection_count && ok; ++c) {
        connection_row con = old->connection(c);
        // Without valid rows there are no block numbers to name, so the pair 0, 0 stands in the
        // error list.
        if (con.source_row < 0 || con.source_row >= n || con.dest_row < 0 || con.dest_row >= n) {
            connection_errors_.emplace_back(0, 0);
            ok = false;
            break;
        }
        // Pins are numbered from kFirstPin by kind: analog outputs, digital outputs, analog
        // inputs, then the rest. Each step moves a pin behind one kind by that kind's change, so
        // later limits use new counts for the kinds already passed. If analog outputs grow from 2
        // to 3, the first digital output goes from kFirstPin + 2 to kFirstPin + 3.
        auto shift = [&](int row, std::int32_t& pin) {
            const type_descriptor& a = old->descriptor_of_row(row);
            const type_descriptor& b = out->descriptor_of_row(row);
            if (pin >= a.analog_out + kFirstPin) {
                pin += b.analog_out - a.analog_out;
            }
            if (pin >= b.analog_out + a.digital_out + kFirstPin) {
                pin += b.digital_out - a.digital_out;
            }
            if (pin >= b.analog_out + b.digital_out + a.analog_in + kFirstPin) {
                pin += b.analog_in - a.analog_in;
            }
        };
        shift(con.source_row, con.source_pin);
        shift(con.dest_row, con.dest_pin);
        out->connection(c) = con;
        if (!pins_match(pin_kind(out->descriptor_of_row(con.source_row), con.source_pin),
                        pin_kind(out->descriptor_of_row(con.dest_row), con.dest_pin))) {
            connection_errors_.emplace_back(out->row(con.source_row).block_number, out->row(con.dest_row).block_number);
            ok = false;
        }
    }
    if (!ok) {
        return false;
    }
    // Taken over in one assignment, after every row and connection has passed; the value slots are
    // then rebuilt from the new rows.
    t = *out;
    m_.hooks.project.rebuild_value_slots();
    return true;
}

std::string Versions::format_conversion_messages(int requested, int current) {
    const int lang = m_.language;
    std::string text = platform::format_string(lang, 256, version_within_line(requested),
                                               line_device_name(line_of_operating_version(requested)),
                                               version_within_line(current),
                                               line_device_name(line_of_operating_version(current)));
    // One message per block number, in ascending order; names from the library loaded again.
    std::map<int, std::pair<int, int>> by_number;
    for (const auto& [number, type] : missing_types_) {
        by_number[number] = {257, type};
    }
    // Entered after the missing types, so for a block number in both lists this message replaces
    // the other.
    for (const auto& [number, type] : numbers_not_allowed_) {
        by_number[number] = {356, type};
    }
    for (const auto& [number, what] : by_number) {
        const int index = m_.types.get_type_index(what.second);
        // A type the reloaded library does not know appears by its number.
        std::string name = index >= 0 ? m_.types.get_type_short_name(index) : std::to_string(what.second);
        // The two texts take their arguments in opposite order: 257 wants name then number, 356
        // number then name.
        text += what.first == 257 ? platform::format_string(lang, 257, name.c_str(), number)
                                  : platform::format_string(lang, 356, number, name.c_str());
    }
    for (const auto& [from, to] : connection_errors_) {
        text += platform::format_string(lang, 156, from, to);
        text += "\r\n";
    }
    if (!pool_overflow_.empty()) {
        text += pool_overflow_ + "\r\n";
    }
    return text;
}

// A language outside 0 to 2 becomes 0. The menus are tried first, so that a failure needs only the
// language put back, with the server and the type names not yet touched.
int Versions::switch_language(int language) {
    const int lang = language >= 0 && language <= 2 ? language : 0;
    const int before = m_.language;
    m_.language = lang;
    if (!m_.hooks.window.rebuild_language_menus(lang)) {
        m_.language = before;
        return 0;
    }
    m_.server.call_dll_set_language(m_.block_server_language());
    // The names come from the server in the new language; the caller's type stays selected.
    m_.types.save_selected_block_type();
    m_.types.build_type_map();
    m_.types.restore_selected_block_type();
    if (get_operating_version() < 2) {
        m_.hooks.window.enable_command(20, false);
    }
    m_.hooks.window.language_switched(lang);
    return 1;
}

// Keeps the parameter numbers in Vpara blocks pointing at the same parameter when a type's count
// of short parameters changes. Each block holds six pairs of block number and parameter number. A
// second call with the same two counts would shift the numbers again.
void Versions::check_vpara_blocks() {
    auto& t = m_.tables;
    auto& types = m_.types;
    for (int r = 0; r < t.block_count; ++r) {
        // Six pairs take 12 int values; a row with fewer would be read past its own values.
        if (types.get_block_type_of_index(t.row(r).type_index) != kTypeVpara || t.descriptor_of_row(r).n_int < 12) {
            continue;
        }
        for (int k = 0; k < 6; ++k) {
            std::int32_t& number = t.int_value(r, 2 * k);
            std::int32_t& param = t.int_value(r, 2 * k + 1);
            if (number == 0) {
                continue;
            }
            int type = -1;
            for (int q = 0; q < t.block_count; ++q) {
                if (t.row(q).block_number == number) {
                    type = types.get_block_type_of_index(t.row(q).type_index);
                    break;
                }
            }
            // A pair whose block does not exist, or is of a fixed type, stays as it is.
            if (type < 0 || is_fixed_block_type(type)) {
                continue;
            }
            const int a = types.cached_short_params(0, type);
            const int b = types.cached_short_params(1, type);
            // Numbers up to the old count a stay. When the count grows from 4 to 6, parameter 4
            // stays and 5 becomes 7.
            if (b > a && param > a) {
                param += b - a;
            } else if (b < a) {
                // When the count shrinks from 6 to 4, parameters 5 and 6 are gone and their pair
                // is reset to block 0, parameter 1; parameter 7 becomes 5.
                if (param > b && param <= a) {
                    number = 0;
                    param = 1;
                } else if (param > a) {
                    param -= a - b;
                }
            }
        }
    }
}

} // namespace zm::model
