/*
 * Prints the engineering as text, block by block in order of block number, and keeps the help
 * texts of library blocks. write_listing runs a ListingWriter, which indexes the connections, then
 * puts the project header and each block's wiring and values line by line into a ListingSink. The
 * writer reads the page's line counter to decide on page breaks but leaves counting to the sink's
 * callbacks; format_listing supplies a sink that collects one string. Value names depend on the
 * block type selected in the model's types, which is shared state, so code that reads names must
 * select first.
 */
#include "tool/model/listing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/os/atomic_file.h"
#include "platform/os/line_io.h"
#include "platform/os/numbers.h"
#include "platform/os/output_file.h"
#include "platform/ui/strings.h"
#include "tool/model/model.h"
#include "platform/os/scan_c.h"

namespace zm::model {

namespace {

std::string label(int language, int n, std::size_t size) {
    std::string s(platform::load_string(language, n));
    if (s.size() > size) {
        s.resize(size);
    }
    return s;
}

const std::string kRuleEquals(62, '=');
const std::string kRuleDash(62, '-');
const std::string kRuleDot(62, '.');

class ListingWriter {
public:
    ListingWriter(Model& m, ListingSink& sink, int lines_per_page)
        : m_(m), t_(m.tables), sink_(sink), labels_(load_print_labels(m.language)) {
        page_.lines_per_page = lines_per_page;
    }

    void run() {
        // Must come before any block: pin_lines indexes the two lists by row, and they have no
        // entries until this has run.
        index_connections();
        header();
        // The first row of every number; fixed functions have no entry of their own.
        std::vector<int> first(2000, -1);
        // Slots are block numbers, so the pass over first prints in ascending number order
        // whatever the row order; numbers outside 0 to 1999 are left out. If rows 3 and 8 both
        // have number 40 and row 3 is a fixed type, row 8 is printed.
        for (int r = 0; r < t_.block_count; ++r) {
            const int number = t_.row(r).block_number;
            if (number < 0 || number >= 2000 || first[static_cast<std::size_t>(number)] >= 0) {
                continue;
            }
            if (!is_fixed_block_type(m_.types.get_block_type_of_index(t_.row(r).type_index))) {
                first[static_cast<std::size_t>(number)] = r;
            }
        }
        for (const int row : first) {
            if (row >= 0) {
                block(row);
            }
        }
        // A last page with lines on it is closed with false, where the break in block passes true.
        if (page_.line > 1 && sink_.new_page) {
            sink_.new_page(page_, false);
        }
    }

private:
    void put(const std::string& line) { sink_.line(line, page_); }

    void header() {
        auto& info = m_.records.project_info;
        std::string line;
        info.get_project_text_line(line, 3, m_.language);
        put(line);
        info.get_project_text_line(line, 2, m_.language);
        put(line);
        put(kRuleEquals);
        for (int kind = 1; info.get_project_text_line(line, kind, m_.language); kind = 0) {
            put(line);
        }
    }

    std::string type_short(int row) { return m_.types.get_type_short_name(t_.row(row).type_index); }
    int kind_of(int row) { return m_.types.get_block_type_of_index(t_.row(row).type_index); }

    // Name of the net a pin block refers to, or of a variable block itself.
    std::string net_name(int var_row) {
        if (var_row < 0 || var_row >= t_.block_count || t_.descriptor_of_row(var_row).n_text <= 0) {
            return "NC";
        }
        return text_value_string(t_.text(var_row, 0));
    }
    std::string net_of_pin_block(int row) {
        // The first integer value names the variable block by its row plus one: 5 means row 4. A
        // 0, or a type without integer values, gives var -1 and so NC.
        const int ref = t_.descriptor_of_row(row).n_int > 0 ? t_.int_value(row, 0) : 0;
        const int var = ref - 1;
        if (var < 0 || var >= t_.block_count) {
            return "NC";
        }
        const int k = kind_of(var);
        return k == kTypeYVar || k == kTypeZVar ? net_name(var) : std::string("NC");
    }

    std::string value_name(int kind, int index) {
        std::string s, l;
        if (m_.types.get_type_value_text(kind, index, s, l) != 0 || s.empty()) {
            return platform::format_c("%d-%d-", kind, index);
        }
        return s;
    }

