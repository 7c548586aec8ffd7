// DPROG's patterns and its refused power-up mode; the programmers' page record, command
// choices and the slave link.
#include <gtest/gtest.h>

#include "blockserver/blocks/programmers/aprog.h"
#include "blockserver/core/device_options.h"
#include "blockserver/display/oppage_record.h"
#include "tests/device/programmers/programmer_bench.h"

namespace zm::device {
namespace {


// The six outputs of a pattern: its decimal digits from the units up, any digit above 1 a 1.
std::vector<int16_t> digits(long pattern) {
    std::vector<int16_t> d;
    for (int k = 0; k < 6; ++k, pattern /= 10) d.push_back(pattern % 10 != 0 ? 1 : 0);
    return d;
}
std::vector<int16_t> outputs(ProgBench& b) {
    std::vector<int16_t> d;
    for (int k = 5; k <= 10; ++k) d.push_back(b.dout(k));
    return d;
}

TEST(Dprog, PatternsAlongTheProgramAndAtItsEnd) {
    const std::vector<Seg> segs = {{0.5f, 101}, {0.3f, 2}, {0.2f, 111111}};
    ProgBench b(blocks::kTypeDprogd, segs, {}, {kRun});
    b.write_float(kProg, 1000, 10); // D 0
    b.write_short(kProg, 3002, 1);
    b.start();
    EXPECT_EQ(outputs(b), digits(10)) << "reset shows D 0";
    b.set_din(kRun, 1);
    for (int n = 0; n < 20 && b.end_out() == 0; ++n) {
        b.cycle();
        const float t = b.tnetto();
        const long expected = t < 0.5f - 1e-4f ? 101 : t < 0.8f - 1e-4f ? 2 : 111111;
        EXPECT_EQ(outputs(b), digits(expected)) << "t " << t;
    }
    ASSERT_EQ(b.end_out(), 1);
    EXPECT_EQ(b.segno(), 4);
    b.cycles(3);
    EXPECT_EQ(outputs(b), digits(111111)) << "Stop keeps the last pattern";
    ASSERT_EQ(b.command_short(501, 1), 0);
    b.cycle();
    EXPECT_EQ(b.reset_out(), 1);
    EXPECT_EQ(outputs(b), digits(10));
}

// The page's status code: X09..X05 tell reset, halt and end apart in their own codes.
TEST(Dprog, OlderPageStatusCodes) {
    struct Case {
        const blockserver::BuildData& (*build)();
        int16_t reset, running, stopped, ended;
    };
    const Case cases[] = {{blockserver::catalogue_ZB84X05, 3, 1, 2, 5},
                          {blockserver::catalogue_ZB84X09, 3, 1, 2, 5},
                          {blockserver::catalogue_ZB84N03, 1, 2, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build().name);
        ProgBench b(blocks::kTypeDprogd, {{0.5f, 101}, {0.3f, 2}}, {}, {kRun}, 0, false, {}, {0, 0}, c.build);
        b.write_short(kProg, 3002, 1);
        b.start();
        EXPECT_EQ(b.record().page.status, c.reset);
        b.set_din(kRun, 1);
        b.cycle();
        EXPECT_EQ(b.record().page.status, c.running);
        b.set_din(kRun, 0);
        b.cycles(2);
        EXPECT_EQ(b.record().page.status, c.stopped);
        b.set_din(kRun, 1);
        for (int n = 0; n < 20 && b.end_out() == 0; ++n) {
            b.cycle();
        }
        ASSERT_EQ(b.end_out(), 1);
        b.cycle();
        EXPECT_EQ(b.record().page.status, c.ended);
    }
}

// X09..X05 give the page the net time in three digits; the output keeps the whole time.
TEST(Dprog, OlderPageNetTimeInThreeDigits) {
    for (auto build : {blockserver::catalogue_ZB84X05, blockserver::catalogue_ZB84N03}) {
        SCOPED_TRACE(build().name);
        ProgBench b(blocks::kTypeDprogd, {{2000, 101}, {2000, 2}}, {}, {kRun}, 0, false, {}, {0, 0}, build);
        b.write_short(kProg, 1250, 1); // preset by time
        b.write_short(kProg, 3002, 1);
        b.start();
        ASSERT_EQ(b.command(304, 1500), 0);
        b.cycle();
        ASSERT_FLOAT_EQ(b.tnetto(), 1500);
        EXPECT_FLOAT_EQ(b.record().page.tnetto, build == blockserver::catalogue_ZB84X05 ? 999.0f : 1500.0f);
    }
}

// X09..X05: a warm start keeps the segment reached; a cold one starts the program over with a
// time step of one sample, or a sixtieth of it when the time unit is minutes.
TEST(Dprog, OlderResetKeepsOrRestartsThePosition) {
    for (auto build : {blockserver::catalogue_ZB84X09, blockserver::catalogue_ZB84X07, blockserver::catalogue_ZB84X05}) {
        for (int16_t unit : {0, 1}) {
            SCOPED_TRACE(std::string(build().name) + " unit " + std::to_string(unit));
            ProgBench b(blocks::kTypeDprogd, {{0.3f, 101}, {5, 2}}, {}, {kRun}, 0, false, {}, {0, 0}, build);
            b.write_short(kProg, 3002, unit);
            b.start();
            const float step = b.record().increment;
            EXPECT_FLOAT_EQ(step, unit == 0 ? 0.1f / 60.0f : 0.1f);
            b.set_din(kRun, 1);
            for (int n = 0; n < 400 && b.record().records[b.record().toggle].segment == 0; ++n) b.cycle();
            const blocks::ProgrammerBlock running = b.record();
            ASSERT_EQ(running.records[running.toggle].segment, 1);
            ASSERT_TRUE(b.rt.start(true));
            const blocks::ProgrammerBlock warm = b.record();
            EXPECT_EQ(warm.records[warm.toggle].segment, 1) << "warm start";
            EXPECT_FLOAT_EQ(warm.records[warm.toggle].elapsed, running.records[running.toggle].elapsed);
            ASSERT_TRUE(b.rt.start(false));
            const blocks::ProgrammerBlock cold = b.record();
            EXPECT_EQ(cold.records[cold.toggle].segment, 0) << "cold start";
            EXPECT_FLOAT_EQ(cold.records[cold.toggle].elapsed, 0.0f);
            EXPECT_FLOAT_EQ(cold.increment, step);
        }
    }
}

TEST(Dprog, PresetBeyondTheLastEndsAtOnce) {
    ProgBench b(blocks::kTypeDprogd, {{1, 1}, {1, 10}}, {}, {kRun});
    b.write_short(kProg, 1250, 0); // Pres.Seg.
    b.write_short(kProg, 3002, 1);
    b.start();
    ASSERT_EQ(b.command(304, 999), 0);
    b.cycle();
    EXPECT_EQ(b.end_out(), 1);
    EXPECT_FLOAT_EQ(b.tnetto(), 2);
    EXPECT_EQ(outputs(b), digits(10));
}

// After a mains return DPROG either goes on where it stopped or, with "Cont.Time", shows the
// pattern of the segment the off time leads to.
TEST(Dprog, RecoveryByTheOffTime) {
    for (int16_t pwrup : {0, 2}) {
        ProgBench b(blocks::kTypeDprogd, {{60, 1}, {60, 10}, {60, 100}}, {}, {kRun});
        b.write_short(kProg, 3000, pwrup);
        b.write_short(kProg, 3002, 1);
        b.rt.set_clock({2026, 3, 2, 10, 0, 0});
        b.start();
        b.set_din(kRun, 1);
        b.cycles(6);
        ASSERT_EQ(outputs(b), digits(1));
        b.rt.go_offline();
        b.rt.set_clock({2026, 3, 2, 10, 1, 30});
        ASSERT_TRUE(b.rt.start(true));
        b.cycles(2);
        EXPECT_EQ(outputs(b), digits(pwrup == 2 ? 10 : 1)) << pwrup;
        EXPECT_NEAR(b.tnetto(), pwrup == 2 ? 90.6f : 0.6f, 1e-3) << pwrup;
    }
}

TEST(Dprog, Writes) {
    ProgBench b(blocks::kTypeDprogd, {{1, 1}});
    int16_t bad = 0;
    struct Case {
        ParameterWriteMessage m;
        uint8_t result;
        int16_t bad;
    };
    const Case cases[] = {
        {ParameterWriteMessage::single_short(kProg, 3000, 1), 108, 0}, // Cont.Seg. does not exist here
        {ParameterWriteMessage::single_short(kProg, 3000, 2), 0, 0},
        {ParameterWriteMessage::group(kProg, 4010, {1, 0, 0, 0}, {}), 108, 1},
        {ParameterWriteMessage::group(kProg, 4010, {0, 3, 0, 0}, {}), 108, 2},
        {ParameterWriteMessage::group(kProg, 4010, {2, 1, 1, 0}, {}), 0, 0},
        {ParameterWriteMessage::group(kProg, 4000, {1, 0}, {5}), 108, 2},
        {ParameterWriteMessage::group(kProg, 4000, {1, 9}, {111112}), 108, 3},
        {ParameterWriteMessage::single_short(kProg, 502, 1), 105, 0},
        {ParameterWriteMessage::single_short(kProg, -5, 0), 105, 0},
        {ParameterWriteMessage::single_float(kProg, 305, 3), 0, 0}, // not manual: ignored
    };
    for (const Case& c : cases) {
        EXPECT_EQ(b.rt.write(c.m, &bad), c.result) << c.m.code();
        EXPECT_EQ(bad, c.bad) << c.m.code();
    }
    EXPECT_EQ(b.rt.unit(kProg).sc_pending(1), 2);
}

// X06..X01 continue a program's time after power-up only on a device with a real-time clock.
TEST(Dprog, OlderPowerUpModeNeedsTheClock) {
    struct Case {
        const blockserver::BuildData& (*build)();
        int16_t interface; // 2 carries the clock
        uint8_t cont_time;
    };
    const Case cases[] = {{blockserver::catalogue_ZB84X06, 0, 108}, {blockserver::catalogue_ZB84X06, 2, 0},
                          {blockserver::catalogue_ZB84X05, 1, 108}, {blockserver::catalogue_ZB84X07, 0, 0},
                          {blockserver::catalogue_ZB84N03, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build().name);
        ProgBench b(blocks::kTypeDprogd, {{1, 1}}, {}, {}, 0, false, {}, {0, 0}, c.build);
        ASSERT_EQ(blockserver::set_hardware(0, c.interface, 0), 0);
        int16_t bad = 0;
        EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_short(kProg, 3000, 2), &bad), c.cont_time);
        EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kProg, 4010, {2, 0, 0, 0}, {}), &bad), c.cont_time);
        EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_short(kProg, 3000, 0), &bad), 0);
        EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_short(kProg, 3000, 1), &bad), 108);
    }
}

