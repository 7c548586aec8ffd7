// The output of a controller set at the device: a zm84sim process of each line, CONST 99
// (C 1 = 50) on the controller's X 1 and its a/m input from one of CONST's constants, the
// output field of the controller's page operated with the front keys, and the controller's
// outputs read back over the line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "operated_device.h"

namespace zm::sim::test {
// Named: the test programs build their files as one unit.
namespace manual_output {

constexpr int kContrPlus = 91, kPidma = 93;

struct Line {
    const char* name;
    std::vector<std::string> extra;
    const char* device;
    const char* open;      // from the start to the controller's page
    const char* to_output; // from no field to the output field of CONTR and PIDMA
};
const Line& colour() {
    // The ZM84-2 device starts on the first listed block's page. The cascade selector (the
    // controller is no cascade slave) and the setpoint switch, blocked, are passed over.
    static const Line l{"ZM84-2", {}, "5:33", "tick 3", "down down down"};
    return l;
}
const Line& manual_f_line() {
    // Enter opens the operating-page list, and on it the controller's page.
    static const Line l{
        "F", {"--catalogue", bin() + "/ZB84F02.so"}, "5:22", "tick 3 enter tick 3 enter", "down down down"};
    return l;
}
const Line& x_line() {
    // The X page has the setpoint and the output as its fields, then "More".
    static const Line l{
        "X", {"--catalogue", bin() + "/ZB84X09.so"}, "5:9", "tick 3 enter tick 3 enter", "down down"};
    return l;
}
const Line* const kLines[] = {&colour(), &manual_f_line(), &x_line()};

// The keys from no field to the output field: CONTR+ has its parameter set as its second
// field, but not on the X line.
std::string to_output(const Line& line, int type) {
    return std::string(line.to_output) + (type == kContrPlus && std::string(line.name) != "X" ? " down" : "");
}

// The control function "Stepping" in the numbering of the type.
int stepping(int type) {
    return type == kPidma ? 6 : 7;
}

// CONST 99 and the controller 101: X 1 from CONST's Y 1, a/m from its constant 1 (manual) or
// 0 (automatic).
std::vector<std::string> wirings(int type, bool manual) {
    Pins analog = open_pins(type == kContrPlus ? 11 : 10);
    analog[0] = {99, 1};
    Pins digital = open_pins(type == kPidma ? 19 : 22);
    digital[6] = {99, manual ? 2 : 1}; // a/m
    return {"B4,99,0=126,0,4,1,0,0,0", wiring(101, type, 0, analog, digital)};
}

// The controller's configuration with the control function `cfunc`, the rest as it comes:
// the span 0..100, SFac 1, CFail "Ymin", every other choice the first.
std::string config(int type, int cfunc) {
    const int shorts = type == kPidma ? 10 : 13;
    const int cfail = type == kPidma ? 5 : 6;
    std::string t = "B3,101,0=" + std::to_string(type) + ",3,0,100,1," + std::to_string(shorts);
    for (int n = 1; n <= shorts; ++n)
        t += "," + std::to_string(n == 1 ? cfunc : n == cfail ? 1 : 0);
    return t;
}

// A device of a line with the controller downloaded, 60 ticks run and the page open.
struct Operated {
    OperatedDevice d;
    bool ok = false;
    Operated(const Line& line, int type, bool manual, int c1 = 50, int cfunc = -1)
        : d(line.extra, line.device, std::string(line.name) + "-" + std::to_string(type)) {
        if (!d.ready())
            return;
        std::vector<std::string> values = {c1_telegram(c1)};
        if (cfunc >= 0)
            values.push_back(config(type, cfunc));
        d.download(wirings(type, manual), values);
        d.keys(std::string(line.open) + " tick 60");
        ok = !::testing::Test::HasFatalFailure();
    }
    BlockOutputs outputs() { return d.outputs(101); }
    float y() { return static_cast<float>(outputs().analog(3)); }
};

// On each line and for each controller in manual mode: Enter on the output field, Up five
// times, Enter: the controller's output is 5 and stays 5. Up and Down held on the field under
// edit are the controller's own keys: the output moves while they are held and stays where
// they left it, and an edit that is not confirmed writes nothing when it times out.
TEST(ControlProcess, ManualOutputEnteredOnTheControllersPage) {
    for (const Line* line : kLines) {
        for (int type : {kContr, kContrPlus, kPidma}) {
            SCOPED_TRACE(std::string(line->name) + " " + std::to_string(type));
            Operated o(*line, type, true);
            ASSERT_TRUE(o.ok);
            EXPECT_EQ(o.y(), 0.0f) << "manual from the start, at Y0";
            o.d.keys(to_output(*line, type) + " enter up up up up up enter tick 30");
            EXPECT_EQ(o.y(), 5.0f) << "the output entered";
            // About 0.1 % a tick while held, as the controller's own inc key moves it.
            o.d.keys("enter press up tick 20 release up tick 5");
            const float raised = o.y();
            EXPECT_GT(raised, 6.0f);
            EXPECT_LT(raised, 8.0f);
            o.d.keys("tick 20");
            EXPECT_EQ(o.y(), raised) << "the key let go";
            o.d.keys("press down tick 10 release down tick 5");
            const float lowered = o.y();
            EXPECT_LT(lowered, raised - 0.5f);
            o.d.keys("tick 600");
            EXPECT_EQ(o.y(), lowered) << "the edit timed out unconfirmed";
        }
    }
}

// A stepping controller's output is its actuator's travel, no value to enter: on its output
// field under edit Up held opens (y1), Down held closes (y2), and nothing moves once they are
// let go; Up pressed and Enter write no output.
TEST(ControlProcess, SteppingControllersOutputFieldRunsTheActuator) {
    for (const Line* line : kLines) {
        for (int type : {kContr, kContrPlus, kPidma}) {
            SCOPED_TRACE(std::string(line->name) + " " + std::to_string(type));
            Operated o(*line, type, true, 50, stepping(type));
            ASSERT_TRUE(o.ok);
            o.d.keys(to_output(*line, type) + " enter press up tick 5");
            BlockOutputs out = o.outputs();
            EXPECT_EQ(out.digital(1), 1) << "opening";
            EXPECT_EQ(out.digital(2), 0);
            o.d.keys("release up tick 10");
            out = o.outputs();
            EXPECT_EQ(out.digital(1), 0) << "stopped";
            o.d.keys("press down tick 5");
            out = o.outputs();
            EXPECT_EQ(out.digital(1), 0);
            EXPECT_EQ(out.digital(2), 1) << "closing";
            o.d.keys("release down tick 10 up up up enter tick 10");
            out = o.outputs();
            EXPECT_EQ(out.digital(1), 0);
            EXPECT_EQ(out.digital(2), 0);
            EXPECT_EQ(out.analog(3), 0.0f);
        }
    }
}

// In automatic mode the output field is shown but not the operator's: the ZM84-2 and F pages
// pass over it (the cursor goes round to no field), and on the X page, which does not, Enter
// starts no edit on it. X = W, so the controller's output stays 0 and the page still.
TEST(ControlProcess, TheOutputFieldIsNotTheOperatorsInAutomatic) {
    for (const Line* line : kLines) {
        SCOPED_TRACE(line->name);
        Operated o(*line, kContr, false, 100);
        ASSERT_TRUE(o.ok);
        const bool x = std::string(line->name) == "X";
        if (x)
            o.d.keys(line->to_output);
        const std::string before = o.d.picture();
        o.d.keys(x ? "enter tick 5" : line->to_output);
        EXPECT_TRUE(o.d.picture() == before) << (x ? "no edit" : "no field selected");
        EXPECT_EQ(o.y(), 0.0f);
    }
}

} // namespace manual_output
} // namespace zm::sim::test
