// CONST through the device runtime: the outputs follow the constants at start and after the
// calc that takes new ones; -32000 passes as off, the rest of the range starts at -29999.
#include <gtest/gtest.h>

#include "blockserver/core/parameter_write.h"
#include "device/device_runtime.h"

namespace zm::device {
namespace {

constexpr int kConst = 126;
constexpr int kBlock = 99;

uint8_t write_constant(DeviceRuntime& rt, int n, float v) {
    blockserver::ParameterWriteMessage m{};
    m.put<int16_t>(0, kBlock);
    m.put<int16_t>(2, static_cast<int16_t>(1000 + n - 1));
    m.put<float>(4, v);
    return rt.write(m);
}

TEST(Const, OutputsFollowTheConstants) {
    DeviceRuntime rt;
    ASSERT_EQ(rt.load({{kConst, kBlock, 1, 0, {}, {}}}), "");
    EXPECT_EQ(write_constant(rt, 1, 12.5f), 0);
    EXPECT_EQ(write_constant(rt, 16, -32000.0f), 0);
    rt.start();
    EXPECT_EQ(rt.unit(kBlock).aout(1), 12.5f);
    EXPECT_EQ(rt.unit(kBlock).aout(16), -32000.0f);
    EXPECT_EQ(rt.unit(kBlock).dout(1), 0);
    EXPECT_EQ(rt.unit(kBlock).dout(2), 1);

    EXPECT_EQ(write_constant(rt, 2, 7.0f), 0); // online: waits for the calc
    EXPECT_EQ(rt.unit(kBlock).aout(2), 0.0f);
    rt.calc(kBlock);
    EXPECT_EQ(rt.unit(kBlock).aout(2), 7.0f);
}

TEST(Const, Limits) {
    struct Case {
        float v;
        uint8_t want;
    } cases[] = {{-32000.0f, 0}, {-30000.0f, 108}, {-29999.0f, 0}, {999999.0f, 0}, {1000000.0f, 108}};
    for (const Case& c : cases) {
        DeviceRuntime rt;
        ASSERT_EQ(rt.load({{kConst, kBlock, 1, 0, {}, {}}}), "");
        EXPECT_EQ(write_constant(rt, 3, c.v), c.want) << c.v;
    }
}

} // namespace
} // namespace zm::device