// The command field of DPROG in X02 and X01, by what the block allows: stop or run while its
// run input is free (stop while running or ended), reset while its reset input is free.
TEST(Dprog, OlderCommandFieldChoices) {
    struct Case {
        int16_t code;
        bool next, stop, run, reset;
        int16_t want;
    };
    const Case cases[] = {
        // Next.
        {2, true, true, false, true, 1},   {2, true, false, true, true, 3},   {2, true, false, true, false, 8},
        {3, true, true, false, true, 8},   {8, true, false, true, true, 8},   {1, true, false, true, true, 2},
        {1, true, true, false, true, 3},   {1, true, true, false, false, 8},  {6, true, true, false, true, 3},
        {6, true, true, false, false, 8},  {0, true, true, false, true, 1},   {9, true, false, true, true, 2},
        {4, true, false, false, true, 3},  {5, true, false, false, false, 8},
        // Previous.
        {3, false, true, false, true, 1},  {3, false, false, true, true, 2},  {3, false, false, false, false, 3},
        {8, false, true, false, true, 3},  {8, false, true, false, false, 1}, {8, false, false, true, false, 2},
        {8, false, false, false, false, 8}, {6, false, false, true, true, 3}, {6, false, false, true, false, 8},
        {1, false, true, false, true, 1},  {2, false, false, true, true, 2},  {0, false, false, false, true, 3},
        {9, false, false, false, false, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blocks::older_dprog_choice(c.code, c.next, c.stop, c.run, c.reset), c.want)
            << c.code << (c.next ? " next" : " previous") << " stop " << c.stop << " run " << c.run << " reset "
            << c.reset;
    }
}

