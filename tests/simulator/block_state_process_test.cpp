// A block whose record carries a value past its range, downloaded into a zm84sim process and
// run: the block counts it inside its range, the block behind it keeps its values and the
// simulator keeps running.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_process.h"

namespace zm::sim::test {
namespace {

// A zm84sim process ticked by hand, its control socket connected and its line open; its
// end's status and output (a sanitizer's report) are checked with the test.
struct Device {
    explicit Device(const std::vector<std::string>& extra = {}, const std::string& device = "5:33")
        : sim(extra, device), control(sim.ready ? sim.control_path : std::string()) {
        ready = sim.ready && control.connected() && dll_vexo_open(18, 9600, 8, 0, 5000, &h) == 0;
    }
    ~Device() {
        if (h >= 0)
            dll_vexo_close(h);
        std::string output;
        EXPECT_EQ(sim.end(&output), 0) << output;
    }
    SimProcess sim;
    ControlClient control;
    std::int16_t h = -1;
    bool ready = false;
};

// CONST 99 with C 3 = 7 and every other constant 0.
std::string const_record() {
    std::string constants = "B2,99,0=126,16,0,0,7";
    for (int i = 4; i <= 17; ++i)
        constants += ",0";
    return constants;
}

// CONST 99 (C 3 = 7) into MEAN 201, sampling every 0.1 s over "ValNo" 300 (the ring holds
// 100), and LAG 202 (T 0) on C 3 behind it: LAG shows 7 as long as nothing overwrites it.
TEST(BlockStateProcess, MeanWithACountPastItsRingLeavesItsNeighbour) {
    struct Line {
        const char* name;
        std::vector<std::string> extra;
        const char* device;
    };
    const std::string bin = zm::test::bin_dir();
    const Line lines[] = {{"ZM84-2", {}, "5:33"},
                          {"F", {"--catalogue", bin + "/ZB84F02.so"}, "5:22"},
                          {"X", {"--catalogue", bin + "/ZB84X09.so"}, "5:9"}};
    for (const Line& line : lines) {
        SCOPED_TRACE(line.name);
        Device d(line.extra, line.device);
        ASSERT_TRUE(d.ready);
        send_all(d.h,
                 {"21,0,0=1", "24,0,0=1", "B4,99,0=126,0,4,1,0,0,0",
                  "B4,201,0=75,0,12,1,0,1,99,1,3,0,0,0,0,0,0", "B4,202,0=52,0,8,1,201,1,99,3,1,0,0",
                  "25,0,0=1", const_record(), "B3,201,0=75,1,0.1,2,300,0", "B2,202,0=52,1,0,0", "21,0,0=0"});
        ASSERT_EQ(d.control.run("tick 2"), "ok");
        const std::string lag = send(d.h, "ZM05B1,202,1").text;
        EXPECT_EQ(lag, "B1,202,1=52,1,7,0");
        // Past the 100th sample and on.
        ASSERT_EQ(d.control.run("tick 130"), "ok");
        EXPECT_EQ(send(d.h, "ZM05B1,202,1").text, lag);
        EXPECT_EQ(send(d.h, "ZM05B1,201,1").text.rfind("B1,201,1=75,1,", 0), 0u);
    }
}

// CONST 99 (C 3 = 7) into DELAY2 201 and 202, whose Td in the records lies below its range
// (-3.4e38, the float's end, and -1): both count it as no delay and show 7 from the first
// cycles on, and the simulator keeps running (its sanitizer build halted on the first).
TEST(BlockStateProcess, Delay2WithATdBelowItsRangeHasNoDelay) {
    Device d;
    ASSERT_TRUE(d.ready);
    send_all(d.h, {"21,0,0=1", "24,0,0=1", "B4,99,0=126,0,4,1,0,0,0",
                   "B4,201,0=54,0,12,1,0,2,99,3,0,0,2,0,0,0,0", "B4,202,0=54,0,12,1,201,2,99,3,0,0,2,0,0,0,0",
                   "25,0,0=1", const_record(), "B2,201,0=54,1,-3.4e38,0", "B2,202,0=54,1,-1,0", "21,0,0=0"});
    EXPECT_EQ(d.control.run("tick 3"), "ok");
    EXPECT_EQ(send(d.h, "ZM05B1,201,1").text, "B1,201,1=54,1,7,0");
    EXPECT_EQ(send(d.h, "ZM05B1,202,1").text, "B1,202,1=54,1,7,0");
}

// TIMER 202 on the X07, X06 and X05 devices, whose day count indexes a table by month, with
// "TS.Mo" -1, -13 and -32768 in its record, a 12:00 switch-on of a minute that runs once and
// the clock at 11:59: every month counts, so it switches on as the clock passes 12:00 (not on
// a day the table's neighbour makes up), and the simulator keeps running (its sanitizer build
// halted reading before the table).
TEST(BlockStateProcess, TimerWithAMonthBelowItsRangeCountsEveryMonth) {
    for (const char* version : {"7", "6", "5"}) {
        for (const char* month : {"-1", "-13", "-32768"}) {
            SCOPED_TRACE(std::string("X0") + version + " TS.Mo " + month);
            Device d({"--catalogue", std::string(zm::test::bin_dir()) + "/ZB84X0" + version + ".so"},
                     std::string("5:") + version);
            ASSERT_TRUE(d.ready);
            // The clock's fields are one setting the device takes some ticks after the last,
            // before the engineering comes.
            send_all(d.h, {"41,0,25=26", "42,0,25=3", "43,0,25=4", "44,0,25=11", "45,0,25=59"});
            EXPECT_EQ(d.control.run("tick 20"), "ok");
            send_all(d.h, {"21,0,0=1", "24,0,0=1", "B4,202,0=67,0,6,1,0,0,1,0,0", "25,0,0=1", "B3,202,0=67,0,2,1,0",
                           std::string("B2,202,0=67,0,7,") + month + ",0,12,0,0,0,1", "21,0,0=0"});
            // "67,1,<Week-D>,1,<z 1>": off before 12:00, on after it.
            EXPECT_EQ(d.control.run("tick 560"), "ok");
            EXPECT_EQ(send(d.h, "ZM05B1,202,1").text, "B1,202,1=67,1,3,1,0");
            EXPECT_EQ(d.control.run("tick 60"), "ok");
            EXPECT_EQ(send(d.h, "ZM05B1,202,1").text, "B1,202,1=67,1,3,1,1");
        }
    }
}

} // namespace
} // namespace zm::sim::test
