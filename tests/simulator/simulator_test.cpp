// The simulator as the line driver sees it: on the simulated line by address, on a pty
// (ISO 1745 frames as on a cable) and behind a TCP bridge reached through a
// COM-to-Ethernet slot. The device keeps what is downloaded, answers it back and refuses
// records that do not fit its catalogue.
#include <arpa/inet.h>
#include <bit>
#include <chrono>
#include <cmath>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <signal.h>
#include <sys/socket.h>
#include <thread>

#include "blockserver/core/instances.h"
#include "device/device_runtime.h"
#include "drivers/line/driver.h"
#include "platform/os/numbers.h"
#include "simulator/sha256.h"
#include "sim_fixture.h"
#include "tests/support/spawn.h"
#include "tests/support/kept_environment.h"
#include "tests/support/test_namespace.h"

using namespace zm::sim;
using namespace zm::sim::test;
namespace fs = std::filesystem;

namespace {

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("ZM84_IPC_NAMESPACE", zm::test::test_namespace("simtest").c_str(), 1);
        fs::remove_all(scratch_folder());
        fs::create_directories(scratch_folder());
        setenv("ZM84_DRIVE_ROOT", scratch_folder().c_str(), 1);
        setenv("ZM84_REGISTRY", (scratch_folder() / "registry.ini").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(scratch_folder()); }
};
const auto* environment = ::testing::AddGlobalTestEnvironment(new Environment);

enum class Face { address, pty, tcp };

class SimulatorLine : public ::testing::TestWithParam<Face> {
    // Each test finds the environment the one before it found.
    zm::test::KeptEnvironment kept_environment_;

protected:
    void SetUp() override {
        catalogue_ = n03();
        ASSERT_TRUE(catalogue_);
        device_ = std::make_shared<SimDevice>(DeviceProfile{5, 33, 1337, 0, 0}, catalogue_);
        std::string error;
        ASSERT_TRUE(simulator_.add_device(device_, "", &error)) << error;
        int line = 18;
        switch (GetParam()) {
        case Face::address:
            ASSERT_TRUE(simulator_.serve_addresses(&error)) << error;
            break;
        case Face::pty: {
            const std::string path = simulator_.serve_pty(&error);
            ASSERT_FALSE(path.empty()) << error;
            setenv("ZM84_COM1", path.c_str(), 1);
            line = 0;
            break;
        }
        case Face::tcp: {
            const int port = simulator_.serve_tcp(0, &error);
            ASSERT_GT(port, 0) << error;
            std::ofstream(scratch_folder() / "registry.ini")
                << "[Software\\Qoravex\\ComportToEthernet\\ZLINK32]\nIP_ADDRESS2 = \"127.0.0.1\"\nTCP_PORT2 = dword:"
                << port << "\n";
            zm::line::read_ethernet_slots();
            line = 1; // COM2, redirected to the bridge
            break;
        }
        }
        ASSERT_EQ(dll_vexo_open(static_cast<std::int16_t>(line), 9600, 8, 0, 5000, &h_), 0);
    }
    void TearDown() override {
        dll_vexo_close(h_);
        simulator_.stop();
        std::ofstream(scratch_folder() / "registry.ini").close();
        if (GetParam() == Face::tcp) zm::line::read_ethernet_slots();
    }
    Answer zm(const std::string& text) { return send(h_, "ZM05" + text); }

    std::shared_ptr<Catalogue> catalogue_;
    std::shared_ptr<SimDevice> device_;
    Simulator simulator_;
    std::int16_t h_ = -1;
};

std::string floats(int count, float base) {
    std::string s = std::to_string(count);
    for (int i = 0; i < count; ++i) s += "," + std::to_string(static_cast<int>(base) + i) + ".5";
    return s;
}

std::string ints(int count, int base) {
    std::string s = std::to_string(count);
    for (int i = 0; i < count; ++i) s += "," + std::to_string(base + i);
    return s;
}

TEST_P(SimulatorLine, OnlineWordReadsAndWrites) {
    EXPECT_EQ(zm("21,0,0").text, "21=0");
    EXPECT_EQ(zm("21,0,0=1").rc, 0);
    EXPECT_EQ(zm("21,0,0").text, "21=1");
    EXPECT_EQ(zm("26,0,1").text, "26=-3");
    EXPECT_EQ(zm("28,0,1").text, "28=1337");
}

// A small engineering as the download sends it: wiring, configuration, parameters,
// texts, positions; read back with the same values.
TEST_P(SimulatorLine, DownloadIsStoredAndReadBack) {
    ASSERT_EQ(zm("21,0,0=1").rc, 0);
    ASSERT_EQ(zm("24,0,0=1").rc, 0);
    std::vector<std::string> expected;
    const int types[] = {3, 5}; // ADSU (four analog inputs), MUDI (with a text)
    for (int n = 1; n <= 2; ++n) {
        const TypeLayout l = *catalogue_->layout(types[n - 1]);
        // Time slot 1, block 2 behind block 1 and fed by its first output.
        std::string wiring = std::to_string(types[n - 1]) + ",0," +
                             std::to_string(2 * (l.analog_inputs + l.digital_inputs) + 4) + ",1," +
                             std::to_string(n - 1) + "," + std::to_string(l.analog_inputs);
        for (int p = 0; p < l.analog_inputs; ++p) wiring += n == 2 ? ",1,1" : ",0,0";
        wiring += "," + std::to_string(l.digital_inputs);
        for (int p = 0; p < l.digital_inputs; ++p) wiring += ",0,0";
        ASSERT_EQ(zm("B4," + std::to_string(n) + ",0=" + wiring).rc, 0) << wiring;
        expected.push_back("B4," + std::to_string(n) + ",0=" + wiring);
    }
    ASSERT_EQ(zm("25,0,0=1").rc, 0);
    for (int n = 1; n <= 2; ++n) {
        const int t = types[n - 1];
        const TypeLayout l = *catalogue_->layout(t);
        const std::string b = std::to_string(n);
        if (l.config_floats + l.config_ints > 0) {
            const std::string config = std::to_string(t) + "," + floats(l.config_floats, 10) + "," + ints(l.config_ints, 3);
            ASSERT_EQ(zm("B3," + b + ",0=" + config).rc, 0);
            expected.push_back("B3," + b + ",0=" + config);
        }
        if (l.param_floats + l.param_ints > 0) {
            const std::string params =
                std::to_string(t) + "," + floats(std::min(l.param_floats, 22), 20) + "," + ints(l.param_ints, 7);
            ASSERT_EQ(zm("B2," + b + ",0=" + params).rc, 0);
            expected.push_back("B2," + b + ",0=" + params);
        }
        if (l.texts > 0) {
            std::string texts = std::to_string(t) + ",0," + std::to_string(l.texts);
            for (int i = 0; i < l.texts; ++i) texts += ",Text, with comma";
            ASSERT_EQ(zm("B2," + b + ",80=" + texts).rc, 0);
            expected.push_back("B2," + b + ",80=" + texts);
        }
        const std::string position = std::to_string(t) + ",0,4,0," + std::to_string(40 * n) + ",1,2";
        ASSERT_EQ(zm("B2," + b + ",85=" + position).rc, 0);
        expected.push_back("B2," + b + ",85=" + position);
    }
    ASSERT_EQ(zm("21,0,0=0").rc, 0);
    for (const std::string& record : expected) {
        EXPECT_EQ(zm(record.substr(0, record.find('='))).text, record);
    }
    EXPECT_EQ(zm("B4,3,0").text, "B4,3,0=0,0,4,0,0,0,0");
    EXPECT_EQ(zm("B4,0,0").text, "B4,0,0=0,0,4,0,0,0,1");
}