// The page record: found by the page loop, commands taken at the next calc, and command 9
// changing only the program the page shows.
TEST(ProgrammerPage, RecordCommandsAndChoices) {
    ProgBench b(blocks::kTypeAprogd, {{1, 50}}, {4}, {2});
    b.write_short(kProg, 3002, 1);
    b.start();
    const blockserver::display::OppageHead* head = blockserver::display::oppage_head(kProg);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->type, blocks::kTypeAprog);
    EXPECT_EQ(std::string(head->title, 5), "APROG");

    auto page = [&] { return b.record().page; };
    auto edit = [&](auto change) {
        blocks::ProgrammerBlock r = b.record();
        change(r.page);
        blocks::write_programmer(kProg, r);
    };
    EXPECT_EQ(page().status, 1);
    // Command field: in reset, run and reset and search are offered (run, reset unwired).
    EXPECT_EQ(blocks::aprog_choice_rule_1(kProg, 0), 2);
    EXPECT_EQ(blocks::aprog_choice_rule_2(kProg, 2), 3);
    EXPECT_EQ(blocks::aprog_choice_rule_2(kProg, 3), 4);
    EXPECT_EQ(blocks::aprog_choice_rule_2(kProg, 4), 8);
    edit([](blocks::ProgrammerPage& p) { p.command = blocks::kCmdRun; });
    b.cycles(3);
    EXPECT_EQ(b.run_out(), 1);
    EXPECT_EQ(page().status, 2);
    EXPECT_EQ(blocks::aprog_choice_rule_1(kProg, 0), 1) << "running: stop first";
    b.set_din(2, 1); // lock
    b.cycle();
    EXPECT_EQ(blocks::aprog_choice_rule_1(kProg, 0), 8) << "locked: nothing";
    EXPECT_EQ(page().locked, 1);

    edit([](blocks::ProgrammerPage& p) {
        p.list_program = 3;
        p.command = blocks::kCmdSelect;
    });
    b.cycle();
    EXPECT_EQ(page().shown_program, 3);
    EXPECT_EQ(b.ao(7), 1) << "the running program stays";
    EXPECT_EQ(page().program, 1);
}

