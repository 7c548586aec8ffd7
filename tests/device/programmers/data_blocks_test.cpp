// The programmer data blocks: their summaries, the chain walk's statuses, a change that
// travels back to the head of a running chain, and the rate limit of APRGD2.
#include <gtest/gtest.h>

#include "tests/device/programmers/programmer_bench.h"

namespace zm::device {
namespace {

using blocks::read_summary;

TEST(ProgrammerData, Summaries) {
    struct Case {
        const char* what;
        int16_t type;
        std::vector<Seg> segs;
        float start; // APRGD2 start value (Wp 0 of the programmer)
        int16_t count;
        float total;
    };
    const Case cases[] = {
        {"first time off", blocks::kTypeAprogd, {}, 0, 0, 0},
        {"three segments", blocks::kTypeAprogd, {{2, 30}, {0, 50}, {3, 50}}, 0, 3, 5},
        {"rate 0.5 from 0 to 100", blocks::kTypeAprgd2, {{0.5f, 100, blocks::kSegRate}}, 0, 1, 200},
        {"rate from the start value", blocks::kTypeAprgd2, {{2, 100, blocks::kSegRateWait}}, 40, 1, 30},
        {"dwell, then a rate from the dwell's value", blocks::kTypeAprgd2,
         {{4, 70, blocks::kSegTime}, {5, 999, blocks::kSegDwell}, {10, 20, blocks::kSegRate}}, 0, 3, 14},
        {"digital", blocks::kTypeDprogd, {{1, 101}, {2.5f, 11}}, 0, 2, 3.5f},
    };
    for (const Case& c : cases) {
        ProgBench b(c.type, c.segs);
        if (c.type == blocks::kTypeAprgd2) {
            b.write_float(kProg, 1000, c.start);
        }
        b.start();
        b.cycles(2); // the programmer hands its Wp 0 to the first APRGD2, which then sums again
        const blocks::DataSummary s = read_summary(kFirstData);
        EXPECT_EQ(s.count, c.count) << c.what;
        EXPECT_NEAR(s.total, c.total, 1e-4) << c.what;
        EXPECT_TRUE(s.last) << c.what;
        if (c.type == blocks::kTypeAprgd2 && c.segs.size() > 1) {
            EXPECT_EQ(b.rt.unit(kFirstData).fp(4), 70.0f) << "the dwell's end value is its start value";
        }
    }
}

TEST(ProgrammerData, ChainWalkStatuses) {
    struct Case {
        const char* what;
        int segments;
        int extra;
        bool loop;
        int16_t status;
        int last_segment;
    };
    const Case cases[] = {
        {"two blocks", 15, 0, false, blocks::kChainValid, 14},
        {"a full block then an empty one", 10, 1, false, blocks::kChainValid, 9},
        {"endless", 20, 0, true, blocks::kChainEndless, 19},
        {"ends early: a loop behind the end is no error", 5, 1, true, blocks::kChainValid, 4},
    };
    for (const Case& c : cases) {
        std::vector<Seg> segs;
        for (int i = 0; i < c.segments; ++i) {
            segs.push_back({1.0f + static_cast<float>(i), static_cast<float>(i)});
        }
        ProgBench b(blocks::kTypeAprogd, segs, {}, {}, c.extra, c.loop);
        b.start();
        int s = 0;
        float total = 0;
        EXPECT_EQ(blocks::programmer_chain_walk(kFirstData, blocks::kTypeAprogd, &s, &total), c.status) << c.what;
        EXPECT_EQ(s, c.last_segment) << c.what;
        EXPECT_FLOAT_EQ(total, static_cast<float>(c.segments * (c.segments + 1) / 2)) << c.what;
        for (int k = 0; k < b.data_blocks; ++k) {
            EXPECT_FALSE(read_summary(kFirstData + k).visited) << c.what << " block " << k;
        }
    }
}

TEST(ProgrammerData, ChainOfMixedKindsIsInvalid) {
    DeviceRuntime rt;
    ASSERT_EQ(rt.load({{blocks::kTypeAprogd, 300, 1, 0, {{301, 1}}, {}},
                       {blocks::kTypeAprgd2, 301, 1, 300, {{0, 0}}, {}}}),
              "");
    int16_t bad = 0;
    for (int16_t pair = 0; pair < 10; ++pair) { // a full first block: the chain goes on
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_float(300, static_cast<int16_t>(1000 + 2 * pair), 1.0f), &bad), 0);
    }
    ASSERT_TRUE(rt.start());
    rt.calc(301); // a data block outputs its number from its first calc on
    rt.calc(300);
    int s = 0;
    float total = 0;
    EXPECT_EQ(blocks::programmer_chain_walk(300, blocks::kTypeAprogd, &s, &total), blocks::kChainInvalid);
}

