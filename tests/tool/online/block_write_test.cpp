// Writing one block online: the telegrams against a scripted device (what goes out, the
// refusal rules) and the whole block into the simulator, over the line driver's simulated
// line and over Modbus TCP through the bridge.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/strings.h"
#include "simulator/simulator.h"
#include "tests/model/model_fixture.h"
#include "tool/online/block_write.h"
#include "tool/online/device_link.h"
#include "tool/online/modbus_bridge.h"
#include "tests/support/build_paths.h"

using namespace zm::online;

namespace {

// The block most tests here write. Its values reappear in the expected telegrams as a count and
// then the values, so two configuration floats and one int become "2,1.5,2.5,1,4". It has no
// texts, so no text telegram goes out unless a test adds some.
OnlineBlock controller_block() {
    OnlineBlock b;
    b.number = 100;
    b.type = 90;
    b.config_floats = {1.5f, 2.5f};
    b.config_ints = {4};
    b.param_floats = {12.5f};
    b.param_ints = {3};
    b.has_value_slot = true;
    b.slot_float = 42.5f;
    b.slot_int = 1;
    return b;
}

// A session on a link that replies from a queue. The link stands before the session because the
// session is built on it, and members are built in the order declared.
struct Scripted {
    FakeDeviceLink link;
    DeviceSession session{link};
    Scripted() { session.set_link_parameters(18, 9600, 5, ""); }
    // Queues n replies of code 0 without text, one for each telegram the test expects to go out.
    void answers(int n) {
        for (int i = 0; i < n; ++i) link.answer(0);
    }
};

// With the full flag false there is no offline or online telegram and no configuration record. The
// slot's float goes out twice, as 31 and as 32, and its int once as 23, which makes four telegrams
// with the parameters.
TEST(BlockWrite, AfterAParameterDialogOnlyParametersAndTheValueSlotGoOut) {
    Scripted s;
    s.answers(4);
    EXPECT_EQ(write_block_online(s.session, controller_block(), false, nullptr), 0);
    EXPECT_EQ(s.link.sent(), (std::vector<std::string>{"ZM05B2,100,0=90,1,12.5,1,3", "ZM0531,100,1=42.500000",
                                                       "ZM0532,100,1=42.500000", "ZM0523,100,0=1"}));
}

TEST(BlockWrite, TheWholeBlockGoesOutBetweenOfflineAndOnline) {
    Scripted s;
    OnlineBlock b = controller_block();
    // The literal is split because a hex escape would otherwise take the C as another digit. The
    // byte B0 goes out as a backtick, and each text fills exactly 16 characters: "Kessel `C" is 9
    // long and gets 7 blanks, the 20 x's are cut to 16.
    b.texts = {"Kessel \xB0" "C", std::string(20, 'x')};
    s.answers(7);
    EXPECT_EQ(write_block_online(s.session, b, true, nullptr), 0);
    // Offline comes first and online last, with configuration, parameters, texts and the slot
    // between them. Here the slot's float goes out as 31 alone, without the 32 of a parameter
    // write.
    EXPECT_EQ(s.link.sent(),
              (std::vector<std::string>{"ZM0521,0,0=1", "ZM05B3,100,0=90,2,1.5,2.5,1,4", "ZM05B2,100,0=90,1,12.5,1,3",
                                        "ZM05B2,100,80=90,0,2,Kessel `C       ,xxxxxxxxxxxxxxxx",
                                        "ZM0531,100,1=42.500000", "ZM0523,100,0=1", "ZM0521,0,0=0"}));
}

// Type 130 returns 0 before the link is even opened. The second half makes opening fail for an
// ordinary block, which gives a code of its own.
TEST(BlockWrite, AFixedFunctionBlockSendsNothing) {
    Scripted s;
    OnlineBlock b;
    b.number = 7;
    b.type = 130;
    EXPECT_EQ(write_block_online(s.session, b, true, nullptr), 0);
    EXPECT_TRUE(s.link.opened().empty());
    s.link.fail_open(-2);
    EXPECT_EQ(write_block_online(s.session, controller_block(), true, nullptr), kBlockNoLink);
}

// A refused record is read back and sent once in the device's layout; refused again, the
// user chooses to skip it or to stop.
TEST(BlockWrite, RefusedRecordsFollowTheDevicesLayoutThenAsk) {
    struct Case {
        const char* name;
        std::vector<Reply> script; // from the configuration on
        int skip;                  // -1 not asked, else the answer
        int result;
        const char* rebuilt;       // the second configuration telegram, if any
    };
    // The device reports three floats where the block has two. The rebuilt record takes the
    // device's counts and the block's own values, and fills the rest from the reply: 1.5 and 2.5
    // are the block's, 9.5 is the device's, and the int stays the block's 4, not the 7 read.
    const char* const read = "B3,100,0=90,3,1.5,2.5,9.5,1,7";
    // Code -105 leads to the reading back, while -7 ends the write at once without a question. A
    // null last field means the rebuilt telegram is not compared in that case.
    const Case cases[] = {
        {"rebuilt and taken", {{-105, {}}, {0, read}, {0, {}}}, -1, 0, "ZM05B3,100,0=90,3,1.5,2.5,9.5,1,4"},
        {"refused twice, skipped", {{-105, {}}, {0, read}, {-105, {}}}, 1, 0, "ZM05B3,100,0=90,3,1.5,2.5,9.5,1,4"},
        {"refused twice, stopped", {{-105, {}}, {0, read}, {-105, {}}}, 0, kBlockConfigurationFailed, nullptr},
        {"read fails", {{-105, {}}, {-7, {}}}, -1, kBlockConfigurationFailed, nullptr},
        {"another failure", {{-7, {}}}, -1, kBlockConfigurationFailed, nullptr},
    };
    for (const Case& c : cases) {
        Scripted s;
        s.link.answer(0); // offline
        for (const Reply& r : c.script) s.link.answer(r.rc, r.text);
        // Enough for what follows the configuration: parameters, slot float, slot int and online
        // need four. A case that stops early leaves them unused.
        s.answers(5);
        int asked = 0;
        const int result = write_block_online(s.session, controller_block(), true, [&](bool configuration, int block) {
            ++asked;
            EXPECT_TRUE(configuration);
            EXPECT_EQ(block, 100);
            return c.skip == 1;
        });
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(asked, c.skip < 0 ? 0 : 1) << c.name;
        if (c.rebuilt) {
            ASSERT_GE(s.link.sent().size(), 4u);
            // Entry 0 is the offline telegram and entry 1 the refused configuration. Entry 2 asks
            // for the same record, without values, and entry 3 is the rebuilt one.
            EXPECT_EQ(s.link.sent()[2], "ZM05B3,100,0") << c.name;
            EXPECT_EQ(s.link.sent()[3], c.rebuilt) << c.name;
        }
        // Skipping goes on with the parameters and ends online; stopping leaves it offline.
        EXPECT_EQ(s.link.sent().back() == "ZM0521,0,0=0", c.result == 0) << c.name;
    }
}

// Command 542 from the engineering: a record refused twice asks in the tool's words which
// record of which block is refused and whether to skip the block; No ends in the failure box.
TEST(BlockWrite, TheSkipQuestionNamesTheRefusedRecordAndTheBlock) {
    using zm::platform::Answer;
    struct Case {
        bool configuration; // which record the device refuses
        Answer answer;
        int text;
        int result;
    };
    const Case cases[] = {{true, Answer::yes, 374, 0},
                          {true, Answer::no, 374, kBlockConfigurationFailed},
                          {false, Answer::yes, 375, 0},
                          {false, Answer::no, 375, kBlockParametersFailed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        zm::model::test::ModelOn on(33, zm::test::bin_dir());
        on.m().language = zm::platform::english;
        const int row = on.add_block(90, 100);
        ASSERT_GE(row, 0);
        FakeDeviceLink link;
        DeviceSession session(link);
        session.set_link_parameters(18, 9600, 5, "");
        // A ZM84-2 of version 3 without a password, then offline.
        for (const char* word : {"26=-3", "28=1237", "23=0", ""}) link.answer(0, word);
        // The configuration goes out before the parameters, so it must be taken first for the
        // refusal to fall on the parameter record.
        if (!c.configuration) link.answer(0);
        link.answer(kTelegramRefused);
        link.answer(0, c.configuration ? "B3,100,0=90,1,1.5,1,4" : "B2,100,0=90,1,1.5,1,4");
        link.answer(kTelegramRefused);
        for (int i = 0; i < 10; ++i) link.answer(0);
        on.prompt.answer(c.answer);
        zm::platform::ScriptedDialogs dialogs;
        const BlockUpdate u = update_block_on_device(on.m(), session, dialogs, row, true, 2, false);
        EXPECT_EQ(u.result, c.result);
        // Yes leaves the question as the sole box; No adds the failure box after it.
        ASSERT_EQ(on.prompt.asked().size(), c.answer == Answer::yes ? 1u : 2u);
        const zm::platform::MessageBox& box = on.prompt.asked()[0];
        EXPECT_EQ(box.caption, zm::platform::load_string(zm::platform::english, 220));
        EXPECT_EQ(box.text, zm::platform::format_string(zm::platform::english, c.text, 100));
        EXPECT_EQ(box.buttons, zm::platform::Buttons::yes_no);
        EXPECT_EQ(link.sent().back() == "ZM0521,0,0=0", c.result == 0) << link.sent().back();
    }
}

// The index counts telegrams in sending order. A full write of this block sends offline,
// configuration, parameters, slot float, slot int and online, 0 to 5. A parameter write starts
// with the parameters, so its telegram 2 is the second one with the slot's float and gives the
// same code as the first would. Code -7 is no refusal, so the null question callback is not
// needed.
TEST(BlockWrite, EachFailingStepHasItsCode) {
    struct Case {
        std::size_t failing; // the telegram that fails, counted from 0
        bool full;
        int result;
    };
    const Case cases[] = {{0, true, kBlockOfflineFailed},  {2, true, kBlockParametersFailed},
                          {3, true, kBlockSlotFloatFailed}, {4, true, kBlockSlotIntFailed},
                          {5, true, kBlockOnlineFailed},    {2, false, kBlockSlotFloatFailed}};
    for (const Case& c : cases) {
        Scripted s;
        for (std::size_t i = 0; i < 8; ++i) s.link.answer(i == c.failing ? -7 : 0);
        EXPECT_EQ(write_block_online(s.session, controller_block(), c.full, nullptr), c.result) << c.failing;
    }
}

// The whole block into the simulator, once over each way a device is reached.
class BlockWriteOnSimulator : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs. The number serve_tcp
    // returns must be positive; the TCP test hands it to its bridge.
    void SetUp() override {
        catalogue_ = zm::sim::Catalogue::load(std::string(zm::test::bin_dir()) + "/ZB84N03.so");
        ASSERT_TRUE(catalogue_);
        device_ = std::make_shared<zm::sim::SimDevice>(zm::sim::DeviceProfile{5, 33, 1337, 0, 0}, catalogue_);
        std::string error;
        ASSERT_TRUE(simulator_.add_device(device_, "", &error)) << error;
        ASSERT_TRUE(simulator_.serve_addresses(&error)) << error;
        tcp_ = simulator_.serve_tcp(0, &error, true);
        ASSERT_GT(tcp_, 0) << error;
    }
    void TearDown() override { simulator_.stop(); }

    // A controller as a download leaves it, then the block written with new values.
    void write_controller(DeviceSession& session) {
        const auto layout = catalogue_->layout(90);
        ASSERT_TRUE(layout);
        // The device is taken offline (21=1) before the wiring is sent and put online again (21=0)
        // after it. The wiring itself goes between 24 and 25, with as many default inputs as the
        // type's layout has.
        ASSERT_EQ(session.send("0021,0,0=1").rc, 0);
        ASSERT_EQ(session.send("0024,0,0=1").rc, 0);
        ASSERT_EQ(session.send(wiring_telegram(100, 90, 1, 0, std::vector<InputSource>(layout->analog_inputs),
                                               std::vector<InputSource>(layout->digital_inputs)))
                      .rc,
                  0);
        ASSERT_EQ(session.send("0025,0,0=1").rc, 0);
        ASSERT_EQ(session.send("0021,0,0=0").rc, 0);

        OnlineBlock b;
        b.number = 100;
        b.type = 90;
        // Values come from the type's layout, so their counts are those the device expects and no
        // record has to be rebuilt. The first parameter is then changed to a value the check below
        // can find.
        b.config_floats = layout->config_float_defaults;
        b.config_ints = layout->config_int_defaults;
        b.param_floats = layout->param_float_defaults;
        b.param_ints = layout->param_int_defaults;
        ASSERT_FALSE(b.param_floats.empty());
        b.param_floats[0] = 12.5f;
        for (int i = 0; i < layout->texts; ++i) b.texts.push_back("Kessel " + std::to_string(i));
        b.has_value_slot = true;
        b.slot_float = 42.5f;
        b.slot_int = 1;
        ASSERT_EQ(write_block_online(session, b, true, nullptr), 0) << session.last_comm_error();

        EXPECT_EQ(device_->online_word(), 0);
        // The device is asked directly, not through the session, so the replies show what it holds
        // whatever way the telegrams came.
        const std::string params = device_->handle("B2,100,0", false).text;
        // The reply's float count is capped at 22: with 30 parameters it would begin
        // "B2,100,0=90,22,12.5". Searching backwards from position 0 can match at the start alone,
        // so this is a prefix test.
        EXPECT_EQ(params.rfind("B2,100,0=90," + std::to_string(std::min<std::size_t>(b.param_floats.size(), 22)) + ",12.5",
                               0),
                  0u)
            << params;
        EXPECT_EQ(device_->handle("31,100,1", false).text, "31=42.5");
        EXPECT_EQ(device_->handle("23,100,0", false).text, "23=1");
        if (layout->texts > 0) {
            EXPECT_NE(device_->handle("B2,100,80", false).text.find("Kessel 0"), std::string::npos);
        }
    }

    std::shared_ptr<zm::sim::Catalogue> catalogue_;
    std::shared_ptr<zm::sim::SimDevice> device_;
    zm::sim::Simulator simulator_;
    int tcp_ = 0;
};

TEST_F(BlockWriteOnSimulator, OverTheSimulatedLine) {
    ZlinkDeviceLink link;
    DeviceSession session(link);
    session.set_link_parameters(18, 9600, 5, "");
    write_controller(session);
}

TEST_F(BlockWriteOnSimulator, OverModbusTcp) {
    ModbusBridge bridge(tcp_);
    // This must name the block write_controller writes with a value slot, number 100.
    bridge.set_value_slot_blocks({100});
    DeviceSession session(bridge);
    session.set_modbus(true);
    session.set_link_parameters(kEthernetLine, 9600, 5, "127.0.0.1");
    write_controller(session);
}

// A serial cable to the device: the simulator's pty as COM 1, ISO 1745 frames through the
// line driver and Modbus RTU frames through the bridge.
TEST_F(BlockWriteOnSimulator, OverAPtyWithBothProtocols) {
    std::string error;
    const std::string pty = simulator_.serve_pty(&error);
    ASSERT_FALSE(pty.empty()) << error;
    setenv("ZM84_COM1", pty.c_str(), 1);
    {
        // The inner scope ends this link and session before the bridge uses the same pty.
        ZlinkDeviceLink link;
        DeviceSession session(link);
        session.set_link_parameters(0, 9600, 5, "");
        write_controller(session);
        EXPECT_NE(session.cable_check_result(), 0) << "no adapter on a pty";
    }
    ModbusBridge bridge;
    bridge.set_value_slot_blocks({100});
    DeviceSession session(bridge);
    session.set_modbus(true);
    session.set_link_parameters(0, 19200, 5, "");
    write_controller(session);
    // Later tests in this process must not find the pty of a stopped simulator. A failure inside
    // write_controller does not leave this test, so the variable is still cleared.
    unsetenv("ZM84_COM1");
}

} // namespace