TEST(ProgrammerPage, SlaveLearnsItsMasterAndThePageStepsToIt) {
    DeviceRuntime rt;
    // APROG 200 on APROGD 300 drives DPROG 201 (no data block: invalid) through its SlavNo input,
    // fed by the slave's own "Bl-no".
    const std::string error =
        rt.load({{blocks::kTypeAprogd, 300, 1, 0, {{0, 0}}, {}},
                 {blocks::kTypeDprogd, 301, 1, 300, {{0, 0}}, {}},
                 {blocks::kTypeDprog, 201, 1, 301, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, std::vector<InputSource>(8)},
                 {blocks::kTypeAprog, 200, 1, 201, {{0, 0}, {300, 1}, {0, 0}, {0, 0}, {201, 7}},
                  std::vector<InputSource>(9)}});
    ASSERT_EQ(error, "");
    ASSERT_TRUE(rt.start());
    for (int n = 0; n < 3; ++n) {
        for (int b : {300, 301, 201, 200}) rt.calc(b);
    }
    blocks::ProgrammerBlock slave, master;
    ASSERT_TRUE(blocks::read_programmer(201, &slave));
    EXPECT_EQ(slave.master, 200);
    ASSERT_TRUE(blocks::read_programmer(200, &master));
    EXPECT_EQ(master.page.shown_block, 200);
    master.page.reresolve_request = 1;
    blocks::write_programmer(200, master);
    rt.calc(200);
    ASSERT_TRUE(blocks::read_programmer(200, &master));
    EXPECT_EQ(master.page.shown_block, 201);
    EXPECT_EQ(master.page.shown_type, blocks::kTypeDprog);
    EXPECT_EQ(master.page.status, 6) << "the slave's chain is invalid, the master's is not";
    EXPECT_EQ(master.page.manual_max, -31002.0f) << "a digital programmer has no manual set-point range";
}


