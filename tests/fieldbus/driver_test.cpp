// The Modbus driver against scripted peers: a pty for RTU, a loopback socket for TCP.
// Each misbehaviour (bad CRC, partial answer, silence, other slave, exception, stale
// transaction id, answer in two pieces) gives its documented result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <unistd.h>

#include "drivers/fieldbus/driver.h"
#include "drivers/fieldbus/frames.h"
#include "modbus_peers.h"
#include "platform/os/clock.h"
#include "zfield32.h"
#include "tests/support/kept_environment.h"
#include "tests/support/test_namespace.h"

using namespace zm::fieldbus;
using namespace zm::fieldbus::test;
namespace fs = std::filesystem;

namespace {

fs::path folder() { return fs::temp_directory_path() / ("zm_mb_drv_" + std::to_string(getpid())); }

// A correct answer to a read of holding registers: register i holds i.
Bytes read_answer(const Bytes& request) {
    const int start = request[2] << 8 | request[3], count = request[4] << 8 | request[5];
    Bytes a{request[0], request[1], static_cast<std::uint8_t>(count * 2)};
    for (int i = 0; i < count; ++i) {
        a.push_back(static_cast<std::uint8_t>((start + i) >> 8));
        a.push_back(static_cast<std::uint8_t>(start + i));
    }
    return with_crc(a);
}

Bytes mbap_answer(const Bytes& request, Bytes pdu) {
    Bytes a{request[0], request[1], 0, 0, 0, static_cast<std::uint8_t>(pdu.size())};
    for (std::uint8_t b : pdu) a.push_back(b);
    return a;
}

class DriverTest : public ::testing::Test {
    // Each test finds the environment the one before it found.
    zm::test::KeptEnvironment kept_environment_;

protected:
    static void SetUpTestSuite() {
        setenv("ZM84_IPC_NAMESPACE", zm::test::test_namespace("mbdrv").c_str(), 1);
        fs::remove_all(folder());
        fs::create_directories(folder() / "QXS-DEBUG");
        setenv("ZM84_DRIVE_ROOT", folder().c_str(), 1);
        setenv("ZM84_REGISTRY", (folder() / "none.ini").c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove_all(folder()); }
    void TearDown() override {
        for (std::int16_t h : opened_) dll_mbus_close(h);
    }

    // A scripted peer answers at once: the time-out only bounds a machine under load, so it
    // is generous. A test of the time-out itself runs on the test clock.
    static constexpr int kPatientMs = 5000;
    std::int16_t open_serial(ScriptedSerialPeer& peer, int retries = 1, int timeout = kPatientMs) {
        setenv("ZM84_COM1", peer.slave_path().c_str(), 1);
        std::int16_t h = -1;
        EXPECT_EQ(dll_mbus_open(0, 19200, 8, 0, 0, static_cast<std::int16_t>(retries),
                                static_cast<std::int16_t>(timeout), 0, &h),
                  0);
        opened_.push_back(h);
        return h;
    }
    std::int16_t open_tcp(int port, int framing = 0, int retries = 1, int timeout = kPatientMs) {
        std::int16_t h = -1;
        EXPECT_EQ(dll_mbus_openEthernet("127.0.0.1", static_cast<std::int16_t>(port),
                                        static_cast<std::int16_t>(retries), static_cast<std::int16_t>(timeout),
                                        static_cast<std::int16_t>(framing), &h),
                  0);
        opened_.push_back(h);
        return h;
    }
    std::vector<std::int16_t> opened_;
};

} // namespace

TEST_F(DriverTest, SerialReadSendsTheDocumentedFrameAndHandsBackTheRawAnswer) {
    ScriptedSerialPeer peer([](const Bytes& r, int) {
        if (r[1] == 6) return std::vector<Bytes>{r};
        return std::vector<Bytes>{read_answer(r)};
    });
    const std::int16_t h = open_serial(peer);
    std::uint8_t answer[64] = {};
    ASSERT_EQ(dll_mbus_DataRequest(h, 1, 3, 0, 2, sizeof answer, answer), 0);
    EXPECT_EQ(peer.requests().at(0), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B}));
    EXPECT_EQ(Bytes(answer, answer + 9), read_answer(peer.requests()[0]));
    const std::uint8_t value[] = {0x00, 0x0A};
    ASSERT_EQ(dll_mbus_ReadWrite(h, 1, 6, 1, 1, sizeof answer, answer, value), 0);
    EXPECT_EQ(Bytes(answer, answer + 8), (Bytes{0x01, 0x06, 0x00, 0x01, 0x00, 0x0A, 0x58, 0x0D})) << "the echo";
}

