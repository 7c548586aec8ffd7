// Profibus lines and OPC items over the fake plug-in registered in process: the slot and
// index rules, the CIF board's DPV1 messages, the DP library, the OPC items, their error
// mappings and retries, and the refusals that keep every table and answer in bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "drivers/fieldbus/boards.h"
#include "drivers/fieldbus/driver.h"
#include "drivers/fieldbus/dpv1.h"
#include "drivers/fieldbus/opc_client.h"
#include "platform/os/clock.h"
#include "tests/fieldbus/fake_fieldbus.h"
#include "tests/support/scratch.h"
#include "zfield32.h"

using namespace zm::fieldbus;
using zm::fieldbus::test::FakePlugin;
using Bytes = std::vector<std::uint8_t>;

// The boxes the driver asked the program to show.
std::vector<std::pair<std::string, std::string>> g_boxes;
// C linkage and default visibility export the plain name from the test program, so other modules
// of the process can bind to this definition. It records caption and text in order and shows
// nothing; g_boxes outlives each test, so a test that counts boxes clears it first.
extern "C" __attribute__((visibility("default"))) void zm_show_user_box(const char* caption, const char* text) {
    g_boxes.emplace_back(caption, text);
}

namespace {

// GoogleTest takes ownership of the environment handed to it, so world is made with new and must
// not be deleted here. Within one source file, globals are initialised in order, which puts world
// ahead of its registration on the next line.
auto* const world = new zm::test::ScratchWorld("mbboards");
const auto* environment = ::testing::AddGlobalTestEnvironment(world);

// Board 1 a CIF board, board 2 the DP library, board 3 the OPC server, board 4 the OPC
// server whose items tunnel writes.
constexpr int cif_line = 40, dp_line = 41, opc_line = 42, tunnel_line = 43;

// Opens and reads the file afresh at each call, so a test sees what has been written up to that
// moment.
std::string log_text_now() {
    std::ifstream in(world->folder() / "QXS-DEBUG" / "ModBusDebug.Log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Appends the CRC low byte first, the order Modbus RTU uses on the wire. It works on its own copy,
// so the tests can pass literal bytes.
Bytes with_crc(Bytes b) {
    const std::uint16_t crc = crc16(b.data(), b.size());
    b.push_back(static_cast<std::uint8_t>(crc));
    b.push_back(static_cast<std::uint8_t>(crc >> 8));
    return b;
}

// Each test gets its own fake plug-in and a manual clock starting at 1000, so time-outs need no
// real waiting. Handles from open() are collected in opened_ and closed at the end; a test that
// closes a handle itself must take it out of there.
class BoardsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::ofstream(world->registry()) << "[Software\\Qoravex\\ZLINK32]\n"
                                            "PbCardCompany2 = \"Siemens CP 5611\"\n"
                                            "PbCardCompany3 = \"Siemens CP 5611\"\n"
                                            "PbCardCompany4 = \"Siemens CP 5611\"\n"
                                            "UseSiemensOPC3 = dword:1\n"
                                            "UseSiemensOPC4 = dword:1\n"
                                            "WaitAfterAddItem3 = dword:0\n"
                                            "OPCItemPrefix4 = \"DP2:[CP 5611]\"\n";
        std::filesystem::create_directories(world->folder() / "QXS-DEBUG");
        std::ofstream(world->folder() / "QXS-DEBUG" / "ModBusDebug.Log");
    }
    void SetUp() override {
        // The plug-in registered before is kept for TearDown, because plugin_ dies with the
        // fixture and must not stay registered.
        previous_ = zm::platform::set_fieldbus_plugin(&plugin_);
        reset_board_state();
    }
    void TearDown() override {
        // Lines are closed while the fake is still registered, since closing a board line talks to
        // it, for instance to abort a slave or stop the board.
        for (std::int16_t h : opened_) dll_mbus_close(h);
        zm::platform::set_fieldbus_plugin(previous_);
    }
    // For opens that must succeed. Tests that expect an error call dll_mbus_open directly, because
    // the expectation of 0 in here would fail them.
    std::int16_t open(int line, int retries = 1) {
        std::int16_t h = -1;
        EXPECT_EQ(dll_mbus_open(static_cast<std::int16_t>(line), 0, 8, 0, 0, static_cast<std::int16_t>(retries), 100,
                                0, &h),
                  0);
        opened_.push_back(h);
        return h;
    }

    // Must stay declared before scoped_, which is built from it; members are destroyed in reverse,
    // so the scope ends before its clock does.
    zm::platform::ManualClock clock_{1000};
    zm::platform::ScopedClock scoped_{clock_};
    FakePlugin plugin_;
    zm::platform::FieldbusPlugin* previous_ = nullptr;
    std::vector<std::int16_t> opened_;
};

// With selector 0 the register splits into slot and index: 950 is 0x03B6, giving slot 3 and index
// 182. An index byte of 255 is the exception: 0x02FF gives slot 0x82 and index 1. Selector 5 is
// itself the slot; register 150 stays index 150, while 300 goes through index 250 for a write or
// 251 for a read, with the register number 0x012C carried as data.
TEST(Dpv1Rules, SlotIndexAndByteOrderOfARequest) {
    const std::uint8_t four[] = {0xA1, 0xA2, 0xB1, 0xB2};
    // An empty data or pre means none is expected. In format 2 the mode column shows the byte
    // order: 0 leaves the bytes alone, 1 swaps them within each register and 2 reverses all four.
    // In format 0 or 1 the mode has no effect on the data.
    struct Case {
        int selector, function, reg, count, format;
        int slot, index, mode;
        Bytes data, pre;
    } cases[] = {
        {0, 3, 0x0103, 2, 0, 1, 3, 1, {}, {}},
        {0, 3, 0x02FF, 1, 0, 0x82, 1, 1, {}, {}},
        {0, 16, 950, 2, 2, 3, 182, 1, {0xA2, 0xA1, 0xB2, 0xB1}, {}}, // 16-bit swap
        {0, 16, 900, 2, 2, 3, 132, 0, {0xA1, 0xA2, 0xB1, 0xB2}, {}}, // no swap
        {0, 16, 0x8000, 2, 2, 0x80, 0, 2, {0xB2, 0xB1, 0xA2, 0xA1}, {}},
        {0, 16, 950, 2, 1, 3, 182, 1, {0xA1, 0xA2, 0xB1, 0xB2}, {}}, // formats 0 and 1 never swap
        {5, 16, 300, 2, 0, 5, 250, 1, {0x01, 0x2C, 0xA1, 0xA2, 0xB1, 0xB2}, {}},
        {5, 3, 300, 2, 0, 5, 251, 1, {}, {0x01, 0x2C, 0x04}},
        {5, 3, 300, 2, 2, 5, 251, 1, {}, {0x2C, 0x01, 0x04}},
        {5, 3, 150, 2, 0, 5, 150, 2, {}, {}},
        {200, 3, 300, 1, 0, 200, 44, 1, {}, {}}, // selectors from 200 have no register prefix
    };
    for (const Case& c : cases) {
        Request r;
        r.slave = 5;
        r.function = static_cast<std::uint8_t>(c.function);
        r.start = static_cast<std::uint16_t>(c.reg);
        r.count = static_cast<std::uint16_t>(c.count);
        r.data = c.function == 16 ? four : nullptr;
        const Dpv1Access a = dpv1_access(r, c.selector, c.format);
        SCOPED_TRACE("selector " + std::to_string(c.selector) + " register " + std::to_string(c.reg));
        EXPECT_EQ(a.slot, c.slot);
        EXPECT_EQ(a.index, c.index);
        EXPECT_EQ(a.mode, c.mode);
        if (!c.data.empty()) {
            EXPECT_EQ(Bytes(a.data, a.data + a.length), c.data);
        }
        // The flag is checked for every case, so a pre-telegram where none belongs fails too.
        EXPECT_EQ(a.pre_telegram, !c.pre.empty());
        if (!c.pre.empty()) {
            EXPECT_EQ(Bytes(a.pre, a.pre + 3), c.pre);
            // Two registers are four bytes; the three bytes of the pre-telegram are not counted in
            // the length.
            EXPECT_EQ(a.length, 4);
        }
    }
}

// A read answer needs five bytes besides its data: slave, function, byte count and two of CRC.
// Nine bytes therefore hold all four data bytes, seven hold two, and five leave no room for data
// and are refused.
TEST(Dpv1Rules, AnswerIsCutToTheAnswerArea) {
    Request r;
    r.slave = 5;
    r.function = 3;
    const std::uint8_t data[] = {1, 2, 3, 4};
    std::uint8_t answer[16];
    int n = 0;
    ASSERT_EQ(modbus_answer_from_dpv1(r, data, 4, 1, 0, answer, 9, &n), 0);
    EXPECT_EQ(Bytes(answer, answer + n), with_crc({5, 3, 4, 1, 2, 3, 4}));
    // Seven bytes of room: two data bytes, and the count and CRC say so.
    std::memset(answer, 0xEE, sizeof answer);
    ASSERT_EQ(modbus_answer_from_dpv1(r, data, 4, 1, 0, answer, 7, &n), 0);
    EXPECT_EQ(Bytes(answer, answer + n), with_crc({5, 3, 2, 1, 2}));
    EXPECT_EQ(answer[7], 0xEE) << "nothing past the answer area";
    EXPECT_EQ(modbus_answer_from_dpv1(r, data, 4, 1, 0, answer, 5, &n), answer_too_long);
    r.function = 6;
    // For a write, an area of eight bytes is already refused.
    EXPECT_EQ(modbus_answer_from_dpv1(r, data, 0, 1, 0, answer, 8, &n), answer_too_long);
}

// Slave and slot are padded to three digits, the index is not. The second name asks for 6 bytes at
// index 254 but gets 240, the size the tunnel test finds written; the third keeps its 6.
TEST(Dpv1Rules, OpcItemNames) {
    EXPECT_EQ(opc_item_name("DP:[CP 5611]", 5, 1, 3, 4, false), "DP:[CP 5611]Slave005S001Data3,4");
    EXPECT_EQ(opc_item_name("DP2:[CP 5611]", 5, 0, 254, 6, false), "DP2:[CP 5611]Slave005S000Data254,240");
    EXPECT_EQ(opc_item_name("DP2:[CP 5611]", 5, 7, 3, 6, true), "DP2:[CP 5611]Slave005S007Data3,6");
}

TEST_F(BoardsTest, CifBoardReadsAndWritesSlotAndIndex) {
    const std::int16_t h = open(cif_line);
    ASSERT_EQ(plugin_.cif.started, std::vector<int>{0});
    // The fake's memory is keyed by slave, slot and index, so register 0x0103 of slave 5 is found
    // under 5, 1, 3.
    plugin_.slaves.memory[{5, 1, 3}] = {1, 2, 3, 4};
    std::uint8_t answer[32] = {};
    ASSERT_EQ(dll_mbus_ReadWrite(h, 5, 3, 0x0103, 2, sizeof answer, answer, nullptr), 0);
    EXPECT_EQ(Bytes(answer, answer + 9), with_crc({5, 3, 4, 1, 2, 3, 4}));
    const Bytes& request = plugin_.cif.put.back();
    EXPECT_EQ(request[6], 17) << "a class-1 slave";
    EXPECT_EQ(request[8], 5);
    EXPECT_EQ(request[15], 1) << "a read";
    EXPECT_EQ(request[13], 4);
    std::uint8_t last[288] = {};
    EXPECT_EQ(dll_GetLastDPV1Message(h, last), 0);
    EXPECT_EQ(last[16], 1) << "the answer is kept";

    const std::uint8_t values[] = {0, 7, 0, 8};
    // The high byte of the slave argument is the selector and the low byte the slave, so 0x0505 is
    // slot 5 of slave 5. The answer names the plain slave 5, and register 300 appears in it as 1,
    // 44.
    ASSERT_EQ(dll_mbus_ReadWrite(h, 0x0505, 16, 300, 2, sizeof answer, answer, values), 0);
    EXPECT_EQ(Bytes(answer, answer + 8), with_crc({5, 16, 1, 44, 0, 2}));
    // The fake files the value under the register number from the data, 300, not under index 250.
    EXPECT_EQ(plugin_.slaves.memory[std::make_tuple(5, 5, 300)], Bytes({0, 7, 0, 8})) << "index 250 carries the register";
    // A read there announces itself at index 251 first.
    ASSERT_EQ(dll_mbus_ReadWrite(h, 0x0505, 3, 300, 2, sizeof answer, answer, nullptr), 0);
    EXPECT_EQ(Bytes(answer, answer + 9), with_crc({5, 3, 4, 0, 7, 0, 8}));
}

// The first read of a class-two slave takes four messages, against a class check and one request
// for a plain slave. Closing the line must send one more message that names the slave, and then
// stop the board.
TEST_F(BoardsTest, CifBoardClassTwoSlaveIsInitiatedAndAbortedAtClose) {
    plugin_.cif.slave_class[9] = 1;
    const std::int16_t h = open(cif_line);
    std::uint8_t answer[32] = {};
    ASSERT_EQ(dll_mbus_ReadWrite(h, 9, 3, 0x0103, 1, sizeof answer, answer, nullptr), 0);
    std::vector<int> commands;
    for (const Bytes& m : plugin_.cif.put) commands.push_back(m[6]);
    EXPECT_EQ(commands, (std::vector<int>{80, 66, 32, 33}));
    ASSERT_EQ(dll_mbus_close(h), 0);
    // Keeps TearDown from closing the same handle a second time.
    opened_.clear();
    EXPECT_EQ(plugin_.cif.put.back()[6], 47);
    EXPECT_EQ(plugin_.cif.put.back()[10], 9);
    EXPECT_EQ(plugin_.cif.stopped, std::vector<int>{0});
}

TEST_F(BoardsTest, CifBoardErrorsRetriesAndTimeOut) {
    const std::int16_t h = open(cif_line, 1);
    std::uint8_t answer[32] = {};
    // The board's error byte comes back added to 1000: 0x80 is 128, so the call returns 1128.
    plugin_.cif.error_byte = 0x80;
    // Counted after the open, so only the messages of the request itself are compared.
    const std::size_t before = plugin_.cif.put.size();
    EXPECT_EQ(dll_mbus_ReadWrite(h, 6, 3, 0x0103, 1, sizeof answer, answer, nullptr), 1128);
    EXPECT_EQ(plugin_.cif.put.size() - before, 3u) << "class check, then the request and its one retry";
    std::uint8_t last[288];
    EXPECT_EQ(dll_GetLastDPV1Message(h, last), 1128);

    plugin_.cif.error_byte = 0;
    // Five is more than the tries a call makes, so the retry cannot get an answer either. The rest
    // of the count is overwritten before the next step.
    plugin_.cif.silent = 5;
    const std::size_t sent = plugin_.cif.put.size();
    EXPECT_EQ(dll_mbus_ReadWrite(h, 6, 3, 0x0103, 1, sizeof answer, answer, nullptr), -7);
    // No class check is sent this time, as the class of slave 6 was found by the first request.
    EXPECT_EQ(plugin_.cif.put.size() - sent, 1u) << "a plain request is not repeated after a time-out";
    EXPECT_EQ(dll_GetLastDPV1Message(h, last), -7);
    plugin_.cif.silent = 5;
    const std::size_t unanswered = plugin_.cif.put.size();
    EXPECT_EQ(dll_mbus_ReadWrite(h, 0x0506, 3, 300, 1, sizeof answer, answer, nullptr), -7);
    EXPECT_EQ(plugin_.cif.put.size() - unanswered, 2u) << "the pre-telegram and its one retry";
    plugin_.cif.silent = 0;
    // Now the pre-telegram is answered and only the read stays silent. The retry starts again from
    // the pre-telegram, so two tries make four messages.
    plugin_.cif.silent_reads = 5;
    const std::size_t announced = plugin_.cif.put.size();
    EXPECT_EQ(dll_mbus_ReadWrite(h, 0x0506, 3, 300, 1, sizeof answer, answer, nullptr), -7);
    EXPECT_EQ(plugin_.cif.put.size() - announced, 4u) << "pre-telegram and read, and one retry of both";
}

// The limits differ by board: the CIF line refuses slave 126, and the DP line refuses 100 but
// takes 99. The check comes before any message or read, as the unchanged counts show.
TEST_F(BoardsTest, SlavesBeyondTheBusAreRefused) {
    const std::int16_t cif = open(cif_line);
    const std::int16_t dp = open(dp_line);
    std::uint8_t answer[32] = {};
    const std::size_t sent = plugin_.cif.put.size();
    EXPECT_EQ(dll_mbus_ReadWrite(cif, 126, 3, 0x0103, 1, sizeof answer, answer, nullptr), 87);
    EXPECT_EQ(dll_mbus_ReadWrite(cif, 255, 3, 0x0103, 1, sizeof answer, answer, nullptr), 87);
    EXPECT_EQ(plugin_.cif.put.size(), sent);
    // The class table has one row per board, so a slave number past the end of board 0's row would
    // land in this one.
    EXPECT_EQ(process()->shared->master_class[1][0], -1) << "the next board's entries untouched";
    EXPECT_EQ(dll_mbus_ReadWrite(dp, 100, 3, 0x0103, 1, sizeof answer, answer, nullptr), 87);
    EXPECT_EQ(plugin_.dp.reads, 0);
    EXPECT_EQ(dll_mbus_ReadWrite(dp, 99, 3, 0x0103, 1, sizeof answer, answer, nullptr), 0);
    // The entry of a slave sits at offset 9 plus its number, so slave 99 is at offset 108.
    EXPECT_EQ(plugin_.dp.last_parameters[9 + 99], 2) << "the last slave the block holds";
}

TEST_F(BoardsTest, DpLibraryReadsWritesAndRetriesATimeOutOnce) {
    const std::int16_t h = open(dp_line, 1);
    EXPECT_EQ(plugin_.dp.last_parameters[0], 2) << "board number";
    EXPECT_EQ(plugin_.dp.last_parameters[1], 80);
    EXPECT_EQ(plugin_.dp.last_parameters[3], 100);
    plugin_.slaves.memory[{5, 1, 3}] = {9, 8};
    std::uint8_t answer[32] = {};
    ASSERT_EQ(dll_mbus_ReadWrite(h, 5, 3, 0x0103, 1, sizeof answer, answer, nullptr), 0);
    EXPECT_EQ(Bytes(answer, answer + 7), with_crc({5, 3, 2, 9, 8}));
    // One open came with the line and one with the first request to slave 5, which was not yet in
    // the parameter block.
    EXPECT_EQ(plugin_.dp.opens, 2) << "the slave is registered once, by reopening";
    const std::uint8_t value[] = {0, 42};
    ASSERT_EQ(dll_mbus_ReadWrite(h, 5, 6, 0x0104, 1, sizeof answer, answer, value), 0);
    EXPECT_EQ(plugin_.slaves.memory[std::make_tuple(5, 1, 4)], Bytes({0, 42}));

    plugin_.dp.silent = 5;
    const int reads = plugin_.dp.reads;
    EXPECT_EQ(dll_mbus_ReadWrite(h, 5, 3, 0x0103, 1, sizeof answer, answer, nullptr), -7);
    // The first try and its one retry; unlike the CIF line, a plain read is repeated here after a
    // time-out.
    EXPECT_EQ(plugin_.dp.reads - reads, 2);
    std::uint8_t last[288];
    EXPECT_EQ(dll_GetLastDPV1Message(h, last), -7);
}

// The line holds on to its last item: the same slave, slot, index and length reuse it, and a
// different read removes it and adds a new one in the same group.
TEST_F(BoardsTest, OpcItemsAreNamedReusedAndRetried) {
    const std::int16_t h = open(opc_line, 1);
    plugin_.slaves.memory[{5, 1, 3}] = {1, 2, 3, 4};
    std::uint8_t answer[32] = {};
    ASSERT_EQ(dll_mbus_ReadWrite(h, 5, 3, 0x0103, 2, sizeof answer, answer, nullptr), 0);
    EXPECT_EQ(Bytes(answer, answer + 9), with_crc({5, 3, 4, 1, 2, 3, 4}));
    ASSERT_EQ(dll_mbus_ReadWrite(h, 5, 3, 0x0103, 2, sizeof answer, answer, nullptr), 0);
    EXPECT_EQ(plugin_.opc.server.item_log, std::vector<std::string>{"DP:[CP 5611]Slave005S001Data3,4"});
    EXPECT_EQ(plugin_.opc.server.items_removed, 0) << "the same item serves again";
    ASSERT_EQ(dll_mbus_ReadWrite(h, 5, 3, 0x0104, 1, sizeof answer, answer, nullptr), 0);
    EXPECT_EQ(plugin_.opc.server.items_removed, 1) << "another item replaces it";
    EXPECT_EQ(plugin_.opc.server.groups_added, 1);

    // With one retry allowed, a single failure is hidden by the second try, while two failures use
    // up both tries and give -7.
    plugin_.opc.server.failing_reads = 1;
    EXPECT_EQ(dll_mbus_ReadWrite(h, 5, 3, 0x0104, 1, sizeof answer, answer, nullptr), 0);
    plugin_.opc.server.failing_reads = 2;
    EXPECT_EQ(dll_mbus_ReadWrite(h, 5, 3, 0x0104, 1, sizeof answer, answer, nullptr), -7);
    EXPECT_NE(log_text_now().find("OPC retry read. Retry=1"), std::string::npos);
}

// The write does not go to slot 1, index 3, as register 0x0103 would. The request itself becomes
// the value of one fixed item at slot 0, index 254, filled up to 240 bytes, with slave, function,
// register and value in front.
TEST_F(BoardsTest, OpcTunnelCarriesTheWholeWriteRequest) {
    const std::int16_t h = open(tunnel_line);
    const std::uint8_t value[] = {0x12, 0x34};
    std::uint8_t answer[32] = {};
    ASSERT_EQ(dll_mbus_ReadWrite(h, 5, 6, 0x0103, 1, sizeof answer, answer, value), 0);
    const std::string item = "DP2:[CP 5611]Slave005S000Data254,240";
    ASSERT_EQ(plugin_.opc.server.written.count(item), 1u);
    const Bytes& written = plugin_.opc.server.written[item];
    ASSERT_EQ(written.size(), 240u);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 7), Bytes({5, 6, 1, 3, 0x12, 0x34, 0}));
}