// Seven programs through two cascaded selectors: programs 1 to 4 from the far selector's
// inputs 1 to 4, programs 5 to 7 from the near one's inputs 2 to 4. A program chosen in reset
// is resolved 0.8 s later; the page lists the data blocks of any program.
TEST(ProgrammerPage, ProgramSelectionThroughSelectorCascade) {
    constexpr int kFar = 400, kNear = 401;
    DeviceRuntime rt;
    std::vector<BlockEntry> list;
    int previous = 0;
    for (int k = 0; k < 7; ++k) {
        list.push_back({blocks::kTypeAprogd, 301 + k, 1, previous, {{0, 0}}, {}});
        previous = 301 + k;
    }
    list.push_back({39, kFar, 1, previous, {{301, 1}, {302, 1}, {303, 1}, {304, 1}, {kProg, 7}}, {}});
    list.push_back({39, kNear, 1, kFar, {{kFar, 1}, {305, 1}, {306, 1}, {307, 1}, {kFar, 2}}, {}});
    list.push_back({blocks::kTypeAprog, kProg, 1, kNear, {{0, 0}, {kNear, 1}, {0, 0}, {0, 0}, {0, 0}},
                    std::vector<InputSource>(9)});
    ASSERT_EQ(rt.load(list), "");
    int16_t bad = 0;
    for (int k = 0; k < 7; ++k) {
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_float(static_cast<int16_t>(301 + k), 1000, 1.0f + k), &bad), 0);
    }
    ASSERT_TRUE(rt.start());
    auto cycle = [&] {
        for (int k = 0; k < 7; ++k) rt.calc(301 + k);
        for (int n : {kFar, kNear, kProg}) rt.calc(n);
    };
    blocks::ProgrammerBlock r;
    ASSERT_TRUE(blocks::read_programmer(kProg, &r));
    EXPECT_EQ(r.selectors[0], kNear);
    EXPECT_EQ(r.selectors[1], kFar);
    for (int program = 1; program <= 7; ++program) {
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_float(kProg, 300, static_cast<float>(program)), &bad), 0);
        for (int n = 0; n < 12; ++n) cycle();
        ASSERT_TRUE(blocks::read_programmer(kProg, &r));
        EXPECT_EQ(rt.unit(kProg).aout(7), program);
        EXPECT_EQ(r.records[r.toggle].data_block, 300 + program) << "program " << program;
        EXPECT_FLOAT_EQ(r.records[r.toggle].total, static_cast<float>(program)) << "program " << program;
        // The page asks for the list of the program after it.
        const int other = program % 7 + 1;
        r.page.list_program = static_cast<float>(other);
        r.page.list_request = 1;
        blocks::write_programmer(kProg, r);
        cycle();
        ASSERT_TRUE(blocks::read_programmer(kProg, &r));
        EXPECT_EQ(r.list[0], 300 + other) << "list of program " << other;
        EXPECT_EQ(r.list[1], 0);
    }
}

} // namespace
} // namespace zm::device
