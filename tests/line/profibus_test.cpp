// Profibus lines of the line driver over the fake CIF boards, with a fake device behind the
// board's process data: ISO 1745 reads and writes cut into segments, the handshakes, the
// byte orders, the direct board command, the status words and the answers too large for
// the answer area.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/os/clock.h"
#include "tests/fieldbus/fake_fieldbus.h"
#include "tests/support/decimal_comma.h"
#include "tests/support/scratch.h"
#include "drivers/line/zlink32_diagnostics.h"
#include "zlink32.h"

using zm::fieldbus::test::FakePlugin;
using Bytes = std::vector<std::uint8_t>;

namespace {

auto* const world = new zm::test::ScratchWorld("linepb");
const auto* environment = ::testing::AddGlobalTestEnvironment(world);

// Line 41 is board 2: it has no offset of its own and takes PbParamOffset; its device speaks
// big-endian (format 1).
constexpr int line = 41;

// A device on the bus as the driver expects it: the status handshake, the request's header
// and data segments, and the segments of its reply, each answered at its memory address.
struct Device {
    int status = 0;
    std::array<std::uint8_t, 8> header{16, 0, 0, 0, 0, 0, 0, 0}; // bytes 5..7: block, floats, ints
    std::map<int, std::array<std::uint8_t, 8>> reply;            // data segment k
    std::vector<Bytes> received;
    std::vector<int> addresses;

    void serve(FakePlugin& plugin) {
        plugin.cif.device = [this, &plugin](int address, const Bytes& sent) {
            addresses.push_back(address);
            Bytes answer(8, 0);
            if (sent.size() == 2 && sent[0] == 22) {
                answer = {22, 0, static_cast<std::uint8_t>(status >> 8), static_cast<std::uint8_t>(status)};
            } else if (sent[0] == 16) {
                received.push_back(sent);
                answer.assign(header.begin(), header.end());
            } else if (sent[0] == 'h' && sent.size() == 2) {
                answer.assign(reply[sent[1]].begin(), reply[sent[1]].end());
                answer[0] = 'h';
                answer[1] = sent[1];
            } else if (sent[0] == 'h') {
                received.push_back(sent);
                answer = {'h', sent[1]};
            }
            for (std::size_t i = 0; i < answer.size(); ++i) plugin.cif.process_data[address + static_cast<int>(i)] = answer[i];
        };
    }
    // Big-endian values in bytes 4..7 (a float) or 6..7 (a short).
    static std::array<std::uint8_t, 8> real(float v) {
        std::uint8_t b[4];
        std::memcpy(b, &v, 4);
        return {0, 0, 0, 0, b[3], b[2], b[1], b[0]};
    }
    static std::array<std::uint8_t, 8> word(int v) {
        return {0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    }
};

class ProfibusLine : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::ofstream(world->registry()) << "[Software\\Qoravex\\ZLINK32]\n"
                                            "PbParamOffset = dword:256\n"
                                            "PbParamOffset1 = dword:1000\n"
                                            "PbHiLoFormat = dword:1\n";
    }
    void SetUp() override {
        previous_ = zm::platform::set_fieldbus_plugin(&plugin_);
        device_.serve(plugin_);
        ASSERT_EQ(dll_vexo_open(line, 0, 8, 0, 200, &h_), 0);
    }
    void TearDown() override {
        dll_vexo_close(h_);
        zm::platform::set_fieldbus_plugin(previous_);
    }
    std::string dir(const std::string& text, int* rc) {
        char answer[300] = {};
        std::int16_t length = 0;
        *rc = dll_ali_dir(h_, 256, answer, text.c_str(), &length);
        return std::string(answer, static_cast<std::size_t>(length > 0 ? length : 0));
    }

    zm::platform::ManualClock clock_{1000};
    zm::platform::ScopedClock scoped_{clock_};
    FakePlugin plugin_;
    Device device_;
    zm::platform::FieldbusPlugin* previous_ = nullptr;
    std::int16_t h_ = -1;
};

TEST_F(ProfibusLine, GroupReadAnswersEveryAnnouncedValue) {
    device_.header[6] = 9;
    for (int k = 1; k <= 9; ++k) device_.reply[k] = Device::real(k + 0.5f);
    device_.reply[3] = {0, 0, 0, 0, 0, 0, 0, 65}; // one character
    int rc = -1;
    EXPECT_EQ(dir("ZM0520,0,0", &rc), "21=1.5,22=2.5,23=A,24=4.5,25=5.5,26=6.5,27=7.5,28=8.5,29=9.5");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(device_.addresses.front(), 276) << "PbParamOffset 256 + 4 x device 5";
    ASSERT_FALSE(device_.received.empty());
    EXPECT_EQ(device_.received[0], (Bytes{16, 3, 20, 0, 0, 0, 0, 0}));
}

