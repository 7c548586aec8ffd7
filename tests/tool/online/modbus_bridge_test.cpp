// The Modbus bridge against the simulator's Modbus side: the same telegrams as over the
// line driver, carried as registers through the port wrapper, over Modbus TCP and on the
// simulated Modbus line.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "simulator/simulator.h"
#include "tests/fieldbus/modbus_peers.h"
#include "tool/online/device_session.h"
#include "tool/online/modbus_bridge.h"
#include "zport32.h"
#include "tests/support/build_paths.h"

using namespace zm::online;

namespace {

constexpr int kSimulatedModbusLine = 18;

class ModbusBridgeOnSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        catalogue_ = zm::sim::Catalogue::load(std::string(zm::test::bin_dir()) + "/ZB84N03.so");
        ASSERT_TRUE(catalogue_);
        device_ = add(5, 1337);
        std::string error;
        tcp_ = simulator_.serve_tcp(0, &error, true);
        ASSERT_GT(tcp_, 0) << error;
    }
    void TearDown() override { simulator_.stop(); }

    std::shared_ptr<zm::sim::SimDevice> add(int address, int hardware_code) {
        auto device = std::make_shared<zm::sim::SimDevice>(zm::sim::DeviceProfile{address, 33, hardware_code, 0, 0},
                                                           catalogue_);
        std::string error;
        EXPECT_TRUE(simulator_.add_device(device, "", &error)) << error;
        return device;
    }

    static constexpr LineSettings kEthernet{60, 9600, 8, 1, 1000};

    // A controller (type 90) wired as a download leaves it, sent through the bridge.
    std::string controller_wiring(int number) const {
        const auto layout = catalogue_->layout(90);
        std::string wiring = "ZM05B4," + std::to_string(number) + ",0=90,0," +
                             std::to_string(2 * (layout->analog_inputs + layout->digital_inputs) + 4) + ",1,0," +
                             std::to_string(layout->analog_inputs);
        for (int i = 0; i < layout->analog_inputs; ++i) wiring += ",0,0";
        wiring += "," + std::to_string(layout->digital_inputs);
        for (int i = 0; i < layout->digital_inputs; ++i) wiring += ",0,0";
        return wiring;
    }

    std::shared_ptr<zm::sim::Catalogue> catalogue_;
    std::shared_ptr<zm::sim::SimDevice> device_;
    zm::sim::Simulator simulator_;
    int tcp_ = 0;
};

TEST_F(ModbusBridgeOnSimulator, TelegramsBecomeRegistersAndAnswerAsTheLineDriverDoes) {
    ModbusBridge bridge(tcp_);
    EXPECT_EQ(bridge.check_line(0), 1);
    bridge.set_device(5, "127.0.0.1");
    ASSERT_EQ(bridge.open(kEthernet), 0);
    ASSERT_TRUE(bridge.is_open());

    struct Case {
        const char* telegram;
        std::int16_t rc;
        const char* answer;
    };
    const Case cases[] = {
        {"ZM0521,0,0", 0, "21=0"},        // register 5
        {"ZM0526,0,1", 0, "26=-3"},       // register 37, signed
        {"ZM0528,0,1", 0, "28=1337"},     // register 39
        {"ZM0521,0,0=1", 0, ""},          // a write: acknowledged without text
        {"ZM0521,0,0", 0, "21=1"},
        {"ZM0021,0,2", 0, "21=??"},       // a status word: no register, no port call
        {"ZM0599,0,0", kModbusReadUnmapped, ""},
        {"ZM0503,0,0=1", kModbusWriteUnmapped, ""},
        {"ZM0531,100,1=5", kModbusWriteUnmapped, ""}, // no value slot for block 100 yet
        {"ZM0521,0,0=", kModbusNoValue, ""},
        {"ZM05zz", kModbusBadTelegram, ""},
        {"ZM0521,0,4=9", -204, ""},       // the device refuses: the driver's code passes through
        {"ZM05B4,12,0", 0, "B4,12,00=0,0,4,0,0,0,0"}, // odd text: item number padded
    };
    for (const Case& c : cases) {
        const std::uint64_t before = simulator_.requests();
        const Reply r = bridge.exchange(c.telegram);
        EXPECT_EQ(r.rc, c.rc) << c.telegram;
        EXPECT_EQ(r.text, c.answer) << c.telegram;
        if (std::string(c.telegram) == "ZM0021,0,2") {
            EXPECT_EQ(simulator_.requests(), before);
        }
    }
    EXPECT_EQ(device_->online_word(), 1);

    // A record written as text, then a block value through its value slot's registers.
    ASSERT_EQ(bridge.exchange(controller_wiring(100)).rc, 0);
    EXPECT_EQ(bridge.exchange("ZM05B4,100,0").text.rfind("B4,100,0=90,", 0), 0u);
    bridge.set_value_slot_blocks({2000, 100, 50});
    EXPECT_EQ(bridge.value_slot_blocks(), std::vector<int>{100});
    ASSERT_EQ(bridge.exchange("ZM0531,100,1=42.5").rc, 0);
    EXPECT_EQ(device_->handle("31,100,1", false).text, "31=42.5");
    EXPECT_EQ(bridge.exchange("ZM0531,100,1").text, "31=42.500");
    EXPECT_EQ(bridge.close(), 0);
    EXPECT_FALSE(bridge.is_open());
}

