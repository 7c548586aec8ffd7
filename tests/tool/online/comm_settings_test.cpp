// The communication settings dialog driven through its control ids, and the two commands
// over a model on the real block server: the dialog storing the link, and the selected
// block written into the simulator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/ui/dialog.h"
#include "simulator/simulator.h"
#include "tests/model/model_fixture.h"
#include "tool/model/commands.h"
#include "tool/model/param_library.h"
#include "tool/online/comm_settings.h"
#include "tool/online/device_session.h"
#include "tool/online/modbus_bridge.h"
#include "tool/online/password.h"
#include "tests/support/build_paths.h"
#include "tests/support/test_namespace.h"

using namespace zm::online;
using namespace zm::online::comm_ids;
using zm::platform::DialogEvent;
using zm::platform::FakeDialogControls;

namespace {

// The simulator's channels of this run apart from those of any other run at the same time.
[[maybe_unused]] const bool own_namespace = [] {
    // The lambda runs while the variable is initialised, before any test body, so the namespace is
    // in the environment before the first link or simulator is created. The last argument 1
    // replaces a value inherited from the shell.
    return setenv("ZM84_IPC_NAMESPACE", zm::test::test_namespace("onlinecmd").c_str(), 1) == 0;
}();

// The dialog edits the settings object of this struct in place, and the tests read the result back
// from there. That needs settings declared before dialog, as members are built in that order, and
// an Open must not be copied: the copy's dialog would still work on the first one's settings.
struct Open {
    CommSettings settings;
    CommunicationDialog dialog;
    FakeDialogControls c;
    explicit Open(CommSettings s, int language = 1)
        : settings(std::move(s)), dialog(settings, language), c(communication_template(language)) {
        // The lists, texts and enabled states the tests look at right after construction come from
        // this event; the template alone does not know the settings.
        dialog.proc(c, DialogEvent::init, 0);
    }
    void select(int id, int index) {
        c.set_list_selection(id, index);
        dialog.proc(c, DialogEvent::command, id);
    }
    // Typed text is taken over when the field is left. The dialog may then rewrite the field, as
    // with 300 under Modbus, which comes back as 247.
    void type_address(const std::string& text) {
        c.set_text(kAddress, text);
        dialog.proc(c, DialogEvent::leave, kAddress);
    }
};

// The fields not set here keep the defaults of CommSettings, and tests lean on them: the Ethernet
// test expects the default IP address in the field, the Cancel and OK test an unticked transmit
// box.
CommSettings settings(int line, bool modbus, int address = 5, int baud = 9600) {
    CommSettings s;
    s.line = line;
    s.modbus = modbus;
    s.address = address;
    s.baud = baud;
    return s;
}

// The ids lie 1000 apart by language, 5004, 6004 and 7004.
TEST(CommunicationDialog, TemplateInEachLanguage) {
    EXPECT_EQ(communication_template(0).id, 5004);
    EXPECT_EQ(communication_template(0).caption, "Kommunikationsparameter");
    EXPECT_EQ(communication_template(1).id, 6004);
    EXPECT_EQ(communication_template(1).caption, "Interface definition");
    EXPECT_EQ(communication_template(2).id, 7004);
}

TEST(CommunicationDialog, TheLinesFollowTheProtocol) {
    {
        Open d(settings(18, true));
        // Modbus has one entry more than the other protocol, 14 against 13: Ethernet, at the end,
        // so the positions before it are the same in both lists.
        EXPECT_EQ(d.c.list(kLine).size(), 14u);
        EXPECT_EQ(d.c.list(kLine).back(), "Ethernet");
        EXPECT_EQ(d.c.list_selection(kLine), 8) << "SIM/ZM84";
        EXPECT_EQ(d.c.text(kDataBits), "8 Bit");
        EXPECT_TRUE(d.c.list(kBaud).empty());
        EXPECT_FALSE(d.c.enabled(kBaud));
        EXPECT_FALSE(d.c.enabled(kBaudLabel));
        EXPECT_EQ(d.c.list_selection(kProtocol), 1);
    }
    {
        // A line the protocol's list lacks selects nothing and stays.
        Open d(settings(18, false));
        EXPECT_EQ(d.c.list(kLine).size(), 13u);
        EXPECT_EQ(d.c.list_selection(kLine), -1);
        EXPECT_EQ(d.c.text(kDataBits), "7 Bit");
        d.dialog.proc(d.c, DialogEvent::command, zm::platform::kIdOk);
        EXPECT_EQ(d.settings.line, 18);
    }
    {
        // The simulator's entry of one protocol is the simulator's line of the other.
        Open d(settings(9, false));
        // Protocol index 1 is Modbus. Both simulator entries sit at position 8, so the shown
        // selection stays while the stored line goes from 9 to 18, and back to 9 with index 0.
        d.select(kProtocol, 1);
        EXPECT_TRUE(d.settings.modbus);
        EXPECT_EQ(d.settings.line, 18);
        EXPECT_EQ(d.c.list_selection(kLine), 8);
        d.select(kProtocol, 0);
        EXPECT_EQ(d.settings.line, 9);
    }
}

TEST(CommunicationDialog, PortsOnUsbAreMarked) {
    CommSettings s = settings(0, false);
    zm::model::ParamLibrary library;
    EXPECT_EQ(library.query_usb_com_ports(s.usb.data()), 0) << "without the library nothing is marked";
    // The flags count from 0 and the captions from 1, so flags[2] marks COM 3 and flags[4] marks
    // COM 5. The return value is the number of ports marked.
    library.get_usb_com_ports = [](int32_t flags[8]) -> int32_t {
        flags[2] = 1;
        flags[4] = 1;
        return 2;
    };
    EXPECT_EQ(library.query_usb_com_ports(s.usb.data()), 2);
    // Open takes its settings by value, so the USB flags have to be filled in before this line.
    Open d(s);
    const auto& lines = d.c.list(kLine);
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "COM 1");
    EXPECT_EQ(lines[2], "COM 3 (USB)");
    EXPECT_EQ(lines[4], "COM 5 (USB)");
    EXPECT_EQ(lines[8], "SIM/ZM84");
}