TEST_F(ProfibusLine, BlockItemsWithIndexAbove250) {
    device_.header = {16, 0, 0, 0, 0, 2, 1, 1};
    device_.reply[1] = Device::real(4.5f);
    device_.reply[2] = Device::word(-9);
    int rc = -1;
    EXPECT_EQ(dir("ZM05B1,251,3", &rc), "B1,251,03=02,1,4.5,1,-9");
    EXPECT_EQ(rc, 0);
    ASSERT_FALSE(device_.received.empty());
    EXPECT_EQ(device_.received[0], (Bytes{16, 3, 177, 1, 0x83, 0, 0, 0})) << "251 + 6 in the low byte, bit 7 marks it";
}

TEST_F(ProfibusLine, BlockWriteGoesOutInDataSegments) {
    int rc = -1;
    dir("ZM05B1,3,4=1,2,1.5,2.5,1,7", &rc);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(device_.received.size(), 4u);
    EXPECT_EQ(device_.received[0], (Bytes{16, 3, 177, 3, 4, 1, 2, 1}));
    const auto f = Device::real(1.5f);
    EXPECT_EQ(device_.received[1], (Bytes{'h', 1, 0, 0, f[4], f[5], f[6], f[7]}));
    EXPECT_EQ(device_.received[3], (Bytes{'h', 3, 0, 0, 0, 0, 0, 7}));
}

TEST_F(ProfibusLine, TextsTravelFourCharactersASegment) {
    device_.header = {16, 0, 0, 0, 0, 0, 0, 2};
    device_.reply[1] = {0, 0, 0, 0, 'a', 'b', 26, 'c'};
    device_.reply[2] = {0, 0, 0, 0, 'd', 0, 0, 0};
    int rc = -1;
    EXPECT_EQ(dir("ZM05B1,0,80", &rc), "B1,00,80=ab,cd");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(device_.received[0], (Bytes{16, 4, 177, 0, 80, 0, 0, 0})) << "text mode";
    device_.received.clear();
    dir("ZM05B1,0,81=xy,z12345", &rc);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(device_.received.size(), 4u);
    EXPECT_EQ(device_.received[0], (Bytes{16, 4, 177, 0, 81, 0, 0, 3}));
    EXPECT_EQ(device_.received[1], (Bytes{'h', 1, 0, 0, 'x', 'y', 26, 'z'}));
    EXPECT_EQ(device_.received[3], (Bytes{'h', 3, 0, 0, '5', 0, 0, 0})) << "the unused bytes cleared";
}

TEST_F(ProfibusLine, DirectBoardCommandReadsAMemoryAddress) {
    plugin_.cif.process_data[100] = 0xFF;
    plugin_.cif.process_data[101] = 0x38;
    int rc = -1;
    EXPECT_EQ(dir("ZM05HILSCHER;0;100;2;0;0;0", &rc), "HILSCHER:-200");
    EXPECT_EQ(rc, 0);
    // However long the name, only the numbers after it count.
    EXPECT_EQ(dir("ZM05HILSCHER" + std::string(200, 'X') + ";0;100;2;0;0;0", &rc), "HILSCHER:-200");
    EXPECT_EQ(rc, 0);
}

// A write converts the typed value to the item's type; a value that type cannot hold (or
// no number at all) is refused before anything reaches the board.
TEST_F(ProfibusLine, DirectBoardCommandWritesOnlyWhatTheTypeHolds) {
    struct Case {
        int type;
        const char* value;
        int rc;
        Bytes written; // at memory address 100, as the board gets them
    } cases[] = {
        {0, "-128", 0, {0x80}},
        {1, "255.9", 0, {0xFF}}, // the fraction is dropped
        {1, "-0.5", 0, {0x00}},
        {2, "-2", 0, {0xFF, 0xFE}},
        {3, "65535", 0, {0xFF, 0xFF}},
        {4, "2147483647", 0, {0xFF, 0xFF, 0x7F, 0xFF}}, // each 16-bit half swapped
        {5, "4294967295", 0, {0xFF, 0xFF, 0xFF, 0xFF}},
        {6, "1.5", 0, {0x3F, 0xC0, 0x00, 0x00}},
        {0, "128", 121, {}},
        {0, "-129", 121, {}},
        {1, "300", 121, {}},
        {1, "-1", 121, {}},
        {2, "-32769", 121, {}},
        {3, "65536", 121, {}},
        {4, "2147483648", 121, {}},
        {5, "-1", 121, {}},
        {5, "4294967296", 121, {}},
        {6, "1e39", 121, {}},
        {1, "nan", 121, {}},
        {4, "inf", 121, {}},
        {6, "nan", 121, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.value);
        plugin_.cif.output.clear();
        const int before = plugin_.cif.exchanges;
        int rc = -1;
        dir("ZM05\002HILSCHER;0;100;" + std::to_string(c.type) + ";0;0;" + c.value, &rc);
        EXPECT_EQ(rc, c.rc);
        Bytes written;
        for (int i = 0; i < static_cast<int>(c.written.size()); ++i)
            written.push_back(plugin_.cif.output[100 + i]);
        EXPECT_EQ(written, c.written);
        if (c.rc != 0) {
            EXPECT_EQ(plugin_.cif.exchanges, before) << "nothing reached the board";
            EXPECT_TRUE(plugin_.cif.output.empty());
        }
    }
}

