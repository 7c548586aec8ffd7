#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "platform/os/atomic_file.h"
#include "platform/os/line_io.h"
#include "platform/os/numbers.h"
#include "tool/model/edg_file.h"
#include "tool/model/model.h"

#ifndef ZM_PROGRAM_VERSION_MAJOR
#define ZM_PROGRAM_VERSION_MAJOR 7
#define ZM_PROGRAM_VERSION_MINOR 0
#define ZM_PROGRAM_VERSION_PATCH 0
#endif

namespace zm::model {

using platform::format_c;

namespace {

constexpr int kFirstWrittenNumber = 1;
constexpr int kLastWrittenNumber = 5000;
constexpr const char* kBuildDate = "31.01.2019";
constexpr int kIntsPerLine = 15;
constexpr int kFloatsPerLine = 12;

const char* version_key(int line) { return line == line_n ? "BVn=" : (line == line_f ? "BVf=" : "BV="); }

std::string text_of(const text_value& t) { return std::string(t.data(), ::strnlen(t.data(), t.size())); }

// The rows that go into the file, in ascending block number and, for equal numbers,
// in row order; rows numbered outside 1 to 5000 stay out.
std::vector<int> written_rows(const EngineeringTables& t) {
    std::vector<int> rows;
    for (int r = 0; r < std::clamp(t.block_count, 0, kMaxBlocks); ++r) {
        const int n = t.row(r).block_number;
        if (n >= kFirstWrittenNumber && n <= kLastWrittenNumber) {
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
    platform::CrlfWriter out;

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
    int io = 0, fo = 0, to = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int r = rows[i];
        const block_row& b = t.row(r);
        const type_descriptor& desc = t.descriptor_of_row(r);
        const int type = m.types.get_block_type_of_index(b.type_index);
        const std::string type_text = format_c("%4d", type);
        out.format_line(">%2d= %3d %3d %3d=%s %3d %3d %3d %3d %3d %3d %3d", static_cast<int>(i), b.x, b.y,
                        b.type_index, type_text.c_str(), io, fo, to, b.block_number, b.sample_code, b.predecessor,
                        b.value_slot);
        const bool pin_block = type == kTypeXPin || type == kTypeDPin;
        if (pin_block && desc.n_int != 1) {
            if (why != nullptr) {
                *why = format_c("block %d: a pin block must hold exactly one integer value", b.block_number);
            }
            return std::nullopt;
        }
        std::string ints = " I_para";
        for (int k = 0; k < desc.n_int; ++k) {
            std::int32_t v = t.int_value(r, k);
            if (pin_block) {
                // The referenced row as its sequence number + 1, 0 for none.
                const int ref = v - 1;
                v = ref >= 0 && ref < static_cast<int>(seq.size()) && seq[static_cast<std::size_t>(ref)] >= 0
                        ? seq[static_cast<std::size_t>(ref)] + 1
                        : 0;
            }
            ints += format_c(":%4d ", v);
            if ((k + 1) % kIntsPerLine == 0) {
                out.line(ints + ";");
                ints = " I_para";
            }
        }
        out.line(ints + ";");
        std::string floats = " F_para";
        for (int k = 0; k < desc.n_float; ++k) {
            floats += format_c(":%6f ", static_cast<double>(t.float_value_pool[static_cast<std::size_t>(
                                            b.float_offset + k)]));
            if ((k + 1) % kFloatsPerLine == 0) {
                out.line(floats + ";");
                floats = " F_para";
            }
        }
        out.line(floats + ";");
        for (int k = 0; k < desc.n_text; ++k) {
            out.line(" T_para:" + text_of(t.text(r, k)));
        }
        if (b.value_slot >= 0) {
            out.format_line(" R_para: %d %6f", rec.value_slots.get_slot_int(b.value_slot),
                            static_cast<double>(rec.value_slots.get_slot_float(b.value_slot)));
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
        std::string l = format_c("V%2d= %3d %3d  %3d %3d", index++, from, con.source_pin, to_seq, con.dest_pin);
        if (con.route_points != 0) {
            const route_row& rt = t.route_table[static_cast<std::size_t>(c)];
            l += format_c(" %3d %3d %3d %3d %3d %3d %3d %3d", con.route_points, rt[0], rt[1], rt[2], rt[3], rt[4],
                          rt[5], rt[6]);
        } else {
            l += " 0";
        }
        out.line(l);
    }
    for (const auto& l : rec.trends.trend_lines()) {
        out.line(l);
    }
    for (const auto& l : rec.project_info.project_description_lines()) {
        out.line(l);
    }
    return out.take();
}

EdgStatus write_engineering_file(Model& m, const std::filesystem::path& path, const FileWriter& writer) {
    EdgStatus status;
    std::string why;
    const auto bytes = format_engineering_file(m, &why);
    if (!bytes) {
        return {edg_refused, 0, why};
    }
    platform::OsError error;
    const bool ok = writer ? writer(path, *bytes, &error) : platform::write_file_atomic(path, *bytes, &error);
    if (!ok) {
        status.result = edg_refused;
        status.message = error.message.empty() ? "cannot write " + path.string() : error.message;
    }
    return status;
}

} // namespace zm::model
