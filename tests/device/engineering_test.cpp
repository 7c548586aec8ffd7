// The device runtime across engineerings: a reused slot runs the calc of its new type.
#include <gtest/gtest.h>

#include "blockserver/core/instances.h"
#include "device/device_runtime.h"

namespace zm::device {
namespace {

constexpr int kAbsv = 1;
constexpr int kA2byte = 2;
constexpr int kAdsu = 3;
constexpr int kMudi = 5;

// Output 1 of a block, found through its template parsed here rather than through anything
// the server keeps.
float parsed_output1(int block) {
    const blockserver::InstanceSlot& slot = blockserver::state().instances[block];
    const blockserver::CatalogueRow& row = blockserver::catalogue_row(blockserver::pool_word(slot.data + 2));
    const auto l = blockserver::instance_layout(row, blockserver::read_template(row.block_template));
    return blockserver::pool_float(slot.data + l.analog_outputs);
}

// One runtime loads engineering after engineering; the slots change types, and records move
// in the pool. Each pass must run the block's own calc on its own record.
TEST(Engineering, ReusedSlotsCalcAsTheirNewType) {
    DeviceRuntime rt;
    int16_t bad = 0;
    auto write = [&](int block, int16_t code, float v) {
        return rt.write(ParameterWriteMessage::single_float(static_cast<int16_t>(block), code, v), &bad);
    };
    // ADSU 100 gives y0 = 5 from unwired inputs; A2BYTE 200 copies it to Y1 and Obyte1.
    ASSERT_EQ(rt.load({{kAdsu, 100, 1, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, {}},
                       {kA2byte, 200, 1, 100, {{100, 1}, {100, 1}, {100, 1}, {100, 1}, {100, 1}}, {}}}),
              "");
    ASSERT_EQ(write(100, 1004, 5.0f), 0);
    rt.start();
    rt.tick();
    EXPECT_FLOAT_EQ(parsed_output1(200), 5.0f);
    EXPECT_FLOAT_EQ(rt.unit(200).aout(2), 5.0f);

    // ABSV 100 gives |a0| = 7; MUDI 200 gives (1 * b + b0) * (7 * a + a0) / (1 * c + c0) with the
    // unwired X2 and X3 reading 1.0. Left-over A2BYTE would copy the 7.
    ASSERT_EQ(rt.load({{kAbsv, 100, 1, 0, {{0, 0}}, {}}, {kMudi, 200, 1, 100, {{100, 1}, {0, 0}, {0, 0}}, {}}}), "");
    EXPECT_EQ(write(100, 1002, 1.0f), blockserver::kWriteUnknownCode) << "ABSV has two parameters";
    ASSERT_EQ(write(100, 1001, -7.0f), 0);
    ASSERT_EQ(write(200, 1000, 2.0f), 0);
    rt.start();
    rt.tick();
    EXPECT_FLOAT_EQ(parsed_output1(100), 7.0f);
    EXPECT_FLOAT_EQ(parsed_output1(200), 14.0f);
    // Online, c0 waits for the end of the next calc, which rewires the unwired X3 to 0.0.
    ASSERT_EQ(write(200, 1005, 3.0f), 0);
    rt.tick();
    rt.tick();
    EXPECT_FLOAT_EQ(parsed_output1(200), 14.0f / 3.0f);

    // Slot 100 empty, slot 200 an A2BYTE again, now first in its chain.
    ASSERT_EQ(rt.load({{kA2byte, 200, 1, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, {}}}), "");
    EXPECT_FALSE(rt.unit(100).valid());
    rt.start();
    rt.unit(200).set_aout(1, 9.0f);
    rt.tick();
    EXPECT_FLOAT_EQ(parsed_output1(200), 0.0f) << "Y1 follows the unwired Ibyte1";
}

} // namespace
} // namespace zm::device
