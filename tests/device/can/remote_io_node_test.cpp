// C_QM7x against a scripted coupler on the in-process bus.
#include <gtest/gtest.h>

#include <string>

#include "blockserver/blocks/can_remote_io/c_qm7x.h"
#include "blockserver/blocks/frame/can_link.h"
#include "tests/device/can/can_bench.h"
#include "tests/device/can/peers.h"

namespace zm::device {
namespace {

constexpr int kNodeType = 14;

using Sdo = ScriptedPeer::SdoEntry;


// What a node block asks of a coupler without slot blocks: the version, the nine modules,
// then life time factor, guard time and the six inhibit times.
std::vector<Sdo> plain_sequence() {
    // The tests compare the whole log with this list, so an extra, missing or reordered access
    // fails them. Values are sent low byte first: 1000 in two bytes is E8 03.
    std::vector<Sdo> s{{false, 0x100A, 0, {}}};
    for (uint8_t k = 1; k <= 9; ++k) {
        s.push_back({false, 0x5002, k, {}});
    }
    s.push_back({true, 0x100D, 0, le(6, 1)});
    s.push_back({true, 0x100C, 0, le(1000, 2)});
    for (uint16_t p = 0; p < 6; ++p) {
        s.push_back({true, static_cast<uint16_t>(0x1800 + p), 3, le(1000, 2)});
    }
    return s;
}

// Puts one device (id 1) and one coupler on a bus, with a single digital input module in slot 1.
// Nothing is loaded until a test calls `start`, so a test can change the coupler first.
class RemoteIoNode : public ::testing::Test {
protected:
    std::string start(std::vector<BlockEntry> blocks = {BlockEntry{kNodeType, kNode, 1, 0, {}, {}}},
                      const std::vector<CanDevice::Config>& config = {}) {
        return device.load_and_start(std::move(blocks), config);
    }
    // The device ticks before the coupler steps, so input data sent in a step can show in the
    // blocks from the next cycle at the earliest.
    void run(int cycles) {
        for (int i = 0; i < cycles; ++i) {
            device.tick();
            coupler.step();
        }
    }
    // Runs until the node block reports valid data, at most `limit` cycles; the cycles taken.
    int run_until_valid(int limit = 200) {
        int i = 0;
        // If the block never gets valid this returns `limit`, which is why callers check for less
        // than 200 rather than a result flag.
        while (device.dout(kNode, 3) == 0 && i < limit) {
            run(1);
            ++i;
        }
        return i;
    }
    // The state is the first byte at position 46, just before the slot records. The tests see 7
    // when operating, 1 while searching and 3 when stopped.
    uint8_t node_state(int block = kNode) {
        return device.run([&](DeviceRuntime&) { return blocks::instance_bytes(block, 46)[0]; });
    }
    // Slots count from 1 and their records lie 27 positions apart from 47 on, so slot 2 starts at
    // 74. `byte` then counts from the start of the record.
    uint8_t slot_byte(int k, int byte) {
        return device.run([&](DeviceRuntime&) {
            return blocks::instance_bytes(kNode, static_cast<uint32_t>(47 + 27 * (k - 1)))[byte];
        });
    }

