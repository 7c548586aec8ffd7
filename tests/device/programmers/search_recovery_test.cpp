// APROG's search for the actual value and its recovery after a restart that kept its data,
// with the device clock set by the test.
#include <gtest/gtest.h>

#include "blockserver/blocks/programmers/aprog.h"
#include "tests/device/programmers/programmer_bench.h"

namespace zm::device {
namespace {

constexpr int kXval = 4;

ProgBench search_bench(const std::vector<Seg>& segs, int16_t smode, int16_t tprio, bool xval_wired, float xval) {
    ProgBench b(blocks::kTypeAprogd, segs, xval_wired ? std::vector<int>{kXval} : std::vector<int>{}, {kRun});
    b.write_float(kProg, 1000, kWp0);
    b.write_short(kProg, 1252, tprio);
    b.write_short(kProg, 1255, smode);
    b.write_short(kProg, 3002, 1); // Min:Sec
    b.start();
    b.set_ain(kXval, xval); // the sources' inits clear their outputs
    b.set_din(kRun, 1);
    b.cycle(); // start: the search is requested
    return b;
}

// Starting, the program meets the actual value where the first ramp crosses it.
TEST(ProgrammerSearch, StartsWhereTheProfileMeetsTheActualValue) {
    struct Case {
        const char* what;
        int16_t tprio;
        bool wired;
        float xval;
        float tnetto, wp;
    };
    const Case cases[] = {
        {"gradient priority: at the crossing", 0, true, 25, 1.5f, 25},
        {"unwired: at the start value", 0, false, 25, 0, kWp0},
        {"below the ramp: at its start", 0, true, 0, 0, kWp0},
        {"time priority: the time kept, the value taken", 1, true, 25, 0, 25},
    };
    for (const Case& c : cases) {
        ProgBench b = search_bench({{2, 30}, {2, 30}}, 0, c.tprio, c.wired, c.xval);
        b.cycle(); // the search
        EXPECT_EQ(b.state(), blocks::kStRunning) << c.what;
        EXPECT_NEAR(b.tnetto(), c.tnetto, 1e-4) << c.what;
        EXPECT_NEAR(b.wp(), c.wp, 1e-4) << c.what;
        b.cycle();
        EXPECT_NEAR(b.tnetto(), c.tnetto + 0.1f, 1e-4) << c.what << ": runs on from there";
    }
}

// Search by sections moves one segment per cycle while the profile keeps its direction.
TEST(ProgrammerSearch, BySectionsStepsOneSegmentPerCycle) {
    // From Wp 0 = 10: rising to 50 in four segments, then falling.
    const std::vector<Seg> rising = {{1, 20}, {1, 30}, {1, 40}, {1, 50}, {1, 15}};
    struct Case {
        float xval;
        std::vector<int> segno; // per search cycle until running
        float wp;
    };
    const Case cases[] = {
        {45, {2, 3, 4, 4}, 45}, // found in the fourth segment
        {55, {2, 3, 4, 4}, 50}, // beyond: stops at the last rising one, at its end
        {15, {1}, 15},          // found at once
    };
    for (const Case& c : cases) {
        ProgBench b = search_bench(rising, 1, 0, true, c.xval);
        std::vector<int> seen;
        for (int n = 0; n < 10 && (seen.empty() || b.state() == blocks::kStSearch); ++n) {
            b.cycle();
            seen.push_back(static_cast<int>(b.segno()));
        }
        EXPECT_EQ(seen, c.segno) << c.xval;
        EXPECT_EQ(b.state(), blocks::kStRunning) << c.xval;
        EXPECT_NEAR(b.wp(), c.wp, 1e-4) << c.xval;
    }
}

TEST(ProgrammerSearch, SearchOffAfterRunningLeavesTheProgram) {
    ProgBench b = search_bench({{2, 30}}, 2, 0, true, 25);
    b.cycles(6);
    const float t = b.tnetto();
    ASSERT_GT(t, 0.0f);
    ASSERT_EQ(b.command_short(502, 1), 0);
    b.cycle();
    b.cycle();
    EXPECT_NEAR(b.tnetto(), t + 0.1f, 1e-4);
}

// Mains return with "Cont.Time": the program advances by the time the device was off, from
// the full date and time of the last calc.
TEST(ProgrammerRecovery, ContinuesByTheOffTime) {
    struct Case {
        const char* what;
        int16_t turbo;
        DeviceClock off, on;
        float advance; // in the program's time unit; -1: to the end
    };
    const DeviceClock monday{2026, 3, 2, 10, 0, 0};
    const Case cases[] = {
        {"short, in seconds", 1, monday, {2026, 3, 2, 10, 1, 30}, 90},
        {"clock set back: no time", 1, monday, {2026, 3, 2, 9, 0, 0}, 0},
        {"clock set back a day over midnight", 0, monday, {2026, 3, 1, 23, 0, 0}, 0},
        {"eight days, in minutes", 0, monday, {2026, 3, 10, 10, 0, 0}, 8 * 1440},
        {"over a month end", 0, {2026, 2, 27, 22, 0, 0}, {2026, 3, 1, 1, 30, 0}, 27 * 60 + 30},
        {"three weeks: beyond the program", 0, monday, {2026, 3, 23, 10, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        // 20000 time units: long enough for eight days in minutes.
        ProgBench b(blocks::kTypeAprogd, {{10000, 110}, {10000, 10}}, {}, {kRun});
        b.write_float(kProg, 1000, kWp0);
        b.write_short(kProg, 3000, 2); // Cont.Time
        b.write_short(kProg, 3002, c.turbo);
        b.rt.set_clock(c.off);
        b.start();
        b.set_din(kRun, 1);
        b.cycles(12);
        const float before = b.tnetto();
        ASSERT_GT(before, 0.0f);
        b.rt.go_offline();
        b.rt.set_clock(c.on);
        ASSERT_TRUE(b.rt.start(true));
        // The data blocks' inits mark them changed: the first cycle walks the chain again,
        // the second recovers.
        b.cycles(2);
        if (c.advance < 0) {
            EXPECT_FLOAT_EQ(b.tnetto(), 20000) << c.what;
            EXPECT_EQ(b.end_out(), 1) << c.what;
            continue;
        }
        const float inc = c.turbo == 0 ? 0.1f / 60 : 0.1f;
        const float expected = before + c.advance;
        // The recovery cycle also runs one step.
        EXPECT_NEAR(b.tnetto(), expected + inc, 2e-3f * std::max(1.0f, expected / 1000)) << c.what;
        EXPECT_EQ(b.segno(), expected < 10000 ? 1 : 2) << c.what;
        EXPECT_EQ(b.state(), blocks::kStRunning) << c.what;
    }
}

// In an APRGD2 chain the advance stops at the end of the first wait segment on its way.
TEST(ProgrammerRecovery, ContTimeStopsAtAWaitSegment) {
    ProgBench b(blocks::kTypeAprgd2, {{2, 20, blocks::kSegTime}, {1, 30, blocks::kSegTimeWait}, {100, 40, 0}}, {},
                {kRun});
    b.write_float(kProg, 1000, kWp0);
    b.write_short(kProg, 3000, 2);
    b.write_short(kProg, 3002, 1);
    b.rt.set_clock({2026, 3, 2, 10, 0, 0});
    b.start();
    b.set_din(kRun, 1);
    b.cycles(5);
    b.rt.go_offline();
    b.rt.set_clock({2026, 3, 2, 10, 1, 0});
    ASSERT_TRUE(b.rt.start(true));
    b.cycles(2);
    EXPECT_EQ(b.state(), blocks::kStWait);
    EXPECT_EQ(b.segno(), 2);
    EXPECT_NEAR(b.wp(), 30, 1e-4);
    EXPECT_NEAR(b.tnetto(), 3.1f, 1e-4) << "the end of the wait segment, and the recovery cycle's step";
}

TEST(ProgrammerRecovery, OtherModes) {
    struct Case {
        int16_t pwrup;
        bool xval;
        bool searches;
    };
    for (const Case& c : {Case{0, true, false}, Case{1, true, true}, Case{1, false, false}}) {
        ProgBench b(blocks::kTypeAprogd, {{100, 110}}, c.xval ? std::vector<int>{kXval} : std::vector<int>{}, {kRun});
        b.write_float(kProg, 1000, kWp0);
        b.write_short(kProg, 3000, c.pwrup);
        b.write_short(kProg, 3002, 1);
        b.rt.set_clock({2026, 3, 2, 10, 0, 0});
        b.start();
        b.set_ain(kXval, kWp0); // the start's search finds the start
        b.set_din(kRun, 1);
        b.cycles(5);
        const float before = b.tnetto();
        ASSERT_NEAR(before, 0.3f, 1e-4);
        b.set_ain(kXval, 60);
        b.rt.go_offline();
        b.rt.set_clock({2026, 3, 2, 11, 0, 0});
        ASSERT_TRUE(b.rt.start(true));
        b.cycle();
        b.cycle();
        if (c.searches) {
            EXPECT_NEAR(b.tnetto(), 50, 1e-3) << "searched: where the ramp meets 60";
        } else {
            EXPECT_NEAR(b.tnetto(), before + 0.1f, 1e-3) << c.pwrup << " " << c.xval;
        }
    }
}

// X09 .. X05 take the search as page command 4 and sum the segment times along the
// data-block chain: a program of twelve segments spans two APROGD blocks.
TEST(ProgrammerSearch, XBuildsSearchOnThePageCommandAndSumTheChain) {
    std::vector<Seg> segs{{2, 110}};                // a ramp from Wp0 ...
    segs.insert(segs.end(), 11, Seg{1, 110});       // ... then eleven flat segments
    for (const auto build : {blockserver::catalogue_ZB84X09, blockserver::catalogue_ZB84X05}) {
        SCOPED_TRACE(build().name);
        ProgBench b(blocks::kTypeAprogd, segs, {kXval}, {kRun}, 0, false, {}, {0, 0}, build);
        ASSERT_EQ(b.data_blocks, 2);
        b.write_float(kProg, 1000, kWp0);
        b.write_short(kProg, 3002, 1); // Min:Sec
        b.start();
        b.set_ain(kXval, kWp0);
        b.set_din(kRun, 1);
        b.cycles(2); // started where the actual value meets the ramp: at its start
        EXPECT_EQ(b.segno(), 1);
        EXPECT_NEAR(b.trest() + b.tnetto(), 13.0f, 1e-3) << "the times of both data blocks";
        EXPECT_EQ(blocks::aprog_choice_rule_2(kProg, 3), 4) << "the search is offered";
        // The actual value halfway up the ramp: the page's search goes there.
        b.set_ain(kXval, 60);
        blocks::ProgrammerBlock r = b.record();
        r.page.command = blocks::kCmdSearch;
        blocks::write_programmer(kProg, r);
        b.cycle();
        EXPECT_NEAR(b.wp(), 60.0f, 1e-3);
        EXPECT_NEAR(b.tnetto(), 1.0f, 1e-3);
        EXPECT_NEAR(b.trest(), 12.0f, 1e-3);
    }
}

} // namespace
} // namespace zm::device