// A value written into the fifth block of a running chain marks it; the mark travels back one
// block per cycle, and the programmer, running in the first block, takes the new total once
// the mark reaches it.
TEST(ProgrammerData, ChangeTravelsBackThroughFiveBlocks) {
    std::vector<Seg> segs(50, Seg{10, 5});
    ProgBench b(blocks::kTypeAprogd, segs, {}, {3});
    b.write_short(kProg, 3002, 1); // Min:Sec
    b.start();
    b.set_din(3, 1);
    b.cycles(10);
    ASSERT_EQ(b.segno(), 1);
    const float before = b.trest();
    EXPECT_NEAR(before, 500 - b.tnetto(), 1e-3);
    b.write_float(kFirstData + 4, 1000, 40); // first segment of the fifth block: 10 -> 40
    for (int step = 1; step <= 5; ++step) {
        b.cycle();
        for (int k = 0; k < 5; ++k) {
            const bool marked = step < 5 && k >= 5 - step;
            EXPECT_EQ(read_summary(kFirstData + k).changed, marked) << "after cycle " << step << ", block " << k + 1;
        }
        if (step < 5) {
            EXPECT_NEAR(b.trest(), 500 - b.tnetto(), 1e-3) << "after cycle " << step;
        }
    }
    EXPECT_NEAR(b.trest(), 530 - b.tnetto(), 1e-3);
    b.cycles(3);
    EXPECT_NEAR(b.trest(), 530 - b.tnetto(), 1e-3);
}

// A block write carries a type and its rate together: the rate's minimum follows the type
// written with it, so "Rate" with a rate of 0 is refused (it would divide by zero).
TEST(ProgrammerData, RateMinimumFollowsThePendingType) {
    ProgBench b(blocks::kTypeAprgd2, {});
    std::vector<float> floats(20, 0.0f);
    floats[0] = 0.0f;   // TpGr 1
    floats[1] = 100.0f; // Wp 1
    auto msg = [&](int16_t type1) {
        ParameterWriteMessage m = ParameterWriteMessage::group(kFirstData, 4000, {type1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {});
        m.bytes[5] = 20;
        for (int i = 0; i < 20; ++i) {
            m.put<float>(8 + 2 * 10 + 4 * i, floats[static_cast<std::size_t>(i)]);
        }
        return m;
    };
    int16_t bad = 0;
    EXPECT_EQ(b.rt.write(msg(blocks::kSegRate), &bad), 108);
    EXPECT_EQ(bad, 11);
    EXPECT_EQ(b.rt.unit(kFirstData).sp(1), 0) << "nothing of the refused write applies";
    EXPECT_EQ(b.rt.write(msg(blocks::kSegTime), &bad), 0);
    // Online: a type written but not yet live already sets the minimum of its rate.
    ASSERT_TRUE(b.rt.start());
    b.write_short(kFirstData, 1250, blocks::kSegRateWait);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_float(kFirstData, 1000, 0.0f), &bad), 108);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_float(kFirstData, 1000, 0.001f), &bad), 0);
    EXPECT_FLOAT_EQ(blocks::aprgd2_tpgr1_min(kFirstData), 0.001f);
    EXPECT_FLOAT_EQ(blocks::aprgd2_tpgr2_min(kFirstData), 0.0f);
}

} // namespace
} // namespace zm::device
