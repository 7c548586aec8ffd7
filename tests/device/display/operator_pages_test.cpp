// VWERT, VBAR, VPARA and VTREND through the device runtime: their page records, edits that
// come back as retained start values, parameter jobs to other blocks, and the trend ring.
#include <gtest/gtest.h>

#include <cstring>

#include "blockserver/core/rings.h"
#include "blockserver/display/vbar.h"
#include "blockserver/display/vpara.h"
#include "blockserver/display/vtrend.h"
#include "blockserver/display/vwert.h"
#include "tests/device/display/display_bench.h"

namespace zm::blockserver::display {
namespace {

// Takes the entry by value and returns the changed copy, so a block can be built and linked behind
// its predecessor in one expression. The numbers must match the load list: 101 names 100, and 102
// names 101.
device::BlockEntry chained(device::BlockEntry e, int predecessor) {
    e.predecessor = predecessor;
    return e;
}

TEST(Vwert, RadioLinesClearEachOtherAndPushButtonsStoreNothing) {
    DisplayBench b;
    ASSERT_EQ(b.rt.load({DisplayBench::block(kTypeVwert, 100, 7, 9)}), "");
    for (int n : {1, 2, 3}) {
        ASSERT_EQ(b.rt.write(single_write(100, 3006 + n - 1, kLineRadio)), 0);
    }
    ASSERT_EQ(b.rt.write(single_write(100, 3006 + 4, kLinePushButton)), 0); // line 5
    ASSERT_TRUE(b.rt.start());
    const blocks::Unit u = b.rt.unit(100);
    ASSERT_EQ(b.rt.write(single_write(100, 1250, 1)), 0);
    ASSERT_EQ(b.rt.write(single_write(100, 1252, 1)), 0);
    b.calc(100);
    EXPECT_EQ(u.sp(3), 1);
    ASSERT_EQ(b.rt.write(single_write(100, 1251, 1)), 0); // z 2
    ASSERT_EQ(b.rt.write(single_write(100, 1254, 1)), 0); // z 5, a push button
    b.calc(100);
    EXPECT_EQ(u.sp(1), 0);
    EXPECT_EQ(u.sp(2), 1);
    EXPECT_EQ(u.sp(3), 0);
    EXPECT_EQ(u.sp(5), 0);
    EXPECT_EQ(u.dout(2), 1);
    EXPECT_EQ(u.dout(3), 0);
    // The same through a write of all parameters.
    ASSERT_EQ(b.rt.write(ParameterWriteMessage::group(100, 4000, {1, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 0})), 0);
    b.calc(100);
    EXPECT_EQ(u.sp(1), 1);
    EXPECT_EQ(u.sp(2), 0) << "written as 0, and line 1 switched on";
    EXPECT_EQ(u.sp(5), 0);
}

TEST(Vwert, EditsBecomeRetainedStartValuesAndLimitsFollowAnAlarmBlock) {
    DisplayBench b;
    auto allp = DisplayBench::block(40, 100, 1, 0);
    auto front = chained(DisplayBench::block(kTypeVwert, 101, 7, 9), 100);
    auto behind = chained(DisplayBench::block(kTypeVwert, 102, 7, 9), 101);
    front.analog[0] = {100, 1};
    behind.analog[6] = {101, 7}; // "Casc" from the front page's "Bl-no"
    ASSERT_EQ(b.rt.load({allp, front, behind}), "");
    ASSERT_EQ(b.rt.write(single_write_float(100, 1000, 50.0f)), 0); // H 1
    ASSERT_EQ(b.rt.write(single_write_float(100, 1002, -5.0f)), 0); // L 1
    ASSERT_TRUE(b.rt.start());
    VwertRecord* r = vwert_record(101);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(oppage_head(101), &r->head);
    EXPECT_EQ(r->next_page, 102);
    EXPECT_EQ(vwert_record(102)->prev_page, 101);
    EXPECT_EQ(r->analog_edit[0].min, -5.0f);
    EXPECT_EQ(r->analog_edit[0].max, 50.0f);
    EXPECT_EQ(r->analog_edit[1].max, 999999.0f) << "the start value's own limit";

    // After the start a parameter write stays pending until the owning block's calc. Block 100
    // must therefore run before block 101, or the page would still read the old limit of 50.
    ASSERT_EQ(b.rt.write(single_write_float(100, 1000, 70.0f)), 0); // online: at ALLP's calc
    b.calc(100);
    b.calc(101);
    EXPECT_EQ(r->analog_edit[0].max, 70.0f) << "while the alarm block runs";

    // Empties the queue first, so that the count of 1 checked below can come from the edit alone.
    b.rt.drain_nv_writes();
    r->analog_edit[1].value = 12.5f;
    r->analog_edit[1].done = 1;
    b.calc(101);
    EXPECT_EQ(r->analog_edit[1].done, 0);
    EXPECT_EQ(b.rt.unit(101).fp(2), 12.5f);
    EXPECT_EQ(b.rt.unit(101).aout(2), 12.5f);
    EXPECT_EQ(b.rt.unit(101).aout(8), 2.0f) << "Line";
    EXPECT_EQ(b.rt.unit(101).dout(7), 1) << "change";
    EXPECT_EQ(b.rt.drain_nv_writes(), 1) << "the start values made retained";
    // The change output is a pulse of one calc: a second calc without a new edit drops it.
    b.calc(101);
    EXPECT_EQ(b.rt.unit(101).dout(7), 0);
}

TEST(Vwert, StoreEdgeTakesTheInputsAsStartValues) {
    DisplayBench b;
    ASSERT_EQ(b.rt.load({DisplayBench::block(kTypeVwert, 100, 7, 9)}), "");
    ASSERT_TRUE(b.rt.start());
    b.set_ain(100, 3, 4.5f);
    // Line d n is digital input 2 + n, so d 4 is input 6. Input 9 triggers the store on its rising
    // edge, so the values are set before the calc that sees it.
    b.set_din(100, 2 + 4, 1); // d 4
    b.set_din(100, 9, 1);
    b.calc(100);
    EXPECT_EQ(b.rt.unit(100).fp(3), 4.5f);
    EXPECT_EQ(b.rt.unit(100).sp(4), 1);
    b.set_ain(100, 3, 9.0f);
    b.calc(100); // no new edge
    EXPECT_EQ(b.rt.unit(100).fp(3), 4.5f);
}

// Checks what the start puts into the bar record from the text pool, then what a calc copies from
// the inputs and takes back from an edit.
TEST(Vbar, RecordTextsMarksAndEdits) {
    DisplayBench b;
    ASSERT_EQ(b.rt.load({DisplayBench::block(kTypeVbar, 100, 8, 3)}), "");
    uint32_t word = 0;
    ASSERT_NE(text_field_ptr(100, 2, &word), 0);
    std::memcpy(&state().data_pool[word], "Te    kg    ", 12);
    b.set_ain(100, 6, 40.0f); // Mark12 wired
    ASSERT_TRUE(b.rt.start());
    VbarRecord* r = vbar_record(100);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r->texts[0], 2), "Te");
    // The length is given explicitly because the expected text contains zero bytes; without it the
    // string would end after "Te". The second part still starts at offset 6, so the cut blanks
    // become zeros and nothing moves up.
    EXPECT_EQ(std::string(r->texts[0], 8), std::string("Te\0\0\0\0kg", 8))
        << "blanks ending the first six characters are cut";
    EXPECT_EQ(r->bars[0].high, 100.0f);
    b.set_ain(100, 3, 33.0f);
    b.calc(100);
    EXPECT_EQ(r->bars[0].value, 33.0f);
    EXPECT_EQ(r->marks[1], 40.0f);
    EXPECT_EQ(r->marks[0], kNoMark) << "an open mark input";
    r->edit[1].value = 7.0f;
    r->edit[1].done = 1;
    b.calc(100);
    EXPECT_EQ(b.rt.unit(100).aout(2), 7.0f);
}