TEST(CommunicationDialog, BaudOnSerialLinesOnly) {
    Open d(settings(0, false, 5, 1200));
    EXPECT_EQ(d.c.list(kBaud), (std::vector<std::string>{"2400", "4800", "9600", "19200"}));
    // 1200 is not in the list, so the selection falls back to index 2, the entry 9600.
    EXPECT_EQ(d.c.list_selection(kBaud), 2) << "an unknown speed shows 9600";
    d.select(kBaud, 3);
    EXPECT_EQ(d.settings.baud, 19200);
    d.select(kLine, 9); // PROFIBUS 1
    EXPECT_EQ(d.settings.line, 40);
    EXPECT_FALSE(d.c.enabled(kBaud));
    d.select(kLine, 1);
    EXPECT_EQ(d.settings.line, 1);
    EXPECT_TRUE(d.c.enabled(kBaud));
    // The speed chosen before the detour over PROFIBUS is remembered: index 3, 19200, is selected
    // again once the line is serial.
    EXPECT_EQ(d.c.list_selection(kBaud), 3);
}

TEST(CommunicationDialog, AddressesAreClampedToTheProtocol) {
    Open d(settings(0, true, 5));
    d.type_address("150");
    EXPECT_EQ(d.settings.address, 150);
    EXPECT_EQ(d.c.text(kAddress), "150");
    d.type_address("300");
    EXPECT_EQ(d.settings.address, 247);
    EXPECT_EQ(d.c.text(kAddress), "247");
    // 150 is valid under Modbus, whose upper limit is 247, but above the other protocol's 99.
    // Changing the protocol has to clamp the address and rewrite the field at once, with no leave
    // event in between.
    d.type_address("150");
    d.select(kProtocol, 0);
    EXPECT_EQ(d.settings.address, 99);
    EXPECT_EQ(d.c.text(kAddress), "99");
    d.type_address("-4");
    EXPECT_EQ(d.settings.address, 0);
}

