// APROG against a profile computed here: set-point, segment number, net and remaining times
// along a two-block program, halt, the end, the time units, preset, set-point limits and the
// write entry.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/device/programmers/programmer_bench.h"

namespace zm::device {
namespace {

// Twelve segments over two data blocks: a ramp, a zero-time jump, a flat piece, falls and
// rises.
const std::vector<Seg> kProfile = {{2, 30}, {0, 50},   {3, 50}, {1.5f, 20}, {1, 20}, {2, 60},
                                   {0.5f, 55}, {1, 0}, {2, 10}, {1, 40},    {2, 45}, {1.5f, 30}};

// The profile at program time t, right-continuous at the segment boundaries.
struct Point {
    long double wp;
    int segment; // 0-based
    long double segment_end_time;
};
Point profile_at(const std::vector<Seg>& segs, long double start, long double t) {
    long double at = 0;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        const long double d = segs[i].time;
        if (t < at + d) {
            return {start + (segs[i].value - start) * (t - at) / d, static_cast<int>(i), at + d};
        }
        at += d;
        start = segs[i].value;
    }
    return {start, static_cast<int>(segs.size()) - 1, at};
}
long double total_of(const std::vector<Seg>& segs) {
    long double t = 0;
    for (const Seg& s : segs) t += s.time;
    return t;
}
bool near_boundary(const std::vector<Seg>& segs, long double t) {
    long double at = 0;
    for (const Seg& s : segs) {
        at += s.time;
        if (std::fabs(static_cast<double>(t - at)) < 1e-3) return true;
    }
    return std::fabs(static_cast<double>(t)) < 1e-3;
}

constexpr int kReset = 4, kHalt = 8;

ProgBench running_bench(const std::vector<Seg>& segs, int16_t turbo = 1,
                        const blockserver::BuildData& (*build)() = blockserver::catalogue_ZB84N03) {
    ProgBench b(blocks::kTypeAprogd, segs, {}, {kRun, kHalt}, 0, false, {}, {0, 0}, build);
    b.write_float(kProg, 1000, kWp0);
    b.write_short(kProg, 3002, turbo);
    b.start();
    b.set_din(kRun, 1);
    b.cycles(2); // start, then the start's search in segment 1
    return b;
}

// X09 and X08 step their segments as the current line does.
TEST(Aprog, FollowsTheProfileAndHaltFreezesAllButGrossTime) {
    for (auto build : {blockserver::catalogue_ZB84N03, blockserver::catalogue_ZB84X09, blockserver::catalogue_ZB84X08}) {
        SCOPED_TRACE(build().name);
        ProgBench b = running_bench(kProfile, 1, build);
        const long double total = total_of(kProfile);
        ASSERT_EQ(b.state(), blocks::kStRunning);
        EXPECT_EQ(b.wp(), kWp0);
        bool halted = false;
        int checked = 0;
        float previous = b.tnetto();
        for (int n = 0; n < 400 && b.end_out() == 0; ++n) {
            b.cycle();
            const long double t = b.tnetto();
            const float step = b.tnetto() - previous;
            EXPECT_TRUE(std::fabs(step - 0.1f) < 1e-4 || step == 0.0f) << "t " << static_cast<double>(t);
            previous = b.tnetto();
            if (b.end_out() != 0 || near_boundary(kProfile, t)) {
                continue;
            }
            const Point p = profile_at(kProfile, kWp0, t);
            EXPECT_NEAR(b.wp(), static_cast<double>(p.wp), 1e-3) << "t " << static_cast<double>(t);
            EXPECT_EQ(b.segno(), p.segment + 1) << "t " << static_cast<double>(t);
            EXPECT_NEAR(b.trest(), static_cast<double>(total - t), 1e-3);
            EXPECT_NEAR(b.segres(), static_cast<double>(p.segment_end_time - t), 1e-3);
            ++checked;
            if (!halted && t > 5.25L) {
                halted = true;
                const float wp = b.wp(), tn = b.tnetto(), sr = b.segres(), tb = b.tbrutt();
                b.set_din(kHalt, 1);
                b.cycles(20);
                EXPECT_EQ(b.wp(), wp);
                EXPECT_EQ(b.tnetto(), tn);
                EXPECT_EQ(b.segres(), sr);
                EXPECT_NEAR(b.tbrutt(), tb + 2.0f, 1e-3) << "the gross time runs on";
                b.set_din(kHalt, 0);
                previous = b.tnetto();
            }
        }
        EXPECT_GT(checked, 150);
        EXPECT_EQ(b.end_out(), 1);
        EXPECT_EQ(b.run_out(), 0);
        EXPECT_EQ(b.segno(), 13) << "at the end: segments + 1";
        EXPECT_NEAR(b.tnetto(), static_cast<double>(total), 1e-3);
        EXPECT_EQ(b.trest(), 0);
        EXPECT_NEAR(b.wp(), 30, 1e-3);
        b.cycles(5);
        EXPECT_EQ(b.state(), blocks::kStEnd) << "Stop: the end holds";
    }
}

TEST(Aprog, TimeUnitCountsCyclesPerSegment) {
    for (int16_t turbo : {0, 1}) {
        ProgBench b = running_bench({{1, 5}}, turbo);
        int n = 0;
        while (b.end_out() == 0 && n < 1000) {
            b.cycle();
            ++n;
        }
        EXPECT_EQ(n, turbo == 0 ? 600 : 10) << "turbo " << turbo;
    }
}

TEST(Aprog, EndWithResetStartsAgain) {
    ProgBench b(blocks::kTypeAprogd, {{0.5f, 20}}, {}, {kRun});
    b.write_float(kProg, 1000, kWp0);
    b.write_short(kProg, 3001, 1); // PEnd Reset
    b.write_short(kProg, 3002, 1);
    b.start();
    b.set_din(kRun, 1);
    int n = 0;
    while (b.end_out() == 0 && n++ < 50) b.cycle();
    ASSERT_EQ(b.end_out(), 1);
    b.cycle();
    EXPECT_EQ(b.reset_out(), 1);
    EXPECT_EQ(b.wp(), kWp0);
    EXPECT_EQ(b.tnetto(), 0);
    b.cycles(11); // 0.8 s until the chain is resolved again and a start, its search, two steps
    EXPECT_EQ(b.reset_out(), 0);
    EXPECT_NEAR(b.tnetto(), 0.2f, 1e-4);
    EXPECT_EQ(b.end_out(), 0);
}

TEST(Aprog, Preset) {
    struct Case {
        int16_t mode; // 0 segment, 1 time
        float value;
        float tnetto;
        int segno;
        float wp;
    };
    const std::vector<Seg> segs = {{2, 30}, {3, 60}, {1, 0}, {4, 40}, {1, 50}};
    const Case cases[] = {
        {1, 3.5f, 3.5f, 2, 45},  // half way up the second ramp
        {1, 99, 11, 5, 50},      // limited to the total
        {0, 3, 5, 3, 60},        // start of the third segment
        {0, 999, 11, 5, 50},     // beyond the last: the end of the last segment
    };
    for (const Case& c : cases) {
        ProgBench b(blocks::kTypeAprogd, segs, {}, {kRun});
        b.write_float(kProg, 1000, kWp0);
        b.write_short(kProg, 3002, 1);
        b.write_short(kProg, 1251, c.mode);
        b.start();
        ASSERT_EQ(b.command(304, c.value), 0);
        b.cycle();
        EXPECT_EQ(b.dout(5), 1) << "preset output for one cycle";
        EXPECT_NEAR(b.tnetto(), c.tnetto, 1e-4) << c.mode << " " << c.value;
        EXPECT_EQ(b.segno(), c.segno) << c.mode << " " << c.value;
        EXPECT_NEAR(b.wp(), c.wp, 1e-3) << c.mode << " " << c.value;
        b.set_din(kRun, 1);
        b.cycle();
        EXPECT_EQ(b.dout(5), 0);
        EXPECT_EQ(b.end_out(), c.value > 10 ? 1 : 0) << "a preset at the end ends in the next cycle";
    }
}

// APRGD2 segment types: a timed ramp that waits at its end until run is given again, a rate
// from the value reached, and a step; the second block takes its start from the first.
TEST(Aprog, SegmentTypesOfAprgd2) {
    std::vector<Seg> segs(10, Seg{0.1f, 20, blocks::kSegDwell});
    segs[0] = {1, 20, blocks::kSegTimeWait};    // 10 -> 20 in 1 s, then wait
    segs[1] = {20, 60, blocks::kSegRate};       // 20 -> 60 at 20/s: 2 s
    segs[2] = {0.5f, 0, blocks::kSegStep};      // 0 at once, for 0.5 s
    segs[3] = {1, 0, blocks::kSegDwell};        // holds 0 (the 20 written is replaced)
    segs.push_back({10, 100, blocks::kSegRate}); // second block: 0 -> 100 at 10/s: 10 s
    ProgBench b(blocks::kTypeAprgd2, segs, {}, {});
    b.write_float(kProg, 1000, kWp0);
    b.write_short(kProg, 3002, 1);
    b.start();
    ASSERT_EQ(b.command_short(500, 1), 0);
    auto run_until = [&](auto done) {
        for (int n = 0; n < 200 && !done(); ++n) b.cycle();
    };
    run_until([&] { return b.state() == blocks::kStWait; });
    EXPECT_NEAR(b.tnetto(), 1.0f, 1e-4);
    EXPECT_EQ(b.run_out(), 0);
    EXPECT_NEAR(b.wp(), 20, 1e-4);
    b.cycles(5);
    EXPECT_NEAR(b.tnetto(), 1.0f, 1e-4) << "waiting";
    ASSERT_EQ(b.command_short(500, 1), 0);
    run_until([&] { return b.tnetto() >= 2.0f - 1e-4f; });
    EXPECT_NEAR(b.wp(), 40, 1e-3) << "half way at 20/s";
    run_until([&] { return b.tnetto() >= 3.2f - 1e-4f; });
    EXPECT_EQ(b.segno(), 3);
    EXPECT_EQ(b.wp(), 0) << "a step segment jumps";
    // Segments 4 to 10 hold 0 for 1 + 6 x 0.1 s; the rate in the second block starts there.
    const float block2 = 1.0f + 2.0f + 0.5f + 1.0f + 0.6f;
    run_until([&] { return b.tnetto() >= block2 + 5.0f - 1e-4f; });
    EXPECT_EQ(b.segno(), 11);
    EXPECT_NEAR(b.wp(), 50, 1e-2);
    EXPECT_NEAR(b.trest(), 5.0f, 1e-3);
}

TEST(Aprog, SetpointStaysWithinItsLimits) {
    ProgBench b(blocks::kTypeAprogd, {{1, 100}, {1, -50}}, {}, {kRun});
    b.write_float(kProg, 1001, -20);
    b.write_float(kProg, 1002, 70);
    b.write_short(kProg, 3002, 1);
    b.start();
    b.set_din(kRun, 1);
    float lo = 1e9f, hi = -1e9f;
    for (int n = 0; n < 30; ++n) {
        b.cycle();
        lo = std::min(lo, b.wp());
        hi = std::max(hi, b.wp());
    }
    EXPECT_EQ(lo, -20);
    EXPECT_EQ(hi, 70);
}

TEST(Aprog, EmptyOrUnusableProgramStaysReset) {
    for (bool unusable : {false, true}) {
        ProgBench b(blocks::kTypeAprogd, {}, {}, {kRun});
        if (unusable) {
            // DBlock from an ABSV instead of a data block.
            b.rt.unit(kProg).set_ain_source(2, 0);
        }
        b.start();
        b.set_din(kRun, 1);
        b.cycles(5);
        EXPECT_EQ(b.state(), blocks::kStReset) << unusable;
        EXPECT_EQ(b.reset_out(), 1);
        EXPECT_EQ(b.run_out(), 0);
        EXPECT_EQ(b.segno(), 0);
    }
}

TEST(Aprog, Writes) {
    ProgBench b(blocks::kTypeAprogd, {{1, 5}}, {}, {kRun});
    struct Case {
        int code;
        float value;
        bool is_short;
        uint8_t result;
    };
    b.write_short(kProg, 1254, 5); // RecMax 5
    const Case cases[] = {
        {500, 1, true, 103},   // run is wired
        {501, 1, true, 0},     // reset request
        {501, 2, true, 108},
        {300, 6, false, 108},  // beyond RecMax
        {300, 5, false, 0},
        {304, 1e6f, false, 108},
        {305, 1, false, 0},    // not manual: ignored
        {504, 1, true, 103},   // manfree not wired
        {777, 0, true, 105},
        {1001, 50, false, 0},  // W0 50: Wp 0 (0) would now lie below it ...
        {1000, 10, false, 108}, // ... and W100 bounds it too
    };
    for (const Case& c : cases) {
        const uint8_t r = c.is_short ? b.command_short(c.code, static_cast<int16_t>(c.value)) : b.command(c.code, c.value);
        EXPECT_EQ(r, c.result) << c.code << " " << c.value;
    }
    int16_t bad = 0;
    // Dp 4 is the fourth value of the block write; nothing of it applies.
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kProg, 4000, {1, 0, 1, 4, 5, 0}, {60, 50, 100}), &bad), 108);
    EXPECT_EQ(bad, 4);
    EXPECT_EQ(b.rt.unit(kProg).sp(1), 0);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kProg, 4000, {1, 0, 1, 2, 5, 0}, {60, 70, 65}), &bad), 108);
    EXPECT_EQ(bad, 7) << "with W0 above W100 no Wp 0 fits";
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kProg, 4000, {1, 0, 1, 2, 5, 0}, {60, 50, 100}), &bad), 0);
    EXPECT_EQ(b.rt.unit(kProg).fp(1), 60);
    // Reads: the status byte (none before the first init) and the set-point.
    ParameterWriteMessage m = ParameterWriteMessage::single_short(kProg, 0, 0);
    EXPECT_EQ(b.rt.write(m, &bad), 102);
    b.start();
    b.cycle();
    m = ParameterWriteMessage::single_short(kProg, 0, 0);
    ASSERT_EQ(b.rt.write(m, &bad), 0);
    EXPECT_EQ(bad, 1);
    EXPECT_EQ(m.bytes[4] & 4, 4) << "in reset";
    m = ParameterWriteMessage::single_short(kProg, -5, 0);
    ASSERT_EQ(b.rt.write(m, &bad), 0);
    EXPECT_EQ(bad, 4);
    EXPECT_EQ(m.float_value(), 60);
}