TEST_F(DriverTest, SerialMisbehaviourGivesTheDocumentedResults) {
    struct Case {
        const char* what;
        Script script;
        int answer_size;
        int result;
        std::size_t requests;
        int timeout = kPatientMs;
    } cases[] = {
        {"bad CRC: at once, no retry",
         [](const Bytes&, int) { return std::vector<Bytes>{{1, 3, 4, 0, 0, 0, 1, 0x12, 0x34}}; }, 64, -102, 1},
        // Nothing ever comes, so a loaded machine cannot change the outcome; on the real clock,
        // since an RTU peer tells the two requests apart only by the silence between them.
        {"silence: -7 after the retry", [](const Bytes&, int) { return std::vector<Bytes>{}; }, 64, -7, 2, 100},
        // The rest of the answer never comes: the peer's first bytes need real time to arrive.
        {"partial answer", [](const Bytes&, int) { return std::vector<Bytes>{{1, 3, 4, 0}}; }, 64, -112, 2, 1000},
        {"other slave, then again", [](const Bytes& r, int) {
             Bytes a = read_answer(r);
             a[0] = 9;
             return std::vector<Bytes>{a};
         }, 64, -110, 2},
        {"exception on the last attempt",
         [](const Bytes&, int) { return std::vector<Bytes>{with_crc({1, 0x83, 2})}; }, 64, -202, 2},
        {"exception, then a good answer",
         [](const Bytes& r, int i) { return std::vector<Bytes>{i == 0 ? with_crc({1, 0x83, 2}) : read_answer(r)}; },
         64, 0, 2},
        {"answer longer than the buffer",
         [](const Bytes& r, int) { return std::vector<Bytes>{read_answer(r)}; }, 6, -107, 1},
    };
    for (auto& c : cases) {
        ScriptedSerialPeer peer(c.script);
        const std::int16_t h = open_serial(peer, 1, c.timeout);
        std::uint8_t answer[64];
        EXPECT_EQ(dll_mbus_DataRequest(h, 1, 3, 0, 2, static_cast<std::int16_t>(c.answer_size), answer), c.result)
            << c.what;
        // The peer reads what was sent on its own thread.
        for (int waited = 0; peer.requests().size() < c.requests && waited < 5000; waited += 10) usleep(10000);
        usleep(20000); // and nothing more comes
        EXPECT_EQ(peer.requests().size(), c.requests) << c.what;
        dll_mbus_close(h);
        opened_.clear();
    }
}

// A device slower than the time-out answers the first try and then the retry. The first
// answer is taken; the second must not be taken for the next request's answer, which has
// the same length and would pass every check with the other registers' values.
TEST_F(DriverTest, SerialLateAnswerToARetriedRequestIsNotTakenForTheNext) {
    ScriptedSerialPeer peer([](const Bytes& r, int i) {
        if (i < 2) usleep(600000); // both tries of the first request answered late
        return std::vector<Bytes>{read_answer(r)};
    });
    const std::int16_t h = open_serial(peer, 1, 400);
    std::uint8_t answer[64] = {};
    ASSERT_EQ(dll_mbus_DataRequest(h, 1, 3, 0, 2, sizeof answer, answer), 0);
    // The peer reads the retry on its own thread once it has answered the first try.
    for (int waited = 0; peer.requests().size() < 2 && waited < 5000; waited += 10) usleep(10000);
    ASSERT_EQ(peer.requests().size(), 2u) << "the first request went out twice";
    ASSERT_EQ(dll_mbus_DataRequest(h, 1, 3, 10, 2, sizeof answer, answer), 0);
    EXPECT_EQ(Bytes(answer, answer + 9), read_answer(Bytes{1, 3, 0, 10, 0, 2})) << "registers 10 and 11";
}