TEST_F(ModbusBridgeOnSimulator, NoPortGivesMinus9AndTheNextTelegramOpensAgain) {
    ModbusBridge nowhere(1); // nothing listens there
    nowhere.set_device(5, "127.0.0.1");
    EXPECT_EQ(nowhere.open(LineSettings{60, 9600, 8, 0, 200}), kModbusNoPort);
    EXPECT_FALSE(nowhere.is_open());

    // A telegram on a closed bridge opens it with the settings of the last open.
    ModbusBridge bridge(tcp_);
    bridge.set_device(5, "127.0.0.1");
    ASSERT_EQ(bridge.open(kEthernet), 0);
    ASSERT_EQ(bridge.close(), 0);
    EXPECT_EQ(bridge.exchange("ZM0528,0,1").text, "28=1337");
    EXPECT_TRUE(bridge.is_open());
}

// The driver frees a port whatever its close answers: a close that fails (the port was
// taken from under the bridge) leaves no handle, and the next telegram opens the line again.
TEST_F(ModbusBridgeOnSimulator, AFailedCloseLeavesNoHandle) {
    ModbusBridge bridge(tcp_);
    bridge.set_device(5, "127.0.0.1");
    ASSERT_EQ(bridge.open(kEthernet), 0);
    // This process's second open of the line hands out the bridge's port; two closes free it.
    const std::int32_t port = ZptOpenEthernet("127.0.0.1", static_cast<std::int16_t>(tcp_), 0, 200, 0);
    ASSERT_NE(port, 0);
    ASSERT_EQ(ZptClosePort(port), 0);
    ASSERT_EQ(ZptClosePort(port), 0);
    EXPECT_NE(bridge.close(), 0);
    EXPECT_FALSE(bridge.is_open());
    EXPECT_EQ(bridge.exchange("ZM0528,0,1").text, "28=1337");
    EXPECT_EQ(bridge.close(), 0);
}

// Modbus addresses of three digits: a telegram has room for two, yet the device at the
// whole address answers, not the one whose address is those two digits.
TEST_F(ModbusBridgeOnSimulator, ThreeDigitAddressesReachTheirDevice) {
    add(150, 4150);
    add(15, 4015);
    for (const int address : {150, 15, 5}) {
        ModbusBridge bridge(tcp_);
        DeviceSession session(bridge);
        session.set_modbus(true);
        session.set_link_parameters(60, 9600, address, "127.0.0.1");
        EXPECT_EQ(session.query_device_state(), 0) << address;
        EXPECT_EQ(session.identity().hardware_code, address == 5 ? 1337 : 4000 + address) << address;
    }
}

// The session over the bridge on the simulated Modbus line: identity, a record round trip.
TEST_F(ModbusBridgeOnSimulator, TheSessionTalksThroughTheBridgeOnTheSimulatedLine) {
    std::string error;
    ASSERT_TRUE(simulator_.serve_addresses(&error)) << error;
    ModbusBridge bridge;
    DeviceSession session(bridge);
    session.set_modbus(true);
    session.set_link_parameters(kSimulatedModbusLine, 19200, 5, "");
    EXPECT_EQ(session.query_device_state(), 0);
    EXPECT_EQ(session.identity().version, 33);
    EXPECT_EQ(session.identity().hardware_code, 1337);

    const auto layout = catalogue_->layout(90);
    ASSERT_TRUE(layout);
    ASSERT_EQ(session.send("0021,0,0=1").rc, 0);
    ASSERT_EQ(session.send("0024,0,0=1").rc, 0);
    const Telegram wiring = wiring_telegram(100, 90, 0, 0, std::vector<InputSource>(layout->analog_inputs),
                                            std::vector<InputSource>(layout->digital_inputs));
    ASSERT_EQ(session.send(wiring).rc, 0) << wiring.text();
    ASSERT_EQ(session.send("0025,0,0=1").rc, 0);
    std::vector<float> floats = layout->config_float_defaults;
    std::vector<std::int32_t> ints = layout->config_int_defaults;
    if (!ints.empty()) ints.back() = 7;
    const Telegram config = configuration_telegram(100, 90, floats, ints);
    ASSERT_EQ(session.send(config).rc, 0) << config.text();
    const AnswerValues back = session.read_values(config);
    ASSERT_EQ(back.result, 0);
    EXPECT_EQ(back.floats, floats);
    EXPECT_EQ(back.ints, ints);
    EXPECT_EQ(session.close(), 0);
    EXPECT_FALSE(bridge.is_open());
}

// A device whose answers do not fit what was asked (a register read answered with a byte short,
// a text telegram with an odd number of bytes, which is no whole number of registers) is told
// so, not as a line another program holds, which the driver's own -1 says.
TEST(ModbusBridgeBadAnswer, IsToldAsAnAnswerThatDoesNotFit) {
    using zm::fieldbus::test::Bytes;
    zm::fieldbus::test::ScriptedTcpPeer peer([](const Bytes& r, int) {
        const auto bytes = static_cast<std::uint8_t>(r[7] == 23 ? 5 : 1);
        Bytes a{r[0], r[1], 0, 0, 0, static_cast<std::uint8_t>(3 + bytes), r[6], r[7], bytes};
        a.insert(a.end(), bytes, 0x41);
        return std::vector<Bytes>{a};
    });
    ModbusBridge bridge(peer.port());
    DeviceSession session(bridge);
    session.set_modbus(true);
    session.set_link_parameters(60, 9600, 5, "127.0.0.1");
    for (const char* telegram : {"0021,0,0", "00B4,12,0"}) {
        SCOPED_TRACE(telegram);
        const Reply r = session.send(telegram);
        EXPECT_EQ(r.rc, kModbusBadAnswer);
        EXPECT_EQ(session.error_text(0, r.rc), "Die Antwort des Ger\xE4ts passt nicht zur Anfrage");
    }
    EXPECT_EQ(session.close(), 0);
}

} // namespace