// Counts that do not fit the catalogue are refused (the write gives -105), and the
// status word tells a wiring that needs one more analog input.
TEST_P(SimulatorLine, RecordsThatDoNotFitAreRefused) {
    ASSERT_EQ(zm("21,0,0=1").rc, 0);
    EXPECT_EQ(zm("B4,1,0=3,0,10,0,0,3,0,0,0,0,0,0,0").rc, -105); // ADSU has four analog inputs
    EXPECT_EQ(zm("21,0,2").text, "21=121");
    EXPECT_EQ(zm("B4,1,0=3,0,14,0,0,5,0,0,0,0,0,0,0,0,0,0,0").rc, -105);
    EXPECT_EQ(zm("21,0,2").text, "21=122");
    EXPECT_EQ(zm("B4,1,0=3,0,12,1,0,4,0,0,0,0,0,0,0,0,0").rc, 0);
    EXPECT_EQ(zm("B4,2,0=250,0,4,0,0,0,0").rc, -105); // no such type
    const TypeLayout l = *catalogue_->layout(3);
    EXPECT_EQ(zm("B3,1,0=3," + floats(l.config_floats + 1, 1) + "," + ints(l.config_ints, 1)).rc, -105);
    EXPECT_EQ(zm("B3,1,0=5," + floats(l.config_floats, 1) + "," + ints(l.config_ints, 1)).rc, -105); // wrong type
    EXPECT_EQ(zm("B2,1,0=3," + floats(std::min(l.param_floats, 22), 1) + "," + ints(l.param_ints + 1, 1)).rc, -105);
    EXPECT_EQ(zm("B3,9,0=3,0,0").rc, -105); // no such block
    // Online, the structure is not changed.
    ASSERT_EQ(zm("21,0,0=0").rc, 0);
    EXPECT_EQ(zm("B4,1,0=3,0,12,0,0,4,0,0,0,0,0,0,0,0,0").rc, -105);
    EXPECT_EQ(zm("24,0,0=1").rc, -105);
}

INSTANTIATE_TEST_SUITE_P(Faces, SimulatorLine, ::testing::Values(Face::address, Face::pty, Face::tcp),
                         [](const auto& info) {
                             return std::string(info.param == Face::address ? "Address"
                                                : info.param == Face::pty   ? "Pty"
                                                                            : "Tcp");
                         });

TEST(SimulatedLine, NoSimulatorGivesMinus6AndAHungOneMinus7) {
    std::int16_t h = -1;
    ASSERT_EQ(dll_vexo_open(18, 9600, 8, 0, 200, &h), 0);
    EXPECT_EQ(send(h, "ZM0721,0,0").rc, -6);
    EXPECT_EQ(send(h, "ZM0721,0,0=1").rc, -6);
    Simulator silent;
    ASSERT_TRUE(silent.add_device(std::make_shared<SimDevice>(DeviceProfile{7, 33, 1337, 0, 0}, nullptr), "", nullptr));
    std::string error;
    ASSERT_TRUE(silent.serve_addresses(&error)) << error;
    silent.set_silent(true);
    EXPECT_EQ(send(h, "ZM0721,0,0").rc, -7);
    silent.set_silent(false);
    // Answering again, it is given time: a loaded machine may be slow to answer.
    dll_vexo_close(h);
    ASSERT_EQ(dll_vexo_open(18, 9600, 8, 0, 5000, &h), 0);
    EXPECT_EQ(send(h, "ZM0721,0,0").text, "21=0");
    silent.stop();
    // Gone again: the objects went with it.
    EXPECT_EQ(send(h, "ZM0721,0,0").rc, -6);
    dll_vexo_close(h);
}

// A simulator slower than the driver's time-out answers a request the driver has given
// up; the driver meanwhile posted the next one (a retry or a new telegram). The late
// answer must not be taken for the answer to the request standing now.
// The driver's side of a simulator channel, by hand: texts in, texts out.
struct ChannelByHand {
    std::string channel;
    static std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }
    int post(const std::string& text, bool repeat = false) const {
        return post_request(channel, bytes(text).data(), static_cast<int>(text.size()), repeat);
    }
    std::string poll(int wait_ms) const {
        std::uint8_t answer[64];
        int length = 0;
        return poll_answer(channel, answer, sizeof answer, &length, wait_ms) == 1 ? std::string(answer, answer + length)
                                                                                  : std::string("(none)");
    }
};

TEST(SimulatedLine, LateAnswerIsNotTakenForTheNextRequest) {
    std::string error;
    auto server = ChannelServer::create(channel_for_address(42), &error);
    ASSERT_TRUE(server) << error;
    const ChannelByHand driver{channel_for_address(42)};
    const auto bytes = ChannelByHand::bytes;
    const auto post = [&](const std::string& text) { return driver.post(text); };
    const auto poll = [&](int wait_ms) { return driver.poll(wait_ms); };
    std::vector<std::uint8_t> request;
    ASSERT_EQ(post("first"), 0);
    ASSERT_TRUE(server->wait_request(&request, 1000));
    EXPECT_EQ(request, bytes("first"));
    EXPECT_EQ(poll(20), "(none)") << "the simulator is still at work";
    ASSERT_EQ(post("second"), 0);
    server->answer(bytes("to first").data(), 8);
    EXPECT_EQ(poll(20), "(none)") << "the answer to the request given up";
    ASSERT_TRUE(server->wait_request(&request, 1000));
    EXPECT_EQ(request, bytes("second"));
    server->answer(bytes("to second").data(), 9);
    EXPECT_EQ(poll(1000), "to second");
    // In time, each answer is its request's.
    for (const std::string text : {"third", "fourth"}) {
        ASSERT_EQ(post(text), 0);
        ASSERT_TRUE(server->wait_request(&request, 1000));
        EXPECT_EQ(request, bytes(text));
        const std::string answer = "to " + text;
        server->answer(bytes(answer).data(), static_cast<int>(answer.size()));
        EXPECT_EQ(poll(1000), answer);
    }
}