TEST_F(DriverTest, OpenRulesAndHandles) {
    ScriptedSerialPeer peer([](const Bytes& r, int) { return std::vector<Bytes>{read_answer(r)}; });
    const std::int16_t h = open_serial(peer);
    std::int16_t again = -1;
    ASSERT_EQ(dll_mbus_open(0, 19200, 8, 0, 0, 1, 100, 0, &again), 0);
    EXPECT_EQ(again, h) << "one h_line per line and process";
    EXPECT_EQ(dll_mbus_close(h), 0);
    std::uint8_t answer[64];
    EXPECT_EQ(dll_mbus_DataRequest(h, 1, 3, 0, 1, sizeof answer, answer), 0) << "still open after one close";
    EXPECT_EQ(dll_mbus_close(h), 0);
    opened_.clear();
    EXPECT_EQ(dll_mbus_close(h), -6);
    EXPECT_EQ(dll_mbus_close(200), 250);
    EXPECT_EQ(dll_mbus_close(-1), 250) << "port 0 of the port wrapper";
    EXPECT_EQ(dll_mbus_DataRequest(-1, 1, 3, 0, 1, sizeof answer, answer), 250);
    EXPECT_EQ(dll_mbus_open(0, 19200, 8, 0, 0, 1, 100, 0, nullptr), -87);
    EXPECT_EQ(dll_mbus_open(200, 19200, 8, 0, 0, 1, 100, 0, &again), -2);
    EXPECT_EQ(dll_mbus_open(40, 19200, 8, 0, 0, 1, 100, 0, &again), -97) << "no board plug-in";
    EXPECT_EQ(dll_mbus_CheckActivity(h, 1, 0, 0), -1);
    EXPECT_EQ(dll_mbus_set_DTR_RTS(9, 0, 0), -2);
    EXPECT_EQ(dll_mbus_set_DTR_RTS(3, 0, 0), -6);
    EXPECT_EQ(dll_mbus_ReadFileRecord(0, 0, 0, 0, 0, 0, 0, 0), -9999);
    EXPECT_EQ(dll_mbus_setDemoPath(std::string(256, 'x').c_str()), -999);
    EXPECT_EQ(dll_mbus_setDemoPath(nullptr), 0);
    char version[64];
    EXPECT_EQ(dll_mbus_GetVersionString(nullptr, 10), -99);
    EXPECT_GT(dll_mbus_GetVersionString(version, sizeof version), 0);
    EXPECT_EQ(std::string(version).rfind("ZFIELD32.DLL Version 3.0.18", 0), 0u);
    char small[8];
    EXPECT_EQ(dll_mbus_GetVersionString(small, sizeof small), 7) << "cut to the buffer, terminated";
}

// An h_line that an open of another thread has taken but not finished is no open line of
// this process: a close or a request on its number leaves it to that open.
TEST_F(DriverTest, AnHLineStillBeingOpenedIsNoOpenLine) {
    ScriptedSerialPeer peer([](const Bytes& r, int) { return std::vector<Bytes>{read_answer(r)}; });
    open_serial(peer);
    const int h = claim_h_line(line_being_opened);
    ASSERT_GE(h, 0);
    const auto number = static_cast<std::int16_t>(h);
    std::uint8_t answer[64];
    EXPECT_EQ(dll_mbus_close(number), -6);
    EXPECT_EQ(dll_mbus_DataRequest(number, 1, 3, 0, 1, sizeof answer, answer), 250);
    EXPECT_EQ(line_of(h), -1);
    EXPECT_EQ(process()->shared->line_of[h], line_being_opened) << "still the open's";
    EXPECT_EQ(process()->shared->owner[h], process()->owner);
    free_h_line(h);
}

