// The eight trigonometric blocks through the device runtime: a sweep against long double
// within one single-precision step, the edge cases of each function and the unit parameter's write.
#include <gtest/gtest.h>

#include <cmath>

#include "blockserver/core/server_state.h"
#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

// The values run on from 80 to 87 and are handed to BlockBench as block types, so the order must
// stay.
enum Type { kSin = 80, kCos, kTan, kCot, kArcsin, kArccos, kArctan, kArccot };
constexpr long double kDeg = 0.017453292f; // the device's single-precision factors
constexpr long double kToDeg = 57.295776f;
// Pi/2 rounded to single precision, so arccot of 0 in radians comes out as exactly 1.5707964f.
constexpr long double kRightAngle = 1.5707963705062866L;

BlockBench trig_bench(int type, int16_t select) {
    BlockBench b(type, 1);
    // With 0 the parameter is left as the bench set it up, which the degree cases below rely on; 1
    // selects radians.
    if (select != 0) {
        b.set_short_params({select});
    }
    b.rt.start();
    return b;
}

// Degrees scale the argument of the four direct functions but the result of the four inverse ones.
// The rounded factors matter: arctan of 1 is 0.7853982 * 57.295776, which rounds to 44.999996f and
// not 45.
long double trig_reference(int type, long double x, bool degrees) {
    const long double a = degrees ? x * kDeg : x;
    const long double k = degrees ? kToDeg : 1;
    switch (type) {
    case kSin:
        return std::sin(a);
    case kCos:
        return std::cos(a);
    case kTan:
        return std::tan(a);
    case kCot:
        return std::cos(a) / std::sin(a);
    case kArcsin:
        return std::asin(x) * k;
    case kArccos:
        return std::acos(x) * k;
    case kArctan:
        return std::atan(x) * k;
    default:
        // Subtracting from the right angle keeps arccot continuous through 0 and between 0 and pi,
        // which atan(1/x) would not.
        return (kRightAngle - std::atan(x)) * k;
    }
}

TEST(Trig, SweepWithinOneStep) {
    struct Sweep {
        int type;
        bool degrees;
        float from, to;
    };
    // The ranges stop short of the poles of tan and cot and stay within -1 to 1 for arcsin and
    // arccos; what lies beyond is in EdgeCases.
    const Sweep sweeps[] = {
        {kSin, false, -100, 100},      {kSin, true, -720, 720},      {kCos, false, -100, 100},
        {kCos, true, -720, 720},       {kTan, false, -1.57f, 1.57f}, {kTan, true, -89.9f, 89.9f},
        {kCot, false, 0.01f, 3.13f},   {kCot, true, 1, 179},         {kArcsin, false, -1, 1},
        {kArcsin, true, -1, 1},        {kArccos, false, -1, 1},      {kArccos, true, -1, 1},
        {kArctan, false, -1e6f, 1e6f}, {kArctan, true, -50, 50},     {kArccot, false, -50, 50},
        {kArccot, true, -1e6f, 1e6f},
    };
    for (const Sweep& s : sweeps) {
        BlockBench b = trig_bench(s.type, s.degrees ? 0 : 1);
        for (int i = 0; i <= 500; ++i) {
            const float x = s.from + (s.to - s.from) * static_cast<float>(i) / 500.0f;
            b.run({x});
            long double want = trig_reference(s.type, x, s.degrees);
            // Results this small must come out as zero: the step then shrinks to the smallest
            // subnormal float, so an output of 1e-8 would fail.
            if (std::fabs(want) < 1e-6L) {
                want = 0;
            }
            const float w = static_cast<float>(want);
            // The gap from the expected magnitude to the next larger float, about 1.2e-7 at 1.0.
            // The output is compared with the unrounded reference, so its own rounding counts
            // against this gap.
            const long double step = std::nextafter(std::fabs(w), INFINITY) - std::fabs(w);
            EXPECT_LE(std::fabs(b.out(1) - want), step) << "type " << s.type << " x " << x;
        }
    }
}

TEST(Trig, EdgeCases) {
    struct Case {
        int type;
        int16_t select;
        float x;
        float y;
    };
    // 1.5e37 stands in for results out of range, with a sign set per function. Tan does not repeat
    // beyond 90 degrees: 135 gives +1.5e37, not -1. Arccos of 1.5 gives the negative limit, arcsin
    // of 1.5 the positive one.
    const Case cases[] = {
        {kSin, 0, 30, 0.5f},          {kSin, 0, 180, 0.0f},          {kSin, 0, 90, 1.0f},
        {kSin, 1, 2e8f, 1.5e37f},     {kSin, 1, -2e8f, -1.5e37f},    {kCos, 0, 90, 0.0f},
        {kCos, 1, -2e8f, -1.5e37f},   {kTan, 0, 45, 1.0f},           {kTan, 0, 90, 1.5e37f},
        {kTan, 0, 135, 1.5e37f},      {kTan, 0, -100, -1.5e37f},     {kCot, 0, 0, 1.5e37f},
        {kCot, 0, -10, 1.5e37f},      {kCot, 0, 180, -1.5e37f},      {kCot, 0, 90, 0.0f},
        {kArcsin, 0, 1.5f, 1.5e37f},  {kArcsin, 0, -1.5f, -1.5e37f}, {kArccos, 0, 1.5f, -1.5e37f},
        {kArccos, 0, -1.5f, 1.5e37f}, {kArccot, 0, 0, 90.0f},        {kArccot, 1, 0, 1.5707964f},
        {kArctan, 0, 1, 44.999996f},  {kArctan, 1, 1e-7f, 0.0f},     {kArcsin, 1, 1, 1.5707964f},
    };
    for (const Case& c : cases) {
        BlockBench b = trig_bench(c.type, c.select);
        b.run({c.x});
        EXPECT_EQ(b.out(1), c.y) << "type " << c.type << " x " << c.x;
    }
}

TEST(Trig, UnitWrite) {
    BlockBench b(kSin, 1);
    int16_t bad = -1;
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_short(kUnderTest, 1250, 2), &bad), 108);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {2}, {}), &bad), 108);
    // The position of the refused value counts from 1.
    EXPECT_EQ(bad, 1);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {1, 0}, {}), &bad), 121);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, 1000, 1), &bad), 105);
    b.rt.start();
    // Online: the present value changes nothing; a new one waits for the calc.
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_short(kUnderTest, 1250, 0), &bad), 0);
    EXPECT_EQ(blockserver::state().device.short_param_pending[kUnderTest], 0);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {1}, {}), &bad), 0);
    EXPECT_EQ(blockserver::state().device.short_param_pending[kUnderTest], 1);
    // The first run still uses the old unit, sin of 90 degrees; the second takes 90 as radians,
    // about 0.894.
    b.run({90});
    EXPECT_EQ(b.out(1), 1.0f) << "this cycle still in degrees";
    b.run({90});
    EXPECT_FLOAT_EQ(b.out(1), static_cast<float>(std::sin(90.0L)));
}

} // namespace
} // namespace zm::device