// A retry is the same request: an answer to its first try that comes late is as good as
// one to the retry, through the channel and through the line driver's retries. What the
// simulator answers the retry once the driver went on is still passed over.
TEST(SimulatedLine, LateAnswerToTheFirstTryIsTakenDuringTheRetry) {
    std::string error;
    auto server = ChannelServer::create(channel_for_address(43), &error);
    ASSERT_TRUE(server) << error;
    const ChannelByHand driver{channel_for_address(43)};
    const auto bytes = ChannelByHand::bytes;
    const auto post = [&](const std::string& text, bool repeat) { return driver.post(text, repeat); };
    const auto poll = [&](int wait_ms) { return driver.poll(wait_ms); };
    std::vector<std::uint8_t> request;
    ASSERT_EQ(post("ask", false), 0);
    ASSERT_TRUE(server->wait_request(&request, 1000));
    EXPECT_EQ(poll(20), "(none)");
    ASSERT_EQ(post("ask", true), 0);
    server->answer(bytes("to ask").data(), 6);
    EXPECT_EQ(poll(1000), "to ask");
    ASSERT_TRUE(server->wait_request(&request, 1000));
    EXPECT_EQ(request, bytes("ask")) << "the retry reaches the simulator too";
    ASSERT_EQ(post("next", false), 0);
    server->answer(bytes("to ask again").data(), 12);
    EXPECT_EQ(poll(20), "(none)");
    ASSERT_TRUE(server->wait_request(&request, 1000));
    server->answer(bytes("to next").data(), 7);
    EXPECT_EQ(poll(1000), "to next");
    server.reset();

    // The line driver with one retry: the device answers the first try once the retry has
    // come, and never the retry.
    Simulator simulator;
    ASSERT_TRUE(simulator.add_device(std::make_shared<SimDevice>(DeviceProfile{44, 33, 1337, 0, 0}, nullptr), "", nullptr));
    auto slow = ChannelServer::create(channel_for_address(44), &error);
    ASSERT_TRUE(slow) << error;
    // The retry's wait is the time the device has to answer once the retry came: long enough
    // for a loaded machine to wake this thread.
    std::thread device([&] {
        std::vector<std::uint8_t> asked, retry;
        if (!slow->wait_request(&asked, 30000) || !slow->wait_request(&retry, 30000)) return;
        const auto answer = simulator.handle(asked);
        slow->answer(answer.data(), static_cast<int>(answer.size()));
    });
    std::int16_t h = -1;
    ASSERT_EQ(dll_vexo_open(18, 9600, 8, 1, 3000, &h), 0);
    EXPECT_EQ(send(h, "ZM4421,0,0").text, "21=0");
    dll_vexo_close(h);
    device.join();
}

// The driver keeps a channel's objects from one exchange to the next. A simulator that
// ends, is killed or is replaced on the same channel must still be seen at the next
// exchange: the new one answers, and a dead one reads as "no simulator".
TEST(SimulatedLine, TheDriverFollowsASimulatorReplacedOnItsChannel) {
    // In one process (the same process number): a channel made anew by a new server.
    std::string error;
    const ChannelByHand driver{channel_for_address(45)};
    const auto bytes = ChannelByHand::bytes;
    std::vector<std::uint8_t> request;
    for (const std::string text : {"to the first", "to the second"}) {
        auto server = ChannelServer::create(driver.channel, &error);
        ASSERT_TRUE(server) << error;
        ASSERT_EQ(driver.post(text), 0);
        ASSERT_TRUE(server->wait_request(&request, 5000)) << text << ": the request went to objects no one serves";
        EXPECT_EQ(request, bytes(text));
        server->answer(request.data(), static_cast<int>(request.size()));
        EXPECT_EQ(driver.poll(5000), text);
    }
    EXPECT_EQ(driver.post("to no one"), -6);

    // zm84sim processes, one after another on address 46, through one line kept open. Each
    // has another hardware code, so the answer tells which one answered.
    struct Step {
        int end_signal;   // how the simulator before goes
        const char* code; // nullptr: none is started, and the send gives -6
    } steps[] = {
        {0, "1001"},
        {SIGTERM, "1002"}, // ended, its objects removed, the new one made its own
        {SIGKILL, "1003"}, // killed, its objects left, the new one made them anew
        {SIGKILL, nullptr},
    };
    std::int16_t h = -1;
    ASSERT_EQ(dll_vexo_open(18, 9600, 8, 0, 5000, &h), 0);
    struct Sim : zm::test::Child {
        void end(int signal) {
            if (pid <= 0) return;
            kill(pid, signal);
            zm::test::finish(*this);
        }
        ~Sim() { end(SIGKILL); } // also when a step failed
    } sim;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.code != nullptr ? step.code : "none");
        sim.end(step.end_signal);
        if (step.code != nullptr) {
            static_cast<zm::test::Child&>(sim) = zm::test::spawn_reading(
                {std::string(zm::test::bin_dir()) + "/zm84sim", "--device", std::string("46:33:") + step.code,
                 "--idle-timeout", "0"});
            const std::string said = zm::test::read_until(sim, "ready\n");
            ASSERT_NE(said.find("ready\n"), std::string::npos) << said;
            const Answer a = send(h, "ZM4628,0,1");
            EXPECT_EQ(a.rc, 0);
            EXPECT_EQ(a.text, std::string("28=") + step.code);
        } else {
            EXPECT_EQ(send(h, "ZM4628,0,1").rc, -6);
        }
    }
    dll_vexo_close(h);
}

// Identity profiles: each answers the telegrams its branch of the tool's decision needs.
TEST(SimulatedDevice, IdentityProfiles) {
    struct Case {
        DeviceProfile profile;
        const char* version;
        const char* code; // nullptr: refused
    } cases[] = {
        {{1, 5, 6337, 0, 0}, "26=5", "28=6337"},   // an older X device
        {{1, 21, 3337, 0, 0}, "26=1", "28=3337"},  // an F device
        {{1, 33, 1337, 0, 0}, "26=-3", "28=1337"}, // a ZM84-2 device
        {{1, 4, 0, 6310, 2}, "26=4", nullptr},     // a two-code device
    };
    for (const Case& c : cases) {
        SimDevice d(c.profile, nullptr);
        EXPECT_EQ(d.handle("26,0,1", false).text, c.version);
        const Reply code = d.handle("28,0,1", false);
        if (c.code != nullptr) {
            EXPECT_EQ(code.text, c.code);
        } else {
            EXPECT_EQ(code.kind, Reply::nak);
            EXPECT_EQ(d.handle("21,0,1", false).text, "21=6310");
            EXPECT_EQ(d.handle("22,0,1", false).text, "22=2");
        }
    }
    // Settings by version: 76 to 78 from version 5, 79 from version 9.
    EXPECT_EQ(SimDevice({1, 4, 6337, 0, 0}, nullptr).handle("76,0,35", false).kind, Reply::nak);
    EXPECT_EQ(SimDevice({1, 5, 6337, 0, 0}, nullptr).handle("76,0,35=3", true).kind, Reply::ack);
    EXPECT_EQ(SimDevice({1, 8, 6337, 0, 0}, nullptr).handle("79,0,35", false).kind, Reply::nak);
    EXPECT_EQ(SimDevice({1, 33, 1337, 0, 0}, nullptr).handle("79,0,35", false).text, "79=0");
}

