/*
 * Builds the XML document of the device and its blocks in memory and then writes it to a file. One
 * XmlExport walks the device's tables and the block rows and feeds an XmlWriter, which appends to
 * a single string and keeps a stack of open elements, so begin and end calls have to pair up. The
 * run changes the selected block type and the block server's language, both shared through the
 * model, and sets them back after the last block. Texts and limits of a value are asked of the
 * selected type, so selecting the type comes before writing a block's values.
 */
#include "tool/model/xml_export.h"

#include <algorithm>
#include <cstring>

#include "platform/os/output_file.h"
#include "platform/os/cp1252.h"
#include "platform/os/numbers.h"
#include "tool/model/device_tables.h"
#include "tool/model/listing.h"
#include "tool/model/model.h"

namespace zm::model {

// Works byte by byte, which is enough because a 1252 character is one byte. A `continue` inside
// the switch moves on to the next byte, so the code after it sees just the bytes without a
// replacement of their own.
std::string xml_escape(std::string_view cp1252) {
    std::string out;
    out.reserve(cp1252.size());
    for (const char ch : cp1252) {
        const auto b = static_cast<unsigned char>(ch);
        switch (ch) {
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '&': out += "&amp;"; continue;
        case '"': out += "&quot;"; continue;
        case '\'': out += "&apos;"; continue;
        case '\t': out += "&#9;"; continue;
        case '\n': out += "&#10;"; continue;
        case '\r': out += "&#13;"; continue;
        default: break;
        }
        // Tab, line feed and carriage return have already left through the switch, so this catches
        // the other bytes below 0x20.
        if (b < 0x20) {
            out += "\xEF\xBF\xBD";
            continue;
        }
        const std::string utf8 = platform::cp1252_to_utf8(std::string_view(&ch, 1));
        // The five bytes 1252 leaves undefined arrive as C1 controls: written as references.
        if (utf8.size() == 2 && static_cast<unsigned char>(utf8[0]) == 0xC2 && static_cast<unsigned char>(utf8[1]) < 0xA0) {
            // Byte 0x81 comes back as C2 81 and is written as a reference with the hexadecimal
            // number 81. The no-break space 0xA0 comes back as C2 A0, fails the test and stays
            // plain UTF-8.
            out += platform::format_c("&#x%X;", static_cast<unsigned char>(utf8[1]));
        } else {
            out += utf8;
        }
    }
    return out;
}

XmlWriter::XmlWriter() : out_("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n") {}

// Completes the start tag of the innermost element and puts its text behind it. Clearing `pending`
// makes this happen once per element and ends the time in which attributes are accepted. It works
// on the top of the stack, so it has to run before an element is pushed or popped.
void XmlWriter::write_pending() {
    if (!stack_.empty() && stack_.back().pending) {
        out_ += '>';
        out_ += xml_escape(stack_.back().text);
        stack_.back().pending = false;
    }
}

void XmlWriter::begin_element(std::string_view name, std::string_view text) {
    if (depth() >= kMaxDepth) {
        return;
    }
    // The parent's start tag must be complete before anything of the child is written; a parent's
    // own text therefore stands ahead of its first child.
    write_pending();
    if (!stack_.empty()) {
        out_ += '\n';
        // One tab per open ancestor: with two elements open, the child starts after two tabs. The
        // root needs no line feed because the XML declaration already ends in one.
        out_.append(stack_.size(), '\t');
    }
    out_ += '<';
    out_ += name;
    // Name and text are copied, so the caller's strings need not outlive the call. The name is
    // needed again for the end tag.
    stack_.push_back({std::string(name), std::string(text), true});
}

void XmlWriter::add_attribute(std::string_view name, std::string_view value) {
    if (stack_.empty() || !stack_.back().pending) {
        return;
    }
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    out_ += xml_escape(value);
    out_ += '"';
}

bool XmlWriter::end_element() {
    if (stack_.empty()) {
        return false;
    }
    write_pending();
    // The stored text decides the layout, not the presence of children: an element with neither
    // also gets its end tag on a new line. The element itself is still on the stack, hence one tab
    // less than the stack's size.
    if (stack_.back().text.empty()) {
        out_ += '\n';
        out_.append(stack_.size() - 1, '\t');
    }
    out_ += "</";
    out_ += stack_.back().name;
    out_ += '>';
    stack_.pop_back();
    return true;
}

// Ends the elements from the innermost outwards until the stack is empty. The string is moved out,
// so the writer is used up afterwards.
std::string XmlWriter::close() {
    while (end_element()) {
    }
    return std::move(out_);
}

namespace {

// 1.5 becomes 1.500. Table limits go through here even when the row's data type is int.
std::string fixed3(double v) { return platform::format_c("%.3f", v); }

// Good for a single run, because closing the writer gives its string away.
class XmlExport {
public:
    XmlExport(Model& m, int language) : m_(m), language_(language) {}

