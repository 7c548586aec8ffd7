#pragma once
// The settings of the engineered device that are not block values: the nine device
// settings, the CAN node and baud, and the Ethernet record of the ZM84-2 line. The
// engineering file carries each as one or two lines; the dialogs and the download work
// on these records.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tool/model/device.h"

namespace zm::model {

// In the order of the engineering file's line.
struct device_settings {
    std::int32_t baud_index = 3;
    std::int32_t frequency = 0;
    std::int32_t language = 0;
    std::int32_t address = 1;
    std::int32_t interbus_structure = 0;
    std::int32_t activate_switch = 0;
    std::int32_t freeze_outputs = 0;
    std::int32_t power_on_delay = 0;
    std::int32_t protocol = 0;
    friend bool operator==(const device_settings&, const device_settings&) = default;
};

struct can_settings {
    std::int32_t node_id = 1;
    std::int32_t baud_index = 1;
    friend bool operator==(const can_settings&, const can_settings&) = default;
};

class DeviceSettings {
public:
    void reset_device_settings() {
        values = {};
        can = {};
        device_protocol_code = 0;
    }
    // "geräte_einstellung = ..." with the nine fields, without the line end.
    std::string device_settings_line() const;
    // Defaults first, then the numbers of the line; an address of 0 or less becomes 1.
    // The number of fields scanned, or kNumberOutOfRange (scan_numbers.h) for a number that
    // does not fit its field (so also for the CAN and Ethernet lines).
    int read_device_settings_line(std::string_view line);
    std::string can_line() const;
    int read_can_line(std::string_view line);

    device_settings values;
    can_settings can;
    // The protocol code last read from the device; not stored in the file.
    std::int32_t device_protocol_code = 0;
};

// The device-settings line's key; "Gerät" and "geräte" carry the 1252 byte 0xE4.
inline constexpr std::string_view kDeviceSettingsKey = "ger\xE4te_einstellung = ";
inline constexpr std::string_view kDeviceKey = "Ger\xE4t ";

struct ethernet_settings {
    std::int32_t dhcp = 0;
    std::int32_t protocol = 0;
    std::array<std::int32_t, 4> ip{192, 168, 0, 100};
    std::array<std::int32_t, 4> mask{255, 255, 255, 0};
    std::array<std::int32_t, 4> gateway{192, 168, 0, 1};
    std::string host_name = "ZM84-2 xx-yy-zz";
    friend bool operator==(const ethernet_settings&, const ethernet_settings&) = default;
};

constexpr std::size_t kHostNameSize = 16;

class EthernetSettings {
public:
    void init_ethernet_settings() { values = {}; }
    // The "ethernet = ..." and "lhn = ..." lines, without line ends.
    std::string ethernet_line() const;
    std::string host_name_line() const;
    // Defaults (host name included), then the numbers; the count read.
    int read_ethernet_line(std::string_view line);
    void read_host_name_line(std::string_view line);
    // Telegram values of the download.
    std::string format_ethernet_values() const;
    std::string format_host_name() const;
    // Device answers: 0 when all 14 numbers were read, -2 otherwise.
    int parse_ethernet_answer(std::string_view answer);
    int parse_host_name_answer(std::string_view answer);

    ethernet_settings values;
};

// Whether the address fits the interface variant (device_variant): any for 0 and 4 to 6,
// 1 to 126 for Profibus (3), 1 to 247 with Modbus and else 1 to 99 on 1 and 2.
bool check_device_address(const device_settings& s, int variant);

// The order number of a device: three parts separated by single blanks.
std::string format_order_code(const device_record& d);

} // namespace zm::model
