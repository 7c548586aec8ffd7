// C_ZM5x and ZM5x against a scripted partner controller on the in-process bus.
#include <gtest/gtest.h>

#include "blockserver/blocks/frame/can_link.h"
#include "blockserver/core/parameter_write.h"
#include "tests/device/can/can_bench.h"
#include "tests/device/can/peers.h"

namespace zm::device {
namespace {

using blockserver::ParameterWriteMessage;
using Sdo = ScriptedPeer::SdoEntry;

constexpr int kPartner = 2; // the node id the block starts with
constexpr int kChannel = 100;
constexpr int kW = 110; // ABSV: |0 x a + a0| = a0


BlockEntry channel_block(int number, int channel, int16_t w_source = 0) {
    return BlockEntry{59,
                      number,
                      1,
                      0,
                      {{kNode, static_cast<int16_t>(channel)},
                       {w_source, static_cast<int16_t>(w_source != 0 ? 1 : 0)},
                       {0, 0}},
                      {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}};
}

class Partner : public ::testing::Test {
protected:
    std::string start(std::vector<BlockEntry> more = {}) {
        std::vector<BlockEntry> blocks{BlockEntry{58, kNode, 1, 0, {}, {}},
                                       BlockEntry{1, kW, 1, 0, {{0, 0}}, {}}};
        blocks.insert(blocks.end(), more.begin(), more.end());
        return device.load_and_start(blocks);
    }
    void run(int cycles) {
        for (int i = 0; i < cycles; ++i) {
            device.tick();
            partner.step();
        }
    }
    int run_until_valid(int limit = 200) {
        int i = 0;
        for (; i < limit && device.dout(kNode, 3) == 0; ++i) {
            run(1);
        }
        return i;
    }
    uint8_t node_state() {
        return device.run([](DeviceRuntime&) { return blocks::instance_bytes(kNode, 68)[0]; });
    }

    InProcessBus bus;
    CanDevice device{bus, 1};
    ScriptedPartner partner{bus, kPartner, 2};
};

TEST_F(Partner, ConfiguresThePartnerInTheDocumentedSteps) {
    ASSERT_EQ(start(), "");
    EXPECT_EQ(device.run([](DeviceRuntime&) {
        return blockserver::state().instances[kNode].layout.reserved_locals;
    }),
              68u)
        << "the channel records sit where the channel outputs say";
    for (int k = 1; k <= 16; ++k) {
        EXPECT_EQ(device.aout(kNode, k), static_cast<float>(kNode * 1000 + 69 + 9 * (k - 1))) << k;
    }
    EXPECT_LT(run_until_valid(), 200);
    const uint32_t n = kPartner;
    const std::vector<Sdo> expected{
        {true, 0x100E, 0, le(0x700 + n, 2)}, {true, 0x100C, 0, le(1000, 2)},
        {true, 0x100D, 0, le(3, 1)},         {true, 0x1400, 1, le(0x200 + n, 4)},
        {true, 0x1400, 2, le(255, 1)},       {true, 0x1401, 1, le(0x300 + n, 4)},
        {true, 0x1401, 2, le(255, 1)},       {true, 0x1800, 2, le(1, 1)},
        {true, 0x1800, 1, le(0x180 + n, 4)}, {true, 0x1801, 2, le(255, 1)},
        {true, 0x1801, 3, le(1000, 2)},      {true, 0x1801, 1, le(0x280 + n, 4)},
    };
    EXPECT_EQ(partner.sdo_log(), expected);
    EXPECT_EQ(node_state(), 7);
    EXPECT_EQ(device.node(kPartner).claim, 3);
    // The first round after configuring sends every channel, two a cycle, in order.
    run(10);
    const std::vector<CanFrame> frames = partner.channel_frames();
    ASSERT_GE(frames.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(frames[i].data[0], i + 1);
        EXPECT_EQ(frames[i].id, (i % 2 == 0 ? 0x200u : 0x300u) + n);
    }
}

TEST_F(Partner, AChannelExchangesValuesAndSendsAChangeTwice) {
    ASSERT_EQ(start({channel_block(kChannel, 3, kW)}), "");
    ASSERT_LT(run_until_valid(), 200);
    // X 123.4, status: online, fail 2, di3; St1 with the sensor-fail bit; Y -5.0.
    partner.send_channel(0, 3, 1234, 0x01 | 0x04 | 0x40, 0x10, 7, -50);
    run(4);
    EXPECT_FLOAT_EQ(device.aout(kChannel, 1), static_cast<float>(1234 * 0.1L));
    EXPECT_FLOAT_EQ(device.aout(kChannel, 2), static_cast<float>(-50 * 0.1L));
    EXPECT_EQ(device.aout(kChannel, 3), 16.0f);
    EXPECT_EQ(device.aout(kChannel, 4), 7.0f);
    EXPECT_EQ(device.dout(kChannel, 2), 1) << "valid";
    EXPECT_EQ(device.dout(kChannel, 3), 1) << "xfail";
    const int status[8] = {1, 0, 1, 0, 0, 0, 1, 0};
    for (int b = 0; b < 8; ++b) {
        EXPECT_EQ(device.dout(kNode, 4 + b), status[b]) << "status bit " << b;
    }

    // A new W goes out with 0x80 in the change mask, then once more with the mask cleared.
    run(40);
    const std::size_t before = partner.channel_frames().size();
    ASSERT_EQ(device.write(ParameterWriteMessage::single_float(kW, 1001, 42.5f)), 0);
    run(40);
    std::vector<CanFrame> sent;
    const std::vector<CanFrame> all = partner.channel_frames();
    for (std::size_t i = before; i < all.size(); ++i) {
        if (all[i].data[0] == 3) {
            sent.push_back(all[i]);
        }
    }
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].data[1] | (sent[0].data[2] << 8), 425);
    EXPECT_EQ(sent[0].data[6], 0x80);
    EXPECT_EQ(sent[1].data[1] | (sent[1].data[2] << 8), 425);
    EXPECT_EQ(sent[1].data[6], 0x00);

