#pragma once
// The serial ports of the machine under their COM numbers, as the dialog library lists them
// for the tool's port choice: each COMn is the device the drivers' COM map names
// (com_map.h), present when sysfs shows a device behind that tty, and on USB when that
// device sits below a USB host.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zm::platform {

class Registry;

struct ComPortEntry {
    std::string device_path;   // what the drivers open
    std::string port_name;     // COM3
    std::string friendly_name; // USB Serial Port (COM3)
    std::int32_t usb = 0;
    std::string description; // the friendly name without its port, or the adapter's product
};

// COM numbers looked at: as many as the drivers' line tables know.
inline constexpr int kEnumeratedComPorts = 16;

// The present ports among COM1 to COM16, in order. sysfs: the root of /sys (a fake tree in
// tests); registry: the COM map's registry, none for the default files.
std::vector<ComPortEntry> enumerate_com_ports(const std::filesystem::path& sysfs = "/sys",
                                              const Registry* registry = nullptr);

// Eight flags, one per COM1 to COM8, set for the ports whose friendly name says USB; the
// port comes from "(COMn)" in the friendly name (COM1 when the parentheses hold no such
// name), the scan ends at the first port above COM8 and skips numbers below 1. The answer
// counts the flagged entries.
int usb_com_port_flags(const std::vector<ComPortEntry>& ports, std::int32_t flags[8]);

} // namespace zm::platform
