/*
 * Turns the device, CAN and Ethernet settings into lines of the engineering file and texts for
 * telegrams, and reads them back. The numeric line readers reset their record to its defaults
 * before they scan, so a short line leaves defaults in the fields it lacks. The Ethernet line and
 * both Ethernet scans share one list of field pointers, which keeps writing and reading in the
 * same order.
 */
#include "tool/model/device_settings.h"

#include <algorithm>
#include <cstring>

#include "platform/os/line_io.h"
#include "platform/os/numbers.h"
#include "tool/model/scan_numbers.h"

namespace zm::model {

using platform::format_c;

std::string DeviceSettings::device_settings_line() const {
    const auto& v = values;
    return std::string(kDeviceSettingsKey) + format_c("%d %d %d %d %d %d %d %d %d", v.baud_index, v.frequency,
                                                       v.language, v.address, v.interbus_structure,
                                                       v.activate_switch, v.freeze_outputs, v.power_on_delay,
                                                       v.protocol);
}

// The whole line is scanned, so a number longer than the written values is read whole
// instead of being cut at a fixed width.
int DeviceSettings::read_device_settings_line(std::string_view line) {
    values = {};
    auto& v = values;
    const std::string text(line);
    const std::string fmt = std::string(kDeviceSettingsKey) + "%d %d %d %d %d %d %d %d %d";
    const int n = scan_numbers(text.c_str(), fmt.c_str(), &v.baud_index, &v.frequency, &v.language,
                               &v.address, &v.interbus_structure, &v.activate_switch, &v.freeze_outputs,
                               &v.power_on_delay, &v.protocol);
    // Runs after a failed scan too, so the address is at least 1 whatever the result says.
    if (v.address <= 0) {
        v.address = 1;
    }
    // An out-of-range number passes through as its own code; any other negative result counts as
    // no field read.
    return n == kNumberOutOfRange ? n : std::max(n, 0);
}

std::string DeviceSettings::can_line() const { return format_c("CANdata = %d %d", can.node_id, can.baud_index); }

int DeviceSettings::read_can_line(std::string_view line) {
    can = {};
    const std::string text(line);
    const int n = scan_numbers(text.c_str(), "CANdata = %d %d", &can.node_id, &can.baud_index);
    return n == kNumberOutOfRange ? n : std::max(n, 0);
}

namespace {

// The order here is the order of the numbers in the file's line: changing it would misread
// existing files.
std::array<std::int32_t*, 14> ethernet_fields(ethernet_settings& e) {
    return {&e.dhcp,    &e.protocol, &e.ip[0],      &e.ip[1],      &e.ip[2],      &e.ip[3],      &e.mask[0],
            &e.mask[1], &e.mask[2],  &e.mask[3],    &e.gateway[0], &e.gateway[1], &e.gateway[2], &e.gateway[3]};
}

// Numbers separated as in the format's tail; missing ones keep what the record holds.
int scan_fourteen(const char* text, const char* fmt, ethernet_settings& e) {
    const auto f = ethernet_fields(e);
    const int n = scan_numbers(text, fmt, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10],
                               f[11], f[12], f[13]);
    return n == kNumberOutOfRange ? n : std::max(n, 0);
}

// The name goes into a line of the file and into a telegram: a line break or other control
// character in it (a lone CR inside a file's line ends no line) is a blank.
std::string cut_host_name(std::string_view text) {
    return platform::one_line_text(text.substr(0, kHostNameSize));
}

} // namespace

std::string EthernetSettings::ethernet_line() const {
    // The field list holds writable pointers, so this const method lists the fields of a copy.
    auto copy = values;
    const auto f = ethernet_fields(copy);
    std::string out = "ethernet =";
    for (const auto* v : f) {
        out += format_c(" %d", *v);
    }
    return out;
}

std::string EthernetSettings::host_name_line() const { return "lhn = " + values.host_name; }

// Scans the whole line; see read_device_settings_line.
int EthernetSettings::read_ethernet_line(std::string_view line) {
    // This resets the host name as well, so the host name line has to be read after this one.
    values = {};
    const std::string text(line);
    return scan_fourteen(text.c_str(), "ethernet = %d %d %d %d %d %d %d %d %d %d %d %d %d %d", values);
}

void EthernetSettings::read_host_name_line(std::string_view line) {
    // Six is the length of "lhn = ". The key is not checked here, and a line with nothing behind
    // it empties the name.
    values.host_name = line.size() > 6 ? cut_host_name(line.substr(6)) : std::string();
}

std::string EthernetSettings::format_ethernet_values() const {
    const auto& e = values;
    // Address parts are padded with zeros to three digits: 192, 168, 0, 100 becomes
    // 192,168,000,100.
    return format_c("%d,%d,%03d,%03d,%03d,%03d,%03d,%03d,%03d,%03d,%03d,%03d,%03d,%03d", e.dhcp, e.protocol,
                    e.ip[0], e.ip[1], e.ip[2], e.ip[3], e.mask[0], e.mask[1], e.mask[2], e.mask[3], e.gateway[0],
                    e.gateway[1], e.gateway[2], e.gateway[3]);
}

std::string EthernetSettings::format_host_name() const { return format_c("%-16.16s", values.host_name.c_str()); }

int EthernetSettings::parse_ethernet_answer(std::string_view answer) {
    // The equals sign must stand within the first 20 bytes. The record, host name included, is
    // back at its defaults even when the answer is refused.
    const auto eq = answer.substr(0, 20).find('=');
    values = {};
    if (eq == std::string_view::npos) {
        return -2;
    }
    const std::string text(answer.substr(eq));
    const int n = scan_fourteen(text.c_str(), "=0,0,14,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", values);
    return n == 14 ? 0 : -2;
}

int EthernetSettings::parse_host_name_answer(std::string_view answer) {
    const auto eq = answer.find('=');
    if (eq == std::string_view::npos) {
        return 0;
    }
    // The name begins behind the third comma after the equals sign, so "=0,0,16,ABC" gives "ABC".
    // Without those commas the old name stays.
    std::size_t at = eq;
    for (int commas = 0; commas < 3; ++commas) {
        at = answer.find(',', at + 1);
        if (at == std::string_view::npos) {
            return 0;
        }
    }
    values.host_name = cut_host_name(answer.substr(at + 1));
    return 0;
}

bool check_device_address(const device_settings& s, int variant) {
    switch (variant) {
    case 1:
    case 2:
        return s.address >= 1 && s.address <= (s.protocol == 1 ? 247 : 99);
    case 3:
        return s.address >= 1 && s.address <= 126;
    default:
        return true;
    }
}

// The middle part is a sum. The X default (type 0, rel 1, po 0, m1 2, m2 1) gives 963 + 2 = 965,
// so "5316 965 21xx1"; the default of type 6 gives 202 - 2 = 200, so "ZM84 200 0000x".
std::string format_order_code(const device_record& d) {
    // Summed wide: the reader refuses fields beyond their values, but a record from
    // elsewhere must not overflow here.
    const long long type = d.gg, po = d.po, rel = d.rel, co = d.co;
    if (type < 3) {
        return format_c("5316 %03lld %d%dxx1", 963 + 10 * type + 2 * rel + 4 * po, d.m1, d.m2);
    }
    if (type < 6) {
        return format_c("ZM84 %03lld %d%d0x0", 70 + 10 * type + po + 4 * rel, d.m1, d.m2);
    }
    return format_c("ZM84 %03lld %d%lld%d%dx", 202 + 10 * co + po - 2 * rel, d.m1, type - 6, d.sb, d.sc);
}

} // namespace zm::model
