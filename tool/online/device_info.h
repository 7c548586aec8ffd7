#pragma once
// Who the connected device is, in plain words: its model, operating version, relays and
// supply, interface, extension cards and order number, and for the ZM84-2 line the option
// modules in its slots. The texts come from the device's codes alone (describe_device), so
// the wording is tested without a device; the dialogs show them.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/dialog.h"
#include "tool/online/device_services.h"
#include "tool/online/device_session.h"

namespace zm::online {

// The ZM84-2 device's identity: data-logger digit, option B and C codes, four module codes
// for each of the slots A, B, C and P.
struct IdentityRecord {
    int logger = 0;
    int option_b = 0;
    int option_c = 0;
    std::array<int, 16> modules{};
};

// The hardware codes the device reports: the first, and the second that only the oldest
// devices have (-1 otherwise). The answer is the driver's result of the first read.
std::int16_t read_hardware_codes(DeviceSession& s, int& first, int& second);
// Stops at the first failure; its result.
std::int16_t read_device_identity(DeviceSession& s, IdentityRecord& record);
// The block type the device holds in option slot 0..3 (words 21..24 of group 6); -1 when
// the device does not answer.
int read_word_21_6(DeviceSession& s, int slot);
// "B: <option text>" for an option code of slot B or C, the unknown-slot text otherwise.
std::string option_text(int language, int code, char letter);

// What the device information is made of.
struct DeviceFacts {
    int version_sign = -1;    // -1 no answer, 1 the ZM84-2 line, 0 an older line
    int version = 1;          // the device's operating version, 0 read as 1
    int reported_code = 9999; // the hardware code the identity query read; 9999 none
    int hardware_code = 0;    // as read_hardware_codes delivers it
    int extra_code = -1;      // the oldest devices' second code
    IdentityRecord identity;
};

struct DeviceDescription {
    std::string heading, model, version, relays, supply, interface, extension, option_c, order;
    bool module_button = false;
};

DeviceDescription describe_device(int language, const DeviceFacts& facts);
// The module name of a slot code in the language; "" for a code not in the table.
std::string module_text(int language, int code);

namespace device_info_ids {
inline constexpr int kDeviceDialog = 7022, kModuleDialog = 7023;
inline constexpr int kModuleButton = 1188, kHeading = 1187, kModel = 1163, kVersion = 1222, kRelays = 1255,
                     kSupply = 952, kInterface = 1178, kExtension = 1179, kOptionC = 1232, kOrder = 1223;
// Slot A modules 1..4, then B, C and P.
inline constexpr int kFirstModule = 1206;
} // namespace device_info_ids

// The device information dialog (command 22): asks the device, shows what it is, and
// offers the module dialog on the ZM84-2 line (elsewhere its button is hidden). Before the
// dialog shows, the progress is set to its end (500) and the fieldbus bracket is closed;
// the link is then left open when keep_open is set (the online debug view runs), else closed.
void device_info_dialog(int language, DeviceSession& s, platform::Dialogs& dialogs, bool keep_open,
                        FieldbusBracket& bracket, const std::function<void(int position)>& progress);

} // namespace zm::online