TEST_F(DriverTest, EthernetEntries) {
    ScriptedTcpPeer peer([](const Bytes&, int) { return std::vector<Bytes>{}; });
    const std::int16_t h = open_tcp(peer.port());
    std::int16_t other = -1;
    EXPECT_EQ(dll_mbus_openEthernet("127.0.0.1", static_cast<std::int16_t>(peer.port()), 1, 200, 1, &other), -202);
    EXPECT_EQ(dll_mbus_openEthernet("127.0.0.2", 1502, 1, 200, 2, &other), -201);
    std::int16_t same = -1;
    EXPECT_EQ(dll_mbus_openEthernet("127.0.0.1", static_cast<std::int16_t>(peer.port()), 1, 200, 0, &same), 0);
    EXPECT_EQ(same, h) << "shared without a second connect";
    dll_mbus_close(same);
    EXPECT_EQ(dll_mbus_CheckActivity(h, 1, 0, 0), -2);
    // Nobody listens on port 9 of loopback: the connect is refused.
    EXPECT_EQ(dll_mbus_openEthernet("127.0.0.1", 9, 1, 200, 0, &other), 10061);
    EXPECT_EQ(dll_mbus_openEthernet("not an address", 9, 1, 200, 0, &other), -17);
}

TEST_F(DriverTest, TransactionIdsRiseByCallNotByRetryAndWrap) {
    ScriptedTcpPeer peer([](const Bytes& r, int i) {
        // The first request of all goes unanswered, so the call retries.
        if (i == 0) return std::vector<Bytes>{};
        return std::vector<Bytes>{mbap_answer(r, {1, 3, 2, 0, 7})};
    });
    // The unanswered first request ends by its time-out; the retry's answer needs real time.
    const std::int16_t h = open_tcp(peer.port(), 0, 1, 1000);
    std::uint8_t answer[64];
    ASSERT_EQ(dll_mbus_DataRequest(h, 1, 3, 0, 1, sizeof answer, answer), 0);
    EXPECT_EQ(Bytes(answer, answer + 5), (Bytes{1, 3, 2, 0, 7})) << "no MBAP header in front";
    process()->shared->transaction_id[h] = 65534;
    ASSERT_EQ(dll_mbus_DataRequest(h, 1, 3, 0, 1, sizeof answer, answer), 0);
    ASSERT_EQ(dll_mbus_DataRequest(h, 1, 3, 0, 1, sizeof answer, answer), 0);
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(get_u16(requests[0].data()), get_u16(requests[1].data())) << "a retry reuses the id";
    EXPECT_EQ(get_u16(requests[2].data()), 65535);
    EXPECT_EQ(get_u16(requests[3].data()), 0);
}

TEST_F(DriverTest, EthernetMisbehaviour) {
    struct Case {
        const char* what;
        Script script;
        int result;
        int timeout = kPatientMs; // 0: the time-out itself, on the test clock
    } cases[] = {
        {"stale id first, then the answer, in one piece", [](const Bytes& r, int) {
             Bytes stale = mbap_answer(r, {1, 3, 2, 9, 9});
             stale[1] = static_cast<std::uint8_t>(stale[1] - 1);
             Bytes both = stale;
             for (std::uint8_t b : mbap_answer(r, {1, 3, 2, 0, 7})) both.push_back(b);
             return std::vector<Bytes>{both};
         }, 0},
        {"answer in two pieces", [](const Bytes& r, int) {
             const Bytes a = mbap_answer(r, {1, 3, 2, 0, 7});
             return std::vector<Bytes>{Bytes(a.begin(), a.begin() + 4), Bytes(a.begin() + 4, a.end())};
         }, 0},
        {"other unit after the retries", [](const Bytes& r, int) {
             return std::vector<Bytes>{mbap_answer(r, {2, 3, 2, 0, 7})};
         }, -110},
        {"other function", [](const Bytes& r, int) { return std::vector<Bytes>{mbap_answer(r, {1, 4, 2, 0, 7})}; },
         -111},
        {"exception 3", [](const Bytes& r, int) { return std::vector<Bytes>{mbap_answer(r, {1, 0x83, 3})}; }, -203},
        {"half an answer", [](const Bytes& r, int) {
             const Bytes a = mbap_answer(r, {1, 3, 2, 0, 7});
             return std::vector<Bytes>{Bytes(a.begin(), a.begin() + 8)};
         }, -112, 1000},
        {"silence", [](const Bytes&, int) { return std::vector<Bytes>{}; }, -7, 0},
    };
    for (auto& c : cases) {
        ScriptedTcpPeer peer(c.script);
        zm::platform::ManualClock test_clock;
        std::optional<zm::platform::ScopedClock> on_test_clock;
        const std::int16_t h = open_tcp(peer.port(), 0, 1, c.timeout == 0 ? 200 : c.timeout);
        if (c.timeout == 0) on_test_clock.emplace(test_clock);
        std::uint8_t answer[64] = {};
        EXPECT_EQ(dll_mbus_DataRequest(h, 1, 3, 0, 1, sizeof answer, answer), c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(Bytes(answer, answer + 5), (Bytes{1, 3, 2, 0, 7})) << c.what;
        }
        dll_mbus_close(h);
        opened_.clear();
    }
}

