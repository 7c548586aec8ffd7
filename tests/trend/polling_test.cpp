// Polling trend sets against the device simulator over both protocols, with the seconds
// stepped by the test: one read per sample time, shared reads for equal sets, time-outs
// caught up without waiting, the Modbus translation of the telegram texts, and the curves
// of a control loop the simulated device computes.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "platform/os/clock.h"
#include "simulator/simulator.h"
#include "tests/fieldbus/modbus_peers.h"
#include "tests/model/model_fixture.h"
#include "tests/support/scratch.h"
#include "tests/tool/online/control_loop.h"
#include "tool/model/edg_file.h"
#include "tool/online/device_link.h"
#include "tool/online/device_session.h"
#include "tool/online/download.h"
#include "trend/core/device_access.h"
#include "trend/core/poller.h"
#include "zport32.h"
#include "tests/support/build_paths.h"
#include "tests/support/kept_environment.h"

namespace zm::trend {
namespace {

const auto* world = ::testing::AddGlobalTestEnvironment(new zm::test::ScratchWorld("trendpoll"));

// Windows that keep what they were given.
class RecordingWindows final : public QuietWindows {
public:
    struct Window {
        std::vector<std::vector<float>> samples;
        std::vector<std::uint16_t> masks;
        std::vector<std::int64_t> seconds;
        std::vector<int> redraws;
        bool shown = false;
        int result = 0; // what the next cycles answer
    };
    std::map<intptr_t, Window> windows;
    std::vector<Window> destroyed;
    const std::int64_t* now = nullptr;

    intptr_t create(int period, int steps, int end) override {
        const intptr_t h = QuietWindows::create(period, steps, end);
        windows[h];
        return h;
    }
    void destroy(intptr_t h) override {
        destroyed.push_back(windows[h]);
        windows.erase(h);
    }
    void show(intptr_t h, bool s) override { windows[h].shown = s; }
    bool visible(intptr_t h) override { return windows[h].shown; }
    void reset(intptr_t h) override { windows[h].samples.clear(); }
    int cycle(intptr_t h, const float* v, const std::int32_t* s, int redraw) override {
        Window& w = windows.at(h);
        w.samples.emplace_back(v, v + kAnalogUsed);
        std::uint16_t mask = 0;
        for (int i = 0; i < kDigitalUsed; ++i) mask = static_cast<std::uint16_t>(mask | (s[i] != 0) << i);
        w.masks.push_back(mask);
        w.seconds.push_back(*now);
        w.redraws.push_back(redraw);
        return w.result;
    }
};

class Polling : public ::testing::Test {
protected:
    void SetUp() override {
        // Devices without a block server answer every L1READ block with the counting signal.
        for (const int address : {5, 7, 200}) {
            std::string error;
            ASSERT_TRUE(simulator_.add_device(std::make_shared<sim::SimDevice>(sim::DeviceProfile{address, 33, 1337, 0, 0}, nullptr),
                                              "", &error))
                << error;
        }
        std::string error;
        // The line driver's simulated COM10 (line 9) carries every address; the port
        // wrapper's simulated line reaches each slave by its address.
        ASSERT_TRUE(simulator_.serve_port(kSimulationLine + 1, &error)) << error;
        ASSERT_TRUE(simulator_.serve_addresses(&error)) << error;
        trend_init_sets(tables_, 1);
        windows_.now = &now_;
    }
    void TearDown() override {
        link_.trend_link_close();
        simulator_.stop();
    }

    // Runs the 100 ms tick through whole seconds up to `last`.
    void run_until(std::int64_t last) {
        for (; now_ <= last; ++now_) {
            for (int i = 0; i < 10; ++i) poller_.trend_poll_tick();
        }
    }
    void start(int set, int block, int ts) {
        tables_.sets[set].bl = block;
        tables_.sets[set].ts = ts;
        ASSERT_EQ(poller_.create_window(set), 0);
        poller_.trend_start_stop(set);
    }
    RecordingWindows::Window& window(int set) { return windows_.windows.at(tables_.sets[set].window); }