// A device with a block server answers identity, settings and clock from its device block:
// the firmware's operating version, the interface of its hardware, the settings the device
// block offers for that interface and the clock's day rule.
TEST(SimulatedDevice, DeviceBlockAnswersIdentitySettingsAndClock) {
    SimDevice older({1, 31, 1337, 0, 0}, n01());
    EXPECT_EQ(older.handle("26,0,1", false).text, "26=-1");
    SimDevice d({1, 33, 1337, 0, 0}, n03()); // interface 3: Profibus
    auto w = [&](const std::string& t) { return d.handle(t, true).kind; };
    auto r = [&](const std::string& t) { return d.handle(t, false).text; };
    EXPECT_EQ(r("26,0,1"), "26=-3");
    EXPECT_EQ(r("28,0,1"), "28=1337");
    std::string fresh;
    for (int c = 71; c <= 79; ++c) fresh += r(std::to_string(c) + ",0,35").substr(3) + " ";
    EXPECT_EQ(fresh, "0 0 1 0 0 1 0 0 0 ") << "an empty store header; address and CAN node at least 1";
    struct Case {
        const char* write;
        Reply::Kind kind;
        const char* read; // afterwards
    } cases[] = {
        {"71,0,35=0", Reply::nak, "21=108"},   {"71,0,35=1", Reply::ack, "71=1"},
        {"72,0,35=3", Reply::ack, "72=0"},     // Profibus sets its own baud rate
        {"73,0,35=126", Reply::ack, "73=126"}, {"73,0,35=127", Reply::nak, "73=126"},
        {"76,0,35=24", Reply::nak, "76=1"}, // the CAN node is fixed while the device runs
        {"79,0,35=2", Reply::nak, "79=0"},     {"75,0,35=2", Reply::ack, "75=2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(w(c.write), c.kind) << c.write;
        const std::string read = c.read[0] == '2' ? "21,0,2" : std::string(c.read, 2) + ",0,35";
        EXPECT_EQ(r(read), c.read) << c.write;
    }
    ASSERT_EQ(w("21,0,0=1"), Reply::ack);
    EXPECT_EQ(w("76,0,35=24"), Reply::ack);
    EXPECT_EQ(w("76,0,35=25"), Reply::nak);
    EXPECT_EQ(r("76,0,35"), "76=24");
    // An RS 485 interface offers ISO 1745 and Modbus; back to ISO 1745 the address falls to 1.
    SimDevice m({1, 33, 1317, 0, 0}, n03());
    EXPECT_EQ(m.handle("28,0,1", false).text, "28=1317");
    ASSERT_EQ(m.handle("71,0,35=3", true).kind, Reply::ack);
    ASSERT_EQ(m.handle("73,0,35=247", true).kind, Reply::ack);
    ASSERT_EQ(m.handle("71,0,35=0", true).kind, Reply::ack);
    EXPECT_EQ(m.handle("73,0,35", false).text, "73=1");
    // The clock: the day by the month and year being set; the device takes the date ten
    // ticks after its last field, and the state file shows it.
    for (const char* t : {"41,0,25=23", "42,0,25=2", "44,0,25=7", "45,0,25=30"}) ASSERT_EQ(w(t), Reply::ack) << t;
    EXPECT_EQ(w("43,0,25=29"), Reply::nak);
    ASSERT_EQ(w("41,0,25=2024"), Reply::ack);
    ASSERT_EQ(w("43,0,25=29"), Reply::ack);
    for (int i = 0; i < 10; ++i)
        d.tick();
    EXPECT_NE(d.save().find("\nclock 24 2 29 7 30\n"), std::string::npos) << d.save();
    const std::string project = r("B2,0,85");
    EXPECT_EQ(project.substr(project.size() - 16), ",29,2,124,7,30,0") << project;
    std::string name = "0,0,56";
    for (int i = 0; i < 50; ++i) name += i == 0 ? ",65" : ",0";
    ASSERT_EQ(w("B2,0,85=" + name + ",1,1,99,0,0,0"), Reply::ack);
    EXPECT_EQ(r("B2,0,85").substr(0, 21), "B2,0,85=0,0,56,65,0,0");
    EXPECT_EQ(r("B2,0,85").find(",1,1,99,"), std::string::npos) << "the clock is the device's";
    EXPECT_EQ(w("41,0,25=2070"), Reply::nak);
    // Settings survive the device's store through a save and a load.
    SimDevice copy({1, 33, 1337, 0, 0}, n03());
    std::string error;
    ASSERT_TRUE(copy.load(d.save(), &error)) << error;
    for (const char* t : {"71,0,35", "73,0,35", "75,0,35", "76,0,35"}) EXPECT_EQ(copy.handle(t, false).text, r(t)) << t;
}

// Going online runs the device's check: an engineering it refuses stays offline, and the
// refusal is the device block's "not allowed in this state".
TEST(SimulatedDevice, ARefusedEngineeringStaysOffline) {
    SimDevice d({1, 33, 1337, 0, 0}, n03());
    auto w = [&](const std::string& t) { return d.handle(t, true).kind; };
    ASSERT_EQ(w("21,0,0=1"), Reply::ack);
    ASSERT_EQ(w("B4,1,0=1,0,6,0,0,1,0,0,0"), Reply::ack); // time slot 0
    EXPECT_EQ(w("21,0,0=0"), Reply::nak);
    EXPECT_EQ(d.handle("21,0,2", false).text, "21=103");
    EXPECT_EQ(d.online_word(), 1);
    ASSERT_EQ(w("B4,1,0=1,0,6,2,0,1,0,0,0"), Reply::ack);
    EXPECT_EQ(w("21,0,0=0"), Reply::ack);
    EXPECT_EQ(d.online_word(), 0);
    // A predecessor that does not exist.
    ASSERT_EQ(w("21,0,0=1"), Reply::ack);
    ASSERT_EQ(w("B4,2,0=1,0,6,2,7,1,0,0,0"), Reply::ack);
    EXPECT_EQ(w("28,0,0=0"), Reply::nak);
    EXPECT_EQ(d.online_word(), 1);
}

TEST(SimulatedDevice, PasswordLoginFailuresAndErase) {
    SimDevice d({1, 33, 1337, 0, 0}, n03());
    auto w = [&](const std::string& t) { return d.handle(t, true).kind; };
    auto r = [&](const std::string& t) { return d.handle(t, false).text; };
    ASSERT_EQ(w("21,0,0=1"), Reply::ack);
    ASSERT_EQ(w("B4,1,0=1,0,6,0,0,1,0,0,0"), Reply::ack);
    EXPECT_EQ(r("23,0,4"), "23=0");
    ASSERT_EQ(w("21,0,4=2"), Reply::ack);
    ASSERT_EQ(w("22,0,4=2"), Reply::ack);
    EXPECT_EQ(w("22,0,4=100"), Reply::nak);
    ASSERT_EQ(w("B2,0,80=0,0,1,secret          "), Reply::ack);
    EXPECT_EQ(r("23,0,4"), "23=1"); // who set it is logged in
    EXPECT_EQ(d.handle("B2,0,80", false).kind, Reply::nak); // never read back
    ASSERT_EQ(w("23,0,4=2"), Reply::ack);
    EXPECT_EQ(r("23,0,4"), "23=2");
    // Protected: no wiring, no new settings without a login.
    EXPECT_EQ(w("B4,2,0=1,0,6,0,0,1,0,0,0"), Reply::nak);
    EXPECT_EQ(w("21,0,4=0"), Reply::nak);
    // Case does not count, as on the device.
    ASSERT_EQ(w("B2,0,81=0,0,1,SeCrEt          "), Reply::ack);
    EXPECT_EQ(r("23,0,4"), "23=1");
    ASSERT_EQ(w("23,0,4=2"), Reply::ack);
    // Allowed count 2: four wrong tries in a row keep the lock armed, the fifth erases the
    // engineering and the password.
    for (int i = 1; i <= 4; ++i) {
        ASSERT_EQ(w("B2,0,81=0,0,1,wrong           "), Reply::ack);
        EXPECT_EQ(r("23,0,4"), "23=2");
        EXPECT_EQ(d.failure_count(), i);
    }
    EXPECT_EQ(d.blocks().size(), 1u);
    ASSERT_EQ(w("B2,0,81=0,0,1,                "), Reply::ack);
    EXPECT_EQ(r("23,0,4"), "23=0");
    EXPECT_TRUE(d.blocks().empty());
    EXPECT_EQ(d.failure_count(), 0);
    // A blank first character clears.
    ASSERT_EQ(w("B2,0,80=0,0,1,pw              "), Reply::ack);
    ASSERT_EQ(w("B2,0,80=0,0,1, pw             "), Reply::ack);
    EXPECT_EQ(r("23,0,4"), "23=0");
    // The saved state holds no password text.
    ASSERT_EQ(w("B2,0,80=0,0,1,secret          "), Reply::ack);
    EXPECT_EQ(d.save().find("secret"), std::string::npos);
}

// The wiring telegram of a controller (CONTR) at `n` in the 100 ms slot, nothing connected.
std::string controller_wiring(int n, int predecessor = 0) {
    std::string t = "B4," + std::to_string(n) + ",0=90,0,68,1," + std::to_string(predecessor) + ",10";
    for (int i = 0; i < 20; ++i) t += ",0";
    t += ",22";
    for (int i = 0; i < 44; ++i) t += ",0";
    return t;
}

TEST(SimulatedDevice, StateSurvivesSaveAndLoad) {
    SimDevice a({1, 33, 1337, 0, 0}, n03());
    ASSERT_EQ(a.handle("21,0,0=1", true).kind, Reply::ack);
    ASSERT_EQ(a.handle("B4,4,0=5,0,10,0,0,3,0,0,0,0,0,0,0", true).kind, Reply::ack);
    ASSERT_EQ(a.handle("B2,4,80=5,0,1,A\xB0" "C,D            ", true).kind, Reply::ack);
    ASSERT_EQ(a.handle(controller_wiring(100), true).kind, Reply::ack);
    ASSERT_EQ(a.handle("31,100,1=2.5", true).kind, Reply::ack);
    ASSERT_EQ(a.handle("31,4,1=7.5", true).kind, Reply::ack); // kept, though no controller
    ASSERT_EQ(a.handle("B2,0,80=0,0,1,pw              ", true).kind, Reply::ack);
    SimDevice b({1, 33, 1337, 0, 0}, n03());
    std::string error;
    ASSERT_TRUE(b.load(a.save(), &error)) << error;
    for (const char* read : {"B4,4,0", "B2,4,80", "31,100,1", "31,4,1", "21,0,0", "23,0,4"}) {
        EXPECT_EQ(b.handle(read, false).text, a.handle(read, false).text) << read;
    }
    ASSERT_EQ(b.handle("23,0,4=2", true).kind, Reply::ack);
    ASSERT_EQ(b.handle("B2,0,81=0,0,1,pw              ", true).kind, Reply::ack);
    EXPECT_EQ(b.login_state(), 1);
    // A file of the salted-hash days: its armed password still opens the lock, in any case,
    // and is then kept as the device's digest.
    const auto digest = sha256("NaCl" "pw");
    const std::string legacy = "zm84sim 2\nonline 1\nprotection 0 3 1 0\npassword " + to_hex("NaCl") + " " +
                               to_hex(std::string_view(reinterpret_cast<const char*>(digest.data()), 32)) +
                               "\nsettings 0 0 0 0 0 0 0 0 0\nclock 0 0 0 0 0\nwords 0 0 0 0 0\nproject \n"
                               "ethernet 30\nhost 31\nend\n";
    SimDevice c({1, 33, 1337, 0, 0}, n03());
    ASSERT_TRUE(c.load(legacy, &error)) << error;
    EXPECT_EQ(c.login_state(), 2);
    EXPECT_EQ(c.failure_count(), 1);
    ASSERT_EQ(c.handle("B2,0,81=0,0,1,PW              ", true).kind, Reply::ack);
    EXPECT_EQ(c.login_state(), 2) << "the older hash knew no case rule";
    ASSERT_EQ(c.handle("B2,0,81=0,0,1,pw              ", true).kind, Reply::ack);
    EXPECT_EQ(c.login_state(), 1);
    EXPECT_NE(c.save().find("password digest "), std::string::npos);
    ASSERT_EQ(c.handle("23,0,4=2", true).kind, Reply::ack);
    ASSERT_EQ(c.handle("B2,0,81=0,0,1,PW              ", true).kind, Reply::ack);
    EXPECT_EQ(c.login_state(), 1);

    EXPECT_FALSE(b.load("zm84sim 1\nblock 0 1 0\n", &error));
    EXPECT_FALSE(b.load("something else\n", &error));
    EXPECT_EQ(b.handle("B4,4,0", false).text, a.handle("B4,4,0", false).text); // a refused file changes nothing
}

// What the telegrams wrote is the device's engineering store: its saved image, read back by
// a device runtime, holds the blocks with their wiring, values and texts; a retyped block
// and an erase carry through.
TEST(SimulatedDevice, EngineeringIsKeptInTheDeviceStore) {
    SimDevice d({1, 33, 1337, 0, 0}, n03());
    auto w = [&](const std::string& t) { return d.handle(t, true).kind; };
    const auto restored = [](const std::vector<std::uint8_t>& image) {
        auto rt = std::make_unique<zm::device::DeviceRuntime>();
        EXPECT_GE(image.size(), 4u);
        EXPECT_EQ(std::string(image.begin(), image.begin() + std::min<std::size_t>(4, image.size())), "ZM8N");
        std::copy(image.begin(), image.end(), rt->nv_memory().begin());
        rt->power_up();
        return rt;
    };
    const auto param = [](int block, int n) {
        std::uint32_t word = 0;
        return zm::blockserver::float_param_ptr(block, n, &word) != 0 ? zm::blockserver::pool_float(word) : -1.0f;
    };
    ASSERT_EQ(w("21,0,0=1"), Reply::ack);
    ASSERT_EQ(w("B4,1,0=3,0,12,2,0,4,0,0,0,0,0,0,0,0,0"), Reply::ack); // ADSU in slot 2
    ASSERT_EQ(w("B4,2,0=5,0,10,2,1,3,1,1,0,0,1,1,0"), Reply::ack);     // MUDI behind it, fed by 1
    const TypeLayout adsu = *n03()->layout(3);
    ASSERT_GE(adsu.param_floats, 2);
    std::string params = "3," + std::to_string(std::min(adsu.param_floats, 22));
    for (int i = 0; i < std::min(adsu.param_floats, 22); ++i) params += i == 1 ? ",-7.25" : ",0";
    params += "," + std::to_string(adsu.param_ints);
    for (int i = 0; i < adsu.param_ints; ++i) params += ",1";
    ASSERT_EQ(w("B2,1,0=" + params), Reply::ack);
    ASSERT_EQ(w("B2,2,80=5,0,1,Text, with comma"), Reply::ack);
    {
        const auto rt = restored(d.store_image());
        const auto& s = zm::blockserver::state();
        ASSERT_NE(s.instances[1].data, 0u);
        ASSERT_NE(s.instances[2].data, 0u);
        EXPECT_EQ(s.data_pool[s.instances[1].data + 2], 3);
        EXPECT_EQ(s.data_pool[s.instances[2].data + 2], 5);
        EXPECT_EQ(s.data_pool[s.instances[2].data + 3], 2) << "time slot";
        // The connection record: slot, predecessor, analog count, then (block, output) pairs.
        const std::int16_t* c = &s.connection_pool[s.instances[2].connection + 2];
        EXPECT_EQ(std::vector<std::int16_t>(c, c + 5), (std::vector<std::int16_t>{2, 1, 3, 1, 1}));
        EXPECT_EQ(param(1, 2), -7.25f);
        std::uint32_t word = 0;
        ASSERT_NE(zm::blockserver::text_field_ptr(2, 1, &word), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&s.data_pool[word]), 16), "Text, with comma");
    }
    // Block 1 becomes a MUDI: the store holds no ADSU any more, block 2 stays.
    ASSERT_EQ(w("B4,1,0=5,0,10,2,0,3,0,0,0,0,0,0,0"), Reply::ack);
    {
        const auto rt = restored(d.store_image());
        const auto& s = zm::blockserver::state();
        EXPECT_EQ(s.data_pool[s.instances[1].data + 2], 5);
        EXPECT_EQ(s.data_pool[s.instances[2].data + 2], 5);
    }
    // The state file keeps the image and the device powers up from it; a file without the
    // image builds the store from its block lines; a damaged image leaves no engineering.
    const std::string file = d.save();
    const std::size_t store = file.find("\nstore ") + 1, store_end = file.find('\n', store) + 1;
    ASSERT_NE(store, 0u);
    std::string damaged = file;
    damaged.replace(store + 6, 8, "00000000"); // the magic
    struct Case {
        std::string text;
        bool engineering;
    } cases[] = {{file, true}, {file.substr(0, store) + file.substr(store_end), true}, {damaged, false}};
    for (const Case& c : cases) {
        SimDevice e({1, 33, 1337, 0, 0}, n03());
        std::string error;
        ASSERT_TRUE(e.load(c.text, &error)) << error;
        if (c.engineering) {
            EXPECT_EQ(e.store_image(), d.store_image());
            EXPECT_EQ(e.handle("B2,2,80", false).text, "B2,2,80=5,0,1,Text, with comma");
        } else {
            EXPECT_TRUE(e.blocks().empty());
            EXPECT_EQ(e.handle("B4,1,0", false).text, "B4,1,0=0,0,4,0,0,0,0");
        }
    }
    ASSERT_EQ(w("24,0,0=1"), Reply::ack);
    {
        const auto rt = restored(d.store_image());
        EXPECT_EQ(zm::blockserver::state().instances[1].data, 0u);
        EXPECT_EQ(zm::blockserver::state().instances[2].data, 0u);
    }
}