    // The bus is declared first because the device and the coupler are built on it, and so it is
    // also destroyed last.
    InProcessBus bus;
    CanDevice device{bus, 1};
    ScriptedCoupler coupler{bus, kCoupler, "SW-V01.27", {6, 0, 0, 0, 0, 0, 0, 0, 0}};
};

TEST_F(RemoteIoNode, RunsToItsOperatingStateWithTheDocumentedSdoSequence) {
    ASSERT_EQ(start(), "");
    EXPECT_EQ(device.run([](DeviceRuntime&) {
        return blockserver::state().instances[kNode].layout.reserved_locals;
    }),
              46u)
        << "the slot records sit where the slot outputs say";
    for (int k = 1; k <= 9; ++k) {
        // A slot output encodes block number and record position in one float: slot 1 gives 21047,
        // slot 9 gives 21263. Slot blocks find their record through it.
        EXPECT_EQ(device.aout(kNode, k), static_cast<float>(kNode * 1000 + 47 + 27 * (k - 1))) << k;
    }
    EXPECT_LT(run_until_valid(), 200);
    EXPECT_EQ(node_state(), 7);
    EXPECT_EQ(device.dout(kNode, 1), 0);
    EXPECT_EQ(device.dout(kNode, 2), 0);
    EXPECT_EQ(coupler.sdo_log(), plain_sequence());
    EXPECT_EQ(device.node(kCoupler).claim, 3);
    EXPECT_EQ(slot_byte(1, 1), 6) << "module of slot 1";
    EXPECT_EQ(slot_byte(1, 12), 2) << "version class";

    // The digital inputs arrive in the slot record.
    coupler.digital_in[0] = 0x5A;
    // The input is set only after the node is valid, so it must travel as process data; a few
    // cycles let it get through.
    run(3);
    EXPECT_EQ(slot_byte(1, 16), 0x5A);
    EXPECT_EQ(slot_byte(1, 15), 1);
}

TEST_F(RemoteIoNode, UnpluggedCouplerSendsTheNodeBackToTheSearchAndItComesBack) {
    ASSERT_EQ(start(), "");
    ASSERT_LT(run_until_valid(), 200);
    coupler.set_plugged(false);
    run(6);
    EXPECT_EQ(node_state(), 1);
    EXPECT_EQ(device.dout(kNode, 3), 0) << "valid";
    EXPECT_EQ(device.dout(kNode, 2), 1) << "id_err";
    coupler.set_plugged(true);
    // Without clearing, the log would still begin with the first configuration and could not equal
    // a single sequence.
    coupler.clear_sdo_log();
    EXPECT_LT(run_until_valid(), 200);
    EXPECT_EQ(coupler.sdo_log(), plain_sequence()) << "configured again from the start";
}

TEST_F(RemoteIoNode, StopsOnItsOwnIdASecondBlockOfTheNodeOrNoCanHardware) {
    // Own id: a device whose CAN-Id is the coupler's.
    CanDevice same{bus, kCoupler};
    ASSERT_EQ(same.load_and_start({BlockEntry{kNodeType, kNode, 1, 0, {}, {}}}), "");
    // `run` and `node_state` work on the fixture's `device`, so this second device is driven and
    // read by hand.
    for (int i = 0; i < 5; ++i) {
        same.tick();
        coupler.step();
    }
    EXPECT_EQ(same.dout(kNode, 2), 1);
    EXPECT_EQ(same.run([](DeviceRuntime&) { return blocks::instance_bytes(kNode, 46)[0]; }), 3);
    // The block stops before its first request, so not even the version was read.
    EXPECT_TRUE(coupler.sdo_log().empty());

    // Two node blocks of one coupler: the second one restarted gets et_err.
    ASSERT_EQ(start({BlockEntry{kNodeType, 21, 1, 0, {}, {}}, BlockEntry{kNodeType, 22, 1, 0, {}, {}}}), "");
    // No cycle has run since the load, so the conflict is already decided when the blocks start.
    EXPECT_EQ(device.dout(21, 1), 0);
    EXPECT_EQ(device.dout(22, 1), 1);
    EXPECT_EQ(node_state(22), 3);
    EXPECT_LT(run_until_valid(), 200) << "the first one runs";

    // A separate bus keeps this device apart from the coupler and the devices above.
    InProcessBus other;
    CanDevice bare{other, 1, false};
    ASSERT_EQ(bare.load_and_start({BlockEntry{kNodeType, kNode, 1, 0, {}, {}}}), "");
    EXPECT_EQ(bare.dout(kNode, 1), 1) << "no CAN hardware";
}

TEST_F(RemoteIoNode, ANodeThatDoesNotAnswerGivesIdErrAfterTenCycles) {
    ASSERT_EQ(start({BlockEntry{kNodeType, kNode, 1, 0, {}, {}}}, {{kNode, {33}}}), "");
    int cycles = 0;
    // The block looks for node 33 while the coupler sits at 32. The count includes the cycle in
    // which id_err appears, so 11 means ten cycles passed without it; the bound of 30 ends the
    // loop if it never comes.
    while (device.dout(kNode, 2) == 0 && cycles < 30) {
        run(1);
        ++cycles;
    }
    EXPECT_EQ(cycles, 11) << "id_err above 10 cycles without an answer";
    EXPECT_EQ(node_state(), 1);
}

TEST_F(RemoteIoNode, ANodeOfAnotherKindIsNotConfigured) {
    coupler.set_kind(4);
    ASSERT_EQ(start(), "");
    // Twenty cycles are well past the eleven after which a silent node is reported. The empty log
    // shows that the node is turned down before any SDO goes out.
    run(20);
    EXPECT_EQ(device.dout(kNode, 2), 1);
    EXPECT_EQ(node_state(), 1);
    EXPECT_TRUE(coupler.sdo_log().empty());
}

// The version text reads "SW-V0x.yz", nine characters, or ten with a terminating NUL or a
// padding blank; its number gives the class.
TEST(RemoteIoVersion, ClassFromTheVersionText) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        int kind;
        int expected;
    };
    // Kinds 5 and 6 are graded by the text: .27 and later give 2, .25 and .26 give 1, and older or
    // malformed text gives 0. Kind 7 gives 20 whatever the text says. The `s` suffix matters where
    // a NUL is embedded: a plain literal would end there, and the length under test would be lost.
    const Case cases[] = {
        {"SW-V01.27", 5, 2},      {"SW-V01.26", 5, 1},     {"SW-V01.25", 6, 1},       {"SW-V01.24", 5, 0},
        {"SW-V02.00", 5, 2},      {"SW-V01.270", 5, 0},    {"SW-V01.2", 5, 0},        {"SW-V11.27", 5, 0},
        {"SW-V01,27", 5, 0},      {"SW-V0a.27", 5, 0},     {"anything", 7, 20},       {"SW-V01.27\0"s, 5, 2},
        {"SW-V01.26 ", 5, 1},     {"SW-V01.24\0"s, 5, 0},  {"SW-V01.27x", 5, 0},      {"SW-V01.27\0\0"s, 5, 0},
        {"SW-V01.27  ", 5, 0},    {"\0SW-V01.27"s, 5, 0},
    };
    for (const Case& c : cases) {
        const std::string& t = c.text;
        EXPECT_EQ(blocks::c_qm7x_version_class(c.kind, reinterpret_cast<const uint8_t*>(t.data()),
                                               static_cast<int>(t.size())),
                  c.expected)
            << t;
    }
}

TEST_F(RemoteIoNode, OldFirmwareRunsWithVersionClassZero) {
    // Replaces the text set by the constructor, and must come before the node reads it. Version
    // 01.20 lies below 01.25, hence class 0, yet the configuration sequence stays the same.
    coupler.set_object(0x100A, 0, {'S', 'W', '-', 'V', '0', '1', '.', '2', '0'});
    ASSERT_EQ(start(), "");
    EXPECT_LT(run_until_valid(), 200);
    EXPECT_EQ(slot_byte(1, 12), 0);
    EXPECT_EQ(coupler.sdo_log(), plain_sequence());
}

} // namespace
} // namespace zm::device