// What went wrong in opening the OPC server goes to the log and into a box the program
// shows; the client alone shows nothing.
TEST_F(BoardsTest, OpcOpenLogsWhatWentWrongAndShowsItInABox) {
    std::string why;
    int server = -1;
    // Boxes recorded by earlier tests would upset the counts below.
    g_boxes.clear();
    plugin_.with_opc = false;
    EXPECT_EQ(opc_client().open("OPC.SimaticNET.DP", "", &server, &why), -17);
    EXPECT_FALSE(why.empty());
    plugin_.with_opc = true;
    EXPECT_EQ(opc_client().open("Nobody.Here", "", &server, &why), 6);
    EXPECT_EQ(why, "CLSIDFromProgID failed for Nobody.Here");
    EXPECT_TRUE(g_boxes.empty());
    // Through a line: the text and the result go to the log, the text into the box.
    plugin_.opc.known = u"Another.Server";
    std::int16_t h = -1;
    // Called directly, not through open(), because failure is expected: the fake now knows only
    // another server name, so the name the line uses cannot be resolved.
    EXPECT_EQ(dll_mbus_open(opc_line, 0, 8, 0, 0, 1, 100, 0, &h), 6);
    const std::string log = log_text_now();
    EXPECT_NE(log.find("CLSIDFromProgID failed for OPC.SimaticNET.DP"), std::string::npos);
    EXPECT_NE(log.find("OPC_Open = 6"), std::string::npos);
    ASSERT_EQ(g_boxes.size(), 1u);
    // The box gets the client's text with a line feed added.
    EXPECT_EQ(g_boxes[0], (std::pair<std::string, std::string>{"Error", "CLSIDFromProgID failed for OPC.SimaticNET.DP\n"}));
    // No OPC servers on the system at all.
    plugin_.with_opc = false;
    EXPECT_EQ(dll_mbus_open(opc_line, 0, 8, 0, 0, 1, 100, 0, &h), -17);
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[1].first, "InitError");
    plugin_.with_opc = true;
}

