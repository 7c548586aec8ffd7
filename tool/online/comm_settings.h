#pragma once
// The communication settings dialog (command 521: line, speed, address or IP address and
// protocol of the device link, and whether the next download sends the device's
// communication settings) and the command that writes the selected block to the device
// (542). The shell registers both.
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/prompt.h"
#include "tool/model/command_router.h"
#include "tool/online/device_link.h"

namespace zm::model {
struct Model;
}

namespace zm::online {

namespace comm_ids {
inline constexpr int kLine = 961;
inline constexpr int kBaud = 962;
inline constexpr int kProtocol = 963;
inline constexpr int kBaudLabel = 965;
inline constexpr int kAddressLabel = 966;
inline constexpr int kIpLabel = 967;
inline constexpr int kAddress = 1115;
inline constexpr int kTransmit = 1226;
inline constexpr int kDataBits = 1259;
} // namespace comm_ids

// What the dialog edits.
struct CommSettings {
    int line = 0;
    int baud = 9600;
    int address = 1;
    std::string ip = "192.168.0.100";
    bool modbus = true;
    bool transmit = false;
    std::array<int32_t, 8> usb{}; // 1: COM n + 1 sits on USB (shown in the line list)
};

// Template language x 1000 + 5004, in German, English or French.
platform::DialogTemplate communication_template(int language);

// The dialog's procedure over the settings it edits. The protocol takes effect at once
// (the lines offered follow it); Cancel gives it back, OK keeps everything.
// run_communication_dialog stores only what OK kept.
class CommunicationDialog {
public:
    // prompt: where a refused IP address is told (none: not told).
    CommunicationDialog(CommSettings& settings, int language, platform::Prompt* prompt = nullptr)
        : s_(settings), language_(language), saved_modbus_(settings.modbus), prompt_(prompt) {}
    int proc(platform::DialogControls& c, platform::DialogEvent e, int id);

private:
    void fill_lines(platform::DialogControls& c, int position);
    void fill_line_dependent(platform::DialogControls& c);
    // False when the typed IP address is refused (told when `tell`); the one taken before
    // stays.
    bool take_address(platform::DialogControls& c, bool tell);

    CommSettings& s_;
    int language_;
    bool saved_modbus_;
    platform::Prompt* prompt_;
};

// Runs the dialog over the model's link parameters and protocol; 1 after OK.
int run_communication_dialog(platform::Dialogs& dialogs, model::Model& m);

struct LinkServices {
    model::Model& model;
    platform::Dialogs& dialogs;
    // The number of the block the sheet has selected, -1 for none.
    std::function<int()> selected_block;
    // The link of a protocol (Modbus or the line driver); tests give the simulator's.
    std::function<std::unique_ptr<DeviceLink>(bool modbus)> make_link;
    // Told after each of the commands ran (the status line shows the line).
    std::function<void(int command)> done;
};

// The real links: the Modbus bridge or the line driver.
std::unique_ptr<DeviceLink> make_device_link(bool modbus);

// Registers 521 and 542.
void register_link_commands(editor::CommandRouter& router, LinkServices services);

} // namespace zm::online
