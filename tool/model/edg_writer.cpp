#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <vector>

#include "platform/os/atomic_file.h"
#include "platform/os/line_io.h"
#include "platform/os/numbers.h"
#include "platform/ui/strings.h"
#include "tool/model/edg_file.h"
#include "tool/model/file_reasons.h"
#include "tool/model/model.h"

#ifndef ZM_PROGRAM_VERSION_MAJOR
#define ZM_PROGRAM_VERSION_MAJOR 7
#define ZM_PROGRAM_VERSION_MINOR 0
#define ZM_PROGRAM_VERSION_PATCH 0
#endif

namespace zm::model {

using platform::append_fixed;
using platform::append_int;
using platform::format_c;

namespace {

constexpr const char* kBuildDate = "31.01.2019";
constexpr int kIntsPerLine = 15;
constexpr int kFloatsPerLine = 12;

const char* version_key(int line) { return line == line_n ? "BVn=" : (line == line_f ? "BVf=" : "BV="); }

std::string_view text_of(const text_value& t) { return {t.data(), ::strnlen(t.data(), t.size())}; }

// The per-block and per-connection lines are built in place: "before" and the number as
// printf("%*d", width) writes it. printf per line was most of the time of a save.
void put(std::string& line, std::string_view before, std::int64_t value, int width = 0) {
    line += before;
    append_int(line, value, width);
}

// The rows that go into the file, in ascending block number and, for equal numbers,
// in row order; rows numbered outside 1 to 5000 stay out.
std::vector<int> written_rows(const EngineeringTables& t) {
    std::vector<int> rows;
    for (int r = 0; r < std::clamp(t.block_count, 0, kMaxBlocks); ++r) {
        const int n = t.row(r).block_number;
        if (is_file_block_number(n)) {
            rows.push_back(r);
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [&](int a, int b) { return t.row(a).block_number < t.row(b).block_number; });
    return rows;
}

} // namespace

program_version this_program_version() {
    return {ZM_PROGRAM_VERSION_MAJOR, ZM_PROGRAM_VERSION_MINOR, ZM_PROGRAM_VERSION_PATCH};
}

std::optional<std::string> format_engineering_file(Model& m, std::string* why) {
    auto& rec = m.records;
    const auto& t = m.tables;
    // Every line but the description's is one record of texts and numbers: a control
    // character in a text, which no way in should let through, is a blank, and a line break
    // ends no line.
    platform::CrlfWriter out(platform::CrlfWriter::Controls::blanked);

    const program_version pv = this_program_version();
    const int line = m.versions.get_device_line();
    out.format_line("version_a:%u.%u.%u %s %s%d", pv.major, pv.minor, pv.build, kBuildDate, version_key(line),
                    version_within_line(m.versions.get_operating_version()));

    const device_record& d = m.device.get_device_fields();
    const std::string code = format_order_code(d);
    if (d.gg > 5) {
        out.line(std::string(kDeviceKey) + code +
                 format_c(" po=%d rel=%d m1=%d m2=%d sb=%d sc=%d gg=%d", d.po, d.rel, d.m1, d.m2, d.sb, d.sc, d.gg));
        out.format_line("co=%d", d.co);
    } else {
        out.line(std::string(kDeviceKey) + code +
                 format_c(" po=%d rel=%d m1=%d m2=%d so=0 gg=%d", d.po, d.rel, d.m1, d.m2, d.gg));
    }
    out.line(rec.device_settings.device_settings_line());
    out.line(rec.ethernet.ethernet_line());
    out.line(rec.ethernet.host_name_line());
    out.line(rec.device_settings.can_line());
    out.format_line("seite %d %d %f", rec.page.page_width, rec.page.page_height,
                    static_cast<double>(rec.page.marked_scale));
    for (const auto& l : rec.project_info.project_info_lines(m.language)) {
        out.line(l);
    }
    for (const auto& l : rec.title_block.title_block_lines()) {
        out.line(l);
    }
    for (int i = 0; i < rec.texts.text_count(); ++i) {
        out.line(rec.texts.text_line(i));
    }

    // Sequence numbers and compact offsets follow the write order.
    const std::vector<int> rows = written_rows(t);
    std::vector<int> seq(static_cast<std::size_t>(std::clamp(t.block_count, 0, kMaxBlocks)), -1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        seq[static_cast<std::size_t>(rows[i])] = static_cast<int>(i);
    }
    // A large file grown by doubling spends more time in fresh pages than in writing.
    std::size_t estimate = 64 * 1024 + 80 * static_cast<std::size_t>(std::clamp(t.connection_count, 0, kMaxConnections));
    for (const int r : rows) {
        const type_descriptor& desc = t.descriptor_of_row(r);
        estimate += 128 + 7 * static_cast<std::size_t>(desc.n_int) + 12 * static_cast<std::size_t>(desc.n_float) +
                    (10 + kTextSize) * static_cast<std::size_t>(desc.n_text);
    }
    out.reserve(out.str().size() + estimate);
    int io = 0, fo = 0, to = 0;
    std::string l;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int r = rows[i];
        const block_row& b = t.row(r);
        const type_descriptor& desc = t.descriptor_of_row(r);
        const int type = m.types.get_block_type_of_index(b.type_index);
        // ">%2d= %3d %3d %3d=%4d %3d %3d %3d %3d %3d %3d %3d"
        l.clear();
        put(l, ">", static_cast<int>(i), 2);
        put(l, "= ", b.x, 3);
        put(l, " ", b.y, 3);
        put(l, " ", b.type_index, 3);
        put(l, "=", type, 4);
        for (const int v : {io, fo, to, b.block_number, b.sample_code, b.predecessor, b.value_slot}) {
            put(l, " ", v, 3);
        }
        out.line(l);
        const bool pin_block = type == kTypeXPin || type == kTypeDPin;
        if (pin_block && desc.n_int != 1) {
            if (why != nullptr) {
                *why = platform::format_string(m.language, 4647, b.block_number);
            }
            return std::nullopt;
        }
        // ":%4d " per value, kIntsPerLine to a line.
        l.assign(" I_para");
        for (int k = 0; k < desc.n_int; ++k) {
            std::int32_t v = t.int_value(r, k);
            if (pin_block) {
                // The referenced row (v - 1) as its sequence number + 1, 0 for none; compared
                // before the subtraction, which the smallest int would overflow.
                v = v >= 1 && v <= static_cast<std::int64_t>(seq.size()) && seq[static_cast<std::size_t>(v - 1)] >= 0
                        ? seq[static_cast<std::size_t>(v - 1)] + 1
                        : 0;
            }
            put(l, ":", v, 4);
            l += ' ';
            if ((k + 1) % kIntsPerLine == 0) {
                l += ';';
                out.line(l);
                l.assign(" I_para");
            }
        }
        l += ';';
        out.line(l);
        // ":%6f " per value, kFloatsPerLine to a line.
        l.assign(" F_para");
        for (int k = 0; k < desc.n_float; ++k) {
            l += ':';
            append_fixed(l, static_cast<double>(t.float_value_pool[static_cast<std::size_t>(b.float_offset + k)]), 6);
            l += ' ';
            if ((k + 1) % kFloatsPerLine == 0) {
                l += ';';
                out.line(l);
                l.assign(" F_para");
            }
        }
        l += ';';
        out.line(l);
        for (int k = 0; k < desc.n_text; ++k) {
            l.assign(" T_para:");
            l += text_of(t.text(r, k));
            out.line(l);
        }
        if (b.value_slot >= 0) {
            // " R_para: %d %6f"
            l.clear();
            put(l, " R_para: ", rec.value_slots.get_slot_int(b.value_slot));
            l += ' ';
            append_fixed(l, static_cast<double>(rec.value_slots.get_slot_float(b.value_slot)), 6);
            out.line(l);
        }
        io += desc.n_int;
        fo += desc.n_float;
        to += desc.n_text;
    }

