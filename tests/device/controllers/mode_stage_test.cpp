// The operating-mode stage: the transition table as sequences of requests, and the order in
// which a restart re-enters the retained mode.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "tests/device/controllers/controller_fixture.h"

namespace zm::blocks::testing {
namespace {

// One cycle's requests and the mode expected after it. Requests default to 0, so a designated row
// names only what is set; positional rows follow the declaration order, as in {0, 0, 0, 1, 1, 0,
// 5}: manual and failure requested, mode 5 expected.
struct Req {
    uint8_t off = 0, track = 0, y2 = 0, man = 0, fail = 0, man_cmd = 0;
    int mode;  // expected after the cycle
};

// Writes all six inputs every time, so a request that a step does not name is withdrawn rather
// than left over from the step before. man drives the pin, man_cmd the separate operator command.
void apply(Ctl& c, const Req& r) {
    c.in.off = r.off;
    c.in.smhm = r.track;
    c.in.yy2 = r.y2;
    c.in.am = r.man;
    c.in.xf = r.fail;
    c.in.manual_cmd = r.man_cmd;
}

TEST(ModeStage, TransitionTable) {
    struct Case {
        const char* name;
        uint8_t cfunc, cfail;
        std::vector<Req> steps;
    };
    // Steps of a case build on each other. The first row drops one request per cycle from the top,
    // so the mode falls through 9, 8, 7, 5 and 3 to 0, which fixes the priority order.
    const Case cases[] = {
        {"off beats every other request", kCont, 1,
         {{1, 1, 1, 1, 1, 0, 9}, {0, 1, 1, 1, 1, 0, 8}, {0, 0, 1, 1, 1, 0, 7}, {0, 0, 0, 1, 1, 0, 5}, {0, 0, 0, 0, 1, 0, 3}, {.mode = 0}}},
        {"failure does not leave off", kCont, 1, {{.fail = 1, .mode = 3}, {.off = 1, .fail = 1, .mode = 9}, {.off = 1, .fail = 1, .mode = 9}, {.fail = 1, .mode = 3}}},
        {"off back to manual", kCont, 1, {{.man = 1, .mode = 5}, {.off = 1, .man = 1, .mode = 9}, {.man = 1, .mode = 5}, {.mode = 0}}},
        {"manual command keeps manual when the pin is released", kCont, 1,
         {{.man = 1, .mode = 5}, {.man = 1, .man_cmd = 1, .mode = 5}, {.man_cmd = 1, .mode = 5}, {.mode = 0}}},
        {"manual released while x f goes to failure", kCont, 1, {{.man = 1, .mode = 5}, {.fail = 1, .mode = 3}}},
        {"tracking gone with Y2 goes to Y2", kCont, 1, {{.track = 1, .mode = 8}, {.track = 1, .y2 = 1, .mode = 8}, {.y2 = 1, .mode = 7}, {.mode = 0}}},
        {"Y2 gone with manual goes to manual", kCont, 1, {{.y2 = 1, .mode = 7}, {.y2 = 1, .man = 1, .mode = 7}, {.man = 1, .mode = 5}}},
        {"failure to tracking and Y2", kCont, 1, {{.fail = 1, .mode = 3}, {.track = 1, .fail = 1, .mode = 8}, {.fail = 1, .mode = 3}, {.y2 = 1, .fail = 1, .mode = 7}}},
        {"a signaller ignores a/m, y/y2 and sm/hm", kSignal1, 1, {{.track = 1, .y2 = 1, .man = 1, .mode = 0}, {.fail = 1, .mode = 3}}},
        {"stepping has no Y2 and no tracking", kStepping, 1, {{.track = 1, .y2 = 1, .mode = 0}, {.man = 1, .mode = 5}}},
    };
    for (const Case& k : cases) {
        ControllerConfigFields f;
        f.cfunc = k.cfunc;
        f.cfail = k.cfail;
        // A fresh controller per case keeps modes and retained bytes of one sequence out of the
        // next; within a case it is never initialised again.
        Ctl c(f);
        c.init();
        int n = 0;
        for (const Req& r : k.steps) {
            apply(c, r);
            c.cycle();
            // ASSERT ends the whole test at the first mismatch, since later steps start from the
            // mode reached here.
            ASSERT_EQ(c.st.mode, r.mode) << k.name << ", step " << n;
            // The five status outputs must match the mode exactly: one is set in modes 9, 8, 7, 3
            // and 5, and none in mode 0.
            ASSERT_EQ(c.out.off, r.mode == 9) << k.name << ", step " << n;
            ASSERT_EQ(c.out.tracking, r.mode == 8) << k.name << ", step " << n;
            ASSERT_EQ(c.out.yy2, r.mode == 7) << k.name << ", step " << n;
            ASSERT_EQ(c.out.c_fail, r.mode == 3) << k.name << ", step " << n;
            ASSERT_EQ(c.out.am, r.mode == 5) << k.name << ", step " << n;
            ++n;
        }
    }
}

// CFail "Y2/Yman" shows a/m in failure; CFail "Neutral" switches the output off and holds
// the control memories reset while x f is set.
TEST(ModeStage, FailureResponses) {
    ControllerConfigFields f;
    f.cfail = kFailY2Yman;
    Ctl y2man(f);
    y2man.par.y2 = 40;
    y2man.init();
    y2man.in.xf = 1;
    y2man.cycle();
    EXPECT_EQ(y2man.out.am, 1);
    EXPECT_FLOAT_EQ(y2man.out.y, 40.0f);
    y2man.in.inc = 1;
    y2man.cycle();
    EXPECT_GT(y2man.out.y, 40.0f);
    // Clearing the whole input record drops xf and inc in the same cycle, so am has to fall
    // without any request from the pins.
    y2man.in = {};
    y2man.in.ramp_enable = 1;
    y2man.cycle();
    EXPECT_EQ(y2man.out.am, 0);

    // Reusing f leaves the first controller alone, because its constructor has already packed its
    // own configuration.
    f.cfail = kFailNeutral;
    Ctl neutral(f);
    neutral.par.y0 = 30;
    neutral.ret.wint = 80;
    neutral.init();
    for (int n = 0; n < 10; ++n) {
        neutral.cycle();
    }
    // The output must have climbed above y0 first; otherwise the zeros below would not show that
    // an integral built up before was reset.
    ASSERT_GT(neutral.out.y, 30.0f);
    neutral.in.xf = 1;
    for (int n = 0; n < 5; ++n) {
        neutral.cycle();
        // The output goes to 0, not to y0 = 30, and both values are checked in each cycle because
        // the deviation is still there to integrate.
        EXPECT_FLOAT_EQ(neutral.out.y, 0.0f);
        EXPECT_FLOAT_EQ(neutral.st.i_sum, 0.0f);
    }
}

// Operator commands are retained; a restart re-enters the first retained mode in the order
// off, tracking, Y2, manual, and the restored commands keep it there.
TEST(ModeStage, RestartOrder) {
    struct Case {
        uint8_t off, track, y2, man;
        int mode;
    };
    const Case cases[] = {
        {1, 1, 1, 1, 9}, {0, 1, 1, 1, 8}, {0, 0, 1, 1, 7}, {0, 0, 0, 1, 5}, {0, 0, 0, 0, 0}, {1, 0, 0, 1, 9},
    };
    for (const Case& k : cases) {
        Ctl c;
        // The retained bytes go in before init, which picks the mode from them; it is checked
        // before any cycle has run.
        c.ret.off = k.off;
        c.ret.tracking = k.track;
        c.ret.y2 = k.y2;
        c.ret.manual = k.man;
        c.init();
        EXPECT_EQ(c.st.mode, k.mode);
        // The test sets no input, so only the restored commands can hold the mode over these
        // cycles.
        c.cycle();
        c.cycle();
        EXPECT_EQ(c.st.mode, k.mode);
    }
}

// Commands sync into the retained bytes, with a change flag for the block to store them.
TEST(ModeStage, CommandsAreRetained) {
    Ctl c;
    c.init();
    c.in.y2_cmd = 1;
    c.cycle();
    EXPECT_EQ(c.st.mode, 7);
    EXPECT_EQ(c.ret.y2, 1);
    EXPECT_EQ(c.st.ret_y2_changed, 1);
    c.in.y2_cmd = 0;
    c.in.manual_cmd = 1;
    c.cycle();
    c.cycle();
    EXPECT_EQ(c.st.mode, 5);
    EXPECT_EQ(c.ret.y2, 0);
    EXPECT_EQ(c.ret.manual, 1);

    Ctl restarted;
    // Only the retained record is carried over; inputs and state start fresh, so mode 5 must come
    // from ret.manual.
    restarted.ret = c.ret;
    restarted.init();
    EXPECT_EQ(restarted.st.mode, 5);
}

} // namespace
} // namespace zm::blocks::testing
