// LINEAR through the device runtime: the characteristic against values computed here from
// its points, unused points, the cascade input, and the output held while new points wait.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "blockserver/core/server_state.h"
#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kLinear = 7;

// x(k) is float parameter 2k - 1, y(k) parameter 2k; the defaults are x(k) = y(k) = k - 1.
int16_t x_code(int k) {
    return static_cast<int16_t>(1000 + 2 * (k - 1));
}
int16_t y_code(int k) {
    return static_cast<int16_t>(1001 + 2 * (k - 1));
}

TEST(Linear, Characteristic) {
    struct Case {
        const char* what;
        std::vector<std::pair<int16_t, float>> writes; // in order, offline
        bool cascaded;
        float x, casc;
        float y;
    };
    // y(k) = (k - 1)^2 over the default x points: a characteristic whose segments differ.
    std::vector<std::pair<int16_t, float>> squares;
    for (int k = 1; k <= 11; ++k) {
        squares.emplace_back(y_code(k), static_cast<float>((k - 1) * (k - 1)));
    }
    auto with = [&](std::vector<std::pair<int16_t, float>> more) {
        auto w = squares;
        w.insert(w.end(), more.begin(), more.end());
        return w;
    };
    const Case cases[] = {
        {"inside a segment", squares, false, 2.5f, 0, 4 + 0.5f * 5},
        {"on x(3): segment 2 ends there", squares, false, 2.0f, 0, 4},
        {"on x(1)", squares, false, 0.0f, 0, 0},
        {"below x(1), no cascade", squares, false, -5.0f, 0, 0},
        {"below x(1), cascaded", squares, true, -5.0f, 77.0f, 77.0f},
        {"above the last point: the cascade is not used", squares, true, 50.0f, 77.0f, 100},
        {"x(3) unused: one segment", with({{x_code(3), -32000.0f}}), false, 5.0f, 0, 1},
        {"x(3) unused, inside segment 1", with({{x_code(3), -32000.0f}}), false, 0.25f, 0, 0.25f},
        {"x(2) unused: Y follows X1", with({{x_code(2), -32000.0f}}), false, 123.5f, 0, 123.5f},
        {"x(2) unused, cascaded: Y follows Casc", with({{x_code(2), -32000.0f}}), true, 123.5f, -4.0f, -4.0f},
    };
    for (const Case& c : cases) {
        BlockBench b(kLinear, 2, {true, c.cascaded});
        int16_t bad = 0;
        for (const auto& [code, v] : c.writes) {
            ASSERT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, code, v), &bad), 0)
                << c.what;
        }
        b.rt.start();
        b.run({c.x, c.casc});
        EXPECT_FLOAT_EQ(b.out(1), c.y) << c.what;
    }
}

TEST(Linear, PointsKeepTheirOrderAndGap) {
    BlockBench b(kLinear, 2);
    int16_t bad = 0;
    // x(2) = 5000: x(1) may reach 5000 - 0.005 and no further.
    ASSERT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, x_code(11), 9000.0f), &bad), 0);
    for (int k = 10; k >= 2; --k) {
        ASSERT_EQ(
            b.rt.write(ParameterWriteMessage::single_float(kUnderTest, x_code(k), 5000.0f + k - 2), &bad), 0);
    }
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, x_code(1), 4999.995f), &bad), 0);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, x_code(1), 4999.996f), &bad), 108);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, x_code(3), 5000.004f), &bad), 108);
    // Near zero the gap is 0.0009. A block write checks its points against each other; a
    // refusal names the first bad one and keeps the old points.
    std::vector<float> points;
    for (int k = 1; k <= 11; ++k) {
        points.push_back(static_cast<float>(k - 1) * 0.001f);
        points.push_back(0.0f);
    }
    points[4] = points[2] + 0.0005f; // x(3) too close to x(2)
    const auto m = [&] {
        auto g = ParameterWriteMessage::group(kUnderTest, 4000, {}, {});
        g.bytes[5] = 22;
        for (int i = 0; i < 22; ++i) {
            g.put(8 + 4 * i, points[static_cast<std::size_t>(i)]);
        }
        return g;
    };
    EXPECT_EQ(b.rt.write(m(), &bad), 108);
    EXPECT_EQ(bad, 3) << "x(2) is the first value whose limit x(3) breaks";
    EXPECT_FLOAT_EQ(b.rt.unit(kUnderTest).fp_pending(5), 5001.0f);
    points[4] = points[2] + 0.00095f;
    EXPECT_EQ(b.rt.write(m(), &bad), 0);
    EXPECT_FLOAT_EQ(b.rt.unit(kUnderTest).fp(5), points[4]);
}

TEST(Linear, OutputHoldsWhileNewPointsWaitToBeStored) {
    BlockBench b(kLinear, 2, {true, false});
    b.rt.start();
    b.run({0.5f, 0});
    ASSERT_FLOAT_EQ(b.out(1), 0.5f);
    // Online, y(2) = 10 waits; the ring of retained writes is full, so it cannot be stored.
    auto& ring = blockserver::state().nv_writes;
    for (auto& e : ring.entries) {
        e.busy = 1;
    }
    int16_t bad = 0;
    ASSERT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, y_code(2), 10.0f), &bad), 0);
    for (int i = 0; i < 3; ++i) {
        b.run({0.75f, 0});
        EXPECT_FLOAT_EQ(b.out(1), 0.5f) << "held in cycle " << i;
    }
    for (auto& e : ring.entries) {
        e.busy = 0;
    }
    b.run({0.75f, 0}); // stores the points; the output still holds in this cycle
    EXPECT_FLOAT_EQ(b.out(1), 0.5f);
    b.run({0.75f, 0});
    EXPECT_FLOAT_EQ(b.out(1), 7.5f);
}

} // namespace
} // namespace zm::device