TEST(CommunicationDialog, EthernetTakesAnIpAddressAndForcesModbus) {
    Open d(settings(0, true));
    d.select(kLine, 13);
    EXPECT_EQ(d.settings.line, 60);
    // Ethernet goes with Modbus only, so the protocol list is locked while that line is selected.
    // The address field now holds the IP address, and the labels change over to match.
    EXPECT_FALSE(d.c.enabled(kProtocol));
    EXPECT_EQ(d.c.text(kAddress), "192.168.0.100");
    EXPECT_EQ(d.c.text(kAddressLabel), "");
    EXPECT_EQ(d.c.text(kIpLabel), "IP address");
    struct Case {
        const char* typed;
        const char* ip;
        const char* shown;
    };
    const Case cases[] = {
        {"10.1", "10.1.0.0", "10.1"},                    // only completed: left as typed
        {"1.2.3.4.5", "1.2.3.4", "1.2.3.4"},             // a fifth part: rewritten
        {"10.0.300", "1.2.3.4", "10.0.300"},             // out of range: not taken
        {"4294967296.0.0", "1.2.3.4", "4294967296.0.0"}, // nor wrapped to 0.0.0.0
    };
    for (const Case& c : cases) {
        d.type_address(c.typed);
        EXPECT_EQ(d.settings.ip, c.ip) << c.typed;
        EXPECT_EQ(d.c.text(kAddress), c.shown) << c.typed;
    }
}

// OK with an IP part outside 0..255 tells so, puts the field's text up for retyping and
// keeps the dialog open; the address taken before stays.
TEST(CommunicationDialog, OkRefusesAnIpPartOutsideItsRange) {
    // Open passes no prompt, so this test builds the dialog itself to record the message. The
    // dialog works on s directly, which is why s.ip shows what was taken.
    zm::platform::ScriptedPrompt prompt;
    CommSettings s = settings(60, true);
    s.ip = "10.0.0.7";
    CommunicationDialog dialog(s, 1, &prompt);
    FakeDialogControls c(communication_template(1));
    dialog.proc(c, DialogEvent::init, 0);
    c.set_text(kAddress, "4294967296.0.0");
    dialog.proc(c, DialogEvent::command, zm::platform::kIdOk);
    EXPECT_FALSE(c.ended());
    EXPECT_EQ(s.ip, "10.0.0.7");
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(prompt.asked()[0].text, "Each part of the IP address is a number from 0 to 255.");
    EXPECT_EQ(c.focused(), kAddress);
    // The selection covers the whole field: the rejected text is 14 characters long.
    EXPECT_EQ(c.selected_text(kAddress), (std::pair{0, 14}));
    // No leave event follows, so OK itself has to read and check the field. 255 is the highest
    // part allowed.
    c.set_text(kAddress, "10.0.0.255");
    dialog.proc(c, DialogEvent::command, zm::platform::kIdOk);
    EXPECT_TRUE(c.ended());
    EXPECT_EQ(s.ip, "10.0.0.255");
}

// Choosing a protocol changes the settings at once, before OK, so Cancel has to put the old one
// back. The result tells the caller which way the dialog ended, 0 for Cancel and 1 for OK.
TEST(CommunicationDialog, CancelGivesTheProtocolBackOkKeepsTheTick) {
    Open cancelled(settings(0, false));
    cancelled.select(kProtocol, 1);
    EXPECT_TRUE(cancelled.settings.modbus);
    cancelled.dialog.proc(cancelled.c, DialogEvent::command, zm::platform::kIdCancel);
    EXPECT_FALSE(cancelled.settings.modbus);
    EXPECT_EQ(cancelled.c.result(), 0);

    Open taken(settings(0, false));
    EXPECT_FALSE(taken.c.checked(kTransmit));
    taken.c.set_checked(kTransmit, true);
    taken.c.set_text(kAddress, "42"); // typed, then OK without leaving the field
    taken.dialog.proc(taken.c, DialogEvent::command, zm::platform::kIdOk);
    EXPECT_TRUE(taken.settings.transmit);
    EXPECT_EQ(taken.settings.address, 42);
    EXPECT_EQ(taken.c.result(), 1);
}

using zm::model::test::ModelOn;