TEST_F(DriverTest, RtuFramesOverTcp) {
    ScriptedTcpPeer peer([](const Bytes& r, int) { return std::vector<Bytes>{read_answer(r)}; });
    const std::int16_t h = open_tcp(peer.port(), 1);
    std::uint8_t answer[64];
    ASSERT_EQ(dll_mbus_DataRequest(h, 1, 3, 0, 2, sizeof answer, answer), 0);
    EXPECT_EQ(peer.requests().at(0), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B}));
    EXPECT_EQ(Bytes(answer, answer + 9), read_answer(peer.requests()[0]));
}

TEST_F(DriverTest, ControllerValuesAndPrograms) {
    ScriptedSerialPeer peer([](const Bytes& r, int) {
        if (r[1] == 6 || r[1] == 16) return std::vector<Bytes>{with_crc({r[0], r[1], r[2], r[3], r[4], r[5]})};
        if (r[1] == 4 && r[5] == 1) return std::vector<Bytes>{with_crc({r[0], 4, 2, 0xFC, 0x18})};
        return std::vector<Bytes>{with_crc({r[0], 4, 4, 0x3F, 0x80, 0x00, 0x00})};
    });
    const std::int16_t h = open_serial(peer);
    float out = 0;
    ASSERT_EQ(dll_mbus_ReadWriteZM8xValue(h, 1, 1, 300, 1, 12.37f, &out), 0);
    ASSERT_EQ(dll_mbus_ReadWriteZM8xValue(h, 1, 1, 300, 2, -0.05f, &out), 0);
    ASSERT_EQ(dll_mbus_ReadWriteZM8xValue(h, 1, 0, 300, 3, 0, &out), 0);
    EXPECT_FLOAT_EQ(out, -1.0f);
    ASSERT_EQ(dll_mbus_ReadWriteZM8xValue(h, 1, 0, 300, 4, 0, &out), 0);
    EXPECT_FLOAT_EQ(out, 1.0f);
    const auto r = peer.requests();
    EXPECT_EQ(Bytes(r[0].begin(), r[0].begin() + 6), (Bytes{1, 6, 0x01, 0x2C, 0x00, 0x7B}));
    EXPECT_EQ(Bytes(r[1].begin() + 4, r[1].begin() + 6), (Bytes{0xFF, 0xFB}));
    EXPECT_EQ(r[3][5], 2) << "a float is two registers";

    // A program read whose first answer carries too few bytes stops there.
    zfd_program_record record{};
    record.slave = 1;
    EXPECT_EQ(dll_mbus_ZM8xProg(h, &record), -107);
    EXPECT_EQ(peer.requests().size(), 5u);
}

TEST_F(DriverTest, ProgramWriteStopsAtTheFirstFailure) {
    ScriptedSerialPeer peer([](const Bytes& r, int i) {
        if (i == 1) return std::vector<Bytes>{with_crc({r[0], 0x90, 2})};
        return std::vector<Bytes>{with_crc({r[0], r[1], r[2], r[3], r[4], r[5]})};
    });
    const std::int16_t h = open_serial(peer, 0);
    zfd_program_record record{};
    record.direction = 1;
    record.slave = 1;
    record.program = 1;
    record.value_a = 1.5f;
    EXPECT_EQ(dll_mbus_ZM8xProg(h, &record), -202);
    const auto r = peer.requests();
    ASSERT_EQ(r.size(), 2u) << "block 3 is not sent";
    EXPECT_EQ(get_u16(r[0].data() + 2), 45168);
    EXPECT_EQ(r[0][6], 8);
    EXPECT_EQ(get_float(r[0].data() + 7), 1.5f);
    EXPECT_EQ(get_u16(r[1].data() + 2), 6234);
    EXPECT_EQ(r[1][6], 66);
}
