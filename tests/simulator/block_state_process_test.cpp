// A block whose record carries a count past its range, downloaded into a zm84sim process of
// each line and run: the block behind it keeps its values and the simulator keeps running.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_process.h"

namespace zm::sim::test {
namespace {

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
        SimProcess sim(line.extra, line.device);
        ASSERT_TRUE(sim.ready);
        ControlClient control(sim.control_path);
        ASSERT_TRUE(control.connected());
        std::int16_t h = -1;
        ASSERT_EQ(dll_vexo_open(18, 9600, 8, 0, 5000, &h), 0);
        std::string constants = "B2,99,0=126,16,0,0,7";
        for (int i = 4; i <= 16; ++i)
            constants += ",0";
        send_all(h, {"21,0,0=1", "24,0,0=1", "B4,99,0=126,0,4,1,0,0,0",
                     "B4,201,0=75,0,12,1,0,1,99,1,3,0,0,0,0,0,0", "B4,202,0=52,0,8,1,201,1,99,3,1,0,0",
                     "25,0,0=1", constants + ",0", "B3,201,0=75,1,0.1,2,300,0", "B2,202,0=52,1,0,0",
                     "21,0,0=0"});
        ASSERT_EQ(control.run("tick 2"), "ok");
        const std::string lag = send(h, "ZM05B1,202,1").text;
        EXPECT_EQ(lag, "B1,202,1=52,1,7,0");
        // Past the 100th sample and on.
        ASSERT_EQ(control.run("tick 130"), "ok");
        EXPECT_EQ(send(h, "ZM05B1,202,1").text, lag);
        EXPECT_EQ(send(h, "ZM05B1,201,1").text.rfind("B1,201,1=75,1,", 0), 0u);
        dll_vexo_close(h);
        EXPECT_EQ(sim.end(), 0);
    }
}

} // namespace
} // namespace zm::sim::test
