// The device information in plain words: the documented codes and their texts, and the
// dialogs against the simulator.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/tool/online/simulated_device.h"
#include "tool/online/device_info.h"
#include "tool/online/device_link.h"
#include "tool/model/device.h"
#include "tool/online/upload.h"
#include "tests/support/build_paths.h"

using namespace zm::online;

namespace {

namespace ids = device_info_ids;

TEST(DeviceInfo, TheCodesInWords) {
    struct Case {
        const char* name;
        DeviceFacts facts;
        DeviceDescription expected;
    };
    IdentityRecord b1{0, 1, 0, {}};
    IdentityRecord logger{1, 8, 5, {}};
    const Case cases[] = {
        {"ZM84-2, code 1337, option B 1",
         {1, 33, 1337, 1337, -1, b1},
         {"", "ZM84-2", "operating vers.: 3", "4 relays", "90 .. 250V AC", "Basic Interfaces + Profibus",
          "B: Digital-I/O Extension (10 DI, 4 DO)", "C: not fitted", "Order no.: ZM84 212 3010x", true}},
        {"ZM84-2 data logger, OEM option B, unknown option C, no relay code",
         {1, 31, 1200, 2, -1, logger},
         {"", "ZM84-2 Datalogger", "operating vers.: 1", "Outputs can not be determined currently",
          "Power supply can not be determined currently", "no interface", "B: OEM special, 8 relays",
          "??? unknown slot C ???", "Order no.: ZM84 20? 018?x", true}},
        {"ZM84-1 CAN, version 22, code 2510",
         {0, 22, 2510, 2510, -1, {}},
         {"", "ZM84-1 CAN", "operating vers.: 2", "2 relays, 2 current/logic output", "90 .. 250V AC",
          "TTL interface + 5 control inputs/4 outputs", "no extensions", "", "Order no.: ZM84 124 10000", false}},
        {"ZM84-1 TPS below version 21, interface and extension out of range",
         {0, 9, 1000, 1955, -1, {}},
         {"", "ZM84-1 TPS", "operating vers.: -11", "2 relays, 2 current/logic output", "24V UC",
          "??? unknown interface ???", "??? unknown extension ???", "", "Order no.: ZM84 119 00000", false}},
        {"ZM84plus",
         {0, 7, 8000, 8342, -1, {}},
         {"", "ZM84plus (CAN E/A)", "operating vers.: 7", "4 relays", "90 .. 250V AC",
          "INTERBUS interface + 5 control inputs/4 outputs", "2 AI(mV,mA) + 1 AO(mA) + 5 DI + 2 DO", "",
          "Order no.: 5316 983 42xx1", false}},
        {"the oldest device, relays by its code 2101, the second code for the cards",
         {0, 3, 9999, 2101, 1007, {}},
         {"", "ZM84", "operating vers.: 3", "4 relays", "Power supply can not be determined currently",
          "PROFIBUS-DP interface + 5 control inputs/4 outputs", "2 AI(mA) + 1 AO(mA) + 5 DI + 2 DO", "",
          "Order no.: 5316 9?? 31xx1", false}},
        {"the oldest device with codes nobody knows",
         {0, 3, 9999, 2000, 305, {}},
         {"", "ZM84", "operating vers.: 3", "2 relays, 2 current/logic output",
          "Power supply can not be determined currently", "??? unknown interface ???", "??? unknown extension ???", "",
          "Order no.: 5316 9?? 00xx1", false}},
        {"an unknown model",
         {0, 22, 4000, 4300, -1, {}},
         {"", "??? unknown device ???", "operating vers.: 22", "4 relays", "90 .. 250V AC", "no interface",
          "no extensions", "", "Order no.: ", false}},
        {"no device", {-1, 1, 9999, 0, -1, {}}, {"", "Interface not responding", "", "", "", "", "", "", "", false}},
    };
    for (const Case& c : cases) {
        const DeviceDescription d = describe_device(1, c.facts);
        const DeviceDescription& e = c.expected;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(d.heading, "Device data are:\n");
        EXPECT_EQ(d.model, e.model);
        EXPECT_EQ(d.version, e.version);
        EXPECT_EQ(d.relays, e.relays);
        EXPECT_EQ(d.supply, e.supply);
        EXPECT_EQ(d.interface, e.interface);
        EXPECT_EQ(d.extension, e.extension);
        EXPECT_EQ(d.option_c, e.option_c);
        EXPECT_EQ(d.order, e.order);
        EXPECT_EQ(d.module_button, e.module_button);
    }
}

TEST(DeviceInfo, ModuleTexts) {
    struct Case {
        int language, code;
        const char* text;
    };
    const Case cases[] = {{0, 0, "- leer -"},  {1, 0, "- empty -"}, {2, 0, "- vide -"},    {0, 46, "4x Relais"},
                          {1, 46, "4x Relay"}, {2, 43, "1x Relais"}, {1, 50, "2x DI/DO"}, {1, 99, ""}, {1, -1, ""}};
    for (const Case& c : cases) EXPECT_EQ(module_text(c.language, c.code), c.text) << c.language << " " << c.code;
}

// The hardware code as the identity query left it is rebuilt by the line's table; an
// unknown one is read from the device.
TEST(DeviceInfo, HardwareCodes) {
    FakeDeviceLink link;
    DeviceSession s(link);
    s.set_link_parameters(18, 9600, 5, "");
    // Version 3 of the X line without a code: the two codes of the oldest devices.
    link.answer(0, "26=3");
    link.answer(-7);
    link.answer(0, "23=0");
    s.query_device_state();
    link.answer(0, "21=2101");
    link.answer(0, "22=1007");
    int first = 0, second = 0;
    EXPECT_EQ(read_hardware_codes(s, first, second), 0);
    EXPECT_EQ(first, 2101);
    EXPECT_EQ(second, 1007);
    // ZM84-2 (answers -3, code 1237): the hundreds digit 2 means 300 on this line.
    link.answer(0, "26=-3");
    link.answer(0, "28=1237");
    link.answer(0, "23=0");
    s.query_device_state();
    EXPECT_EQ(s.identity().version, 33);
    EXPECT_EQ(read_hardware_codes(s, first, second), 0);
    EXPECT_EQ(first, 1337);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(link.sent().back(), "ZM0523,0,4");
}

// Opens each dialog on fake controls, keeps them as they stand once opened, and closes it.
struct OpenedDialogs final : zm::platform::Dialogs {
    std::vector<zm::platform::FakeDialogControls> opened;
    std::function<void()> on_open;
    int run(const zm::platform::DialogTemplate& t, const zm::platform::DialogProc& proc) override {
        if (on_open) on_open();
        zm::platform::FakeDialogControls c(t);
        proc(c, zm::platform::DialogEvent::init, 0);
        opened.push_back(std::move(c));
        return 1;
    }
};

// The dialog shows once the transfer is over: the progress at its end, the fieldbus
// bracket closed with its last telegram, the link closed.
TEST(DeviceInfo, TheBracketClosesAndTheProgressEndsBeforeTheDialogShows) {
    FakeDeviceLink link;
    DeviceSession s(link);
    s.set_link_parameters(40, 9600, 5, "");
    for (const char* word : {"26=-3", "28=1337", "23=0"}) link.answer(0, word);
    for (int i = 0; i < 20; ++i) link.answer(-7);
    FieldbusBracket bracket;
    bracket.turbo = true;
    int progress = 0;
    OpenedDialogs dialogs;
    std::vector<std::string> sent_at_open;
    bool open_at_open = true;
    int progress_at_open = 0;
    dialogs.on_open = [&] {
        sent_at_open = link.sent();
        open_at_open = s.is_open();
        progress_at_open = progress;
    };
    device_info_dialog(1, s, dialogs, false, bracket, [&](int p) { progress = p; });
    ASSERT_FALSE(sent_at_open.empty());
    EXPECT_EQ(sent_at_open.back(), "ZM0531,00,98=-2");
    EXPECT_FALSE(bracket.turbo);
    EXPECT_FALSE(open_at_open);
    EXPECT_EQ(progress_at_open, 500);
}

class DeviceInfoOnSimulator : public zm::online::test::SimulatedDevice {
protected:
    zm::platform::ScriptedDialogs dialogs_;
    FieldbusBracket bracket_;
    std::function<void(int)> progress_;
};

TEST_F(DeviceInfoOnSimulator, AZm84TwoWithItsModules) {
    // Logger, option B 2 (modular), option C 0.
    start({5, 33, 1237, 0, 1200});
    dialogs_.script({{}, ids::kModuleButton});
    dialogs_.script({});
    dialogs_.script({});
    device_info_dialog(1, session_, dialogs_, false, bracket_, progress_);
    ASSERT_EQ(dialogs_.shown().size(), 2u);
    const auto& info = dialogs_.shown()[1].texts; // the module dialog ends first
    EXPECT_EQ(dialogs_.shown()[1].id, ids::kDeviceDialog);
    EXPECT_EQ(info.at(ids::kModel), "ZM84-2 Datalogger");
    EXPECT_EQ(info.at(ids::kVersion), "operating vers.: 3");
    EXPECT_EQ(info.at(ids::kExtension), "B: Modular Extension (4 option module slots)");
    EXPECT_EQ(info.at(ids::kOrder), "Order no.: ZM84 212 3120x");
    const auto& modules = dialogs_.shown()[0].texts;
    EXPECT_EQ(dialogs_.shown()[0].id, ids::kModuleDialog);
    EXPECT_EQ(modules.at(ids::kFirstModule), "2x DI");
    EXPECT_EQ(modules.at(ids::kFirstModule + 1), "Uni-Input");
    EXPECT_EQ(modules.at(ids::kFirstModule + 12), "1x Relay");
    EXPECT_FALSE(session_.is_open());
}

TEST_F(DeviceInfoOnSimulator, NoDeviceAnswering) {
    start();
    simulator_.set_silent(true);
    device_info_dialog(1, session_, dialogs_, false, bracket_, progress_);
    ASSERT_EQ(dialogs_.shown().size(), 1u);
    EXPECT_EQ(dialogs_.shown()[0].texts.at(ids::kModel), "Interface not responding");
    EXPECT_EQ(dialogs_.shown()[0].texts.at(ids::kOrder), "");
}

// "Modulinfo" is there only for a ZM84-2 that answers; elsewhere it is hidden, not grayed.
TEST(DeviceInfo, TheModuleButtonOnlyWhereThereAreModules) {
    struct Case {
        zm::sim::DeviceProfile profile;
        bool silent;
        const char* model;
        bool button;
    };
    const Case cases[] = {{{5, 33, 1337, 0, 0}, false, "ZM84-2", true},
                          {{5, 22, 2510, 0, 0}, false, "ZM84-1 CAN", false},
                          {{5, 33, 1337, 0, 0}, true, "Interface not responding", false}};
    FieldbusBracket bracket;
    const std::function<void(int)> progress;
    const std::shared_ptr<zm::sim::Catalogue> catalogue = zm::sim::Catalogue::load(std::string(zm::test::bin_dir()) + "/ZB84N03.so");
    ASSERT_TRUE(catalogue);
    for (const Case& c : cases) {
        zm::sim::Simulator simulator;
        std::string error;
        // The older line's device has no block server of its own here: it answers its version.
        const auto device =
            std::make_shared<zm::sim::SimDevice>(c.profile, c.profile.version >= 31 ? catalogue : nullptr);
        ASSERT_TRUE(simulator.add_device(device, "", &error));
        ASSERT_TRUE(simulator.serve_addresses(&error)) << error;
        simulator.set_silent(c.silent);
        ZlinkDeviceLink link;
        DeviceSession session(link);
        session.set_link_parameters(18, 9600, 5, "");
        OpenedDialogs dialogs;
        device_info_dialog(1, session, dialogs, false, bracket, progress);
        session.close();
        simulator.stop();
        ASSERT_EQ(dialogs.opened.size(), 1u);
        EXPECT_EQ(dialogs.opened[0].text(ids::kModel), c.model);
        EXPECT_EQ(dialogs.opened[0].shown(ids::kModuleButton), c.button) << c.model;
        EXPECT_TRUE(dialogs.opened[0].enabled(ids::kModuleButton)) << c.model;
    }
}

// A simulated device of an older line, with the block server it runs or without one, tells
// the version the tool numbers for that line, and a hardware code that reads as its line's
// first device: the device a new engineering of that line is made for.
TEST(DeviceIdentity, SimulatedDevicesAreTheFirstDeviceOfTheirLine) {
    struct Case {
        const char* library; // nullptr: no block server
        int profile_version;
        int version;
        int line;
    };
    using zm::model::line_f, zm::model::line_n, zm::model::line_x;
    const Case cases[] = {{"ZB84N03", 33, 33, line_n}, {"ZB84N01", 31, 31, line_n}, {nullptr, 32, 32, line_n},
                          {"ZB84F02", 22, 22, line_f}, {"ZB84F01", 21, 21, line_f}, {"ZB84X03", 3, 3, line_x},
                          {"ZB84X09", 9, 9, line_x},   {nullptr, 22, 22, line_f},     {nullptr, 3, 3, line_x},
                          // Its block server decides, whatever version it was given.
                          {"ZB84F02", 33, 22, line_f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.library ? c.library : "no block server") + ", version " +
                     std::to_string(c.profile_version));
        std::shared_ptr<zm::sim::Catalogue> catalogue;
        if (c.library) {
            catalogue = zm::sim::Catalogue::load(std::string(zm::test::bin_dir()) + "/" + c.library + ".so");
            ASSERT_TRUE(catalogue);
        }
        zm::sim::DeviceProfile profile;
        profile.address = 5;
        profile.version = c.profile_version;
        zm::sim::Simulator simulator;
        std::string error;
        ASSERT_TRUE(simulator.add_device(std::make_shared<zm::sim::SimDevice>(profile, catalogue), "", &error)) << error;
        ASSERT_TRUE(simulator.serve_addresses(&error)) << error;
        ZlinkDeviceLink link;
        DeviceSession session(link);
        session.set_link_parameters(18, 9600, 5, "");
        session.query_device_state();
        EXPECT_EQ(session.identity().version, c.version);
        int first = 0, second = 0;
        EXPECT_EQ(read_hardware_codes(session, first, second), 0);
        zm::model::device_record record = zm::model::default_device(c.line);
        const HardwareDecode d = device_from_hardware_codes(first, second, record);
        EXPECT_EQ(d.error, 0) << "HW=" << d.digit << "   Err=" << d.error;
        zm::model::device_record want = zm::model::default_device(c.line);
        // Only a code of 0 has the order number's tens digit 0 on the ZM84-2 line, and 0 is
        // the device that does not know its code: the first device there tells 1000.
        if (c.line == line_n) want.co = 1;
        EXPECT_EQ(record, want);
        session.close();
        simulator.stop();
    }
}

} // namespace
