// The simulator as a Modbus slave, reached the ways the Modbus driver and the port wrapper
// reach a device: the simulated line 18, RTU on a pty, Modbus TCP on 127.0.0.1. Its
// registers are the telegrams the tool's Modbus bridge maps onto them. On one pty the line
// driver and the Modbus driver take turns under the port's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "simulator/simulator.h"
#include "tests/support/decimal_comma.h"
#include "tests/support/scratch.h"
#include "zfield32.h"
#include "zlink32.h"
#include "zport32.h"
#include "tests/support/build_paths.h"
#include "tests/support/kept_environment.h"

using namespace zm::sim;

namespace {

const auto* world = ::testing::AddGlobalTestEnvironment(new zm::test::ScratchWorld("simmb"));

constexpr int slave = 5;

std::uint16_t word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// The register pair of value row `row` of the block in value slot `slot`.
std::uint16_t block_register(int slot, int row) { return static_cast<std::uint16_t>(2 * (row + 44 * slot + 352) + 32768); }

class SimulatorModbus : public ::testing::Test {
    // Each test finds the environment the one before it found.
    zm::test::KeptEnvironment kept_environment_;

protected:
    void SetUp() override {
        catalogue_ = Catalogue::load(std::string(zm::test::bin_dir()) + "/ZB84N03.so");
        ASSERT_TRUE(catalogue_);
        device_ = std::make_shared<SimDevice>(DeviceProfile{slave, 33, 1337, 0, 0}, catalogue_);
        std::string error;
        ASSERT_TRUE(simulator_.add_device(device_, "", &error)) << error;
    }
    void TearDown() override { simulator_.stop(); }

    // A controller block (CONTR, type 90) as a download leaves it: it takes value slot 0.
    void add_controller(int number) {
        ASSERT_EQ(device_->handle("21,0,0=1", true).kind, Reply::ack);
        const auto layout = catalogue_->layout(90);
        ASSERT_TRUE(layout);
        std::string wiring = "B4," + std::to_string(number) + ",0=90,0," +
                             std::to_string(2 * (layout->analog_inputs + layout->digital_inputs) + 4) + ",1,0," +
                             std::to_string(layout->analog_inputs);
        for (int i = 0; i < layout->analog_inputs; ++i) wiring += ",0,0";
        wiring += "," + std::to_string(layout->digital_inputs);
        for (int i = 0; i < layout->digital_inputs; ++i) wiring += ",0,0";
        ASSERT_EQ(device_->handle(wiring, true).kind, Reply::ack) << wiring;
    }