// The target has 12 parameters, numbered with the six short ones first. Number 3 is thus short
// code 1250 + 2 = 1252 with 2 bytes, number 7 is the first float, 1000, with 4 bytes, and number
// 12 is 1000 + 5 = 1005. Number 13 is past the end and resolves to code 0 and size 0.
TEST(Vpara, NumbersCountShortParametersFirstAndStoreSendsJobs) {
    DisplayBench b;
    auto target = DisplayBench::block(kTypeVwert, 100, 7, 9); // 6 short, 6 float parameters
    auto vpara = chained(DisplayBench::block(kTypeVpara, 101, 6, 3), 100);
    vpara.analog[0] = {100, 1};
    vpara.analog[1] = {100, 2};
    ASSERT_EQ(b.rt.load({target, vpara}), "");
    struct Case {
        int16_t number;
        int16_t code;
        int16_t size;
    } cases[] = {{3, 1252, 2}, {7, 1000, 4}, {12, 1005, 4}, {13, 0, 0}, {99, 0, 0}};
    for (int i = 0; i < 5; ++i) {
        // Each line has a pair of codes, the target block at 3000 + 2i and the parameter number at
        // 3001 + 2i; the third line uses 3004 and 3005.
        ASSERT_EQ(b.rt.write(single_write(101, 3000 + 2 * i, 100)), 0);
        ASSERT_EQ(b.rt.write(single_write(101, 3001 + 2 * i, cases[i].number)), 0);
    }
    EXPECT_EQ(b.rt.write(single_write(101, 1000, 0)), 105) << "no parameters";
    ASSERT_TRUE(b.rt.start());
    VparaRecord* r = vpara_record(101);
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r->lines[i].code, cases[i].code) << cases[i].number;
        EXPECT_EQ(r->lines[i].size, cases[i].size) << cases[i].number;
    }
    EXPECT_EQ(r->lines[0].target, 100);
    EXPECT_EQ(r->lines[2].has_handler, 0) << "X 3 is open";

    b.set_ain(101, 1, 1.0f);
    b.set_ain(101, 2, 8.25f);
    b.set_din(101, 3, 1);
    b.calc(101);
    EXPECT_EQ(b.rt.drain_param_jobs(), 2);
    EXPECT_EQ(b.rt.unit(100).sp_pending(3), 1);
    EXPECT_EQ(b.rt.unit(100).fp_pending(1), 8.25f);
    b.calc(100);
    b.calc(101);
    EXPECT_EQ(b.rt.unit(101).aout(1), 1.0f);
    EXPECT_EQ(b.rt.unit(101).aout(2), 8.25f);
    EXPECT_EQ(b.rt.unit(101).dout(3), 1) << "a line without handler answers 1 to the store";
    EXPECT_EQ(display_words().store_change_flags & 0x08, 0x08);
}

