// The gates AND, OR, EXOR, AND_2, OR_2 and NOT through the device runtime: bitwise on the
// 16-bit inputs, unwired AND inputs reading 1 and the others 0.
#include <gtest/gtest.h>

#include <vector>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

// Feeds gates through source units and checks the first output, plus the inverted second output of
// AND, OR and EXOR. The table test starts the runtime, puts the inputs on the sources and
// calculates the gate alone; the start test looks at the outputs with no calculation in between.
// The first output can carry several bits, while the second is a plain 0 or 1: a result of 3 gives
// 0 there.
enum GateType { kAnd = 60, kNot = 61, kOr = 62, kExor = 64, kAnd2 = 160, kOr2 = 162 };

TEST(Gates, Table) {
    struct Case {
        int type;
        std::vector<bool> wired;
        std::vector<int16_t> in;
        int16_t z;
    };
    const Case cases[] = {
        {kAnd, {true, false, false, false}, {1}, 1}, // unwired AND inputs read 1
        {kAnd, {true, true, true, true}, {1, 1, 0, 1}, 0},
        {kAnd, {true, true, true, true}, {3, 7, 3, 3}, 3}, // bitwise
        {kOr, {false, false, false, false}, {}, 0},
        {kOr, {true, true, true, true}, {0, 0, 2, 0}, 2},
        {kExor, {true, true}, {1, 1}, 0},
        {kExor, {true, true}, {1, 0}, 1},
        {kExor, {true, true}, {3, 1}, 2},
        {kAnd2, {true, true}, {2, 1}, 0},
        {kAnd2, {false, true}, {0, 1}, 1},
        {kOr2, {true, true}, {2, 1}, 3},
        {kNot, {true}, {0}, 1},
        {kNot, {true}, {5}, 0},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.wired.size());
        BlockBench b(c.type, {.digital = n, .digital_wired = c.wired});
        b.rt.start();
        std::vector<int16_t> in = c.in;
        // A row may list fewer values than inputs, as the first does with one for four; the rest
        // become 0. AND still yields 1 there, which shows that the unwired inputs do not take that
        // 0.
        in.resize(static_cast<std::size_t>(n), 0);
        for (int i = 0; i < n; ++i) {
            b.rt.unit(BlockBench::kFirstDigitalSource + i).set_dout(1, in[static_cast<std::size_t>(i)]);
        }
        b.rt.calc(BlockBench::kUnderTest);
        EXPECT_EQ(b.dout(1), c.z) << "type " << c.type;
        if (c.type == kAnd || c.type == kOr || c.type == kExor) {
            EXPECT_EQ(b.dout(2), c.z == 0 ? 1 : 0) << "type " << c.type;
        }
    }
}

TEST(Gates, StartValues) {
    struct Case {
        int type, inputs;
        int16_t z, not_z;
    };
    // NOT carries -1 as not_z, which skips the check of a second output.
    for (const Case& c :
         {Case{kAnd, 4, 0, 1}, Case{kOr, 4, 0, 1}, Case{kExor, 2, 0, 1}, Case{kNot, 1, 0, -1}}) {
        BlockBench b(c.type, {.digital = c.inputs});
        // 7 is no start value, so it tells the two starts apart.
        b.rt.unit(BlockBench::kUnderTest).set_dout(1, 7);
        b.rt.start(true);
        EXPECT_EQ(b.dout(1), 7) << "a warm start keeps the output, type " << c.type;
        b.rt.start();
        EXPECT_EQ(b.dout(1), c.z) << "type " << c.type << ": 0 until the first calc";
        if (c.not_z >= 0) {
            EXPECT_EQ(b.dout(2), c.not_z);
        }
    }
}

} // namespace
} // namespace zm::device
