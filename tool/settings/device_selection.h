#pragma once
// The device selection dialog (5005): the device type and its options from lists or as
// the order number typed, and the operating version. OK converts the engineering when
// the choice leaves the device line or version, then checks the whole engineering.
#include "platform/ui/dialog.h"
#include "tool/model/model.h"

namespace zm::settings {

namespace device_ids {
inline constexpr int kType = 950;
inline constexpr int kOutputs = 951;       // rel
inline constexpr int kPower = 952;         // po
inline constexpr int kInterface = 953;     // m1
inline constexpr int kExtensions = 954;    // m2, or sb on the ZM84-2 line
inline constexpr int kExtensionsC = 955;   // sc
inline constexpr int kOrderPrefix = 956;
inline constexpr int kOrderMiddle = 957;
inline constexpr int kOrderSuffix = 958;
inline constexpr int kVersion = 1118;
inline constexpr int kInterfaceGroup = 1176;
inline constexpr int kExtensionsGroup = 1175;
inline constexpr int kExtensionsCGroup = 1177;
} // namespace device_ids

class DeviceSelection {
public:
    explicit DeviceSelection(model::Model& m) : m_(m) {}

    platform::DialogTemplate device_selection_template() const;
    int device_selection_dialog_proc(platform::DialogControls& c, platform::DialogEvent e, int id);
    // Runs the dialog; 1 OK, 0 Cancel. A dialog closed without Cancel puts the device
    // line back as Cancel does.
    int run(platform::Dialogs& dialogs);

    // The version change of the last OK failed: the device kept its line and version.
    bool conversion_failed() const { return conversion_failed_; }

private:
    int language() const { return m_.language; }
    bool oem_offered(const platform::DialogControls& c) const;
    void fill_versions(platform::DialogControls& c);
    void fill_options(platform::DialogControls& c);
    void show_order_code(platform::DialogControls& c);
    void fill_types(platform::DialogControls& c);
    void type_chosen(platform::DialogControls& c, int type);
    bool parse_prefix(const std::string& part);
    bool parse_middle(const std::string& part);
    void parse_suffix(const std::string& part);
    void order_part_changed(platform::DialogControls& c, int id);
    void order_part_left(platform::DialogControls& c, int id);
    void ok(platform::DialogControls& c);
    void cancel(platform::DialogControls& c);

    model::Model& m_;
    bool order_changed_ = false;
    bool conversion_failed_ = false;
};

// The parts of the order number: prefix, middle and suffix.
struct order_parts {
    std::string prefix, middle, suffix;
};
order_parts split_order_code(const model::device_record& d);

} // namespace zm::settings