    // A second PDO that repeats unchanged is not taken again: the channel ages out.
    partner.send_channel(1, 5, 10, 0, 0, 0, 0);
    ASSERT_EQ(partner.channel_frames().size(), all.size());
}

TEST_F(Partner, EightChannelsOfASmallerPartner) {
    partner.set_kind(1);
    ASSERT_EQ(start({channel_block(kChannel, 9)}), "");
    ASSERT_LT(run_until_valid(), 200);
    partner.send_channel(0, 9, 500, 1, 0, 0, 0);
    device.tick();
    partner.step();
    device.tick();
    EXPECT_EQ(device.dout(kNode, 3), 0) << "a frame for channel 9 of eight";
    run(10);
    EXPECT_EQ(device.aout(kChannel, 1), 0.0f);
    EXPECT_EQ(device.dout(kChannel, 2), 0);
}

// "C x" is whatever the user wired: only a channel record of a partner node block is
// written, and only one block per channel.
TEST_F(Partner, AReferenceThatNamesNoChannelIsRefusedWithoutWriting) {
    constexpr int kSource = 120;
    constexpr int kUnder = 130;
    ASSERT_EQ(
        start(
            {BlockEntry{14, 22, 1, 0, {}, {}}, BlockEntry{1, kSource, 1, 0, {{0, 0}}, {}},
             BlockEntry{
                 59, kUnder, 1, 0, {{kSource, 1}, {0, 0}, {0, 0}}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
             channel_block(kChannel, 2)}),
        "");
    expect_reference_checks(device, kSource, kUnder,
                            {
                                {21070.0f, 21, false}, // inside channel 1's record
                                {21060.0f, 21, false}, // the node's own values
                                {21213.0f, 21, false}, // behind channel 16
                                {22069.0f, 22, false}, // a channel's place in a block of another type
                                {21078.0f, 21, false}, // channel 2, claimed by the block wired to it
                                {21087.0f, 21, true},  // channel 3
                            });
}

TEST_F(Partner, StopsOnItsOwnIdAndRestartsAPartnerThatStaysNotOperational) {
    CanDevice same{bus, kPartner};
    ASSERT_EQ(same.load_and_start({BlockEntry{58, kNode, 1, 0, {}, {}}}), "");
    same.tick();
    EXPECT_EQ(same.dout(kNode, 2), 1) << "own node id";

    ASSERT_EQ(start(), "");
    ASSERT_LT(run_until_valid(), 200);
    partner.set_nmt(kNmtPreOperational);
    int cycles = 0;
    while (node_state() == 7 && cycles < 40) {
        run(1);
        ++cycles;
    }
    EXPECT_EQ(node_state(), 1);
    EXPECT_GE(cycles, 22) << "22 cycles not operational";
    EXPECT_LE(cycles, 24);
}

} // namespace
} // namespace zm::device
