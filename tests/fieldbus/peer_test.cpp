// ZPORT32 over ZFIELD32, bound as their callers bind them, against libmodbus: a server on a
// socat pty pair (RTU) and on loopback (TCP), and libmodbus's own client frames.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "modbus_peers.h"
#include "zfield32.h"
#include "zport32.h"
#include "tests/support/kept_environment.h"
#include "tests/support/test_namespace.h"

using namespace zm::fieldbus::test;
namespace fs = std::filesystem;

namespace {

fs::path folder() { return fs::temp_directory_path() / ("zm_mb_peer_" + std::to_string(getpid())); }

class PeerTest : public ::testing::Test {
    // Each test finds the environment the one before it found.
    zm::test::KeptEnvironment kept_environment_;

protected:
    static void SetUpTestSuite() {
        setenv("ZM84_IPC_NAMESPACE", zm::test::test_namespace("mbpeer").c_str(), 1);
        fs::create_directories(folder());
        setenv("ZM84_DRIVE_ROOT", folder().c_str(), 1);
        setenv("ZM84_REGISTRY", (folder() / "none.ini").c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove_all(folder()); }
};

std::vector<std::uint16_t> registers(const std::uint8_t* bytes, int count) {
    std::vector<std::uint16_t> out;
    for (int i = 0; i < count; ++i) out.push_back(static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]));
    return out;
}

} // namespace