    // The connections of every row, by the row they end at and by the row they start from,
    // each in connection order: looked up per pin, the listing stays linear in its size.
    void index_connections() {
        const auto rows = static_cast<std::size_t>(std::max(t_.block_count, 0));
        ending_at_.assign(rows, {});
        starting_from_.assign(rows, {});
        for (int c = 0; c < t_.connection_count; ++c) {
            const connection_row& con = t_.connection(c);
            // An end without a valid row is left out of its list, so a half-connected line is
            // still found from the other end; pin_lines then skips it because the partner has no
            // row.
            if (con.dest_row >= 0 && con.dest_row < t_.block_count) {
                ending_at_[static_cast<std::size_t>(con.dest_row)].push_back(c);
            }
            if (con.source_row >= 0 && con.source_row < t_.block_count) {
                starting_from_[static_cast<std::size_t>(con.source_row)].push_back(c);
            }
        }
    }

    // One line per connection at each pin: inputs name their source, outputs their
    // destination; a net block stands for its net.
    void pin_lines(int row, int first_pin, int end_pin, bool inputs) {
        const int type_index = t_.row(row).type_index;
        const std::vector<int>& own_connections =
            (inputs ? ending_at_ : starting_from_)[static_cast<std::size_t>(row)];
        // Lines are ordered by pin, then by connection. An output that feeds three blocks gives
        // three lines, an unconnected pin none.
        for (int pin = first_pin; pin < end_pin; ++pin) {
            for (const int c : own_connections) {
                const connection_row& con = t_.connection(c);
                const int own_row = inputs ? con.dest_row : con.source_row;
                const int own_pin = inputs ? con.dest_pin : con.source_pin;
                const int other_row = inputs ? con.source_row : con.dest_row;
                const int other_pin = inputs ? con.source_pin : con.dest_pin;
                if (own_row != row || own_pin != pin || other_row < 0 || other_row >= t_.block_count) {
                    continue;
                }
                const std::string own = format_pin_reference(m_, type_index, pin);
                const int k = kind_of(other_row);
                // An input's net is reached through a pin block that refers to the variable block;
                // an output ends at the variable block itself, which carries the net's name.
                const bool net = inputs ? (k == kTypeXPin || k == kTypeDPin) : (k == kTypeYVar || k == kTypeZVar);
                if (net) {
                    put(platform::format_c("  %s:%s  %s %s", labels_.pin.c_str(), own.c_str(),
                                           (inputs ? labels_.from_net : labels_.to_net).c_str(),
                                           (inputs ? net_of_pin_block(other_row) : net_name(other_row)).c_str()));
                } else {
                    const std::string other = format_pin_reference(m_, t_.row(other_row).type_index, other_pin);
                    put(platform::format_c("  %s:%s  %s%3d %s:%s  %s", labels_.pin.c_str(), own.c_str(),
                                           (inputs ? labels_.from_block : labels_.to_block).c_str(),
                                           t_.row(other_row).block_number, labels_.pin.c_str(), other.c_str(),
                                           type_short(other_row).c_str()));
                }
            }
        }
        // Put even when no pin is connected, so wiring gives two dotted rules per block, one after
        // the inputs and one after the outputs.
        put(kRuleDot);
    }

    void wiring(int row) {
        const type_descriptor& d = t_.descriptor_of_row(row);
        // Pins are numbered outputs first, but inputs are listed first. With 2 outputs and 5 pins
        // in all, the first call covers offsets 2 to 4 from kFirstPin, the second offsets 0 and 1.
        const int outputs = d.analog_out + d.digital_out;
        pin_lines(row, kFirstPin + outputs, kFirstPin + d.pin_count(), true);
        pin_lines(row, kFirstPin, kFirstPin + outputs, false);
    }

    void short_values(int row, int kind, int first, int count) {
        const int config = kind == ZB84_SHORT_CONFIG ? 1 : 0;
        for (int i = 0; i < count; ++i) {
            std::string text;
            // i counts within the kind, while first + i is the place in the row: after 4 short
            // parameters, configuration value 0 is read from integer 4.
            m_.params.format_param_value_text(t_.row(row).type_index, config, i, t_.int_value(row, first + i), text);
            put(platform::format_c("  %-6s= %s", value_name(kind, i).c_str(), text.c_str()));
        }
    }

    void float_values(int row, int kind, int first, int count) {
        for (int i = 0; i < count; ++i) {
            const float v = t_.float_value(row, first + i);
            const std::string name = value_name(kind, i);
            // The comparison is exact: -32000 prints the off label, -31999 is still printed as a
            // number.
            if (v == -32000.0f) {
                put(platform::format_c("  %-6s= %s", name.c_str(), labels_.off.c_str()));
            } else {
                put(platform::format_c("  %-6s= %7.*f", name.c_str(), 3, static_cast<double>(v)));
            }
        }
    }