    std::shared_ptr<Catalogue> catalogue_;
    std::shared_ptr<SimDevice> device_;
    Simulator simulator_;
};

// Line 18 by slave address: device words, block values, refusals and a text telegram.
TEST_F(SimulatorModbus, SimulatedLineMapsRegistersOntoTelegrams) {
    std::string error;
    ASSERT_TRUE(simulator_.serve_addresses(&error)) << error;
    add_controller(100);
    std::int16_t h = -1;
    ASSERT_EQ(dll_mbus_open(18, 19200, 8, 0, 0, 0, 1000, 0, &h), 0);
    std::uint8_t answer[300];
    auto read = [&](std::uint16_t reg, std::uint16_t count) {
        std::memset(answer, 0, sizeof answer);
        return dll_mbus_ReadWrite(h, slave, 3, reg, count, sizeof answer, answer, nullptr);
    };

    // Register 37 is "26,0,1" (-3: ZM84-2 version 3), 39 "28,0,1"; the answer keeps its CRC.
    ASSERT_EQ(read(37, 1), 0);
    EXPECT_EQ(word(answer + 3), 0xFFFD);
    EXPECT_EQ(answer[0], slave);
    ASSERT_EQ(read(39, 1), 0);
    EXPECT_EQ(word(answer + 3), 1337);

    // Register 5 is the online word.
    const std::uint8_t online[] = {0, 0};
    ASSERT_EQ(dll_mbus_ReadWrite(h, slave, 6, 5, 1, sizeof answer, answer, online), 0);
    EXPECT_EQ(device_->online_word(), 0);
    ASSERT_EQ(read(5, 1), 0);
    EXPECT_EQ(word(answer + 3), 0);
    // A gateway whose device's answer to the switch to offline got lost: exception 11, and the
    // device offline all the same.
    device_->lose_offline_answers(true);
    const std::uint8_t offline[] = {0, 1};
    EXPECT_EQ(dll_mbus_ReadWrite(h, slave, 6, 5, 1, sizeof answer, answer, offline), -211);
    EXPECT_EQ(device_->online_word(), 1);
    device_->lose_offline_answers(false);
    ASSERT_EQ(dll_mbus_ReadWrite(h, slave, 6, 5, 1, sizeof answer, answer, online), 0);
    EXPECT_EQ(device_->online_word(), 0);

    // The set point of the controller in slot 0 ("31,100,1"), a float over two registers.
    std::uint8_t value[4];
    const float set_point = 42.5f;
    std::uint32_t bits;
    std::memcpy(&bits, &set_point, 4);
    for (int i = 0; i < 4; ++i) value[i] = static_cast<std::uint8_t>(bits >> (24 - 8 * i));
    ASSERT_EQ(dll_mbus_ReadWrite(h, slave, 16, block_register(0, 27), 2, sizeof answer, answer, value), 0);
    EXPECT_EQ(device_->handle("31,100,1", false).text, "31=42.5");
    ASSERT_EQ(read(block_register(0, 27), 2), 0);
    EXPECT_EQ(0, std::memcmp(answer + 3, value, 4));

    // Without meaning: exception 2; refused by the device (protection level 9): exception 4.
    const std::uint8_t nine[] = {0, 9};
    EXPECT_EQ(dll_mbus_ReadWrite(h, slave, 6, 3, 1, sizeof answer, answer, nine), -202);
    EXPECT_EQ(dll_mbus_ReadWrite(h, slave, 6, 20, 1, sizeof answer, answer, nine), -204);
    EXPECT_EQ(dll_mbus_ReadWrite(h, slave, 16, block_register(1, 27), 2, sizeof answer, answer, value), -202)
        << "slot 1 holds no block";
    EXPECT_EQ(dll_mbus_ReadWrite(h, slave, 7, 0, 1, sizeof answer, answer, nullptr), -201);

    // A text telegram in function 23 answers the device's text.
    const char text[] = "26,0,1";
    std::uint8_t bytes = 0;
    ASSERT_EQ(dll_mbus_BlockReadWrite(h, slave, 23, 0, 1, 0, 3, sizeof answer, answer, &bytes,
                                      reinterpret_cast<const std::uint8_t*>(text)),
              0);
    EXPECT_EQ(answer[2], 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer + 3), 5), "26=-3");

    // The controller program record goes out in three blocks and comes back the same.
    zfd_program_record out{};
    out.direction = 1;
    out.slave = slave;
    out.program = 1;
    out.value_a = 1.5f;
    out.word_w = 7;
    for (int i = 0; i < 16; ++i) {
        out.words_p[i] = static_cast<std::uint16_t>(100 + i);
        out.words_q[i] = static_cast<std::uint16_t>(200 + i);
        out.floats_f[i] = 0.25f * i;
        out.floats_g[i] = -1.0f * i;
    }
    ASSERT_EQ(dll_mbus_ZM8xProg(h, &out), 0);
    zfd_program_record in{};
    in.slave = slave;
    in.program = 1;
    ASSERT_EQ(dll_mbus_ZM8xProg(h, &in), 0);
    in.direction = out.direction;
    EXPECT_EQ(0, std::memcmp(&in, &out, sizeof in));

    EXPECT_EQ(dll_mbus_close(h), 0);
}

TEST_F(SimulatorModbus, NoSimulatorGivesMinus6AndASilentOneMinus7) {
    std::int16_t h = -1;
    ASSERT_EQ(dll_mbus_open(18, 19200, 8, 0, 0, 1, 100, 0, &h), 0);
    std::uint8_t answer[32];
    EXPECT_EQ(dll_mbus_ReadWrite(h, slave, 3, 5, 1, sizeof answer, answer, nullptr), -6);
    std::string error;
    ASSERT_TRUE(simulator_.serve_addresses(&error)) << error;
    EXPECT_EQ(dll_mbus_ReadWrite(h, 117, 3, 5, 1, sizeof answer, answer, nullptr), -6) << "no device 117";
    simulator_.set_silent(true);
    EXPECT_EQ(dll_mbus_ReadWrite(h, slave, 3, 5, 1, sizeof answer, answer, nullptr), -7);
    simulator_.set_silent(false);
    EXPECT_EQ(dll_mbus_ReadWrite(h, slave, 3, 5, 1, sizeof answer, answer, nullptr), 0);
    EXPECT_EQ(dll_mbus_close(h), 0);
}

