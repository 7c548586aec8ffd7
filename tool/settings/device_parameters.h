#pragma once
// The small settings dialogs: the tool's basic settings (5006), the CAN node of the
// device (5020) and the device parameters, 5000 for the X and F lines and 5021 for the
// ZM84-2 line with its Ethernet settings. Out-of-range entries are corrected in the
// controls while editing; the records change only on OK.
#include "platform/ui/dialog.h"
#include "tool/model/model.h"

namespace zm::settings {

namespace param_ids {
// 5006
inline constexpr int kScaling = 1257;
inline constexpr int kLineType = 964;
inline constexpr int kStartInSurvey = 1226;
inline constexpr int kShowTimeSlots = 1258;
// 5020
inline constexpr int kNodeId = 1000;
inline constexpr int kCanBaud = 1159;
inline constexpr int kMaster = 1226;
inline constexpr int kSlave = 1227;
// 5000 and 5021
inline constexpr int kProtocol = 1224;
inline constexpr int kBaud = 1117;
inline constexpr int kBaudNote = 1001;
inline constexpr int kInterbusStructure = 964;
inline constexpr int kActivateSwitch = 1226;
inline constexpr int kFreeze = 1227;
inline constexpr int kFrequency = 1170;
inline constexpr int kLanguage = 1234;
inline constexpr int kAddress = 1114;
inline constexpr int kPowerOnDelay = 1162;
// 5021
inline constexpr int kFreezeN = 1169;
inline constexpr int kDhcp = 1164;
inline constexpr int kHostName = 968;
inline constexpr int kHostNameLabel = 1251;
inline constexpr int kIpLabel = 1250;
inline constexpr int kMaskLabel = 1254;
inline constexpr int kGatewayLabel = 1249;
inline constexpr int kAddressRange = 1116;
inline constexpr int kIp[4] = {1181, 1182, 1183, 1184};
inline constexpr int kMask[4] = {1235, 1236, 1237, 1238};
inline constexpr int kGateway[4] = {1171, 1172, 1173, 1174};
} // namespace param_ids

class DeviceParameterDialogs {
public:
    explicit DeviceParameterDialogs(model::Model& m) : m_(m) {}

    platform::DialogTemplate basic_settings_template() const;
    int basic_settings_dialog_proc(platform::DialogControls& c, platform::DialogEvent e, int id);
    platform::DialogTemplate can_parameter_template() const;
    int can_parameter_dialog_proc(platform::DialogControls& c, platform::DialogEvent e, int id);
    platform::DialogTemplate device_parameter_template() const;
    int device_parameter_dialog_proc(platform::DialogControls& c, platform::DialogEvent e, int id);
    platform::DialogTemplate device_parameter_n_template() const;
    int device_parameter_n_dialog_proc(platform::DialogControls& c, platform::DialogEvent e, int id);

    // Each runs its dialog: 1 OK, 0 Cancel. device_parameters picks 5021 on the ZM84-2
    // line and 5000 on the others.
    int basic_settings(platform::Dialogs& dialogs);
    int can_parameters(platform::Dialogs& dialogs);
    int device_parameters(platform::Dialogs& dialogs);

private:
    int language() const { return m_.language; }
    int variant() const { return m_.device.get_device_variant(); }
    int version() const { return m_.versions.get_operating_version(); }
    void correct_delay(platform::DialogControls& c);
    void correct_address(platform::DialogControls& c);
    void show_address_range(platform::DialogControls& c);
    void enable_ip_fields(platform::DialogControls& c);
    bool take_if_address_fits(platform::DialogControls& c, const model::device_settings& next);

    model::Model& m_;
    // 5006: the line type shown at opening.
    int shown_line_type_ = 0;
    // 5020: the node id being edited and whether the last edit corrected it.
    int working_node_id_ = 1;
    bool corrected_ = false;
};

} // namespace zm::settings