// Device 5, a ZM84-2 without a catalogue.
std::shared_ptr<SimDevice> device5() {
    return std::make_shared<SimDevice>(DeviceProfile{5, 33, 1337, 0, 0}, nullptr);
}

// A state file cut anywhere is refused, whichever line the cut falls on and wherever in the
// line; a file of the first format (no end line) is still read, and refused where its cut
// shows.
TEST(SimulatedDevice, StateFileCutShortIsRefused) {
    SimDevice a({1, 33, 1337, 0, 0}, n03());
    ASSERT_EQ(a.handle("21,0,0=1", true).kind, Reply::ack);
    ASSERT_EQ(a.handle("B4,4,0=5,0,10,0,0,3,0,0,0,0,0,0,0", true).kind, Reply::ack);
    ASSERT_EQ(a.handle("B4,7,0=5,0,10,0,0,3,0,0,0,0,0,0,0", true).kind, Reply::ack);
    const std::string whole = a.save();
    // Every kind of cut on every line: before the line, after its first character, in its
    // middle and after its first field, before its line end, and between CR and LF.
    std::set<std::size_t> cuts;
    for (std::size_t start = 0; start < whole.size();) {
        std::size_t end = whole.find('\n', start);
        if (end == std::string::npos) end = whole.size();
        const std::size_t blank = whole.find(' ', start);
        for (const std::size_t at : {start, start + 1, (start + end) / 2, blank, blank + 1, end - 1, end}) {
            if (at >= start && at <= end && at < whole.size()) cuts.insert(at);
        }
        start = end + 1;
    }
    ASSERT_GT(cuts.size(), 40u);
    std::string error;
    SimDevice b({1, 33, 1337, 0, 0}, n03());
    for (const std::size_t length : cuts) {
        EXPECT_FALSE(b.load(whole.substr(0, length), &error)) << length << ": " << whole.substr(0, length);
    }
    EXPECT_TRUE(b.blocks().empty()) << "a refused file changes nothing";
    ASSERT_TRUE(b.load(whole, &error)) << error;
    EXPECT_EQ(b.save(), whole);

    const std::string first_format = "zm84sim 1\r\nonline 1\r\nprotection 0 3 0 0\r\npassword - -\r\n"
                                     "settings 0 0 0 0 0 0 0 0 0\r\nclock 0 0 0 0 0\r\nwords 0 0 0 0 0\r\n"
                                     "project \r\nethernet 30\r\nhost 31\r\n"
                                     "block 4 5 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\r\n";
    SimDevice c({1, 33, 1337, 0, 0}, n03());
    ASSERT_TRUE(c.load(first_format, &error)) << error;
    EXPECT_EQ(c.online_word(), 1);
    EXPECT_EQ(c.blocks().count(4), 1u);
    EXPECT_NE(c.save().find("\nend\n"), std::string::npos) << "written again in the current format";
    struct Case {
        std::string text;
        const char* why;
    };
    const std::string key(1 << 20, 'k');
    const Case refused[] = {
        {first_format.substr(0, first_format.find("host")), "no host line"},
        {first_format.substr(0, first_format.size() - 3), "not complete"},
        {"zm84sim 1\n" + key + " 1\n", "unknown item kkkkkkkkkkkkkkkkkkkkkkkk..."},
        {whole + "online 0\n", "more after the end line"},
        {"zm84sim 2\nproject 4G\n", "unreadable project"},
        {"zm84sim 2\nproject 414\n", "unreadable project"},
        {"zm84sim 3\nend\n", "not a simulator state file"},
    };
    for (const Case& r : refused) {
        EXPECT_FALSE(c.load(r.text, &error)) << r.why;
        EXPECT_NE(error.find(r.why), std::string::npos) << error.substr(0, 200);
        EXPECT_LT(error.size(), 100u);
    }
    EXPECT_EQ(c.online_word(), 1);
}

