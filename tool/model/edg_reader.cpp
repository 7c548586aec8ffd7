// The engineering reader: one pass over the lines of a file, each line handed to the part
// that reads its kind, for open and for import; what was read is taken over only whole.
#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "platform/os/numbers.h"
#include "tool/model/edg_reader_internal.h"
#include "tool/model/file_reasons.h"
#include "tool/model/scan_numbers.h"

namespace zm::model {

namespace edg_reader {
namespace {

// Some editors put a byte-order mark in front of a file they saved as UTF-8.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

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

} // namespace

std::string file_failure_text(int language, const platform::OsError& error, std::size_t line) {
    if (error.code == EMSGSIZE) {
        return platform::format_string(language, 4645, static_cast<int>(line), static_cast<int>(kMaxFileLine));
    }
    return file_reason_text(language, error.code, true);
}

Reader::Reader(Model& m, Mode mode, int dx, int dy)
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

bool Reader::text_line(std::string_view l) {
    const int read = rec_.texts.read_text_object_line(l);
    if (read == kNumberOutOfRange) {
        return out_of_range();
    }
    if (read == kTextPositionBeyondSheet) {
        return fail(edg_refused, say(4605, kMaxSheetCoordinate));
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
                return beyond_sheet(4603, page.page_width, page.page_height);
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
        // The box names the file, and the line when one was too long.
        status_ = {edg_cannot_open, lines.line_number(),
                   file_failure_text(m_.language, lines.error(), lines.line_number()), lines.error().code, false};
        ok = false;
    }
    if (ok && description_) {
        ok = pin_references();
    }
    if (ok && !description_) {
        ++line_no_;
        ok = fail(edg_incomplete, in_values_ ? say(4606, static_cast<int>(block_line_no_)) : say(4607));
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

} // namespace edg_reader

namespace {

using edg_reader::Mode;

using edg_reader::kMaxFileLine;

EdgStatus read_with(Model& m, Mode mode, platform::LineReader& lines, int dx, int dy) {
    edg_reader::Reader reader(m, mode, dx, dy);
    return reader.run(lines);
}

EdgStatus open_failed(const Model& m, const platform::OsError& error) {
    return {edg_cannot_open, 0, edg_reader::file_failure_text(m.language, error, 0), error.code, false};
}

} // namespace

EdgStatus read_engineering_file(Model& m, const std::filesystem::path& path) {
    platform::OsError error;
    auto lines = platform::LineReader::open(path, kMaxFileLine, &error);
    if (!lines) {
        return open_failed(m, error);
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
        return open_failed(m, error);
    }
    return read_with(m, Mode::merge, *lines, dx, dy);
}

EdgStatus merge_engineering_bytes(Model& m, std::string_view bytes, int dx, int dy) {
    platform::LineReader lines(bytes, kMaxFileLine);
    return read_with(m, Mode::merge, lines, dx, dy);
}

} // namespace zm::model