TEST(Vtrend, SampleLimitFollowsTheUnit) {
    DisplayBench b;
    ASSERT_EQ(b.rt.load({DisplayBench::block(kTypeVtrend, 100, 1, 4)}), "");
    EXPECT_EQ(b.rt.write(single_write_float(100, 3050, 0.01f)), 108);
    EXPECT_EQ(blocks::vtrend_sample_min(100), 0.2f);
    EXPECT_EQ(b.rt.write(single_write(100, 3000, 2)), 0); // hours
    EXPECT_EQ(blocks::vtrend_sample_min(100), 0.01f);
    EXPECT_EQ(b.rt.write(single_write_float(100, 3050, 0.01f)), 0);
    // Going back to seconds is accepted although the stored 0.01 is below the limit of that unit;
    // the pending sample time is raised to 0.2 instead.
    EXPECT_EQ(b.rt.write(single_write(100, 3000, 0)), 0); // back to seconds
    EXPECT_EQ(b.rt.unit(100).fc_pending(1), 0.2f);
    // The same 0.05 passes with unit 2, whose limit is 0.01, and fails with unit 0, whose limit is
    // 0.2. The refused write must leave no trace, so the unit from this accepted one still stands.
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(100, 4010, {2, 1}, {0.05f, 0.0f, 100.0f})), 0);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(100, 4010, {0, 1}, {0.05f, 0.0f, 100.0f})), 108)
        << "the new unit applies while the sample time is checked";
    EXPECT_EQ(b.rt.unit(100).sc_pending(1), 2) << "and is restored on failure";
}