    void block(int row) {
        const block_row& b = t_.row(row);
        const int type = m_.types.get_block_type_of_index(b.type_index);
        const type_descriptor& d = t_.descriptor_of_row(row);
        put(kRuleEquals);
        // get_type_value_count and value_name are given no block type and work on the selected
        // one, so the selection comes before both.
        m_.types.select_block_type(type);
        value_counts c;
        m_.types.get_type_value_count(c);
        if (d.n_text > 0) {
            put(platform::format_c("%-6s %s", value_name(ZB84_TEXT_FIELD, 0).c_str(), text_value_string(t_.text(row, 0)).c_str()));
        }
        std::string short_name, long_name;
        m_.types.get_type_text(short_name, long_name);
        put(platform::format_c("%s: %3d   %s %s : %s", labels_.block_number.c_str(), b.block_number,
                               labels_.function.c_str(), short_name.c_str(), long_name.c_str()));
        put(platform::format_c("%s=%d", labels_.sample_code.c_str(), b.sample_code));
        put(kRuleDash);
        wiring(row);

        // Values as the parameter dialog shows them: the row's values in the server's instance.
        m_.params.prepare_block_values_at(row, false);
        // wiring has selected other types by way of format_pin_reference, so this block's type is
        // selected again before its value names are read.
        m_.types.select_block_type(type);
        // The counts are held within what the row stores, parameters first. With 5 integers, 4
        // parameters and 3 configuration values, sc becomes 1. As sp cannot exceed n_int, the
        // upper bound of the clamp does not fall below its lower bound 0.
        const int sp = std::min<int>(c.sp, d.n_int);
        const int sc = std::clamp<int>(c.sc, 0, d.n_int - sp);
        const int fp = std::min<int>(c.fp, d.n_float);
        const int fc = std::clamp<int>(c.fc, 0, d.n_float - fp);
        short_values(row, ZB84_SHORT_PARAM, 0, sp);
        m_.types.select_block_type(type);
        float_values(row, ZB84_FLOAT_PARAM, 0, fp);
        put("\n");
        short_values(row, ZB84_SHORT_CONFIG, sp, sc);
        m_.types.select_block_type(type);
        float_values(row, ZB84_FLOAT_CONFIG, fp, fc);
        if (d.n_text > 1) {
            put("\n");
            for (int i = 1; i < d.n_text; ++i) {
                put(platform::format_c("  %-6s= %s", value_name(ZB84_TEXT_FIELD, i).c_str(),
                                       text_value_string(t_.text(row, i)).c_str()));
            }
        }
        if (uses_value_slot(type)) {
            const auto& slots = m_.records.value_slots;
            put(" ----");
            put(platform::format_c("  W int = %7.3f", static_cast<double>(slots.get_slot_float(b.value_slot))));
            put(platform::format_c("  A/H   = %d", slots.get_slot_int(b.value_slot)));
        }
        // Keeps a block from starting in the last lines of a page: with 60 lines per page the
        // break comes once the counter is at 55 or more. Otherwise a blank line separates the
        // blocks.
        if (page_.lines_per_page - 6 < page_.line) {
            if (sink_.new_page) {
                sink_.new_page(page_, true);
            }
        } else {
            put(" ");
        }
    }

