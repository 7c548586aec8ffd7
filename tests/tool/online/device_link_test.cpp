// The device link the online functions are written against: the scripted fake keeps the
// real link's contract (codes as the line driver gives them), and the real link reaches a
// simulated device on the simulated line by address.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "platform/ui/strings.h"
#include "platform/os/numbers.h"
#include "simulator/simulator.h"
#include "tests/support/scratch.h"
#include "tool/online/device_link.h"
#include "tool/online/device_session.h"
#include "tests/support/build_paths.h"

using namespace zm::online;

namespace {

const auto* world = ::testing::AddGlobalTestEnvironment(new zm::test::ScratchWorld("online"));

constexpr LineSettings kSimulatedLine{18, 9600, 8, 0, 1000};

TEST(FakeDeviceLink, AnswersItsScriptInOrderAndRecordsWhatWasSent) {
    FakeDeviceLink link;
    link.answer(0, "21=0");
    link.answer(115);
    ASSERT_EQ(link.open(kSimulatedLine), 0);
    EXPECT_TRUE(link.is_open());
    const Reply first = link.exchange("ZM0521,0,0");
    EXPECT_EQ(first.rc, 0);
    EXPECT_EQ(first.text, "21=0");
    EXPECT_EQ(link.exchange("ZM9921,0,0").rc, 115);
    // Nothing left to answer: the line stays silent.
    EXPECT_EQ(link.exchange("ZM0521,0,0").rc, -7);
    EXPECT_EQ(link.sent(), (std::vector<std::string>{"ZM0521,0,0", "ZM9921,0,0", "ZM0521,0,0"}));
    ASSERT_EQ(link.opened().size(), 1u);
    EXPECT_EQ(link.opened()[0].line, 18);
}

TEST(FakeDeviceLink, ALineThatDidNotOpenSendsNothing) {
    FakeDeviceLink link;
    link.answer(0, "21=0");
    link.fail_open(-2);
    EXPECT_EQ(link.open(kSimulatedLine), -2);
    EXPECT_FALSE(link.is_open());
    EXPECT_EQ(link.exchange("ZM0521,0,0").rc, kNoLine);
    EXPECT_TRUE(link.sent().empty());
    EXPECT_EQ(link.unanswered(), 1u);
    EXPECT_EQ(link.close(), 0);
}

// The session over the scripted device: opening, the cable check, the retry rules, the trace.
// COM 1 with the adapter cable on it, at a speed.
struct AdapterOnCom1 {
    FakeDeviceLink link;
    DeviceSession session{link};
    explicit AdapterOnCom1(int baud) {
        link.cable_check(0);
        session.set_link_parameters(0, baud, 7, "192.168.0.100");
    }
};

TEST(DeviceSession, OpensOnceAndBehindTheAdapterTalksToAddressZeroAt9600) {
    AdapterOnCom1 com1(19200);
    FakeDeviceLink& link = com1.link;
    DeviceSession& session = com1.session;
    ASSERT_EQ(session.open(), 0);
    ASSERT_EQ(session.open(), 0);
    ASSERT_EQ(link.opened().size(), 2u);
    EXPECT_EQ(link.opened()[0].baud, 19200);
    EXPECT_EQ(link.opened()[1].baud, 9600);
    EXPECT_EQ(session.baud(), 19200);
    EXPECT_NE(session.error_text(zm::platform::english, -7).find("Transfer via adapter"), std::string::npos);
    link.answer(0, "26=3");
    session.send("xx26,0,1");
    EXPECT_EQ(link.sent().back(), "ZM0026,0,1");
    // Another line is not behind the adapter: its telegrams carry the configured address.
    session.set_link_parameters(60, 19200, 7, "192.168.0.100");
    EXPECT_EQ(session.cable_check_result(), 1);
    EXPECT_EQ(link.opened().size(), 3u);
    EXPECT_EQ(link.opened().back().baud, 19200);
    link.answer(0, "26=3");
    session.send("xx26,0,1");
    EXPECT_EQ(link.sent().back(), "ZM0726,0,1");
}

// The adapter cable found on a serial port belongs to that port. Carried to another line,
// its address 0 would go out as the Modbus broadcast that every device on a bus takes, or
// under ISO 1745 reach none of the addressed devices; so a change of line forgets it, and
// only a new open on the same port keeps it.
TEST(DeviceSession, TheAdapterFoundOnAPortStaysWithThatPortOnly) {
    struct Case {
        int line;
        bool modbus;
        std::int16_t check; // the cable check on the new line, if it makes one
        int address;        // in use on the new line
        int baud;           // of its open
    };
    const Case cases[] = {
        {0, false, 0, 0, 9600},          // the same port, another speed: still the adapter
        {60, false, 1, 7, 19200},        {60, true, 1, 7, 19200},  {9, false, 1, 7, 19200},
        {18, true, 1, 7, 19200},         {41, false, 1, 7, 19200},
        {1, false, 1, 7, 19200},         // another port makes its own check
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.line) + (c.modbus ? " modbus" : " iso"));
        AdapterOnCom1 com1(4800);
        FakeDeviceLink& link = com1.link;
        DeviceSession& session = com1.session;
        ASSERT_EQ(session.open(), 0);
        ASSERT_EQ(session.address_in_use(), 0);
        link.cable_check(c.check);
        session.set_modbus(c.modbus);
        session.set_link_parameters(c.line, 19200, 7, "192.168.0.100");
        ASSERT_EQ(session.open(), 0);
        EXPECT_EQ(session.address_in_use(), c.address);
        EXPECT_EQ(link.opened().back().baud, c.baud);
    }
}