TEST_F(BoardsTest, OpcClientGroupsAndItems) {
    OpcClient& opc = opc_client();
    std::string why;
    int server = -1;
    ASSERT_EQ(opc.open("OPC.SimaticNET.DP", "", &server, &why), 0);
    // Both items name the same group, which the first call creates and the second reuses, so the
    // group count stays 1.
    ASSERT_EQ(opc.add_item(server, "QXSModbus", "DP:Slave001S001Data1,2", "", false, 500), 0);
    ASSERT_EQ(opc.add_item(server, "QXSModbus", "DP:Slave001S001Data2,2", "", false, 500), 0);
    EXPECT_EQ(opc.group_count(server), 1);
    EXPECT_EQ(opc.remove_item(server, "QXSModbus", "DP:Slave001S001Data1,2", false), 0);
    // The remaining item moves up to position 0, so positions are not stable across a removal.
    EXPECT_EQ(opc.item_at(server, "QXSModbus", 0), "DP:Slave001S001Data2,2");
    // A missing item and a missing group have different results: -202 when the group exists
    // without the item, -203 when there is no such group.
    EXPECT_EQ(opc.remove_item(server, "QXSModbus", "DP:Slave001S001Data1,2", false), -202);
    EXPECT_EQ(opc.remove_item(server, "Other", "x", false), -203);

    plugin_.slaves.memory[{1, 1, 2}] = {1, 2, 3, 4};
    ASSERT_EQ(opc.add_item(server, "QXSModbus", "DP:Slave001S001Data2,4", "", false, 500), 0);
    std::uint8_t out[4] = {0, 0, 0xEE, 0xEE};
    int error = -1;
    std::int64_t stamp = 0;
    // The item holds four bytes but the caller allows two; the 0xEE bytes behind them must
    // survive.
    ASSERT_EQ(opc.read_item(server, "QXSModbus", "DP:Slave001S001Data2,4", out, 2, &error, &stamp), 0);
    EXPECT_EQ(Bytes(out, out + 4), Bytes({1, 2, 0xEE, 0xEE})) << "no more than the byte count";
    // A value that arrives as a boolean is refused with -993, not converted to bytes.
    plugin_.opc.server.value_type = zm::platform::OpcValue::boolean;
    EXPECT_EQ(opc.read_item(server, "QXSModbus", "DP:Slave001S001Data2,4", out, 2, &error, &stamp), -993);

    // Groups are made as they are needed, up to the limit.
    for (int g = 1; g < opc_max_groups; ++g) {
        // Counting starts at 1 because QXSModbus already takes one place, so this loop fills the
        // server exactly to opc_max_groups and the next new group gets -201.
        ASSERT_EQ(opc.add_item(server, "G" + std::to_string(g), "DP:Slave001S001Data1,2", "", false, 500), 0);
    }
    EXPECT_EQ(opc.add_item(server, "one too many", "DP:Slave001S001Data1,2", "", false, 500), -201);
    EXPECT_LT(sizeof(OpcClient), 4096u) << "no fixed table of every group and item";
    EXPECT_EQ(opc.close(4), -6);
    EXPECT_EQ(opc.close(server), 0);
    // Once closed, the number counts as not open, like number 4 above, so a second close gives -6.
    EXPECT_EQ(opc.close(server), -6);
}

// The CIF and DP lines report -97, but the OPC line gives -17, the same result as a plug-in
// without OPC. TearDown still puts the earlier plug-in back.
TEST_F(BoardsTest, WithoutPluginNothingOpens) {
    zm::platform::set_fieldbus_plugin(nullptr);
    std::int16_t h = -1;
    EXPECT_EQ(dll_mbus_open(cif_line, 0, 8, 0, 0, 1, 100, 0, &h), -97);
    EXPECT_EQ(dll_mbus_open(dp_line, 0, 8, 0, 0, 1, 100, 0, &h), -97);
    EXPECT_EQ(dll_mbus_open(opc_line, 0, 8, 0, 0, 1, 100, 0, &h), -17);
    EXPECT_NE(log_text_now().find("OPC_Open = -17"), std::string::npos);
}

} // namespace