    sim::Simulator simulator_;
    TrendTables tables_;
    DeviceAccess link_;
    RecordingWindows windows_;
    std::int64_t now_ = 1000;
    Poller poller_{tables_, link_, windows_, [this] { return now_; }};
};

TEST_F(Polling, IsoLineFillsTheCurvesOncePerSampleTime) {
    link_.trend_set_link_params(kSimulationLine, 9600, 5);
    start(0, 3, 2);
    ASSERT_TRUE(poller_.timer_armed());
    EXPECT_TRUE(link_.is_open());
    run_until(1010);
    const auto& w = window(0);
    // The first read two seconds after the start, then every two seconds.
    EXPECT_EQ(w.seconds, (std::vector<std::int64_t>{1002, 1004, 1006, 1008, 1010}));
    ASSERT_EQ(w.samples.size(), 5u);
    for (std::size_t i = 0; i < w.samples.size(); ++i) {
        EXPECT_EQ(w.samples[i][0], static_cast<float>(i)); // the device's i-th read
        EXPECT_EQ(w.samples[i][6], static_cast<float>(60 + i));
        EXPECT_EQ(w.masks[i], i); // byte A carries the read count
        EXPECT_EQ(w.redraws[i], 1);
    }
    EXPECT_EQ(poller_.values[2], 24.0f);
    EXPECT_EQ(poller_.digital_mask, 4);
    EXPECT_EQ(tables_.sets[0].poll_state, kPolled);

    poller_.trend_start_stop(0);
    EXPECT_FALSE(poller_.timer_armed());
    EXPECT_FALSE(link_.is_open());
    EXPECT_EQ(tables_.sets[0].ak, 0);
    EXPECT_EQ(windows_.destroyed.size(), 1u);
}

// The control loop fixture, downloaded by the tool to a device that runs it (address 9 on
// the simulated COM10), ticked by hand every 100 ms: the L1READ curves are the loop's
// process value, output and set point as its closed-loop reference has them.
TEST_F(Polling, IsoLineRecordsTheControlLoopTheDeviceComputes) {
    using zm::online::test::ControlLoop;
    auto device = std::make_shared<sim::SimDevice>(sim::DeviceProfile{9, 33, 1337, 0, 0},
                                                   sim::Catalogue::load(std::string(zm::test::bin_dir()) + "/ZB84N03.so"));
    std::string error;
    ASSERT_TRUE(simulator_.add_device(device, "", &error)) << error;
    {
        zm::model::test::ModelOn tool(33, zm::test::bin_dir());
        ASSERT_TRUE(zm::model::read_engineering_file(tool.m(), zm::online::test::control_loop_file()).ok());
        zm::online::ZlinkDeviceLink line;
        zm::online::DeviceSession session(line);
        session.set_link_parameters(kSimulationLine, 9600, 9, "");
        ASSERT_EQ(zm::online::download_engineering(tool.m(), session, zm::online::DownloadMode::send, false, {}),
                  zm::online::kDownloadDone)
            << session.error_text(1, session.last_comm_error());
        session.close();
    }
    link_.trend_set_link_params(kSimulationLine, 9600, 9);
    start(0, ControlLoop::l1read, 1);
    constexpr int seconds = 60;
    const auto reference = zm::online::test::control_loop_reference(10 * seconds + 10);
    const double tolerance = zm::online::test::control_loop_tolerance(reference);
    std::vector<std::uint64_t> read_at; // the device's ticks at each read
    for (int s = 0; s < seconds; ++s, ++now_) {
        for (int i = 0; i < 10; ++i) {
            simulator_.tick_all();
            const std::size_t before = window(0).samples.size();
            poller_.trend_poll_tick();
            if (window(0).samples.size() != before) read_at.push_back(device->ticks());
        }
    }
    const auto& w = window(0);
    ASSERT_GE(w.samples.size(), static_cast<std::size_t>(seconds - 2));
    ASSERT_EQ(read_at.size(), w.samples.size());
    for (std::size_t i = 0; i < w.samples.size(); ++i) {
        SCOPED_TRACE("read " + std::to_string(i) + " at tick " + std::to_string(read_at[i]));
        const auto& r = reference.at(read_at[i]);
        EXPECT_NEAR(w.samples[i][0], r.x, tolerance);
        EXPECT_NEAR(w.samples[i][1], r.y, 2 * tolerance);
        EXPECT_FLOAT_EQ(w.samples[i][2], ControlLoop::set_point);
    }
    EXPECT_NEAR(w.samples.back()[0], ControlLoop::set_point, 0.1);
}

TEST_F(Polling, EqualSetsShareOneReadAndOthersKeepTheirOwnTime) {
    link_.trend_set_link_params(kSimulationLine, 9600, 5);
    start(2, 4, 1);
    start(5, 4, 1); // same block and time: fed from set 2's read
    start(7, 4, 3); // same block, another time: read on its own
    EXPECT_EQ(tables_.sets[2].chain_next, 5);
    EXPECT_EQ(tables_.sets[5].poll_state, kFed);
    EXPECT_EQ(tables_.sets[7].poll_state, kPolled);
    run_until(1008);
    EXPECT_EQ(window(2).samples.size(), 7u);
    EXPECT_EQ(window(5).samples, window(2).samples);
    EXPECT_EQ(window(7).seconds, (std::vector<std::int64_t>{1002, 1005, 1008}));
    // Reads of block 4 so far: 7 for the pair, 3 for set 7: the next read is the 11th.
    EXPECT_EQ(simulator_.device(5)->l1read_values(4)->at(2), 10.0f);

    poller_.trend_start_stop(2); // the fed set takes over the reading
    EXPECT_EQ(tables_.sets[5].poll_state, kPolled);
    EXPECT_TRUE(poller_.timer_armed());
}

TEST_F(Polling, TimeOutsAreShownAndCaughtUpWithoutAskingAgain) {
    platform::ManualClock clock; // the driver's time-outs pass without waiting
    platform::ScopedClock scoped(clock);
    link_.trend_set_link_params(kSimulationLine, 9600, 7);
    simulator_.set_silent(true); // the device does not answer
    start(0, 1, 1);
    start(1, 1, 1);
    run_until(1002);
    EXPECT_EQ(tables_.sets[0].poll_state, kPollFailed);
    EXPECT_EQ(tables_.sets[0].error_code, kTimeOut);
    EXPECT_EQ(tables_.sets[1].poll_state, kFeedFailed);
    EXPECT_EQ(window(0).samples.size(), 1u);
    EXPECT_EQ(window(0).masks[0], 0);
    EXPECT_EQ(window(0).redraws[0], 0);
    // The tick falls behind by three seconds: the polls it catches up count as time-outs
    // without a request, until the one that is due now.
    now_ = 1006;
    for (int i = 0; i < 3; ++i) poller_.trend_poll_tick();
    EXPECT_EQ(poller_.late(), 3);
    EXPECT_EQ(window(0).samples.size(), 4u);
    poller_.trend_poll_tick();
    EXPECT_EQ(poller_.late(), 0);
    EXPECT_EQ(window(0).samples.size(), 5u);
    // The set keeps running and reads again once the device answers.
    simulator_.set_silent(false);
    run_until(1008);
    EXPECT_EQ(tables_.sets[0].poll_state, kPolled);
    EXPECT_EQ(tables_.sets[1].poll_state, kFed);
    EXPECT_EQ(window(0).samples.back()[0], 1.0f);
}

TEST_F(Polling, ClosingTheWindowStopsTheSet) {
    link_.trend_set_link_params(kSimulationLine, 9600, 5);
    start(0, 1, 1);
    run_until(1002);
    window(0).result = -1;
    run_until(1003);
    EXPECT_EQ(tables_.sets[0].poll_state, kStopped);
    EXPECT_EQ(tables_.sets[0].ak, 0);
    EXPECT_FALSE(poller_.timer_armed());
}

TEST_F(Polling, ModbusReachesEverySlaveAddressWhole) {
    // 200 is a Modbus address the telegram's two digits cannot carry.
    link_.set_modbus(true);
    link_.trend_set_link_params(kSimulationLine, 19200, 200);
    start(0, 2, 1);
    run_until(1004);
    const auto& w = window(0);
    ASSERT_EQ(w.samples.size(), 3u) << tables_.sets[0].error_code;
    EXPECT_EQ(w.samples[2][0], 2.0f);
    EXPECT_EQ(w.samples[2][3], 32.0f);
    EXPECT_EQ(w.masks[2], 2);
    EXPECT_EQ(tables_.sets[0].error_code, 0);
}

TEST_F(Polling, ModbusTranslatesTelegramTexts) {
    link_.set_modbus(true);
    link_.trend_set_link_params(kSimulationLine, 19200, 5);
    ASSERT_EQ(link_.trend_link_open(2), 0);
    struct Case {
        const char* text;
        std::int16_t rc;
        const char* answer;
    };
    const Case cases[] = {
        {"ZM0000,1,0", 0, "01=@,02=@,03=0.000,04=10.000,05=20.000,06=30.000,07=40.000,08=50.000,09=60.000"},
        {"ZM0003,1,0", 0, "3=1.000"},    // X 1 of the next read
        {"ZM0021,0,2", 0, "21=??"},      // answered without a register access
        {"ZM0026,0,1", 0, "26=-3"},      // a device word: register 37
        {"ZM0099,0,0", kNoBlockRegister, ""}, // no such word
        {"ZM0000,21,0", kNoBlockRegister, ""}, // blocks 1..20 only
        {"ZM00", kBadTelegram, ""},
        {"ZM0000,1", kBadTelegram, ""},
        {"ZM0031,0,0=1", kNoRegister, ""},
    };
    for (const Case& c : cases) {
        char answer[kAnswerLimit + 1] = {};
        int length = -1;
        EXPECT_EQ(link_.trend_modbus_text_request(5, c.text, answer, kAnswerLimit, &length), c.rc) << c.text;
        EXPECT_EQ(std::string(answer, static_cast<std::size_t>(std::max(length, 0))), c.answer) << c.text;
    }
    char small[8];
    int length = 0;
    EXPECT_EQ(link_.trend_modbus_text_request(5, "ZM0000,1,0", small, sizeof small, &length), kAnswerTooLong);
}

// The driver frees a port whatever its close answers: a close that fails (the port was
// taken from under the program) keeps no port number, and the next start opens the line.
TEST_F(Polling, ModbusFailedCloseLeavesNoPort) {
    link_.set_modbus(true);
    link_.trend_set_link_params(kSimulationLine, 19200, 5);
    ASSERT_EQ(link_.trend_link_open(2), 0);
    // This process's second open of the line hands out the same port; two closes free it.
    const std::int32_t port = ZptOpenPort(kModbusSimulationLine, 19200, 2, 8, 1, 2, 1000);
    ASSERT_NE(port, 0);
    ASSERT_EQ(ZptClosePort(port), 0);
    ASSERT_EQ(ZptClosePort(port), 0);
    link_.trend_link_close();
    ASSERT_EQ(link_.trend_link_open(2), 0);
    std::string answer;
    EXPECT_EQ(link_.trend_link_request("ZM0026,0,1", &answer), 0);
    EXPECT_EQ(answer, "26=-3");
}

// A Modbus device whose L1READ block answers values that are no number in the places of
// the digital bytes: the read counts as an unreadable block, as a refused read does.
TEST(DeviceAccessRules, ModbusL1readDigitalBytesThatAreNoNumberAreUnreadable) {
    zm::test::KeptEnvironment kept_environment;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float a, b, x1;
        std::int16_t rc;
        const char* answer;
    };
    const Case cases[] = {
        {nan, 1, 0, kUnreadable, ""},
        {1, nan, 0, kUnreadable, ""},
        {inf, -inf, 2, 0, "01=\x7f,02=@,03=2.000,"}, // pinned to the characters' range
    };
    for (const Case& c : cases) {
        fieldbus::test::ScriptedSerialPeer device([&c](const fieldbus::test::Bytes& request, int) {
            fieldbus::test::Bytes answer{request[0], 3, 36};
            const float values[9] = {c.a, c.b, c.x1, 0, 0, 0, 0, 0, 0};
            for (const float v : values) {
                std::uint32_t bits;
                std::memcpy(&bits, &v, 4);
                for (int i = 3; i >= 0; --i)
                    answer.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
            }
            return std::vector<fieldbus::test::Bytes>{fieldbus::test::with_crc(answer)};
        });
        setenv("ZM84_COM1", device.slave_path().c_str(), 1);
        DeviceAccess link;
        link.set_modbus(true);
        link.trend_set_link_params(0, 19200, 5);
        ASSERT_EQ(link.trend_link_open(1), 0);
        char answer[kAnswerLimit + 1] = {};
        int length = -1;
        EXPECT_EQ(link.trend_modbus_text_request(5, "ZM0500,1,0", answer, kAnswerLimit, &length), c.rc);
        EXPECT_EQ(std::string(answer, static_cast<std::size_t>(std::max(length, 0)))
                      .substr(0, std::strlen(c.answer)),
                  c.answer);
        link.trend_link_close();
    }
}

TEST(DeviceAccessRules, AddressesRegistersAndErrors) {
    zm::test::KeptEnvironment kept_environment;
    struct Address {
        int in;
        bool modbus;
        int out;
    };
    for (const Address a : {Address{-1, false, 0}, {99, false, 99}, {100, false, 99}, {150, true, 150},
                            {247, true, 247}, {248, true, 247}}) {
        EXPECT_EQ(bound_address(a.in, a.modbus), a.out) << a.in;
    }
    EXPECT_EQ(device_register(0x01, 0), 1);
    EXPECT_EQ(device_register(0x28, 0), 12);
    EXPECT_EQ(device_register(0x29, 6), 44);
    EXPECT_EQ(device_register(0x79, 35), 72);
    EXPECT_EQ(device_register(0x23, 3), 0);
    EXPECT_EQ(block_value_index(0, 1, 0), 80);
    EXPECT_EQ(block_value_index(3, 1, 0), 82);
    EXPECT_EQ(block_value_index(0x33, 20, 0), 253);
    EXPECT_EQ(block_value_index(3, 1, 1), -1);
    EXPECT_EQ(trend_map_port_error(8211, false), kUnreadable);
    EXPECT_EQ(trend_map_port_error(8211, true), -105);
    EXPECT_EQ(trend_map_port_error(0x2001, false), kNoBlockRegister);
    EXPECT_EQ(trend_map_port_error(-7, false), -7);
}

TEST(L1ReadAnswer, DigitalStatesComeFromTwoCharacters) {
    float v[kAnalogUsed];
    std::int32_t s[kDigitalUsed];
    std::uint16_t mask = 0;
    ASSERT_TRUE(parse_l1read("01=A,02=\x7f,03=1.5,04=2,05=3,06=4,07=5,08=6,09=-7.25", v, s, &mask));
    EXPECT_EQ(mask, 0xFC1); // A = 64 + 1, DEL = 64 + 63
    EXPECT_EQ(s[0], 1);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[11], 1);
    EXPECT_EQ(v[6], -7.25f);
    EXPECT_FALSE(parse_l1read("01=A,02=B,03=1", v, s, &mask));
}

} // namespace
} // namespace zm::trend