// X02 and X01 limit the program to 1..99 whatever RecMax says. They number blocks up to 250
// only, so this bench sits below it: the programmer, a ProgNo source and two data blocks whose
// chain the case shapes.
TEST(Aprog, OldestBuildsResetAndChainWalk) {
    using BuildFn = const blockserver::BuildData& (*)();
    using namespace blockserver;
    constexpr int kP = 200, kSrc = 100, kD1 = 210, kD2 = 211;
    struct Case {
        const char* what;
        BuildFn build;
        InputSource dblock;     // DBlock of the programmer
        InputSource second_next; // the second data block's successor
        float progno;
        float program;
        int16_t chain;
    };
    const Case cases[] = {
        {"ends properly", catalogue_ZB84X01, {kD1, 1}, {0, 0}, 150, 99, blocks::kChainValid},
        {"X02 as X01", catalogue_ZB84X02, {kD1, 1}, {0, 0}, 42, 42, blocks::kChainValid},
        {"below 1", catalogue_ZB84X02, {kD1, 1}, {0, 0}, -3, 1, blocks::kChainValid},
        {"loops back: in use", catalogue_ZB84X01, {kD1, 1}, {kD1, 1}, 7, 7, blocks::kChainEndless},
        {"not a data block", catalogue_ZB84X01, {kD1, 1}, {kSrc, 1}, 7, 7, blocks::kChainInvalid},
        {"the newer line keeps its recipe bound", catalogue_ZB84X05, {kD1, 1}, {0, 0}, 150, 10, blocks::kChainValid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceRuntime rt(c.build());
        std::vector<InputSource> analog(5, InputSource{0, 0});
        analog[1] = c.dblock;
        analog[2] = {kSrc, 1};
        ASSERT_EQ(rt.load({{1, kSrc, 1, 0, {{0, 0}}, {}},
                           {blocks::kTypeAprogd, kD1, 1, kSrc, {{kD2, 1}}, {}},
                           {blocks::kTypeAprogd, kD2, 1, kD1, {c.second_next}, {}},
                           {blocks::kTypeAprog, kP, 1, kD2, analog, std::vector<InputSource>(9, {0, 0})}}),
                  "");
        int16_t bad = 0;
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_float(kP, 1000, 12.5f), &bad), 0);
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_short(kP, 1254, 10), &bad), 0); // RecMax
        for (int block : {kD1, kD2}) { // full blocks: the chain goes on to the next
            for (int16_t pair = 0; pair < 10; ++pair) {
                ASSERT_EQ(rt.write(ParameterWriteMessage::single_float(static_cast<int16_t>(block),
                                                                        static_cast<int16_t>(1000 + 2 * pair), 1.0f),
                                   &bad),
                          0);
            }
        }
        ASSERT_TRUE(rt.start());
        rt.unit(kSrc).set_aout(1, c.progno);
        for (int n = 0; n < 8; ++n) {
            rt.calc(kD1);
            rt.calc(kD2);
            rt.calc(kP);
        }
        const blocks::Unit p = rt.unit(kP);
        EXPECT_EQ(p.aout(7), c.program) << "ProgNo";
        EXPECT_EQ(p.dout(2), 1) << "reset";
        EXPECT_EQ(p.dout(3), 0) << "end";
        for (int out : {2, 3, 4}) {
            EXPECT_EQ(p.aout(out), 0.0f) << "TNetto, TBrutt, TRest: " << out;
        }
        EXPECT_EQ(p.aout(1), 12.5f) << "Wp";
        EXPECT_EQ(p.aout(6), 12.5f) << "WEnd";
        blocks::ProgrammerBlock b;
        ASSERT_TRUE(blocks::read_programmer(kP, &b));
        EXPECT_EQ(b.records[b.toggle].chain_status, c.chain);
        EXPECT_EQ(b.records[b.toggle].segment, 0);
        for (int block : {kD1, kD2}) {
            EXPECT_FALSE(blocks::read_summary(block).visited) << block;
        }
    }
}

} // namespace
} // namespace zm::device