    std::string run() {
        tables_.select_device_table_language(language_);
        tables_.select_block_value_table_language(language_);
        // French is replaced by English while the combined version is 3 or lower: version 3 with
        // language 2 gives 1, version 4 gives 2. The tables and the Language element keep the
        // requested language.
        const int server_language = (language_ == 2 && m_.versions.get_operating_version() <= 3) ? 1 : language_;
        m_.server.call_dll_set_language(server_language);
        const int saved_type = m_.types.get_selected_block_type();

        w_.begin_element("XMLSchemaISO1745");
        w_.add_attribute("xmlns", kXmlNamespace);
        w_.begin_element("Device");
        const int line = m_.versions.get_device_line();
        element("Type", line == line_n ? "ZM84-2" : (line == line_f ? "ZM84-1" : "ZM84"));
        element("Language", language_ == 1 ? "eng" : (language_ == 2 ? "fra" : "deu"));
        element("Protocol", "ISO1745");
        element("Operating_vers", std::to_string(version_within_line(m_.versions.get_operating_version())));
        w_.begin_element("FunctionblockList");
        device_block();
        for (int row = 0; row < m_.tables.block_count; ++row) {
            if (!is_fixed_block_type(m_.types.get_block_type_of_index(m_.tables.row(row).type_index))) {
                block(row);
            }
        }
        m_.types.select_block_type(saved_type);
        m_.server.call_dll_set_language(m_.block_server_language());
        return w_.close();
    }

private:
    void element(std::string_view name, std::string_view text) {
        w_.begin_element(name, text);
        w_.end_element();
    }

    // A null `value` leaves out the Value element, as for signals and the device's parameters.
    void table_entry(const char* tag, const table_row& r, const std::string& name, const std::string& description,
                     const std::string* value, int iso_block) {
        w_.begin_element(tag);
        element("Name", name);
        element("Description", description);
        element("Datatype", r.data_type == table_int ? "int" : "float");
        element("Access", r.access == access_read_write ? "r/w" : (r.access == access_write ? "w" : "r"));
        if (value != nullptr) {
            element("Value", *value);
        }
        element("ValueMin", fixed3(r.minimum));
        element("ValueMax", fixed3(r.maximum));
        element("ValueOff", r.off_flag != 0 ? "true" : "false");
        element("IsoBlock", std::to_string(iso_block));
        element("IsoNumber", std::to_string(r.iso_number));
        element("IsoCode", std::to_string(r.iso_code));
        w_.end_element();
    }

    // The device setting at a configuration row's position, as the settings dialog holds it.
    int device_setting(int index) const {
        const auto& s = m_.records.device_settings;
        // The case numbers are zero-based row positions of device table 1, so the order here has
        // to match the order of that table. Positions above 7 yield 0.
        switch (index) {
        case 0: return s.device_protocol_code;
        case 1: return s.values.baud_index;
        case 2: return s.values.address;
        case 3: return s.values.frequency;
        case 4: return s.values.language;
        case 5: return s.can.node_id;
        case 6: return s.can.baud_index;
        case 7: return s.values.freeze_outputs;
        default: return 0;
        }
    }

    void device_list(const char* list, const char* tag, int table) {
        w_.begin_element(list);
        tables_.select_device_table(table);
        int count = 0;
        tables_.get_device_table_count(count);
        // Table rows count from 1. A row that cannot be fetched is left out but still uses up its
        // number, so later settings stay aligned: row 3 gets setting 2, the address, even if row 2
        // was skipped.
        for (int row = 1; row <= count; ++row) {
            const table_row* r = nullptr;
            std::string name, description;
            if (tables_.get_device_table_row(row, r, name, description) != 0) {
                continue;
            }
            const std::string value = std::to_string(device_setting(row - 1));
            table_entry(tag, *r, name, description, table == 1 ? &value : nullptr, 0);
        }
        w_.end_element();
    }

    // The device's own signals are fetched with type 0 and written with ISO block 0; a block
    // passes its type and number.
    void signal_list(int block_type, int iso_block) {
        w_.begin_element("SignalList");
        tables_.select_block_value_table(block_type);
        int count = 0;
        tables_.get_block_value_table_count(count);
        for (int row = 1; row <= count; ++row) {
            const table_row* r = nullptr;
            std::string name, description;
            if (tables_.get_block_value_table_row(row, r, name, description) == 0) {
                table_entry("Signal", *r, name, description, nullptr, iso_block);
            }
        }
        w_.end_element();
    }

    void device_block() {
        w_.begin_element("Functionblock");
        w_.add_attribute("Name", "Device");
        device_list("ConfigurationList", "Configuration", 1);
        device_list("ParameterList", "Parameter", 0);
        signal_list(0, 0);
        w_.end_element();
    }