TEST(DeviceSession, WithModbusNoCableCheckAndTheWholeAddress) {
    FakeDeviceLink link;
    link.cable_check(0);
    DeviceSession session(link);
    session.set_modbus(true);
    session.set_link_parameters(0, 19200, 150, "");
    ASSERT_EQ(session.open(), 0);
    EXPECT_EQ(session.cable_check_result(), 1);
    EXPECT_EQ(session.address_in_use(), 150);
    EXPECT_EQ(link.opened().size(), 1u);
}

TEST(DeviceSession, RetryRules) {
    struct Case {
        int line;
        std::int16_t first;
        bool reopen_fails;
        std::size_t sends;
        std::int16_t result;
    };
    const Case cases[] = {
        {0, 104, false, 2, 0},  {0, -2, false, 2, 0},  {0, 104, true, 1, 104}, {0, -2, true, 1, -2},
        {9, -6, false, 2, 0},   {0, -6, false, 1, -6}, {0, -7, false, 1, -7},  {0, 115, false, 1, 115},
    };
    for (const Case& c : cases) {
        FakeDeviceLink link;
        DeviceSession session(link);
        session.set_link_parameters(c.line, 9600, 5, "");
        ASSERT_EQ(session.open(), 0);
        if (c.reopen_fails) link.fail_open(-3);
        link.answer(c.first);
        link.answer(0);
        EXPECT_EQ(session.send("0027,0,0=1").rc, c.result) << c.line << " " << c.first;
        EXPECT_EQ(link.sent().size(), c.sends) << c.line << " " << c.first;
    }
}

TEST(DeviceSession, ReadsTheDeviceIdentity) {
    struct Case {
        std::vector<std::string> answers;
        int version, login, hardware;
    };
    const Case cases[] = {
        {{"26=3", "28=5000", "23=1"}, 23, 1, 5000},  // F line by its hardware code
        {{"26=3", "28=6100", "23=0"}, 3, 0, 6100},
        {{"26=-3", "28=1337", "23=2"}, 33, 2, 1337}, // ZM84-2 line
        {{"26=-3", "28=2900", "23=0"}, 33, 0, 2900},
        {{"26=-3", "28=2500", "23=0"}, -3, 0, 2500},
        {{"26=0"}, 0, 0, 9999},
        {{"26=3", "28=6100", "bad"}, 3, -2, 6100},
        {{}, -99, -3, 9999},
    };
    for (const Case& c : cases) {
        FakeDeviceLink link;
        for (const std::string& a : c.answers) link.answer(0, a);
        DeviceSession session(link);
        session.set_link_parameters(0, 9600, 4, "");
        EXPECT_EQ(session.query_device_state(), c.login) << c.answers.size();
        EXPECT_EQ(session.identity().version, c.version);
        EXPECT_EQ(session.identity().hardware_code, c.hardware);
        EXPECT_EQ(link.sent().front(), "ZM0426,0,1");
    }
}