// A retry is the same request: the answer to the first try, later than the time-out but
// within the retry's, is taken.
TEST_F(SimulatorModbus, LateAnswerToTheFirstTryIsTakenDuringTheRetry) {
    std::string error;
    auto slow = ChannelServer::create(channel_for_slave(slave), &error);
    ASSERT_TRUE(slow) << error;
    // The first try is answered once the retry has come.
    std::thread device([&] {
        std::vector<std::uint8_t> asked, retry;
        if (!slow->wait_request(&asked, 5000) || !slow->wait_request(&retry, 5000)) return;
        const auto answer = simulator_.handle_rtu(asked);
        slow->answer(answer.data(), static_cast<int>(answer.size()) | 0x8000);
    });
    std::int16_t h = -1;
    ASSERT_EQ(dll_mbus_open(18, 19200, 8, 0, 0, 1, 1000, 0, &h), 0);
    std::uint8_t answer[32];
    EXPECT_EQ(dll_mbus_ReadWrite(h, slave, 3, 5, 1, sizeof answer, answer, nullptr), 0);
    EXPECT_EQ(dll_mbus_close(h), 0);
    device.join();
}

// The port wrapper over Modbus TCP: registers, a text telegram and the guarded EEPROM.
TEST_F(SimulatorModbus, PortWrapperOverModbusTcp) {
    std::string error;
    const int tcp = simulator_.serve_tcp(0, &error, true);
    ASSERT_GT(tcp, 0) << error;
    const std::int32_t port = ZptOpenEthernet("127.0.0.1", tcp, 1, 1000, 0);
    ASSERT_NE(port, 0) << ZptGetOpenError();
    std::uint8_t buffer[64] = {};
    ASSERT_EQ(ZptRead(port, slave, 39, 1, buffer), 0);
    EXPECT_EQ(word(buffer), 1337);

    char text[] = "B4,12,00"; // the bridge's padding of "B4,12,0": no such block
    std::uint8_t registers = 0;
    // The device answers the text in as many registers as it takes, one asked or not.
    ASSERT_EQ(ZptBlockReadWriteUpTo(port, slave, 0, 1, 0, 4, reinterpret_cast<std::uint8_t*>(text), buffer,
                                    sizeof buffer, &registers),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2u * registers), "B4,12,00=0,0,4,0,0,0,0");

    // Without the enable word the device refuses EEPROM commands.
    std::uint8_t source[33];
    for (int i = 0; i < 33; ++i) source[i] = static_cast<std::uint8_t>(0xA0 + i);
    const std::uint8_t command[6] = {0, 3, 0, 0, 0, 0};
    EXPECT_EQ(ZptWrite(port, slave, 8191, 3, command), -204);
    ASSERT_EQ(ZptEepromWrite(port, slave, 1001, 33, source), 0);
    std::uint8_t back[40] = {};
    ASSERT_EQ(ZptEepromRead(port, slave, 1001, 33, back), 0);
    EXPECT_EQ(0, std::memcmp(back, source, 33));
    ASSERT_EQ(ZptEepromWrite(port, slave, 1001, 1, source + 5), 0); // one byte: read, change, write
    ASSERT_EQ(ZptEepromRead(port, slave, 1001, 2, back), 0);
    EXPECT_EQ(back[0], source[5]);
    EXPECT_EQ(back[1], source[1]);
    ASSERT_EQ(ZptRead(port, slave, 98, 1, buffer), 0);
    EXPECT_EQ(word(buffer), 0) << "disabled again";
    EXPECT_EQ(ZptClosePort(port), 0);

    // RTU frames over TCP reach the same device through the bridge port.
    const int bridge = simulator_.serve_tcp(0, &error);
    ASSERT_GT(bridge, 0) << error;
    const std::int32_t rtu = ZptOpenEthernet("127.0.0.1", bridge, 1, 1000, 1);
    ASSERT_NE(rtu, 0) << ZptGetOpenError();
    ASSERT_EQ(ZptRead(rtu, slave, 37, 1, buffer), 0);
    EXPECT_EQ(word(buffer), 0xFFFD);
    EXPECT_EQ(ZptClosePort(rtu), 0);
}

