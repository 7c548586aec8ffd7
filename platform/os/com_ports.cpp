/*
 * Lists the COM ports that have a device behind them and finds which of them sit on USB. The
 * listing takes each number through the COM map to a device and on to its folder in sysfs, whose
 * path and product file give the names. The flag scan reads only the friendly names of such a
 * list, so the form of those names ties the two functions together.
 */
#include "platform/os/com_ports.h"

#include <algorithm>
#include <fstream>
#include <string_view>
#include <system_error>

#include "platform/os/com_map.h"

namespace zm::platform {

namespace {

namespace fs = std::filesystem;

// A USB host's device folder is usbN; everything below it sits on USB.
bool below_usb(const fs::path& device) {
    for (const auto& part : device) {
        const std::string p = part.string();
        // usb1 matches; usb alone or usbmisc does not, as digits and nothing else must follow.
        if (p.size() > 3 && p.starts_with("usb") &&
            std::all_of(p.begin() + 3, p.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return true;
        }
    }
    return false;
}

// The USB device's product text, from the nearest folder up that has one (at most 255
// characters, first line only).
std::string usb_product(fs::path device) {
    // For a folder such as usb1/1-2/1-2:1.0/ttyUSB0 the text is typically found two steps up, in
    // 1-2.
    for (int depth = 0; depth < 8 && device.has_relative_path(); ++depth, device = device.parent_path()) {
        std::ifstream in(device / "product");
        if (in) {
            std::string line;
            std::getline(in, line);
            if (line.size() > 255) {
                line.resize(255);
            }
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
                line.pop_back();
            }
            return line;
        }
    }
    return {};
}

} // namespace

std::vector<ComPortEntry> enumerate_com_ports(const fs::path& sysfs, const Registry* registry) {
    std::vector<ComPortEntry> ports;
    for (int n = 1; n <= kEnumeratedComPorts; ++n) {
        const std::string device = com_device_path(n, registry);
        std::error_code ec;
        const fs::path resolved = fs::canonical(device, ec);
        if (ec) {
            continue;
        }
        // sysfs knows a tty by its kernel name, hence the file name after links are resolved.
        // Following the device link gives the real path, in which a usbN folder can show; a tty
        // without that link, such as a pty, is left out.
        const fs::path behind = fs::canonical(sysfs / "class" / "tty" / resolved.filename() / "device", ec);
        if (ec) {
            continue;
        }
        ComPortEntry e;
        e.device_path = device;
        e.port_name = "COM" + std::to_string(n);
        e.usb = below_usb(behind) ? 1 : 0;
        e.friendly_name = (e.usb != 0 ? "USB Serial Port (" : "Communications Port (") + e.port_name + ")";
        const std::string product = e.usb != 0 ? usb_product(behind) : std::string();
        // Without a product, "USB Serial Port (COM3)" is cut to "USB Serial Port".
        e.description = product.empty() ? e.friendly_name.substr(0, e.friendly_name.find(" (")) : product;
        ports.push_back(std::move(e));
    }
    return ports;
}

int usb_com_port_flags(const std::vector<ComPortEntry>& ports, std::int32_t flags[8]) {
    std::fill(flags, flags + 8, 0);
    int count = 0;
    for (const auto& p : ports) {
        const std::string_view name = p.friendly_name;
        const auto open = name.find('(');
        // Text before the "(" is needed, as the scan the names were made for expects.
        if (open == std::string_view::npos || open == 0) {
            continue;
        }
        const auto close = name.find(')', open + 1);
        const std::string_view inside = name.substr(open + 1, close == std::string_view::npos ? name.npos : close - open - 1);
        if (inside.empty()) {
            continue;
        }
        // COMx keeps this 1, COM12 gives 12 and ends the scan, COM-3 gives -3 and is skipped.
        long n = 1;
        if (inside.starts_with("COM") && inside.size() > 3 && (inside[3] == '-' || (inside[3] >= '0' && inside[3] <= '9'))) {
            const bool negative = inside[3] == '-';
            long v = 0;
            for (std::size_t i = negative ? 4 : 3; i < inside.size() && inside[i] >= '0' && inside[i] <= '9'; ++i) {
                // The cap keeps a long run of digits from overflowing and still lies above 8.
                v = std::min(v * 10 + (inside[i] - '0'), 1000000L);
            }
            n = negative ? -v : v;
        }
        if (n > 8) {
            break;
        }
        if (n < 1) {
            continue;
        }
        std::string lower(name);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        if (lower.find("usb") != std::string::npos) {
            flags[n - 1] = 1;
            // Two entries with the same number share a flag but both count, so the result can
            // exceed the number of set flags.
            ++count;
        }
    }
    return count;
}

} // namespace zm::platform
