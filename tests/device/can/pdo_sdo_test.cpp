// CPREAD, CPWRIT and CSDO: free PDOs between two devices, SDO requests to a CANopen node.
#include <gtest/gtest.h>

#include <cstring>

#include "blockserver/core/parameter_write.h"
#include "tests/device/can/can_bench.h"

namespace zm::device {
namespace {

using blockserver::ParameterWriteMessage;
using Sdo = ScriptedPeer::SdoEntry;

// Given to block 31 in the two places where block 30 has 0x201 and 0x301, which leaves it without
// PDOs.
constexpr int16_t kNone = -32000;

TEST(FreePdos, BytesGoFromOneDeviceToTheOtherAndValidEndsWhenTheyStopChanging) {
    InProcessBus bus;
    CanDevice a{bus, 1};
    CanDevice b{bus, 2};
    std::vector<BlockEntry> blocks;
    BlockEntry writer{89, 30, 1, 0, {}, {{0, 0}}};
    // One source per writer input, numbered 100 to 115, so that each of the 16 bytes has a value
    // of its own.
    for (int k = 0; k < 16; ++k) {
        blocks.push_back(analog_source(100 + k));
        writer.analog.push_back({static_cast<int16_t>(100 + k), 1});
    }
    blocks.push_back(writer);
    // Writer and reader get the same two identifiers; a classic CAN frame carries at most eight
    // bytes, so 16 bytes need both.
    ASSERT_EQ(a.load_and_start(blocks, {{30, {7, 0, 0x201, 0x301}}}), "");
    ASSERT_EQ(
        b.load_and_start({BlockEntry{88, 30, 1, 0, {}, {{0, 0}}}, BlockEntry{88, 31, 1, 0, {}, {{0, 0}}}},
                         {{30, {7, 0, 0x201, 0x301}}, {31, {7, 0, kNone, kNone}}}),
        "");
    // The values cover fractions, negatives and overflow of a byte: 300.7 becomes 300 and then 44,
    // -1 becomes 255, -255.9 becomes -255 and then 1, and 1e6 becomes 64.
    const float t[16] = {0, 1, 255, 256, 300.7f, -1, -255.9f, 65535, 7, 8, 9, 10, 11, 12, 13, 1e6f};
    for (int k = 0; k < 16; ++k) {
        a.set_aout(100 + k, 1, t[k]);
    }
    // The writer's device runs before the reader's in each round.
    for (int i = 0; i < 5; ++i) {
        a.cycle({30});
        b.cycle({30, 31});
    }
    EXPECT_EQ(a.dout(30, 3), 1) << "CPWRIT valid";
    for (int k = 0; k < 16; ++k) {
        // Low 8 bits of the integer part.
        const auto expected = static_cast<float>(static_cast<int64_t>(std::trunc(t[k])) & 0xFF);
        EXPECT_EQ(b.aout(30, 1 + k), expected) << k;
    }
    // Nothing changes any more: valid holds for 20 cycles without a change.
    int valid_cycles = 0;
    // The five rounds above may already have used up to five of the 20 cycles, hence the accepted
    // range of 15 to 20. Thirty rounds are enough to see valid end.
    for (int i = 0; i < 30; ++i) {
        a.cycle({30});
        b.cycle({30, 31});
        valid_cycles += b.dout(30, 3);
    }
    EXPECT_EQ(b.dout(30, 3), 0);
    EXPECT_GE(valid_cycles, 15);
    EXPECT_LE(valid_cycles, 20);
    // Block 31 has been calculated 35 times by now, well past 20.
    EXPECT_EQ(b.dout(31, 3), 0) << "no PDOs: valid only until the counter passes 20";
}

// One CSDO block, number 51 on device 1, talks to a scripted node with id 9. Only its second
// digital input is wired, to source 150, which serves as the trigger; the other inputs take the
// values that request writes.
class Sdos : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(
            device.load_and_start(
                {digital_source(150),
                 BlockEntry{92, 51, 1, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, {{0, 0}, {150, 1}}}}),
            "");
        device.cycle({51});
    }
    // Sets the block's own values (they serve the unwired inputs), then triggers and waits.
    void request(int access, int node, int type, int sub, float index, float value = 0.0f) {
        // The order matters: the entries go to codes 1250 to 1253 in turn.
        const int16_t shorts[4] = {static_cast<int16_t>(access), static_cast<int16_t>(node),
                                   static_cast<int16_t>(type), static_cast<int16_t>(sub)};
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(device.write(
                          ParameterWriteMessage::single_short(51, static_cast<int16_t>(1250 + i), shorts[i])),
                      0);
        }
        // The index travels as a float, which holds any 16-bit index exactly.
        ASSERT_EQ(device.write(ParameterWriteMessage::single_float(51, 1000, index)), 0);
        ASSERT_EQ(device.write(ParameterWriteMessage::single_float(51, 1001, value)), 0);
        // The trigger is still 1 after an earlier request, so it is lowered for one cycle to give
        // each request a fresh rising edge.
        device.set_dout(150, 1, 0);
        cycle();
        device.set_dout(150, 1, 1);
        cycle();
        // Digital output 2 reports ready. The limit keeps a request that never finishes from
        // hanging the test, and a request that is ready at once skips the loop.
        for (int i = 0; i < 20 && device.dout(51, 2) == 0; ++i) {
            cycle();
        }
    }
    void cycle() {
        // The device goes first, so the node can see a request in the same cycle, and its answer
        // reaches the device in the next one at the earliest.
        device.cycle({51});
        node.step();
    }
    float y() { return device.aout(51, 1); }
    int16_t err() { return device.dout(51, 1); }

    InProcessBus bus;
    CanDevice device{bus, 1};
    ScriptedPeer node{bus, 9, 42};
};