// Every float a block record holds comes back from the state file as it was: finite ones in
// the form files have always had them (read back and written again unchanged), an infinity,
// and a NaN with its sign and payload, signalling ones too. The plain "nan" of files written
// before a NaN kept its bits is read as the quiet NaN of its sign; a NaN form that is not one
// is refused as the line it stands on.
TEST(SimulatedDevice, StateFileKeepsEveryFloat) {
    // A device without a block server keeps its records as the file gives them.
    const auto file = [](const std::string& config_floats, const std::string& param_floats, const std::string& slot) {
        return "zm84sim 2\nonline 1\nprotection 0 3 0 0\npassword - -\nsettings 0 0 0 0 0 0 0 0 0\n"
               "clock 0 0 0 0 0\nwords 0 0 0 0 0\nproject \nethernet 30\nhost 31\n"
               "block 4 5 0 1 1 0 " + config_floats + " 0 " + param_floats + " 0 0 0 0 0 0 " + slot + " 0\nend\n";
    };
    const auto bits = [](const std::vector<float>& v) {
        std::vector<std::uint32_t> b;
        for (const float f : v) b.push_back(std::bit_cast<std::uint32_t>(f));
        return b;
    };
    std::string error;
    {
        // Finite values as the writer has always put them: the largest and smallest floats,
        // the least normal and subnormal ones, a negative zero.
        const std::string finite = file("7 0.100000001 -29999 999999 3.40282347e+38 -3.40282347e+38 1.17549435e-38 -0",
                                        "2 1.40129846e-45 -1.40129846e-45", "42.5 -0.25");
        SimDevice d({1, 33, 1337, 0, 0}, nullptr);
        ASSERT_TRUE(d.load(finite, &error)) << error;
        EXPECT_EQ(d.save(), finite);
        EXPECT_EQ(bits(d.blocks()[4].config_floats),
                  (std::vector<std::uint32_t>{0x3DCCCCCD, 0xC6EA5E00, 0x497423F0, 0x7F7FFFFF, 0xFF7FFFFF, 0x00800000,
                                              0x80000000}));
        EXPECT_EQ(bits(d.blocks()[4].param_floats), (std::vector<std::uint32_t>{0x00000001, 0x80000001}));
    }
    {
        const std::string special =
            file("4 nan:7fc00000 nan:ffc00000 inf -inf", "4 nan:7fc00001 nan:ffffffff nan:7f800001 nan:ffa00005",
                 "nan:7fc12345 -inf");
        SimDevice d({1, 33, 1337, 0, 0}, nullptr);
        ASSERT_TRUE(d.load(special, &error)) << error;
        EXPECT_EQ(d.save(), special);
        const BlockRecord r = d.blocks()[4];
        EXPECT_EQ(bits(r.config_floats), (std::vector<std::uint32_t>{0x7FC00000, 0xFFC00000, 0x7F800000, 0xFF800000}));
        EXPECT_EQ(bits(r.param_floats), (std::vector<std::uint32_t>{0x7FC00001, 0xFFFFFFFF, 0x7F800001, 0xFFA00005}));
        EXPECT_EQ(bits({r.slot_float, r.slot_float_2}), (std::vector<std::uint32_t>{0x7FC12345, 0xFF800000}));
    }
    {
        SimDevice d({1, 33, 1337, 0, 0}, nullptr);
        ASSERT_TRUE(d.load(file("2 nan -nan", "0", "nan 0"), &error)) << error;
        EXPECT_EQ(bits(d.blocks()[4].config_floats), (std::vector<std::uint32_t>{0x7FC00000, 0xFFC00000}));
        EXPECT_NE(d.save().find(" 2 nan:7fc00000 nan:ffc00000 "), std::string::npos) << d.save();
    }
    for (const char* word : {"nan:7f800000", "nan:00000000", "nan:7fc0000", "nan:7fc000000", "nan:7fc0000g", "nan:",
                             "nan:-7fc00000", "1.5x", "0x1p3", "1e39"}) {
        SimDevice d({1, 33, 1337, 0, 0}, nullptr);
        EXPECT_FALSE(d.load(file("1 " + std::string(word), "0", "0 0"), &error)) << word;
        EXPECT_EQ(error, "line 11: unreadable block") << word;
    }
}