TEST_F(PeerTest, RtuOverAPtyPairAgainstLibmodbus) {
    PtyPair pair;
    ASSERT_TRUE(pair.ready()) << "socat";
    auto server = LibmodbusServer::rtu(pair.a());
    ASSERT_TRUE(server);
    setenv("ZM84_COM1", pair.b().c_str(), 1);
    const int port = ZptOpenPort(0, 19200, 2, 8, 1, 1, 500);
    ASSERT_GT(port, 0) << ZptGetOpenError();
    EXPECT_EQ(ZptGetOpenError(), 0);

    std::uint8_t data[256];
    ASSERT_EQ(ZptRead(port, 1, 10, 3, data), 0);
    EXPECT_EQ(registers(data, 3), (std::vector<std::uint16_t>{10, 11, 12}));
    const std::uint8_t one[] = {0x12, 0x34};
    ASSERT_EQ(ZptWrite(port, 1, 5, 1, one), 0);
    EXPECT_EQ(server->mapping()->tab_registers[5], 0x1234);
    const std::uint8_t two[] = {0xAB, 0xCD, 0x00, 0x01};
    ASSERT_EQ(ZptWrite(port, 1, 6, 2, two), 0);
    EXPECT_EQ(server->mapping()->tab_registers[6], 0xABCD);
    EXPECT_EQ(server->mapping()->tab_registers[7], 1);
    std::uint8_t read_back[16];
    std::uint8_t count = 0;
    const std::uint8_t block[] = {0x00, 0x63};
    ASSERT_EQ(ZptBlockReadWrite(port, 1, 5, 3, 100, 1, block, read_back, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(registers(read_back, 3), (std::vector<std::uint16_t>{0x1234, 0xABCD, 1}));
    EXPECT_EQ(server->mapping()->tab_registers[100], 0x63);
    EXPECT_EQ(ZptRead(port, 1, 2000, 1, data), -202) << "illegal data address";
    EXPECT_EQ(ZptRead(port, 7, 0, 1, data), -7) << "no such slave: silence";
    EXPECT_EQ(ZptClosePort(port), 0);
    EXPECT_EQ(ZptClosePort(0), 250);
}

TEST_F(PeerTest, FailedOpenKeepsItsErrorUntilTheNextOpen) {
    setenv("ZM84_COM2", (folder() / "no-such-port").c_str(), 1);
    EXPECT_EQ(ZptOpenPort(1, 9600, 2, 8, 1, 1, 100), 0);
    EXPECT_EQ(ZptGetOpenError(), 2) << "file not found";
    auto server = LibmodbusServer::tcp();
    ASSERT_TRUE(server);
    const int port = ZptOpenEthernet("127.0.0.1", server->port(), 1, 500, 0);
    ASSERT_GT(port, 0);
    EXPECT_EQ(ZptGetOpenError(), 0);
    ZptClosePort(port);
}

TEST_F(PeerTest, TcpOnLoopbackAgainstLibmodbus) {
    auto server = LibmodbusServer::tcp();
    ASSERT_TRUE(server);
    // libmodbus waits its own response time-out (500 ms) before some exception answers.
    const int port = ZptOpenEthernet("127.0.0.1", server->port(), 1, 2000, 0);
    ASSERT_GT(port, 0) << ZptGetOpenError();
    std::vector<std::uint8_t> data(250, 0);
    ASSERT_EQ(ZptRead(port, 1, 0, 125, data.data()), 0);
    const auto values = registers(data.data(), 125);
    EXPECT_EQ(values.front(), 0);
    EXPECT_EQ(values.back(), 124);
    EXPECT_EQ(ZptRead(port, 1, 990, 20, data.data()), -202) << "illegal data address";
    EXPECT_EQ(ZptRead(port, 1, 0, 126, data.data()), -203) << "too many registers";
    std::vector<std::uint8_t> many(2 * 129, 1);
    EXPECT_EQ(ZptWrite(port, 1, 0, 129, many.data()), 87) << "more than the data area holds";
    const std::uint8_t words[] = {0, 42, 0, 43};
    ASSERT_EQ(ZptWrite(port, 1, 300, 2, words), 0);
    ASSERT_EQ(ZptRead(port, 1, 300, 2, data.data()), 0);
    EXPECT_EQ(registers(data.data(), 2), (std::vector<std::uint16_t>{42, 43}));
    // 129 registers answer in 258 data bytes: the driver takes it whole, the port wrapper
    // refuses what its area cannot hold.
    std::uint8_t big[300];
    EXPECT_EQ(dll_mbus_DataRequest(static_cast<std::int16_t>(port - 1), 1, 3, 0, 100, sizeof big, big), 0);
    EXPECT_EQ(big[2], 200);
    EXPECT_EQ(ZptClosePort(port), 0);
}

// A device on TCP that answers with a number of data bytes other than the one asked (more, as
// the device's text telegrams do, fewer, or an odd number): ZptBlockReadWrite refuses the answer
// as a bad one and copies nothing into a destination sized to the registers asked for (past
// which the sanitizers would see a write); the answer of the count asked is taken.
// ZptBlockReadWriteUpTo takes an answer of any number of registers as far as its destination
// holds it, and refuses a longer one and an odd byte count; ZptRead refuses any other count.
// Each bad answer's -1 is told apart from the driver's -1 for a line another program holds.
TEST_F(PeerTest, AnAnswerOfAnotherByteCountIsABadAnswer) {
    std::atomic<int> answered{0}; // data bytes
    ScriptedTcpPeer peer([&answered](const Bytes& r, int) {
        const int bytes = answered.load();
        Bytes a{r[0], r[1], 0,
                0,    0,    static_cast<std::uint8_t>(3 + bytes),
                r[6], r[7], static_cast<std::uint8_t>(bytes)};
        for (int i = 0; i < bytes; ++i)
            a.push_back(i % 2 == 0 ? 0x41 : static_cast<std::uint8_t>(0x61 + i / 2 % 26));
        return std::vector<Bytes>{a};
    });
    const int port = ZptOpenEthernet("127.0.0.1", peer.port(), 1, 5000, 0);
    ASSERT_GT(port, 0) << ZptGetOpenError();
    const std::uint8_t block[] = {0x00, 0x63};
    constexpr int kAsked = 3;
    struct Case {
        int bytes;
        std::int32_t result;
    } cases[] = {{2 * kAsked + 200, -1},
                 {2 * kAsked + 2, -1},
                 {2 * kAsked - 2, -1},
                 {2 * kAsked - 1, -1},
                 {2 * kAsked, 0}};
    for (const bool block_transfer : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(block_transfer ? "ZptBlockReadWrite " : "ZptRead ") +
                         std::to_string(c.bytes));
            answered = c.bytes;
            // On the heap, of the size asked for: a write past it is one the sanitizers see.
            const auto destination = std::make_unique<std::uint8_t[]>(2 * kAsked);
            std::memset(destination.get(), 0x5A, 2 * kAsked);
            std::uint8_t count = 0xEE;
            EXPECT_EQ(block_transfer
                          ? ZptBlockReadWrite(port, 1, 5, kAsked, 100, 1, block, destination.get(), &count)
                          : ZptRead(port, 1, 5, kAsked, destination.get()),
                      c.result);
            EXPECT_EQ(ZptLastAnswerBad(), c.result == 0 ? 0 : 1);
            if (c.result == 0) {
                EXPECT_EQ(count, block_transfer ? kAsked : 0xEE);
                EXPECT_EQ(registers(destination.get(), kAsked),
                          (std::vector<std::uint16_t>{0x4161, 0x4162, 0x4163}));
            } else {
                EXPECT_EQ(count, 0xEE);
                EXPECT_EQ(registers(destination.get(), kAsked), (std::vector<std::uint16_t>(kAsked, 0x5A5A)));
            }
        }
    }
    answered = 22;
    std::uint8_t text[22] = {};
    std::uint8_t count = 0;
    ASSERT_EQ(ZptBlockReadWriteUpTo(port, 1, 0, 1, 0, 1, block, text, sizeof text, &count), 0);
    EXPECT_EQ(count, 11);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), 4), "AaAb");
    EXPECT_EQ(ZptLastAnswerBad(), 0);
    // Longer than the destination, and an odd byte count (5 bytes for 3 registers), which is
    // no whole number of registers.
    for (const int bytes : {22, 5}) {
        SCOPED_TRACE(bytes);
        answered = bytes;
        const std::size_t room = bytes == 22 ? 21 : 6;
        const auto short_text = std::make_unique<std::uint8_t[]>(room);
        std::memset(short_text.get(), 0x5A, room);
        count = 0xEE;
        EXPECT_EQ(ZptBlockReadWriteUpTo(port, 1, 0, 1, 0, 1, block, short_text.get(),
                                        static_cast<std::int32_t>(room), &count),
                  -1);
        EXPECT_EQ(ZptLastAnswerBad(), 1);
        EXPECT_EQ(count, 0xEE);
        EXPECT_EQ(short_text[0], 0x5A) << "nothing copied";
    }
    // The driver's own failures are no bad answers: a port that is not open.
    EXPECT_EQ(ZptBlockReadWriteUpTo(0, 1, 0, 1, 0, 1, block, text, sizeof text, &count), 250);
    EXPECT_EQ(ZptLastAnswerBad(), 0);
    EXPECT_EQ(ZptClosePort(port), 0);
}