// A host that set a German desktop's locale. The Modbus driver: a float written into the
// registers of a controller's set point reaches the device as that number, the answer of a
// text telegram with a float passes through unchanged, and the times of its log keep their
// point. The port wrapper over it: the float's registers written and read back alike.
TEST_F(SimulatorModbus, FloatsAndLogTimesKeepTheirPointInAGermanHost) {
    const char* root = std::getenv("ZM84_DRIVE_ROOT");
    ASSERT_NE(root, nullptr);
    const std::filesystem::path log = std::filesystem::path(root) / "QXS-DEBUG" / "ModBusDebug.Log";
    std::filesystem::create_directories(log.parent_path());
    std::ofstream(log).close(); // the log is written only when its file exists at the open
    zm::test::GermanLocale german; // before the simulator's threads start
    ASSERT_TRUE(german.ok());
    std::string error;
    ASSERT_TRUE(simulator_.serve_addresses(&error)) << error;
    const int tcp = simulator_.serve_tcp(0, &error, true);
    ASSERT_GT(tcp, 0) << error;
    add_controller(100);
    const auto registers_of = [](float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        std::vector<std::uint8_t> out;
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (24 - 8 * i)));
        return out;
    };

    std::int16_t h = -1;
    ASSERT_EQ(dll_mbus_open(18, 19200, 8, 0, 0, 0, 1000, 0, &h), 0);
    std::uint8_t answer[300] = {};
    const auto set_point = registers_of(55.5f);
    ASSERT_EQ(dll_mbus_ReadWrite(h, slave, 16, block_register(0, 27), 2, sizeof answer, answer, set_point.data()), 0);
    EXPECT_EQ(device_->handle("31,100,1", false).text, "31=55.5");
    const char text[] = "31,100,1";
    std::uint8_t bytes = 0;
    ASSERT_EQ(dll_mbus_BlockReadWrite(h, slave, 23, 0, 1, 0, 4, sizeof answer, answer, &bytes,
                                      reinterpret_cast<const std::uint8_t*>(text)),
              0);
    std::string said(reinterpret_cast<char*>(answer + 3), answer[2]);
    said.erase(said.find_last_not_of('\0') + 1);
    EXPECT_EQ(said, "31=55.5");
    EXPECT_EQ(dll_mbus_close(h), 0);

    const std::int32_t port = ZptOpenEthernet("127.0.0.1", tcp, 1, 1000, 0);
    ASSERT_NE(port, 0) << ZptGetOpenError();
    const auto written = registers_of(12.125f);
    ASSERT_EQ(ZptWrite(port, slave, block_register(0, 27), 2, written.data()), 0);
    EXPECT_EQ(device_->handle("31,100,1", false).text, "31=12.125");
    std::uint8_t back[4] = {};
    ASSERT_EQ(ZptRead(port, slave, block_register(0, 27), 2, back), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 4), written);
    EXPECT_EQ(ZptClosePort(port), 0);

    const std::vector<std::string> times = zm::test::logged_times(log);
    EXPECT_GE(times.size(), 4u) << "one an answer";
    EXPECT_EQ(zm::test::times_without_a_point(times), std::vector<std::string>{});
    std::filesystem::remove_all(log.parent_path());
}

// One pty, two drivers: text telegrams through the line driver and RTU frames through the
// Modbus driver alternate under "SEM32_COM1"; no frame is ever garbled by the other's.
TEST_F(SimulatorModbus, BothDriversTakeTurnsOnOnePty) {
    std::string error;
    const std::string pty = simulator_.serve_pty(&error);
    ASSERT_FALSE(pty.empty()) << error;
    setenv("ZM84_COM1", pty.c_str(), 1);
    std::int16_t text_line = -1, modbus_line = -1;
    ASSERT_EQ(dll_vexo_open(0, 9600, 8, 0, 5000, &text_line), 0);
    ASSERT_EQ(dll_mbus_open(0, 19200, 8, 0, 0, 0, 5000, 0, &modbus_line), 0);
    constexpr int rounds = 40;
    std::atomic<int> text_ok{0}, modbus_ok{0};
    std::thread text([&] {
        for (int i = 0; i < rounds; ++i) {
            char answer[64] = {};
            std::int16_t length = 0;
            if (dll_ali_dir(text_line, sizeof answer, answer, "ZM0528,0,1", &length) == 0 &&
                std::string(answer, static_cast<std::size_t>(length)) == "28=1337") {
                ++text_ok;
            }
        }
    });
    std::thread modbus([&] {
        for (int i = 0; i < rounds; ++i) {
            std::uint8_t answer[16] = {};
            if (dll_mbus_ReadWrite(modbus_line, slave, 3, 39, 1, sizeof answer, answer, nullptr) == 0 &&
                word(answer + 3) == 1337) {
                ++modbus_ok;
            }
        }
    });
    text.join();
    modbus.join();
    EXPECT_EQ(text_ok, rounds);
    EXPECT_EQ(modbus_ok, rounds);
    EXPECT_EQ(simulator_.requests(), 2u * rounds);
    EXPECT_EQ(simulator_.garbage_bytes(), 0u);
    EXPECT_EQ(dll_vexo_close(text_line), 0);
    EXPECT_EQ(dll_mbus_close(modbus_line), 0);
}

} // namespace