// Command 521 stores what OK kept in the model's link and settings; Cancel stores nothing.
TEST(LinkCommands, TheDialogStoresTheLinkOnOk) {
    ModelOn on(33, zm::test::bin_dir());
    zm::platform::ScriptedDialogs dialogs;
    zm::editor::CommandRouter router;
    int done = 0;
    // This command needs neither the selected block nor a device link, so both services are null.
    // The counter shows how often the command reports that it has finished.
    register_link_commands(router, LinkServices{on.m(), dialogs, nullptr, nullptr, [&](int) { ++done; }});
    on.m().settings.values().modbus_protocol = 0;
    on.m().link.set_link_parameters(0, 9600, 5, "192.168.0.100");

    // Each entry is one step in the dialog: texts to type, the control to fire, list selections to
    // make. Only OK or Cancel ends a run, so these four steps belong to one dialog, and the IP
    // address is typed before it is cancelled.
    dialogs.script({{}, kProtocol, {{kProtocol, 1}}});
    dialogs.script({{}, kLine, {{kLine, 13}}});
    dialogs.script({{{kAddress, "10.0.0.7"}}, kTransmit});
    dialogs.script({{}, zm::platform::kIdCancel});
    router.route(zm::editor::Command{zm::editor::cmd::kCommunication, 0, {}});
    EXPECT_EQ(on.m().settings.values().modbus_protocol, 0);
    EXPECT_EQ(on.m().link.get_link_line_number(), 0);

    dialogs.script({{}, kProtocol, {{kProtocol, 1}}});
    dialogs.script({{}, kLine, {{kLine, 13}}});
    dialogs.script({{{kAddress, "10.0.0.7"}}, zm::platform::kIdOk});
    router.route(zm::editor::Command{zm::editor::cmd::kCommunication, 0, {}});
    EXPECT_EQ(on.m().settings.values().modbus_protocol, 1);
    EXPECT_EQ(on.m().link.get_link_line_number(), 60);
    EXPECT_EQ(on.m().link.link_ip(), "10.0.0.7");
    // The address field carried the IP address in this run, yet the numeric device address 5 is
    // kept beside it.
    EXPECT_EQ(on.m().link.get_link_address(), 5);
    // The callback ran for the cancelled dialog as well as for the accepted one.
    EXPECT_EQ(done, 2);
}