// A version answer that came but holds no number is told as that answer, not as a
// driver result 0; a silent device stays a line that does not answer.
TEST(DeviceSession, AnUnreadableVersionAnswerIsNamed) {
    const struct {
        std::vector<std::string> answers;
        std::string text;
    } cases[] = {
        {{"26=nan"}, "The device gave an answer that cannot be read: \"26=nan\""},
        {{"26="}, "The device gave an answer that cannot be read: \"26=\""},
        {{"21=3"}, "The device gave an answer that cannot be read: \"21=3\""},
        {{""}, "The device gave an answer that cannot be read: \"\""},
        {{}, "Interface not responding\nCom 1  9600 bits/s Adr. = 4"},
    };
    for (const auto& c : cases) {
        FakeDeviceLink link;
        for (const std::string& a : c.answers) link.answer(0, a);
        DeviceSession session(link);
        session.set_link_parameters(0, 9600, 4, "");
        EXPECT_EQ(session.query_device_state(), -3) << c.text;
        EXPECT_EQ(session.error_text(zm::platform::english, session.identity().query_result), c.text);
        EXPECT_EQ(session.error_text(zm::platform::german, session.identity().query_result).find("ZLK"),
                  std::string::npos)
            << c.text;
    }
}

TEST(DeviceSession, ATooLongTelegramIsRefusedAndNothingIsSent) {
    FakeDeviceLink link;
    DeviceSession session(link);
    const Telegram t = configuration_telegram(100, 90, std::vector<float>(30, 1234567), {});
    const Reply r = session.send(t);
    EXPECT_EQ(r.rc, kTelegramTooLong);
    EXPECT_FALSE(r.text.empty());
    std::ostringstream trace;
    EXPECT_EQ(session.send_traced(&trace, t), kTelegramTooLong);
    EXPECT_EQ(session.last_comm_error(), kTelegramTooLong);
    EXPECT_NE(trace.str().find("\nError "), std::string::npos);
    EXPECT_TRUE(link.sent().empty());
}

TEST(DeviceSession, ThePasswordStaysOutOfTraceAndErrorText) {
    FakeDeviceLink link;
    DeviceSession session(link);
    session.set_link_parameters(0, 9600, 3, "");
    const Telegram login("00B2,0,81=0,0,1," + password_field("Geheim"));
    link.answer(0);
    std::ostringstream trace;
    EXPECT_EQ(session.send_traced(&trace, login), 0);
    EXPECT_EQ(link.sent().back(), "ZM03B2,0,81=0,0,1,Geheim          ");
    EXPECT_EQ(trace.str(), "00B2,0,81=0,0,1,****************\n;ZLK_send return= 0\n");
    link.answer(-105);
    link.answer(0, "21=0");
    link.answer(0, "22=0");
    EXPECT_EQ(session.send_traced(&trace, login), -105);
    const std::string text = session.error_text(zm::platform::english, -105);
    EXPECT_EQ(text.find("Geheim"), std::string::npos) << text;
    EXPECT_NE(text.find("03B2,0,81=0,0,1,*"), std::string::npos) << text;
    EXPECT_EQ(trace.str().find("Geheim"), std::string::npos);
}

TEST(DeviceSession, ARefusedRecordNamesItsBlock) {
    FakeDeviceLink link;
    DeviceSession session(link);
    link.answer(-105);
    link.answer(0, "21=121");
    link.answer(0, "22=0");
    EXPECT_EQ(session.send(wiring_telegram(1234, 40, 0, 0, {}, {})).rc, -105);
    const std::string text = session.error_text(zm::platform::english, -105);
    EXPECT_NE(text.find("21=121\n22=0"), std::string::npos) << text;
    EXPECT_NE(text.find("block 1234 !"), std::string::npos) << text;
    EXPECT_NE(session.error_text(zm::platform::english, -7).find("Com 1  9600 bits/s Adr. = 0"), std::string::npos);
}

class ZlinkDeviceLinkOnSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        auto catalogue = zm::sim::Catalogue::load(std::string(zm::test::bin_dir()) + "/ZB84N03.so");
        ASSERT_TRUE(catalogue);
        std::string error;
        ASSERT_TRUE(simulator_.add_device(
            std::make_shared<zm::sim::SimDevice>(zm::sim::DeviceProfile{5, 33, 1337, 0, 0}, std::move(catalogue)), "",
            &error))
            << error;
        ASSERT_TRUE(simulator_.serve_addresses(&error)) << error;
    }
    void TearDown() override {
        link_.close();
        simulator_.stop();
    }
    zm::sim::Simulator simulator_;
    ZlinkDeviceLink link_;
};

