// The basic settings, CAN and device parameter dialogs: corrections while editing, what
// OK takes, and the dialog that stays open on an address that does not fit.
#include <gtest/gtest.h>

#include "platform/ui/dialog.h"
#include "tests/model/model_fixture.h"
#include "tool/settings/device_parameters.h"
#include "tests/support/build_paths.h"

namespace zm::settings {
namespace {

using model::test::ModelOn;
using platform::DialogEvent;
using platform::FakeDialogControls;
using platform::kIdCancel;
using platform::kIdOk;

using Proc = int (DeviceParameterDialogs::*)(platform::DialogControls&, DialogEvent, int);

// Drives the dialog procedures directly, with fake controls in place of a window, and checks both
// what the fields show and what reaches the model's records. A test presets the records, opens a
// dialog so that init fills the controls from them, sends command and leave events, then presses
// OK or Cancel. The current procedure and controls are shared state: press and type act on
// whatever was opened last, so an open call must come first. Opening again destroys the previous
// controls, and references to them dangle.
struct Params : ModelOn {
    DeviceParameterDialogs dialogs{m()};
    std::unique_ptr<FakeDialogControls> c;
    Proc proc = nullptr;
    // The ZM84-2 line from the real block servers, the others from the fakes.
    explicit Params(int combined = 7) : ModelOn(combined, combined > 30 ? zm::test::bin_dir() : zm::test::fake_dir()) {}
    // Stores the procedure and fresh controls before sending init, because press and type need
    // both. The returned reference is good until the next open.
    FakeDialogControls& open(const platform::DialogTemplate& t, Proc p) {
        proc = p;
        c = std::make_unique<FakeDialogControls>(t);
        (dialogs.*proc)(*c, DialogEvent::init, 0);
        return *c;
    }
    FakeDialogControls& open_can() {
        return open(dialogs.can_parameter_template(), &DeviceParameterDialogs::can_parameter_dialog_proc);
    }
    FakeDialogControls& open_x() {
        return open(dialogs.device_parameter_template(), &DeviceParameterDialogs::device_parameter_dialog_proc);
    }
    FakeDialogControls& open_n() {
        return open(dialogs.device_parameter_n_template(), &DeviceParameterDialogs::device_parameter_n_dialog_proc);
    }
    // Sends the command event alone. The fake's state does not change by itself, so a test sets a
    // list selection or check mark first and then presses.
    void press(int id) { (dialogs.*proc)(*c, DialogEvent::command, id); }
    // Types into a field (each keystroke is a change) and leaves it.
    void type(int id, const std::string& text) {
        // The text must be in place before the events, since the procedure reads it from the
        // control. A correction can come from the command or from the leave; callers see the
        // result after both.
        c->set_text(id, text);
        press(id);
        (dialogs.*proc)(*c, DialogEvent::leave, id);
    }
    void device(int type, int m1) {
        // Works on a copy of the whole record, so the fields not named here keep their values.
        // Call it before opening, as init reads the device.
        auto d = m().device.get_device_fields();
        d.gg = type;
        d.m1 = m1;
        m().device.set_device(d);
    }
    model::device_settings& settings() { return m().records.device_settings.values; }
};

TEST(CanDialog, NodeIdIsCorrectedAndTheRoleFollows) {
    // Node 1 goes with the master role, other numbers with slave. stays_open_once marks input that
    // needed a correction: "30" becomes 24 and selects slave on leaving, yet the first OK still
    // keeps the dialog open and the second one stores 24. A number that was already right, such as
    // "1", ends at the first OK.
    struct Case {
        std::string typed;
        std::string shown;
        bool slave;
        bool stays_open_once;
    };
    const Case cases[] = {
        {"0", "1", false, true}, {"30", "24", true, true}, {"x", "1", false, true},
        {"1", "1", false, false}, {"7", "7", true, true}, // the role buttons had to follow
    };
    for (const auto& k : cases) {
        // A fresh fixture per case, so each one starts as master and no stored node id carries
        // over.
        Params f;
        auto& c = f.open_can();
        EXPECT_TRUE(c.checked(param_ids::kMaster));
        f.type(param_ids::kNodeId, k.typed);
        EXPECT_EQ(c.text(param_ids::kNodeId), k.shown) << k.typed;
        EXPECT_EQ(c.checked(param_ids::kSlave), k.slave) << k.typed;
        EXPECT_NE(c.checked(param_ids::kMaster), k.slave) << k.typed;
        f.press(kIdOk);
        EXPECT_EQ(c.ended(), !k.stays_open_once) << k.typed;
        // Where the first OK already ended the dialog, this second press must leave it ended.
        f.press(kIdOk);
        EXPECT_TRUE(c.ended());
        EXPECT_EQ(f.m().records.device_settings.can.node_id, std::stoi(k.shown)) << k.typed;
    }
}

TEST(CanDialog, RoleButtonsSetTheNodeIdAndOkTakesTheBaud) {
    Params f;
    auto& c = f.open_can();
    // Stops the test if the list is shorter, because entry 8, the last of nine, is selected below.
    ASSERT_EQ(c.list(param_ids::kCanBaud).size(), 9u);
    EXPECT_EQ(c.list_selection(param_ids::kCanBaud), 1);
    f.press(param_ids::kSlave);
    EXPECT_EQ(c.text(param_ids::kNodeId), "2");
    EXPECT_FALSE(c.checked(param_ids::kMaster));
    f.press(param_ids::kMaster);
    EXPECT_EQ(c.text(param_ids::kNodeId), "1");
    f.press(param_ids::kSlave);
    c.set_list_selection(param_ids::kCanBaud, 8);
    f.press(param_ids::kCanBaud);
    f.press(kIdOk);
    EXPECT_EQ(c.result(), 1);
    // The baud is stored as its list index: entry 8 gives 8, next to node id 2.
    EXPECT_EQ(f.m().records.device_settings.can, (model::can_settings{2, 8}));
    // Cancel keeps the record.
    f.open_can();
    // Would put node id 1 in the field, so the record differs from the controls when Cancel comes.
    f.press(param_ids::kMaster);
    f.press(kIdCancel);
    EXPECT_EQ(f.m().records.device_settings.can, (model::can_settings{2, 8}));
}

// Dialog 5000 on the X and F lines: each variant's address limits, and OK refusing an
// address that still does not fit.
TEST(DeviceParameterDialog, AddressLimitsByInterface) {
    struct Case {
        int combined, m1;
        int protocol;  // list entry chosen before typing, -1: none
        std::string typed, shown;
        bool ok_ends;
    };
    const Case cases[] = {
        {7, 2, -1, "150", "99", true},  // RS 422/485, ISO 1745 only below F version 2
        {7, 2, -1, "0", "1", true},
        {22, 2, 1, "200", "200", true}, // Modbus
        {22, 2, 1, "300", "247", true},
        {7, 3, -1, "0", "0", false},    // Profibus: 0 in the field, but 1 to 126 on OK
        {7, 3, -1, "127", "126", true},
        {7, 3, -1, "abc", "0", false},
    };
    for (const auto& k : cases) {
        Params f(k.combined);
        f.device(k.combined > 20 ? 3 : 0, k.m1);
        f.add_block(1, 10); // an engineering with a block reports its modified flag
        auto& c = f.open_x();
        // The protocol has to be chosen before the address is typed, because it decides the upper
        // limit: 200 stands under entry 1.
        if (k.protocol >= 0) {
            c.set_list_selection(param_ids::kProtocol, k.protocol);
            f.press(param_ids::kProtocol);
        }
        f.type(param_ids::kAddress, k.typed);
        EXPECT_EQ(c.text(param_ids::kAddress), k.shown) << k.combined << " " << k.typed;
        f.press(kIdOk);
        EXPECT_EQ(c.ended(), k.ok_ends) << k.combined << " " << k.typed;
        if (k.ok_ends) {
            EXPECT_EQ(f.settings().address, std::stoi(k.shown));
            EXPECT_EQ(f.m().project.set_project_modified(-1), 1);
        } else {
            // A refused OK writes nothing, so the address is still the initial 1.
            EXPECT_EQ(f.settings().address, 1);
        }
    }
}

TEST(DeviceParameterDialog, ControlsFollowVariantAndVersion) {
    {
        // X version 7 without interface: nothing to set for the link, no delay.
        Params f(7);
        f.device(0, 0);
        auto& c = f.open_x();
        EXPECT_FALSE(c.enabled(param_ids::kProtocol));
        EXPECT_EQ(c.list(param_ids::kBaud), (std::vector<std::string>{"-"}));
        EXPECT_EQ(c.text(param_ids::kAddress), "-");
        EXPECT_FALSE(c.enabled(param_ids::kPowerOnDelay));
        EXPECT_EQ(c.list(param_ids::kLanguage).size(), 3u);
        // The fake accepts text even in a disabled field; OK must ignore it and leave the delay at
        // 0.
        f.type(param_ids::kPowerOnDelay, "99");
        f.press(kIdOk);
        EXPECT_EQ(f.settings().power_on_delay, 0);
        EXPECT_EQ(f.settings().address, 1);
    }
    {
        // INTERBUS: the structure list and the switch; the address stays as it was.
        Params f(7);
        f.device(0, 4);
        // The stored structure is not the list index: 3 shows as entry 2, and entry 3 is stored as
        // 5.
        f.settings().interbus_structure = 3;
        auto& c = f.open_x();
        EXPECT_EQ(c.list_selection(param_ids::kInterbusStructure), 2);
        EXPECT_FALSE(c.enabled(param_ids::kBaudNote));
        c.set_checked(param_ids::kActivateSwitch, true);
        f.press(param_ids::kActivateSwitch);
        EXPECT_TRUE(c.enabled(param_ids::kBaudNote));
        // No command follows this selection, so OK has to read the list itself.
        c.set_list_selection(param_ids::kInterbusStructure, 3);
        f.press(kIdOk);
        EXPECT_EQ(f.settings().interbus_structure, 5);
        EXPECT_EQ(f.settings().activate_switch, 1);
        EXPECT_EQ(f.settings().address, 1);
    }
    {
        // X version 9 takes the power-on delay, limited to 0 to 60 while typing.
        Params f(9);
        f.device(0, 2);
        auto& c = f.open_x();
        EXPECT_TRUE(c.enabled(param_ids::kPowerOnDelay));
        f.type(param_ids::kPowerOnDelay, "75");
        EXPECT_EQ(c.text(param_ids::kPowerOnDelay), "60");
        f.press(kIdOk);
        EXPECT_EQ(f.settings().power_on_delay, 60);
    }
}

// Dialog 5021 of the ZM84-2 line with its Ethernet settings.
TEST(DeviceParameterNDialog, ModbusAddressAndEthernetClamps) {
    Params f(33);
    f.device(6, 2); // RS485/Modbus
    // Both protocols start nonzero, so the zeros checked after OK prove that they were written.
    // They are set before opening because init picks the address range from them.
    f.settings().protocol = 1;
    f.m().records.ethernet.values.protocol = 3;
    auto& c = f.open_n();
    EXPECT_EQ(c.text(param_ids::kAddressRange), "(1...247)");
    f.type(param_ids::kAddress, "200");
    EXPECT_EQ(c.text(param_ids::kAddress), "200");
    // Changing the protocol also limits the address already in the field: 200 drops to 99 without
    // being typed again.
    c.set_list_selection(param_ids::kProtocol, 0);
    f.press(param_ids::kProtocol);
    EXPECT_EQ(c.text(param_ids::kAddress), "99");
    EXPECT_EQ(c.text(param_ids::kAddressRange), "(1...99)");
    // Address numbers 0 to 255, host names of 15 characters.
    f.type(param_ids::kIp[0], "300");
    EXPECT_EQ(c.text(param_ids::kIp[0]), "255");
    f.type(param_ids::kGateway[3], "-4");
    EXPECT_EQ(c.text(param_ids::kGateway[3]), "0");
    // 21 characters, cut after the fifteenth.
    f.type(param_ids::kHostName, "a-very-long-host-name");
    EXPECT_EQ(c.text(param_ids::kHostName), "a-very-long-hos");
    // DHCP takes the addresses off.
    c.set_checked(param_ids::kDhcp, true);
    f.press(param_ids::kDhcp);
    EXPECT_FALSE(c.enabled(param_ids::kIp[0]));
    EXPECT_FALSE(c.enabled(param_ids::kGatewayLabel));
    // Typed and confirmed with Enter, without leaving the field: still limited.
    c.set_text(param_ids::kMask[1], "256");
    // The mask got neither a command nor a leave event, so OK must apply the limit of 255 itself.
    f.press(kIdOk);
    ASSERT_EQ(c.result(), 1);
    const auto& eth = f.m().records.ethernet.values;
    EXPECT_EQ(eth.dhcp, 1);
    EXPECT_EQ(eth.protocol, 0);
    // The numbers are stored although DHCP is on: 255 from the typed 300, the other three as they
    // were before.
    EXPECT_EQ(eth.ip, (std::array<std::int32_t, 4>{255, 168, 0, 100}));
    EXPECT_EQ(eth.mask[1], 255);
    EXPECT_EQ(eth.gateway[3], 0);
    EXPECT_EQ(eth.host_name, "a-very-long-hos");
    EXPECT_EQ(f.settings().protocol, 0);
    EXPECT_EQ(f.settings().address, 99);
}

TEST(DeviceParameterNDialog, ProfibusNeedsAnAddressAndCancelKeepsAll) {
    Params f(33);
    f.device(6, 3);
    auto& c = f.open_n();
    EXPECT_FALSE(c.enabled(param_ids::kProtocol));
    EXPECT_EQ(c.text(param_ids::kAddressRange), "(1...126)");
    f.type(param_ids::kAddress, "0");
    // A valid number beside the invalid address 0, to show that a refused OK does not store part
    // of the dialog.
    f.type(param_ids::kIp[2], "7");
    f.press(kIdOk);
    EXPECT_FALSE(c.ended());
    EXPECT_EQ(f.m().records.ethernet.values.ip[2], 0);
    f.press(kIdCancel);
    EXPECT_EQ(c.result(), 0);
    EXPECT_EQ(f.settings().address, 1);
    EXPECT_EQ(f.m().records.ethernet.values.ip[2], 0);
}

TEST(BasicSettingsDialog, ScalingLineTypeAndFlags) {
    Params f;
    auto& c = f.open(f.dialogs.basic_settings_template(), &DeviceParameterDialogs::basic_settings_dialog_proc);
    EXPECT_EQ(c.text(param_ids::kScaling), "100");
    EXPECT_EQ(c.list(param_ids::kLineType), (std::vector<std::string>{"Dotted", "Coloured"}));
    EXPECT_EQ(c.list_selection(param_ids::kLineType), 0);
    // Set without command events; OK reads these controls directly.
    c.set_text(param_ids::kScaling, "150");
    c.set_list_selection(param_ids::kLineType, 1);
    c.set_checked(param_ids::kShowTimeSlots, true);
    f.press(kIdOk);
    EXPECT_EQ(c.result(), 1);
    auto& s = f.m().settings.values();
    EXPECT_EQ(s.screen_scaling, 150);
    ASSERT_EQ(f.prompt.asked().size(), 1u);
    EXPECT_EQ(f.prompt.asked()[0].caption, "Info ");
    EXPECT_EQ(f.m().link.get_dig_line(), 0);
    EXPECT_EQ(s.show_time_slots, 1);
    // Outside 100 to 400 the factor is not taken; an unchanged line type stays.
    for (const char* typed : {"99", "401", "abc"}) {
        // This replaces the controls that c refers to, so the loop goes through f.c. The settings
        // reference s belongs to the model and stays usable.
        f.open(f.dialogs.basic_settings_template(), &DeviceParameterDialogs::basic_settings_dialog_proc);
        f.c->set_text(param_ids::kScaling, typed);
        f.press(kIdOk);
        EXPECT_EQ(s.screen_scaling, 150) << typed;
        EXPECT_EQ(f.m().link.get_dig_line(), 0);
    }
    // Still the one message from the first OK: neither a refused factor nor an untouched line type
    // brings up another.
    EXPECT_EQ(f.prompt.asked().size(), 1u);
}

} // namespace
} // namespace zm::settings