    Model& m_;
    EngineeringTables& t_;
    ListingSink& sink_;
    listing_labels labels_;
    listing_page page_;
    std::vector<std::vector<int>> ending_at_, starting_from_;
};

} // namespace

// A text that fills its array has no terminator; the search stays within the size and the whole
// array is then taken.
std::string text_value_string(const text_value& t) {
    const auto* end = static_cast<const char*>(std::memchr(t.data(), 0, t.size()));
    return std::string(t.data(), end != nullptr ? static_cast<std::size_t>(end - t.data()) : t.size());
}

listing_labels load_print_labels(int language) {
    listing_labels l;
    l.block_number = label(language, 227, 14);
    l.function = label(language, 36, 12);
    l.sample_code = label(language, 230, 22);
    l.from_block = label(language, 228, 18);
    l.to_block = label(language, 229, 18);
    l.to_net = label(language, 273, 18);
    l.from_net = label(language, 274, 18);
    l.pin = label(language, 74, 6);
    l.off = label(language, 61, 6);
    for (int i = 0; i < 5; ++i) {
        l.value_counts[static_cast<std::size_t>(i)] = label(language, 209 + i, 40);
    }
    return l;
}

void write_listing(Model& m, ListingSink& sink, int lines_per_page) {
    // Each printed block changes the selection, so the caller's is kept here and put back after
    // the run.
    const int saved_type = m.types.get_selected_block_type();
    ListingWriter(m, sink, lines_per_page).run();
    m.types.select_block_type(saved_type);
}

std::string format_listing(Model& m) {
    std::string out;
    ListingSink sink;
    sink.line = [&out](std::string_view line, listing_page& page) {
        // A line may itself hold a break: the writer's "\n" becomes two CR LF pairs, one from this
        // loop and one from the end of the line.
        for (const char ch : line) {
            if (ch == '\n') {
                out += "\r\n";
            } else {
                out += ch;
            }
        }
        out += "\r\n";
        // Holding the counter at 1 keeps the text unpaged: block compares 1000 - 6 = 994 with 1,
        // and run finds no page to close. new_page can therefore stay unset.
        page.line = 1;
    };
    write_listing(m, sink, 1000);
    return out;
}

bool write_listing_file(Model& m, const std::filesystem::path& path, platform::OsError* error) {
    // A write-protected file stays as it is, as a saved engineering does.
    return platform::write_unless_protected(path, format_listing(m), error);
}

std::string format_pin_reference(Model& m, int type_index, int pin) {
    const type_descriptor& d = m.tables.type_descriptor_table[static_cast<std::size_t>(type_index & 255)];
    // The ranges follow each other as analog outputs, digital outputs, analog inputs, digital
    // inputs, and each failed test takes its range off index. With 2, 1 and 3 of the first three,
    // offset 4 becomes 2, then 1: analog input 1. A pin in no range keeps kind 0 and gets its full
    // offset back.
    int index = pin - kFirstPin;
    int kind = 0;
    if (index >= 0 && index < d.analog_out) {
        kind = ZB84_ANALOG_OUTPUT;
    } else if ((index -= d.analog_out) >= 0 && index < d.digital_out) {
        kind = ZB84_DIGITAL_OUTPUT;
    } else if ((index -= d.digital_out) >= 0 && index < d.analog_in) {
        kind = ZB84_ANALOG_INPUT;
    } else if ((index -= d.analog_in) >= 0 && index < d.digital_in) {
        kind = ZB84_DIGITAL_INPUT;
    } else {
        index = pin - kFirstPin;
    }
    std::string s, l;
    if (kind == 0 || m.types.select_block_type(m.types.get_block_type_of_index(type_index)) != 0 ||
        m.types.get_type_value_text(kind, index, s, l) != 0 || s.empty()) {
        s = platform::format_c("%d-%d-", kind, index);
    }
    // Pads short names and cuts long ones to exactly 6 bytes, so that what follows lines up.
    s.resize(6, ' ');
    return s;
}

// Old texts and the selection are dropped before the file is opened, so a file that cannot be
// opened leaves no help and gives 0. One that opens gives 1, even when no line in it is usable.
int ModuleHelp::read_module_help(const std::filesystem::path& folder) {
    for (auto& t : texts_) {
        t.clear();
    }
    current_ = 0;
    auto reader = platform::LineReader::open(folder / kModuleHelpFile, 64 * 1024);
    if (!reader) {
        return 0;
    }
    std::string bytes;
    while (auto line = reader->next()) {
        bytes.append(*line).append("\n");
    }
    read_module_help_text(bytes);
    return 1;
}

void ModuleHelp::read_module_help_text(std::string_view bytes) {
    for (auto& t : texts_) {
        t.clear();
    }
    current_ = 0;
    int used = 0;
    platform::LineReader reader(bytes, 64 * 1024);
    while (auto full = reader.next()) {
        const std::string line(full->substr(0, kMaxLine));
        int type = 0;
        char word[kMaxLine + 1] = {};
        // Takes the number and the next word up to white space: for a library type 12, "12 Filter
        // x" stores "Filter". The width 80 needs 81 bytes in word, so kMaxLine must not drop below
        // 80.
        if (platform::scan_c(line.c_str(), "%d %80s", &type, word) != 2 || !is_library_block_type(type)) {
            continue;
        }
        const int length = static_cast<int>(std::strlen(word));
        // used only grows: a type listed twice keeps the later text, but both lengths count. A
        // text that no longer fits empties its type's entry, even one filled earlier, while a
        // shorter one further down can still be taken.
        if (used + length < kPoolSize - 1) {
            texts_[static_cast<std::size_t>(type)] = word;
            used += length;
        } else {
            texts_[static_cast<std::size_t>(type)].clear();
        }
    }
}

// A type that is no library block moves the selection to entry 0 and gives 0, so the help of the
// block selected before does not linger.
int ModuleHelp::select_module_help(int block_type) {
    current_ = is_library_block_type(block_type) ? block_type : 0;
    return current_ != 0 ? 1 : 0;
}

const std::string& ModuleHelp::get_module_help_text() const { return texts_[static_cast<std::size_t>(current_)]; }

} // namespace zm::model
