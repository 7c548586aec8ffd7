// Profibus boards through the plug-in of the real library: without a plug-in the boards
// answer "library missing" (-97); with one (ZM84_FIELDBUS_PLUGIN, a second run of this
// binary, loading the fake as a shared object) the board lines open and carry requests, and
// the maker that the registry names decides which library must be there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "tests/support/scratch.h"
#include "zfield32.h"

namespace {

auto* const world = new zm::test::ScratchWorld("mbplug");
const auto* environment = ::testing::AddGlobalTestEnvironment(world);

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Board 2 is a Siemens board, board 3 a maker nobody knows, board 1 says nothing.
        std::ofstream(world->registry()) << "[Software\\Qoravex\\ZLINK32]\n"
                                            "PbCardCompany2 = \"Siemens DP\"\n"
                                            "PbCardCompany3 = \"Acme\"\n";
        plugin_ = std::getenv("ZM84_FIELDBUS_PLUGIN") != nullptr;
    }
    bool plugin_ = false;
};

TEST_F(PluginTest, WithoutPluginBoardsAreNotPresent) {
    if (plugin_) GTEST_SKIP() << "runs without a plug-in";
    std::int16_t h = -1;
    EXPECT_EQ(dll_mbus_open(40, 0, 8, 0, 0, 1, 0, 0, &h), -97);
    EXPECT_EQ(dll_mbus_open(41, 0, 8, 0, 0, 1, 0, 0, &h), -97);
    EXPECT_EQ(dll_mbus_open(42, 0, 8, 0, 0, 1, 0, 0, &h), -191) << "an unknown maker passes the check";
}

TEST_F(PluginTest, WithPluginBoardsCarryRequests) {
    if (!plugin_) GTEST_SKIP() << "runs with ZM84_FIELDBUS_PLUGIN";
    std::int16_t h = -1;
    ASSERT_EQ(dll_mbus_open(40, 0, 8, 0, 0, 1, 0, 0, &h), 0);
    std::uint8_t answer[64] = {};
    ASSERT_EQ(dll_mbus_ReadWrite(h, 0x0201, 3, 10, 2, sizeof answer, answer, nullptr), 0);
    const std::uint8_t expected[] = {1, 3, 4, 0, 10, 0, 11};
    EXPECT_EQ(0, std::memcmp(answer, expected, sizeof expected));
    std::uint8_t message[288] = {};
    ASSERT_EQ(dll_GetLastDPV1Message(h, message), 0);
    EXPECT_EQ(message[10], 2) << "the high byte of the slave is the selector, and the slot";
    EXPECT_EQ(message[12], 10);
    EXPECT_EQ(dll_BuildDPV1Telegram(message, 1, 0, 10, 2, nullptr, 3, h), 1) << "16-bit registers";
    EXPECT_EQ(message[13], 4);
    EXPECT_EQ(dll_mbus_close(h), 0);

    std::int16_t siemens = -1;
    EXPECT_EQ(dll_mbus_open(41, 0, 8, 0, 0, 1, 0, 0, &siemens), -97) << "the DP library is missing";
    EXPECT_EQ(dll_mbus_open(42, 0, 8, 0, 0, 1, 0, 0, &siemens), -191);
}

} // namespace
