// MUDI through the device runtime: (X2*b + b0) * (X1*a + a0) / (X3*c + c0) against values
// computed here, with unwired inputs reading 1.0 or 0.0 by their offsets.
#include <gtest/gtest.h>

#include <vector>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kMudi = 5;

TEST(Mudi, Cases) {
    struct Case {
        std::vector<bool> wired;
        std::vector<float> params; // a b c a0 b0 c0
        std::vector<float> inputs;
        float y;
    };
    const Case cases[] = {
        {{true, true, true}, {2, 3, 1, 1, 0, 1}, {2, 4, 1}, (4.0f * 3 + 0) * (2.0f * 2 + 1) / (1 * 1 + 1)},
        {{true, true, true}, {1, 1, 0, 0, 0, 0}, {5, 5, 5}, 1.5e37f},      // zero denominator
        {{true, true, true}, {1, 1, 1, 0, 0, 0}, {1, 1, 1e-38f}, 1.5e37f}, // inside +-1e-37
        {{true, true, false}, {2, 3, 1, 1, 0, 0}, {2, 4}, (4.0f * 3) * (2.0f * 2 + 1)}, // X3 reads 1.0
        {{true, true, false}, {1, 1, 1, 0, 0, 2}, {3, 4}, 12.0f / 2},   // X3 reads 0.0
        {{false, false, false}, {2, 3, 4, 0, 0, 0}, {}, 2.0f * 3 / 4},  // every factor alone
        {{true, true, true}, {1, 1, 1, 0, 0, 0}, {-1e30f, 1e30f, 1e-20f}, -1.5e37f},
        {{true, true, true}, {1, 1, 1, 0, 0, 0}, {1e30f, 1e30f, 1e-20f}, 1.5e37f},
    };
    for (const Case& c : cases) {
        BlockBench b(kMudi, 3, c.wired);
        b.rt.go_offline();
        int16_t bad = 0;
        for (int i = 0; i < 6; ++i) {
            ASSERT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, static_cast<int16_t>(1000 + i),
                                                                    c.params[static_cast<std::size_t>(i)]),
                                 &bad),
                      0);
        }
        b.rt.start();
        int i = 0;
        for (float v : c.inputs) {
            b.rt.unit(100 + i++).set_aout(1, v);
        }
        b.rt.calc(kUnderTest);
        EXPECT_FLOAT_EQ(b.out(1), c.y) << "case with y " << c.y;
    }
}

TEST(Mudi, OffsetChangedOnlineRewiresAnUnwiredInput) {
    BlockBench b(kMudi, 3, {true, true, false});
    b.set_params({1, 1, 1, 0, 0, 0});
    b.rt.start();
    b.run({3, 4});
    EXPECT_FLOAT_EQ(b.out(1), 12.0f); // X3 reads 1.0
    int16_t bad = 0;
    ASSERT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, 1005, 2.0f), &bad), 0);
    b.run({3, 4}); // applies c0 = 2 at the end of this calc
    b.run({3, 4});
    EXPECT_FLOAT_EQ(b.out(1), 6.0f) << "with c0 = 2 the unwired X3 reads 0.0";
}

} // namespace
} // namespace zm::device