// Command 542 writes the selected block of the engineering into the simulator, over the
// simulated line and over Modbus TCP; without a selection it does nothing.
TEST(LinkCommands, TheSelectedBlockIsWrittenToTheDevice) {
    ModelOn on(33, zm::test::bin_dir());
    std::shared_ptr<zm::sim::Catalogue> catalogue = zm::sim::Catalogue::load(std::string(zm::test::bin_dir()) + "/ZB84N03.so");
    ASSERT_TRUE(catalogue);
    // The device's address 5 has to match the one given to set_link_parameters further down, or no
    // link would reach it.
    auto device = std::make_shared<zm::sim::SimDevice>(zm::sim::DeviceProfile{5, 33, 1337, 0, 0}, catalogue);
    zm::sim::Simulator simulator;
    std::string error;
    ASSERT_TRUE(simulator.add_device(device, "", &error)) << error;
    ASSERT_TRUE(simulator.serve_addresses(&error)) << error;
    // The call returns the port it serves, which the Modbus link below needs to connect to this
    // simulator.
    const int tcp = simulator.serve_tcp(0, &error, true);
    ASSERT_GT(tcp, 0) << error;

    const int row = on.add_block(90, 100);
    ASSERT_GE(row, 0);
    // The test writes float parameter 0 of the block, so its type must have at least one.
    const auto& counts = on.m().types.kind_counts(on.t().row(row).type_index);
    ASSERT_GT(counts.fp, 0);
    on.t().float_value(row, 0) = 12.5f;
    on.t().row(row).value_slot = -1;

    // The device knows the block from a download.
    {
        // The scope ends this session and its link before the command under test opens its own.
        ZlinkDeviceLink link;
        DeviceSession session(link);
        session.set_link_parameters(18, 9600, 5, "");
        const auto layout = catalogue->layout(90);
        ASSERT_EQ(session.send("0021,0,0=1").rc, 0);
        // The wiring telegram needs as many sources as the block type has inputs, so both vectors
        // take their size from the layout and hold default sources.
        ASSERT_EQ(session.send(wiring_telegram(100, 90, 1, 0, std::vector<InputSource>(layout->analog_inputs),
                                               std::vector<InputSource>(layout->digital_inputs)))
                      .rc,
                  0);
        ASSERT_EQ(session.send("0021,0,0=0").rc, 0);
    }

    zm::platform::ScriptedDialogs dialogs;
    zm::editor::CommandRouter router;
    int selected = -1;
    // The selection is captured by reference, so changing the variable later changes what the
    // registered command sees. The factory hands over a new link on each call, owned by the
    // command.
    register_link_commands(router, LinkServices{on.m(), dialogs, [&] { return selected; },
                                                [&](bool modbus) -> std::unique_ptr<DeviceLink> {
                                                    if (modbus) return std::make_unique<ModbusBridge>(tcp);
                                                    return std::make_unique<ZlinkDeviceLink>();
                                                },
                                                nullptr});
    // This asks the device object directly, past any link, so it shows what really arrived there.
    // It reads afresh on each call.
    const auto params = [&] { return device->handle("B2,100,0", false).text; };
    const std::string before = params();
    router.route(zm::editor::Command{zm::editor::cmd::kWriteBlock, 0, {}});
    EXPECT_EQ(params(), before);
    EXPECT_TRUE(on.prompt.asked().empty());

    selected = 100;
    on.m().settings.values().modbus_protocol = 0;
    on.m().link.set_link_parameters(18, 9600, 5, "");
    router.route(zm::editor::Command{zm::editor::cmd::kWriteBlock, 0, {}});
    // The text after << is evaluated only when the check fails, so the index 0 is never used on an
    // empty list.
    EXPECT_TRUE(on.prompt.asked().empty()) << on.prompt.asked()[0].text;
    // The commas on both sides make the search match a whole value; without them 112.5 would pass
    // for 12.5.
    EXPECT_NE(params().find(",12.5,"), std::string::npos) << params();
    EXPECT_EQ(device->online_word(), 0);

    // Each write uses a new value, so a match cannot come from an earlier one.
    on.t().float_value(row, 0) = 7.25f;
    on.m().settings.values().modbus_protocol = 1;
    on.m().link.set_link_parameters(60, 9600, 5, "127.0.0.1");
    router.route(zm::editor::Command{zm::editor::cmd::kWriteBlock, 0, {}});
    EXPECT_TRUE(on.prompt.asked().empty()) << on.prompt.asked()[0].text;
    EXPECT_NE(params().find(",7.25,"), std::string::npos) << params();

    // A device protected at every level asks for a login first; cancelled, nothing is
    // written; logged in, the block is written and the device is logged out again.
    on.m().settings.values().modbus_protocol = 0;
    on.m().link.set_link_parameters(18, 9600, 5, "");
    // The protection is set on the device itself, after the unprotected writes above have been
    // checked. The password is stored padded with blanks, while the login further down types it
    // without them.
    ASSERT_EQ(device->handle("B2,0,80=0,0,1,Secret1         ", true).kind, zm::sim::Reply::ack);
    ASSERT_EQ(device->handle("21,0,4=3", true).kind, zm::sim::Reply::ack);
    ASSERT_EQ(device->handle("23,0,4=2", true).kind, zm::sim::Reply::ack);
    on.t().float_value(row, 0) = 3.5f;
    dialogs.script({{}, zm::platform::kIdCancel});
    router.route(zm::editor::Command{zm::editor::cmd::kWriteBlock, 0, {}});
    EXPECT_EQ(params().find(",3.5,"), std::string::npos) << params();
    dialogs.script({{{password_ids::kPassword, "Secret1"}}});
    router.route(zm::editor::Command{zm::editor::cmd::kWriteBlock, 0, {}});
    // The prompt collects messages over the whole test, so this also proves that cancelling the
    // login raised none.
    EXPECT_TRUE(on.prompt.asked().empty()) << on.prompt.asked()[0].text;
    EXPECT_NE(params().find(",3.5,"), std::string::npos) << params();
    EXPECT_EQ(device->login_state(), 2) << "logged out after the write";

    // No device answers: the access check tells the driver's reason once, nothing is sent.
    simulator.stop();
    router.route(zm::editor::Command{zm::editor::cmd::kWriteBlock, 0, {}});
    // The list was empty up to here, so the one entry stems from this last command. ASSERT is
    // needed because the next line reads that entry.
    ASSERT_EQ(on.prompt.asked().size(), 1u);
    EXPECT_EQ(on.prompt.asked()[0].text, "Link not open");
}

} // namespace