TEST_F(PeerTest, RequestsEqualLibmodbusClientFrames) {
    ScriptedSerialPeer theirs([](const Bytes&, int) { return std::vector<Bytes>{}; });
    modbus_t* client = modbus_new_rtu(theirs.slave_path().c_str(), 19200, 'N', 8, 1);
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(modbus_connect(client), 0);
    modbus_set_slave(client, 1);
    modbus_set_response_timeout(client, 0, 50000);
    std::uint16_t regs[4];
    const std::uint16_t values[] = {0xABCD, 1};
    modbus_read_registers(client, 0, 2, regs);
    modbus_write_register(client, 1, 10);
    modbus_write_registers(client, 6, 2, values);
    modbus_write_and_read_registers(client, 100, 2, values, 5, 3, regs);
    modbus_close(client);
    modbus_free(client);

    ScriptedSerialPeer ours([](const Bytes&, int) { return std::vector<Bytes>{}; });
    setenv("ZM84_COM3", ours.slave_path().c_str(), 1);
    std::int16_t h = -1;
    ASSERT_EQ(dll_mbus_open(2, 19200, 8, 0, 0, 0, 50, 0, &h), 0);
    std::uint8_t answer[64];
    const std::uint8_t ten[] = {0, 10};
    const std::uint8_t words[] = {0xAB, 0xCD, 0, 1};
    std::uint8_t count = 0;
    dll_mbus_DataRequest(h, 1, 3, 0, 2, sizeof answer, answer);
    dll_mbus_ReadWrite(h, 1, 6, 1, 1, sizeof answer, answer, ten);
    dll_mbus_ReadWrite(h, 1, 16, 6, 2, sizeof answer, answer, words);
    dll_mbus_BlockReadWrite(h, 1, 23, 5, 3, 100, 2, sizeof answer, answer, &count, words);
    dll_mbus_close(h);
    // The peer splits what it reads by the pauses between reads, which a loaded machine
    // can merge: compare the byte streams, which hold the four frames back to back.
    const auto stream = [](const std::vector<Bytes>& frames) {
        Bytes all;
        for (const Bytes& f : frames) all.insert(all.end(), f.begin(), f.end());
        return all;
    };
    const Bytes expected = stream(theirs.requests());
    ASSERT_FALSE(expected.empty());
    // The peer reads on its own thread: until it has read as much as libmodbus sent.
    for (int i = 0; i < 3000 && stream(ours.requests()).size() < expected.size(); ++i) usleep(10000);
    EXPECT_EQ(stream(ours.requests()), expected);
}