    // `index` counts within the kind and leads to text, limits and grid position; `pool_index`
    // counts within the row's integers or floats. The two differ for configuration values when the
    // row has parameters in front of them.
    void value_entry(const char* tag, int row, int kind, int index, int pool_index) {
        auto& types = m_.types;
        auto& t = m_.tables;
        const bool is_int = kind == ZB84_SHORT_CONFIG || kind == ZB84_SHORT_PARAM;
        std::string short_text, long_text;
        types.get_type_value_text(kind, index, short_text, long_text);
        w_.begin_element(tag);
        element("Name", short_text);
        element("Description", long_text);
        element("Datatype", is_int ? "int" : "float");
        element("Access", "r/w");
        element("Value", is_int ? std::to_string(t.int_value(row, pool_index))
                                : fixed3(static_cast<double>(t.float_value(row, pool_index))));
        type_value lo{}, hi{};
        std::int32_t off = 0, enumerated = 0;
        const bool has_min = types.get_type_value_min(kind, index, lo, off, enumerated) == 0;
        const bool has_max = types.get_type_value_max(kind, index, hi) == 0;
        // The question marks stay in the document when the type yields no limit.
        std::string min_text = "??", max_text = "??";
        // A short configuration value whose minimum is -31000 takes both limits from its choices:
        // the first is the return value, the last comes back through the argument. The maximum
        // fetched above is then not used.
        if (is_int && has_min && kind == ZB84_SHORT_CONFIG && lo.s == -31000) {
            int last = 0;
            const int first = types.enumerate_value_choices(kind, index, last);
            min_text = std::to_string(first);
            max_text = std::to_string(last);
        } else {
            if (has_min) {
                min_text = is_int ? std::to_string(lo.s) : fixed3(static_cast<double>(lo.f));
            }
            if (has_max) {
                max_text = is_int ? std::to_string(hi.s) : fixed3(static_cast<double>(hi.f));
            }
        }
        element("ValueMin", min_text);
        element("ValueMax", max_text);
        // The minimum query fills `off`, so the flag counts only when that query succeeded.
        element("ValueOff", has_min && off != 0 ? "true" : "false");
        element("IsoBlock", std::to_string(t.row(row).block_number));
        int number = 0, code = 0;
        const bool addressed = get_grid_position(kind, index, number, code) == 0;
        element("IsoNumber", addressed ? std::to_string(number) : "??");
        element("IsoCode", addressed ? std::to_string(code) : "??");
        w_.end_element();
    }

    void block(int row) {
        auto& t = m_.tables;
        const block_row& b = t.row(row);
        const int type = m_.types.get_block_type_of_index(b.type_index);
        const type_descriptor& d = t.descriptor_of_row(row);
        m_.params.prepare_block_values_at(row, false);
        // The value count below and the queries in value_entry name no type; they answer for the
        // selected one.
        m_.types.select_block_type(type);
        value_counts c;
        m_.types.get_type_value_count(c);
        // Never more values than the row owns in the pools.
        const int sp = std::clamp<int>(c.sp, 0, d.n_int);
        // Parameters take their share first and the configuration gets what is left: with n_int
        // 10, sp 7 and a count of 5, sc becomes 3. Clamping sp beforehand keeps the upper bound
        // here from going negative.
        const int sc = std::clamp<int>(c.sc, 0, d.n_int - sp);
        const int fp = std::clamp<int>(c.fp, 0, d.n_float);
        const int fc = std::clamp<int>(c.fc, 0, d.n_float - fp);

        w_.begin_element("Functionblock");
        // A type without texts has no text 0 to read, so its Name attribute is empty.
        w_.add_attribute("Name", d.n_text > 0 ? text_value_string(t.text(row, 0)) : std::string());
        element("Type", std::to_string(type));
        element("Number", std::to_string(b.block_number));
        element("Typename", m_.types.get_type_name(b.type_index));
        w_.begin_element("ConfigurationList");
        // Configuration values lie behind the parameters in the row: with sp 7, the third one (i =
        // 2) is integer 9.
        for (int i = 0; i < sc; ++i) {
            value_entry("Configuration", row, ZB84_SHORT_CONFIG, i, sp + i);
        }
        for (int i = 0; i < fc; ++i) {
            value_entry("Configuration", row, ZB84_FLOAT_CONFIG, i, fp + i);
        }
        w_.end_element();
        w_.begin_element("ParameterList");
        for (int i = 0; i < sp; ++i) {
            value_entry("Parameter", row, ZB84_SHORT_PARAM, i, i);
        }
        for (int i = 0; i < fp; ++i) {
            value_entry("Parameter", row, ZB84_FLOAT_PARAM, i, i);
        }
        w_.end_element();
        signal_list(type, b.block_number);
        w_.end_element();
    }

    Model& m_;
    int language_;
    DeviceTables tables_;
    XmlWriter w_;
};

} // namespace

std::string format_xml_export(Model& m, int language) {
    if (language < 0 || language > 2) {
        language = 0;
    }
    return XmlExport(m, language).run();
}

// The document is complete before the file is touched, so an exception while building it leaves an
// existing file as it was.
int export_xml(Model& m, const std::filesystem::path& path, int language, platform::OsError* error) {
    return platform::write_unless_protected(path, format_xml_export(m, language), error) ? 0 : -1;
}

} // namespace zm::model
