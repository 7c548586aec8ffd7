// The device link the online functions are written against: the scripted fake keeps the
// real link's contract (codes as the line driver gives them), and the real link reaches a
// simulated device on the simulated line by address.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "simulator/simulator.h"
#include "tests/support/scratch.h"
#include "tool/online/device_link.h"

using namespace zm::online;

namespace {

const auto* world = ::testing::AddGlobalTestEnvironment(new zm::test::ScratchWorld("online"));

constexpr LineSettings kSimulatedLine{18, 9600, 8, 0, 1000};

TEST(FakeDeviceLink, AnswersItsScriptInOrderAndRecordsWhatWasSent) {
    FakeDeviceLink link;
    link.answer(0, "21=0");
    link.answer(115);
    ASSERT_EQ(link.open(kSimulatedLine), 0);
    EXPECT_TRUE(link.is_open());
    const Reply first = link.exchange("ZM0521,0,0");
    EXPECT_EQ(first.rc, 0);
    EXPECT_EQ(first.text, "21=0");
    EXPECT_EQ(link.exchange("ZM9921,0,0").rc, 115);
    // Nothing left to answer: the line stays silent.
    EXPECT_EQ(link.exchange("ZM0521,0,0").rc, -7);
    EXPECT_EQ(link.sent(), (std::vector<std::string>{"ZM0521,0,0", "ZM9921,0,0", "ZM0521,0,0"}));
    ASSERT_EQ(link.opened().size(), 1u);
    EXPECT_EQ(link.opened()[0].line, 18);
}

TEST(FakeDeviceLink, ALineThatDidNotOpenSendsNothing) {
    FakeDeviceLink link;
    link.answer(0, "21=0");
    link.fail_open(-2);
    EXPECT_EQ(link.open(kSimulatedLine), -2);
    EXPECT_FALSE(link.is_open());
    EXPECT_EQ(link.exchange("ZM0521,0,0").rc, kNoLine);
    EXPECT_TRUE(link.sent().empty());
    EXPECT_EQ(link.unanswered(), 1u);
    EXPECT_EQ(link.close(), 0);
}

class ZlinkDeviceLinkOnSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        auto catalogue = zm::sim::Catalogue::load(std::string(ZM_BIN_DIR) + "/ZB84N03.so");
        ASSERT_TRUE(catalogue);
        std::string error;
        ASSERT_TRUE(simulator_.add_device(
            std::make_shared<zm::sim::SimDevice>(zm::sim::DeviceProfile{5, 33, 1337, 0, 0}, std::move(catalogue)), "",
            &error))
            << error;
        ASSERT_TRUE(simulator_.serve_addresses(&error)) << error;
    }
    void TearDown() override {
        link_.close();
        simulator_.stop();
    }
    zm::sim::Simulator simulator_;
    ZlinkDeviceLink link_;
};

TEST_F(ZlinkDeviceLinkOnSimulator, ReadsAValueAndAnswersAsTheFakeDoesWithoutALine) {
    EXPECT_EQ(link_.exchange("ZM0521,0,0").rc, kNoLine);
    ASSERT_EQ(link_.open(kSimulatedLine), 0);
    ASSERT_TRUE(link_.is_open());
    const Reply reply = link_.exchange("ZM0521,0,0");
    EXPECT_EQ(reply.rc, 0);
    EXPECT_EQ(reply.text, "21=0");
    EXPECT_EQ(link_.close(), 0);
    EXPECT_FALSE(link_.is_open());
    EXPECT_EQ(link_.exchange("ZM0521,0,0").rc, kNoLine);
}

} // namespace
