// 10EXP, EEXP, LN and LG10 through the device runtime: a sweep against long double within
// one single-precision step, and the bounds where the over-range marks take over.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kExp10 = 10;
constexpr int kEexp = 11;
constexpr int kLn = 12;
constexpr int kLg10 = 13;

// Works in long double throughout, so the rounding of the reference stays small beside the float
// step the sweep allows. Any type other than the first three falls to the LG10 branch.
long double reference(int type, long double x) {
    switch (type) {
    case kExp10:
        return std::pow(10.0L, x);
    case kEexp:
        return std::exp(x);
    case kLn:
        return std::log(x);
    default:
        return std::log10(x);
    }
}

TEST(ExpLog, SweepWithinOneStep) {
    struct Sweep {
        int type;
        float from, to;
    };
    for (const Sweep& s : {Sweep{kExp10, -30, 36.7f}, Sweep{kEexp, -80, 85}, Sweep{kLn, 1e-30f, 1e30f},
                           Sweep{kLg10, 1e-30f, 1e30f}}) {
        BlockBench b(s.type, 1);
        b.rt.start();
        // Logarithms are sampled by a constant factor: over 1e-30..1e30 that gives between six and
        // seven points per decade. Even spacing would step by 2.5e27 and leave every smaller
        // magnitude untested.
        const bool geometric = s.type == kLn || s.type == kLg10;
        for (int i = 0; i <= 400; ++i) {
            const float x =
                geometric
                    ? static_cast<float>(s.from * std::pow(static_cast<double>(s.to) / s.from, i / 400.0))
                    : s.from + (s.to - s.from) * static_cast<float>(i) / 400.0f;
            b.run({x});
            const long double want = reference(s.type, x);
            const float got = b.out(1);
            // The distance from the rounded reference to the next float away from zero; a result
            // near 80 may be off by 2^-17, about 7.6e-6.
            const long double step = std::nextafter(std::fabs(static_cast<float>(want)), INFINITY) -
                                     std::fabs(static_cast<float>(want));
            EXPECT_LE(std::fabs(got - want), step) << "type " << s.type << " x " << x;
        }
    }
}

TEST(ExpLog, Bounds) {
    struct Case {
        int type;
        bool wired;
        float x;
        float y;
    };
    // The over-range mark is chosen by the input, not by the result: e^85.1 is about 9.1e36 and
    // would still fit below 1.5e37, yet the mark is expected.
    const Case cases[] = {
        {kEexp, true, 85, static_cast<float>(std::exp(85.0L))},
        {kEexp, true, 85.1f, 1.5e37f},
        {kExp10, true, 36.7f, static_cast<float>(std::pow(10.0L, static_cast<long double>(36.7f)))},
        {kExp10, true, 36.71f, 1.5e37f},
        {kLn, true, 0, -1.5e37f},
        {kLn, true, -2, -1.5e37f},
        {kLg10, true, 0, -1.5e37f},
        {kLn, false, 0, 0}, // an unwired input reads 1.0
        {kLg10, false, 0, 0},
    };
    for (const Case& c : cases) {
        // Unwired cases still pass x = 0, which would give -1.5e37 if it were read; ln(1) = 0
        // shows it is not.
        BlockBench b(c.type, 1, {c.wired});
        b.rt.start();
        b.run({c.x});
        EXPECT_FLOAT_EQ(b.out(1), c.y) << "type " << c.type << " x " << c.x;
    }
}

} // namespace
} // namespace zm::device
