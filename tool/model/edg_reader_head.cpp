// The head of an engineering file: its version line, which may switch the operating
// version, and its device line.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/os/numbers.h"
#include "tool/model/edg_reader_internal.h"
#include "tool/model/scan_numbers.h"

namespace zm::model::edg_reader {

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
        return cancelled();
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
        return fail(edg_refused, say(4630));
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
            return fail(edg_refused, say(4631, version, line_device_name(line)));
        }
        return true;
    }

    rec_.file_version_text = s;
    major_ = major;
    file_line_ = line;
    if (major < 1) {
        file_line_ = line_x;
        if (!ask_ok(152, str(218))) {
            return cancelled();
        }
        if (m_.versions.get_operating_version() != 1 && !switch_version(1)) {
            return fail(edg_refused, say(4632, 1, line_device_name(line_x)));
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
            return cancelled();
        }
        if (!switch_version(combined_version(line, version))) {
            return fail(edg_refused, say(4632, version, line_device_name(line)));
        }
        return true;
    }
    if (!ask_ok(152, platform::format_string(lang, 259, version, line_device_name(line)))) {
        return cancelled();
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
        return fail(edg_refused, say(4634));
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
            return fail(edg_refused, say(f.oem ? 4636 : 4635, f.key, f.value, f.low, f.high));
        }
    }
    // Device types beyond the table would index past every per-type table later.
    if (d.gg < 0 || d.gg > 8) {
        return fail(edg_refused, say(4637, d.gg));
    }
    if (d.gg / 3 != file_line_) {
        return fail(edg_refused, say(4638, d.gg, line_device_name(file_line_)));
    }
    d.co = co_;
    device_ = d;
    device_seen_ = true;
    return true;
}

} // namespace zm::model::edg_reader
