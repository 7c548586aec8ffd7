// EXTR through the device runtime: sorting with input numbers, ties to the lower number,
// and inputs that are unwired or out of range dropping out of the ranking.
#include <gtest/gtest.h>

#include <vector>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kExtr = 30;

TEST(Extr, Table) {
    constexpr float kOver = 1.5e37f;
    struct Case {
        std::vector<bool> wired;
        std::vector<float> x;
        float max, mid, min;
        float max_no, mid_no, min_no;
    };
    const Case cases[] = {
        {{true, true, true}, {3, 1, 2}, 3, 2, 1, 1, 3, 2},
        {{true, true, true}, {-1, 8, 8}, 8, 8, -1, 2, 3, 1},
        {{true, true, true}, {5, 5, 5}, 5, 5, 5, 1, 2, 3}, // ties: lower number first
        {{true, false, true}, {4, 99, 4}, 4, 4, 4, 1, 1, 3}, // two valid: Max and Mid the larger
        {{false, false, false}, {1, 2, 3}, kOver, kOver, kOver, 0, 0, 0},
        {{false, false, true}, {1, 2, -7}, -7, -7, -7, 3, 3, 3},
        {{true, true, true}, {2e37f, 1, 2}, 2, 2, 1, 3, 3, 2}, // wired but over range
        {{true, true, true}, {0, -kOver, kOver}, 0, 0, 0, 1, 1, 1},
        {{true, true, true}, {-2e37f, 1, 1}, 1, 1, 1, 2, 2, 3},
    };
    for (const Case& c : cases) {
        BlockBench b(kExtr, {.analog = 3, .analog_wired = c.wired});
        b.rt.start();
        b.cycle({c.x[0], c.x[1], c.x[2]}, {});
        const float want[] = {c.max, c.mid, c.min, c.max_no, c.mid_no, c.min_no};
        for (int n = 1; n <= 6; ++n) {
            EXPECT_EQ(b.out(n), want[n - 1]) << c.x[0] << "," << c.x[1] << "," << c.x[2] << " output " << n;
        }
    }
}

TEST(Extr, StartValues) {
    BlockBench b(kExtr, {.analog = 3});
    b.rt.start();
    b.cycle({1, 2, 3}, {});
    b.rt.start(true);
    EXPECT_EQ(b.out(1), 3.0f);
    b.rt.start();
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(b.out(n), 0.0f);
        EXPECT_EQ(b.out(n + 3), 1.0f);
    }
}

} // namespace
} // namespace zm::device