TEST(Vtrend, RingFillsWrapsSurvivesAWarmRestartAndReadsOut) {
    DisplayBench b;
    ASSERT_EQ(b.rt.load({DisplayBench::block(kTypeVtrend, 100, 1, 4)}), "");
    ASSERT_EQ(b.rt.write(single_write_float(100, 3051, 0.0f)), 0);
    ASSERT_EQ(b.rt.write(single_write_float(100, 3052, 200.0f)), 0);
    b.set_din(100, 4, 0); // "sample" wired: a sample per rising edge
    ASSERT_TRUE(b.rt.start());
    TrendRing* ring = vtrend_ring(100);
    VtrendRecord* r = vtrend_record(100);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(r->unit_code, 0);
    EXPECT_EQ(b.rt.unit(100).aout(2), 100.0f);
    // Raises and lowers the sample input with a calc for each level, so one call stores exactly
    // one sample and leaves the input low for the next edge.
    auto sample = [&](float x) {
        b.set_ain(100, 1, x);
        b.set_din(100, 4, 1);
        b.calc(100);
        b.set_din(100, 4, 0);
        b.calc(100);
    };
    // Each sample's value equals its index, which the checks below rely on. With the range 0 to
    // 200, sample 100 lies halfway and gets position 500 on a scale of 0 to 1000.
    for (int i = 0; i < 249; ++i) {
        sample(static_cast<float>(i));
    }
    EXPECT_EQ(b.rt.unit(100).dout(1), 0);
    EXPECT_EQ(ring->positions[100], 500);
    // The 250th sample goes into slot 249 and wraps the write index to 0. Its value is below the
    // range, which is stored as position -1; the 300 that follows is above it and becomes 1001.
    sample(-1.0f);
    EXPECT_EQ(b.rt.unit(100).dout(1), 1) << "ready after 250 samples";
    EXPECT_EQ(ring->write_index, 0);
    EXPECT_EQ(ring->positions[249], -1);
    EXPECT_EQ(r->count, 250);
    EXPECT_EQ(b.rt.unit(100).aout(1), 0.0f) << "X-125: the sample at the write index";
    sample(300.0f);
    EXPECT_EQ(ring->write_index, 1);
    EXPECT_EQ(ring->positions[0], 1001);

    // The negative code turns the write into a read, and the answer comes back in the same
    // message. The floats start at byte 12, so the last of the 25 is at 12 + 4 * 24 = 108. Only
    // slot 0 has been overwritten, so samples 25 to 49 still equal their index.
    ParameterWriteMessage m{};
    m.put<int16_t>(0, 100);
    m.put<int16_t>(2, -4181); // samples 25..49
    EXPECT_EQ(b.rt.write(m), 0);
    EXPECT_EQ(m.bytes[4], 2);
    EXPECT_EQ(m.bytes[5], 25);
    EXPECT_EQ(m.get<int16_t>(8), kTypeVtrend);
    EXPECT_EQ(m.get<int16_t>(10), 1);
    EXPECT_EQ(m.get<float>(12), 25.0f);
    EXPECT_EQ(m.get<float>(12 + 4 * 24), 49.0f);

    // The gap mark takes two slots, 1001 and then -1, which moves the write index from 1 to 3. The
    // cold start below empties the ring and drops the ready output.
    ASSERT_TRUE(b.rt.start(true)); // warm: the samples stay, a gap mark follows
    EXPECT_EQ(ring->positions[1], 1001);
    EXPECT_EQ(ring->positions[2], -1);
    EXPECT_EQ(ring->write_index, 3);
    EXPECT_EQ(ring->samples[0], 300.0f);
    ASSERT_TRUE(b.rt.start(false));
    EXPECT_EQ(ring->count, 0);
    EXPECT_EQ(b.rt.unit(100).dout(1), 0);
}

TEST(Vtrend, IntervalSamplingAndTheTrendGraphOfItsRing) {
    DisplayBench b;
    ASSERT_EQ(b.rt.load({DisplayBench::block(kTypeVtrend, 100, 1, 4)}), "");
    // The sample input stays unwired here, so the interval decides when a sample is taken. Holding
    // each value for five calcs gives one sample per value.
    ASSERT_EQ(b.rt.write(single_write_float(100, 3050, 0.5f)), 0); // every 0.5 s: 5 calcs of slot 1
    ASSERT_TRUE(b.rt.start());
    TrendRing* ring = vtrend_ring(100);
    EXPECT_EQ(vtrend_record(100)->unit_code, 1);
    const float xs[] = {0.0f, 100.0f, 50.0f};
    for (float x : xs) {
        b.set_ain(100, 1, x);
        for (int i = 0; i < 5; ++i) {
            b.calc(100);
        }
    }
    EXPECT_EQ(ring->count, 3);
    EXPECT_EQ(ring->positions[1], 1000);
    b.set_din(100, 2, 1); // "disabl": frozen
    // Ten calcs would be enough for two more samples, so an unchanged count shows that the input
    // really stops the sampling.
    for (int i = 0; i < 10; ++i) {
        b.calc(100);
    }
    EXPECT_EQ(ring->count, 3);
    EXPECT_EQ(vtrend_record(100)->head.updated, 0);

    Screen& screen = device_display().screen();
    const int16_t zoom = 0;
    screen.set_trend_source(trend_source_of(*ring, &zoom));
    // Dropping what was recorded so far leaves just the drawing caused by the layout calls.
    b.rec.ops.clear();
    screen.set_layout(5, 1);
    screen.set_layout(5, 0);
    bool drawn = false;
    for (const embgfx::Recorded& op : b.rec.ops) {
        if (op.kind == embgfx::Recorded::Graph) {
            // The positions 0, 1000 and 500 map to pixel rows over a height of 150, counted
            // upwards from row 211: 211 - 150 = 61 for the top and 211 - 75 = 136 for the middle.
            EXPECT_EQ(op.text, "211,61,136");
            EXPECT_EQ(op.x, 250);
            drawn = true;
        }
    }
    // Without this check the test would pass when no graph was drawn, because the expectations
    // inside the loop would never run.
    EXPECT_TRUE(drawn);
}

} // namespace
} // namespace zm::blockserver::display