    out.line(" Verdrahtungs Liste");
    int index = 0;
    for (int c = 0; c < std::clamp(t.connection_count, 0, kMaxConnections); ++c) {
        const connection_row& con = t.connection(c);
        const auto seq_of = [&](int row) {
            return row >= 0 && row < static_cast<int>(seq.size()) ? seq[static_cast<std::size_t>(row)] : -1;
        };
        const int from = seq_of(con.source_row);
        const int to_seq = seq_of(con.dest_row);
        if (from < 0 || to_seq < 0) {
            continue; // an end that is not written takes its connection with it
        }
        // "V%2d= %3d %3d  %3d %3d", then " %3d" for the count and seven route values, or " 0"
        l.clear();
        put(l, "V", index++, 2);
        put(l, "= ", from, 3);
        put(l, " ", con.source_pin, 3);
        put(l, "  ", to_seq, 3);
        put(l, " ", con.dest_pin, 3);
        if (con.route_points != 0) {
            const route_row& rt = t.route_table[static_cast<std::size_t>(c)];
            put(l, " ", con.route_points, 3);
            for (std::size_t k = 0; k < 7; ++k) {
                put(l, " ", rt[k], 3);
            }
        } else {
            l += " 0";
        }
        out.line(l);
    }
    for (const auto& l : rec.trends.trend_lines()) {
        out.line(l);
    }
    // The description's lines are kept as they are, tabs and all: each is a line of its own
    // behind the marker, which the reader takes whole.
    for (const auto& l : rec.project_info.project_description_lines()) {
        out.line(l, platform::CrlfWriter::Controls::kept);
    }
    return out.take();
}

EdgStatus write_engineering_file(Model& m, const std::filesystem::path& path, const FileWriter& writer) {
    EdgStatus status;
    std::string why;
    const auto bytes = format_engineering_file(m, &why);
    if (!bytes) {
        return {edg_refused, 0, why, 0, false};
    }
    platform::OsError error;
    const bool ok = writer ? writer(path, *bytes, &error) : platform::write_file_atomic(path, *bytes, &error);
    if (!ok) {
        // The file and why, in the user's language, as the save's box shows it.
        status.result = edg_refused;
        status.code = error.code != 0 || !error.message.empty() ? error.code : EIO;
        status.message = status.code != 0 ? unwritable_file_text(m.language, path, error) : error.message;
    }
    return status;
}

} // namespace zm::model
