// The simulator as the line driver sees it: on the simulated line by address, on a pty
// (ISO 1745 frames as on a cable) and behind a TCP bridge reached through a
// COM-to-Ethernet slot. The device keeps what is downloaded, answers it back and refuses
// records that do not fit its catalogue.
#include <fstream>

#include "drivers/line/driver.h"
#include "sim_fixture.h"

using namespace zm::sim;
using namespace zm::sim::test;
namespace fs = std::filesystem;

namespace {

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("ZM84_IPC_NAMESPACE", ("simtest" + std::to_string(getpid())).c_str(), 1);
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
        ASSERT_EQ(dll_vexo_open(static_cast<std::int16_t>(line), 9600, 8, 0, 1000, &h_), 0);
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
        std::string wiring = std::to_string(types[n - 1]) + ",0," +
                             std::to_string(2 * (l.analog_inputs + l.digital_inputs) + 4) + ",0," +
                             std::to_string(n - 1) + "," + std::to_string(l.analog_inputs);
        for (int p = 0; p < l.analog_inputs; ++p) wiring += n == 2 ? ",1,0" : ",0,0";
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
    EXPECT_EQ(zm("B4,1,0=3,0,12,0,0,4,0,0,0,0,0,0,0,0,0").rc, 0);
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
    EXPECT_EQ(send(h, "ZM0721,0,0").text, "21=0");
    silent.stop();
    // Gone again: the objects went with it.
    EXPECT_EQ(send(h, "ZM0721,0,0").rc, -6);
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
    // The eighth bit does not count; the padding blanks neither.
    ASSERT_EQ(w("B2,0,81=0,0,1,s\xE5" "cret          "), Reply::ack);
    EXPECT_EQ(r("23,0,4"), "23=1");
    ASSERT_EQ(w("23,0,4=2"), Reply::ack);
    // Two failures are tolerated; the third erases the engineering and the password.
    for (int i = 1; i <= 2; ++i) {
        ASSERT_EQ(w("B2,0,81=0,0,1,wrong           "), Reply::ack);
        EXPECT_EQ(r("23,0,4"), "23=2");
        EXPECT_EQ(d.failure_count(), i);
    }
    EXPECT_EQ(d.blocks().size(), 1u);
    ASSERT_EQ(w("B2,0,81=0,0,1,                "), Reply::ack);
    EXPECT_EQ(r("23,0,4"), "23=0");
    EXPECT_TRUE(d.blocks().empty());
    EXPECT_EQ(d.failure_count(), 0);
    // The saved state holds no password text.
    ASSERT_EQ(w("B2,0,80=0,0,1,secret          "), Reply::ack);
    EXPECT_EQ(d.save().find("secret"), std::string::npos);
}

TEST(SimulatedDevice, StateSurvivesSaveAndLoad) {
    SimDevice a({1, 33, 1337, 0, 0}, n03());
    ASSERT_EQ(a.handle("21,0,0=1", true).kind, Reply::ack);
    ASSERT_EQ(a.handle("B4,4,0=5,0,10,0,0,3,0,0,0,0,0,0,0", true).kind, Reply::ack);
    ASSERT_EQ(a.handle("B2,4,80=5,0,1,A\xB0" "C,D            ", true).kind, Reply::ack);
    ASSERT_EQ(a.handle("31,4,1=2.5", true).kind, Reply::ack);
    ASSERT_EQ(a.handle("B2,0,80=0,0,1,pw              ", true).kind, Reply::ack);
    SimDevice b({1, 33, 1337, 0, 0}, n03());
    std::string error;
    ASSERT_TRUE(b.load(a.save(), &error)) << error;
    for (const char* read : {"B4,4,0", "B2,4,80", "31,4,1", "21,0,0", "23,0,4"}) {
        EXPECT_EQ(b.handle(read, false).text, a.handle(read, false).text) << read;
    }
    ASSERT_EQ(b.handle("23,0,4=2", true).kind, Reply::ack);
    ASSERT_EQ(b.handle("B2,0,81=0,0,1,pw              ", true).kind, Reply::ack);
    EXPECT_EQ(b.login_state(), 1);
    EXPECT_FALSE(b.load("zm84sim 1\nblock 0 1 0\n", &error));
    EXPECT_FALSE(b.load("something else\n", &error));
    EXPECT_EQ(b.handle("B4,4,0", false).text, a.handle("B4,4,0", false).text); // a refused file changes nothing
}

} // namespace