TEST_F(ZlinkDeviceLinkOnSimulator, ReadsAValueAndAnswersAsTheFakeDoesWithoutALine) {
    EXPECT_EQ(link_.exchange("ZM0521,0,0").rc, kNoLine);
    ASSERT_EQ(link_.open(kSimulatedLine), 0);
    ASSERT_TRUE(link_.is_open());
    const Reply reply = link_.exchange("ZM0521,0,0");
    EXPECT_EQ(reply.rc, 0);
    EXPECT_EQ(reply.text, "21=0");
    EXPECT_EQ(link_.close(), 0);
    EXPECT_FALSE(link_.is_open());
    EXPECT_EQ(link_.exchange("ZM0521,0,0").rc, kNoLine);
}

TEST_F(ZlinkDeviceLinkOnSimulator, TheSessionWritesAndReadsBackValuesOfABlock) {
    DeviceSession session(link_);
    session.set_link_parameters(18, 9600, 5, "");
    EXPECT_EQ(session.query_device_state(), 0);
    EXPECT_EQ(session.identity().version, 33);
    EXPECT_EQ(session.identity().hardware_code, 1337);

    auto catalogue = zm::sim::Catalogue::load(std::string(zm::test::bin_dir()) + "/ZB84N03.so");
    ASSERT_TRUE(catalogue);
    const auto layout = catalogue->layout(90);
    ASSERT_TRUE(layout);
    ASSERT_EQ(session.send("0021,0,0=1").rc, 0);
    ASSERT_EQ(session.send("0024,0,0=1").rc, 0);
    const Telegram wiring = wiring_telegram(100, 90, 0, 0, std::vector<InputSource>(layout->analog_inputs),
                                            std::vector<InputSource>(layout->digital_inputs));
    ASSERT_EQ(session.send(wiring).rc, 0) << wiring.text();
    ASSERT_EQ(session.send("0025,0,0=1").rc, 0);

    // A float of six integer digits reaches the device whole: the controller's set point,
    // once its upper limit W100 lets it.
    std::vector<float> params = layout->param_float_defaults;
    params.at(1) = 999999.0f;
    for (const Telegram& t : parameter_telegrams(100, 90, params, layout->param_int_defaults)) {
        ASSERT_EQ(session.send(t).rc, 0) << t.text();
    }
    ASSERT_EQ(session.send(Telegram("0031,100,1=" + format_float_7(999998.0))).rc, 0);
    const Reply slot = session.send("xx31,100,1");
    ASSERT_EQ(slot.rc, 0);
    ASSERT_EQ(slot.text.rfind("31=", 0), 0u) << slot.text;
    EXPECT_FLOAT_EQ(zm::platform::strtof_c(slot.text.c_str() + 3, nullptr), 999998.0f);
    ASSERT_EQ(session.send("0023,100,0=1").rc, 0);
    EXPECT_EQ(session.send("xx23,100,0").text, "23=1");

    // Records round trip: what the tool writes it reads back in the same layout.
    std::vector<float> floats = layout->config_float_defaults;
    std::vector<std::int32_t> ints = layout->config_int_defaults;
    if (!floats.empty()) floats.front() = 2500000;
    if (!ints.empty()) ints.back() = 7;
    const Telegram config = configuration_telegram(100, 90, floats, ints);
    ASSERT_EQ(session.send(config).rc, 0) << config.text();
    std::ostringstream trace;
    const AnswerValues back = session.read_values(config, &trace);
    ASSERT_EQ(back.result, 0) << trace.str();
    EXPECT_EQ(back.floats, floats);
    EXPECT_EQ(back.ints, ints);
    EXPECT_EQ(trace.str().rfind(">>B3,100,0=90,", 0), 0u) << trace.str();

    // The device refuses a read of a block it does not have.
    EXPECT_NE(session.send("xx31,101,1").rc, 0);
    EXPECT_EQ(session.close(), 0);
}

} // namespace