// The state file beside the simulator: saved after a write, loaded by the next start; no
// file is a new device, and what cannot be a state file stops the start with its name.
TEST(SimulatedDevice, StateFileOfTheSimulator) {
    const fs::path folder = scratch_folder() / "state";
    fs::create_directories(folder);
    const std::string file = (folder / "device.state").string();
    {
        Simulator first;
        std::string error;
        ASSERT_TRUE(first.add_device(device5(), file, &error)) << error;
        const std::string write = "\x04" "05\x02" "21,0,0=1\x03";
        std::vector<std::uint8_t> frame(write.begin(), write.end());
        std::uint8_t bcc = 0;
        for (std::size_t i = 4; i < frame.size(); ++i) bcc ^= frame[i];
        frame.push_back(bcc);
        ASSERT_EQ(first.handle(frame), std::vector<std::uint8_t>{6});
        // Saved while the simulator runs, not only when it ends: one killed keeps it.
        const auto saved = [&] {
            std::ifstream in(file, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {}).find("\nonline 1\n") != std::string::npos;
        };
        for (int i = 0; i < 6000 && !saved(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(saved());
    }
    Simulator second;
    std::string error;
    ASSERT_TRUE(second.add_device(device5(), file, &error)) << error;
    EXPECT_EQ(second.device(5)->online_word(), 1);

    std::string text;
    {
        std::ifstream in(file, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(file, std::ios::binary) << text.substr(0, text.size() - 4);
    const struct {
        std::string path;
        const char* why;
    } refused[] = {{file, "cut short"}, {folder.string(), "is a folder"}};
    for (const auto& r : refused) {
        Simulator third;
        error.clear();
        EXPECT_FALSE(third.add_device(device5(), r.path, &error));
        EXPECT_EQ(error.rfind(r.path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(r.why), std::string::npos) << error;
    }
    Simulator fresh;
    EXPECT_TRUE(fresh.add_device(device5(), (folder / "new.state").string(), &error)) << error;
}

// The device computes what it holds, tick by tick: a LAG behind an ABSV that gives it a
// constant 10 rises by its time constant, and a parameter written while it runs takes
// effect with what the block derives from it (T = 0: the output follows at once).
TEST(SimulatedDevice, TicksComputeTheEngineering) {
    SimDevice d({1, 33, 1337, 0, 0}, n03());
    for (const char* t : {"21,0,0=1", "B4,100,0=1,0,6,1,0,1,0,0,0", "B4,101,0=52,0,8,1,100,1,100,1,1,0,0",
                          "B2,100,0=1,2,1,10,0", "B2,101,0=52,1,1000,0", "21,0,0=0"}) {
        ASSERT_EQ(d.handle(t, true).kind, Reply::ack) << t;
    }
    const auto lag_output = [&] {
        const std::string text = d.handle("B1,101,1", false).text; // "B1,101,1=52,1,<Y 1>,0"
        return zm::platform::strtof_c(text.substr(text.find("=52,1,") + 6).c_str(), nullptr);
    };
    EXPECT_EQ(d.handle("B1,100,1", false).text, "B1,100,1=1,1,0,0") << "nothing computed before the first tick";
    for (int i = 0; i < 10; ++i) d.tick();
    EXPECT_EQ(d.ticks(), 10u);
    EXPECT_EQ(d.handle("B1,100,1", false).text, "B1,100,1=1,1,10,0");
    // Ten steps of 0.1 s towards 10 with T = 1000 s.
    EXPECT_NEAR(lag_output(), 10 * (1 - std::pow(1000.0 / 1000.1, 10)), 1e-4);
    ASSERT_EQ(d.handle("B2,101,0=52,1,0,0", true).kind, Reply::ack);
    // The calculation that takes the new T runs on the old coefficients; the next one on the new.
    d.tick();
    d.tick();
    EXPECT_FLOAT_EQ(lag_output(), 10.0f);
}

// --state across restarts: the engineering and what its blocks retain come back. A change
// the running engineering stores is saved with the tick that stores it (a simulator that
// dies right after keeps it), a tick that changes nothing saves nothing, and the end saves
// what came since.
TEST(SimulatedDevice, RetainedValuesSurviveARestart) {
    const fs::path folder = scratch_folder() / "retained";
    fs::create_directories(folder);
    const std::string file = (folder / "device.state").string();
    const auto device = [] { return std::make_shared<SimDevice>(DeviceProfile{5, 33, 1337, 0, 0}, n03()); };
    const auto read = [](Simulator& s, const std::string& t) { return s.device(5)->handle(t, false).text; };
    const auto file_text = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto first = std::make_unique<Simulator>();
    std::string error;
    ASSERT_TRUE(first->add_device(device(), file, &error)) << error;
    SimDevice& d = *first->device(5);
    // Written past the simulator's faces, so that only a tick or the end saves.
    ASSERT_EQ(d.handle("21,0,0=1", true).kind, Reply::ack);
    ASSERT_EQ(d.handle(controller_wiring(100), true).kind, Reply::ack);
    ASSERT_EQ(d.handle("21,0,0=0", true).kind, Reply::ack);
    for (int i = 0; i < 3; ++i) first->tick_all();
    ASSERT_EQ(d.handle("31,100,1=42.5", true).kind, Reply::ack);
    ASSERT_EQ(d.handle("23,100,0=1", true).kind, Reply::ack);
    EXPECT_TRUE(d.tick()) << "the controller stores its changed set point and mode";
    const std::string saved = file_text();
    first->tick_all();
    EXPECT_EQ(file_text(), saved) << "nothing changed, nothing saved";
    ASSERT_TRUE(d.handle("31,100,1=42.5", true).kind == Reply::ack);
    ASSERT_EQ(d.handle("23,100,0=0", true).kind, Reply::ack);
    first->tick_all();
    {
        Simulator second; // the first one never ended: the file holds what the tick saved
        ASSERT_TRUE(second.add_device(device(), file, &error)) << error;
        EXPECT_EQ(read(second, "31,100,1"), "31=42.5");
        EXPECT_EQ(read(second, "23,100,0"), "23=0");
        EXPECT_EQ(read(second, "21,0,0"), "21=0") << "online, as it was";
        EXPECT_EQ(read(second, "B4,100,0"), d.handle("B4,100,0", false).text);
    }
    ASSERT_EQ(d.handle("31,100,1=17.25", true).kind, Reply::ack);
    first->stop();
    first.reset();
    Simulator third;
    ASSERT_TRUE(third.add_device(device(), file, &error)) << error;
    EXPECT_EQ(read(third, "31,100,1"), "31=17.25");
}

// A write telegram whose block check is wrong is refused with NAK and changes nothing, in
// both framings (with the "ZM" prefix the check starts after STX, without it at the address).
TEST(SimulatedDevice, WriteWithAWrongBlockCheckIsRefused) {
    for (const bool double_eot : {false, true}) {
        for (const std::uint8_t flip : {0x00, 0x01, 0x40}) {
            Simulator simulator;
            auto device = device5();
            ASSERT_TRUE(simulator.add_device(device, "", nullptr));
            std::string bytes = double_eot ? "\x04\x04" : "\x04";
            const std::size_t checked = double_eot ? bytes.size() : bytes.size() + 3;
            bytes += "05\x02" "21,0,0=1\x03";
            std::uint8_t bcc = 0;
            for (std::size_t i = checked; i < bytes.size(); ++i) bcc ^= static_cast<std::uint8_t>(bytes[i]);
            std::vector<std::uint8_t> frame(bytes.begin(), bytes.end());
            frame.push_back(bcc ^ flip);
            const std::uint8_t answer = flip == 0 ? 6 : 21; // ACK, NAK
            EXPECT_EQ(simulator.handle(frame), std::vector<std::uint8_t>{answer}) << double_eot << int{flip};
            EXPECT_EQ(device->online_word(), flip == 0 ? 1 : 0) << double_eot << " " << int{flip};
        }
    }
}

int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What the peer sends until `count` bytes came, it closed the connection (then "closed"
// is set) or nothing came for ten seconds.
std::vector<std::uint8_t> receive(int fd, std::size_t count, bool* closed = nullptr) {
    std::vector<std::uint8_t> got;
    if (closed != nullptr) *closed = false;
    while (got.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        std::uint8_t buffer[64];
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - got.size()));
        if (n <= 0) {
            if (closed != nullptr) *closed = true;
            break;
        }
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

// Both TCP faces serve several masters at once: a connection that says nothing holds up
// nobody, and is dropped once it stays quiet for the idle time-out. More connections than
// the face serves are closed at once.
TEST(SimulatorTcp, ServesSeveralClientsAndDropsIdleOnes) {
    const std::string text_read = "\x04" "0521,0,0\x05";
    const std::vector<std::uint8_t> text_answer = answer_frame({Reply::data, "21=0"}, false);
    const std::vector<std::uint8_t> mbap_read = {0x12, 0x34, 0, 0, 0, 6, 5, 3, 0, 5, 0, 1};
    for (const bool modbus : {false, true}) {
        SCOPED_TRACE(modbus ? "modbus-tcp" : "tcp");
        Simulator simulator;
        ASSERT_TRUE(simulator.add_device(device5(), "", nullptr));
        std::string error;
        const int port = simulator.serve_tcp(0, &error, modbus);
        ASSERT_GT(port, 0) << error;
        const std::vector<std::uint8_t> request =
            modbus ? mbap_read : std::vector<std::uint8_t>(text_read.begin(), text_read.end());
        const auto ask = [&](int fd) {
            const auto sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            EXPECT_EQ(sent, static_cast<ssize_t>(request.size()));
            const auto got = receive(fd, modbus ? 11 : text_answer.size());
            if (modbus) {
                // The transaction echoed, function 3 with two bytes of data.
                ASSERT_EQ(got.size(), 11u);
                EXPECT_TRUE(got[0] == 0x12 && got[1] == 0x34 && got[7] == 3 && got[8] == 2);
            } else {
                EXPECT_EQ(got, text_answer);
            }
        };
        std::vector<int> idle;
        for (std::size_t i = 0; i + 1 < Simulator::max_connections; ++i) {
            idle.push_back(connect_to(port));
            ASSERT_GE(idle.back(), 0);
        }
        const int busy = connect_to(port);
        ASSERT_GE(busy, 0);
        ask(busy);
        ask(idle.front());
        bool closed = false;
        const int extra = connect_to(port);
        ASSERT_GE(extra, 0);
        receive(extra, 1, &closed);
        EXPECT_TRUE(closed) << "one connection more than the face serves";
        ::close(extra);

        simulator.set_idle_timeout(std::chrono::milliseconds(100));
        for (int fd : idle) {
            receive(fd, 1, &closed);
            EXPECT_TRUE(closed) << "an idle connection is dropped";
            ::close(fd);
        }
        const int late = connect_to(port);
        ask(late); // the dropped connections freed their places
        ::close(late);
        ::close(busy);
        simulator.stop();
    }
}

} // namespace