TEST_F(ProfibusLine, StatusWordsPassingRefusalsAndTimeOut) {
    struct Case {
        const char* what;
        int status;
        int failures;
        bool silent;
        int rc;
    } cases[] = {
        {"status 1", 1, 0, false, -7},   {"status 2", 2, 0, false, -106}, {"status 3", 3, 0, false, -102},
        {"status 4", 4, 0, false, -105}, {"status 9", 9, 0, false, -108}, {"-3 three times", 0, 3, false, -1003},
        {"no device", 0, 0, true, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device_.status = c.status;
        plugin_.cif.failures_before_exchange = c.failures;
        if (c.silent) {
            plugin_.cif.device = nullptr;
            plugin_.cif.process_data.clear();
        }
        const int before = plugin_.cif.exchanges;
        int rc = 0;
        dir("ZM0511,0,0", &rc);
        EXPECT_EQ(rc, c.rc);
        if (c.failures > 0) {
            EXPECT_EQ(plugin_.cif.exchanges - before, 3) << "tried twice more";
        }
    }
}

TEST_F(ProfibusLine, AnswersLargerThanTheAnswerAreaAreRefused) {
    device_.header[6] = 40; // 40 values of group 30: far more than the area takes
    for (int k = 1; k <= 40; ++k) device_.reply[k] = Device::real(1234.25f);
    int rc = 0;
    dir("ZM0530,0,0", &rc);
    EXPECT_EQ(rc, -107);
    device_.header = {16, 0, 0, 0, 0, 0, 0, 200}; // 200 text segments of four characters
    for (int k = 1; k <= 200; ++k) device_.reply[k] = {0, 0, 0, 0, 'a', 'b', 'c', 'd'};
    dir("ZM05B1,0,80", &rc);
    EXPECT_EQ(rc, -107);
}

// A host that set a German desktop's locale: the floats of answers and of writes keep their
// point both ways, the board command reads "1.5" as one and a half, and the times of the
// debug log keep their point.
TEST_F(ProfibusLine, NumbersKeepTheirPointInAGermanHost) {
    const std::filesystem::path log = world->folder() / "QXS-DEBUG" / "PbDebug.Log";
    std::filesystem::create_directories(log.parent_path());
    std::ofstream(log).close(); // the log is written only when its file exists at the open
    dll_vexo_close(h_);
    zm::test::GermanLocale german;
    ASSERT_TRUE(german.ok());
    ASSERT_EQ(dll_vexo_open(line, 0, 8, 0, 200, &h_), 0);
    int rc = -1;

    device_.header[6] = 3;
    device_.reply[1] = Device::real(1.5f);
    device_.reply[2] = Device::real(-1234.25f);
    device_.reply[3] = Device::real(0.0625f);
    EXPECT_EQ(dir("ZM0520,0,0", &rc), "21=1.5,22=-1234.25,23=0.0625");
    EXPECT_EQ(rc, 0);

    device_.received.clear();
    dir("ZM05B1,3,4=1,2,1.5,-2.25,1,7", &rc);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(device_.received.size(), 4u);
    const auto one_and_a_half = Device::real(1.5f), minus = Device::real(-2.25f);
    EXPECT_EQ(device_.received[1], (Bytes{'h', 1, 0, 0, one_and_a_half[4], one_and_a_half[5], one_and_a_half[6],
                                          one_and_a_half[7]}));
    EXPECT_EQ(device_.received[2], (Bytes{'h', 2, 0, 0, minus[4], minus[5], minus[6], minus[7]}));

    plugin_.cif.output.clear();
    dir("ZM05\002HILSCHER;0;100;6;0;0;1.5", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ((Bytes{plugin_.cif.output[100], plugin_.cif.output[101], plugin_.cif.output[102],
                     plugin_.cif.output[103]}),
              (Bytes{0x3F, 0xC0, 0x00, 0x00}));
    const float quarter = -0.25f;
    std::uint8_t bytes[4];
    std::memcpy(bytes, &quarter, 4);
    for (int i = 0; i < 4; ++i) plugin_.cif.process_data[100 + i] = bytes[3 - i]; // the board's order
    EXPECT_EQ(dir("ZM05HILSCHER;0;100;6;0;0;0", &rc), "HILSCHER:-0.250000");
    EXPECT_EQ(rc, 0);

    device_.status = 2; // a refusal, logged with the time it took
    dir("ZM0511,0,0", &rc);
    EXPECT_EQ(rc, -106);

    dll_vexo_close(h_);
    h_ = -1;
    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Hilscher senden = 1.500000"), std::string::npos) << text;
    const std::vector<std::string> times = zm::test::logged_times(log);
    EXPECT_GE(times.size(), 3u) << text;
    EXPECT_EQ(zm::test::times_without_a_point(times), std::vector<std::string>{});
    std::filesystem::remove_all(log.parent_path());
}

TEST(ProfibusLineWithoutPlugin, OpenIsRefusedAndTheReasonKept) {
    std::int16_t h = -1;
    EXPECT_EQ(dll_vexo_open(40, 0, 8, 0, 200, &h), -97);
    char text[200] = {};
    EXPECT_GT(dll_GetLastOsErrorText(40, text, sizeof text), 0);
}

} // namespace