TEST_F(Sdos, ReadsConvertByTheDataTypeAndWritesCarryTheValue) {
    float f = -2.5f;
    uint32_t bits = 0;
    // Copies the bit pattern of -2.5, 0xC0200000, which goes into the object low byte first as 00
    // 00 20 C0.
    std::memcpy(&bits, &f, sizeof bits);
    node.set_object(0x2000, 1, {0xFE});
    node.set_object(0x2000, 2, {0x34, 0x12});
    node.set_object(0x2000, 3, {0x00, 0x80});
    node.set_object(0x2000, 4, {0xFF, 0xFF, 0xFF, 0xFF});
    node.set_object(0x2000, 5,
                    {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                     static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)});
    struct Case {
        int type;
        int sub;
        float expected;
    };
    // Types 0 and 1 read the same byte 0xFE, as 254 and as -2; types 4 and 5 do the same with four
    // bytes of 0xFF. The float nearest to 4294967295 is 4294967296, and the expected value rounds
    // the same way, so exact comparison works.
    const Case reads[] = {{0, 1, 254.0f},        {1, 1, -2.0f}, {2, 2, 4660.0f}, {3, 3, -32768.0f},
                          {4, 4, 4294967295.0f}, {5, 4, -1.0f}, {6, 5, -2.5f}};
    for (const Case& c : reads) {
        request(0, 9, c.type, c.sub, 0x2000);
        EXPECT_EQ(err(), 0) << c.type;
        EXPECT_EQ(y(), c.expected) << "type " << c.type;
    }
    // Leaves only the three writes below in the log.
    node.clear_sdo_log();
    // The type sets the length and the conversion: -5 goes out as four bytes in two's complement,
    // while 513.9 is cut to 513, 0x0201, and goes out as 01 02.
    request(1, 9, 5, 7, 0x2001, -5.0f);
    request(1, 9, 2, 8, 0x2001, 513.9f);
    request(1, 9, 6, 9, 0x2001, -2.5f);
    const std::vector<Sdo> writes{{true, 0x2001, 7, {0xFB, 0xFF, 0xFF, 0xFF}},
                                  {true, 0x2001, 8, {0x01, 0x02}},
                                  {true,
                                   0x2001,
                                   9,
                                   {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                                    static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)}}};
    EXPECT_EQ(node.sdo_log(), writes);
    // The last read left -2.5 here, so zero shows that a write does not keep the old result.
    EXPECT_EQ(y(), 0.0f);
}

TEST_F(Sdos, RefusedAndFailedRequestsReportErr) {
    request(0, 1, 4, 0, 0x1000); // the device's own node id: no CAN message
    EXPECT_EQ(err(), 1);
    EXPECT_EQ(device.dout(51, 2), 1) << "ready at once";
    for (const CanFrame& f : bus.trace()) {
        // The mask drops the seven node-id bits, so a request to any node matches: 0x609 gives
        // 0x600.
        EXPECT_NE(f.id & 0x780, 0x600u) << "an SDO request went out";
    }
    request(0, 9, 4, 0, 0x3000); // no such object: the node aborts
    EXPECT_EQ(err(), 1);
    EXPECT_EQ(y(), 0.0f);
    // With the object in place the same request succeeds, which shows that an earlier error does
    // not stick.
    node.set_object(0x3000, 0, {1, 0, 0, 0});
    request(0, 9, 4, 0, 0x3000);
    EXPECT_EQ(err(), 0);
    EXPECT_EQ(y(), 1.0f);
}

} // namespace
} // namespace zm::device
