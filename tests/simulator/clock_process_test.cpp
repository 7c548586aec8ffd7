// The simulated device's clock in a zm84sim process ticked by hand: it runs 100 ms a tick from
// the date and time the line set, the blocks that switch on it follow, and the date page on
// the device's display moves with it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim_process.h"
#include "tests/support/golden_png.h"

namespace zm::sim::test {
namespace {

std::vector<std::string> fields_of(const std::string& answer) {
    std::vector<std::string> fields;
    std::string field;
    for (std::istringstream in(answer.substr(answer.find('=') + 1)); std::getline(in, field, ',');)
        fields.push_back(field);
    return fields;
}

// The date and time as the device reads them back: day, month, year - 1900, hour, minute and
// second at the end of its project record.
std::string clock_read(std::int16_t h) {
    const std::vector<std::string> f = fields_of(send(h, "ZM05B2,0,85").text);
    if (f.size() < 6)
        return "bad answer";
    std::string s;
    for (std::size_t i = f.size() - 6; i < f.size(); ++i) s += (s.empty() ? "" : " ") + f[i];
    return s;
}

// TIME2 201 started by an edge (its "start" behind NOT 150, whose open input makes it 1), no
// delay and one minute on, downloaded to a device whose clock the line set to 2026-03-04
// 11:58: "z 1" is 1 from the first ticks until 600 ticks of 100 ms have passed, then "end"
// is 1 again; the device's clock reads one minute on. On each line's device.
TEST(ClockProcess, Time2SwitchesBackAfterAMinuteOfTicks) {
    for (const char* catalogue : {"", "ZB84F02.so", "ZB84X09.so"}) {
        SCOPED_TRACE(*catalogue ? catalogue : "N03");
        std::vector<std::string> extra;
        if (*catalogue)
            extra = {"--catalogue", std::string(zm::test::bin_dir()) + "/" + catalogue};
        SimProcess sim(extra);
        ASSERT_TRUE(sim.ready);
        std::int16_t h = -1;
        ASSERT_EQ(dll_vexo_open(18, 9600, 8, 0, 5000, &h), 0);
        ControlClient control(sim.control_path);
        ASSERT_TRUE(control.connected());
        send_all(h, {"41,0,25=26", "42,0,25=3", "43,0,25=4", "44,0,25=11", "45,0,25=58"});
        EXPECT_EQ(clock_read(h), "4 3 126 11 58 0");
        send_all(h, {"21,0,0=1", "B4,150,0=61,0,6,1,0,0,1,0,0", "B4,201,0=70,0,10,1,150,0,3,0,0,0,0,150,1",
                     "B2,201,0=70,0,6,0,0,0,0,0,1", "21,0,0=0"});
        EXPECT_EQ(send(h, "ZM0521,0,0").text, "21=0") << "online";
        // "70,1,<Week-D>,2,<z 1>,<end>"
        const auto outputs = [&] {
            const std::vector<std::string> f = fields_of(send(h, "ZM05B1,201,1").text);
            return f.size() == 6 ? f[2] + " " + f[4] + " " + f[5] : "bad answer";
        };
        ASSERT_EQ(control.run("tick 10"), "ok");
        EXPECT_EQ(outputs(), "3 1 0") << "on, Wednesday";
        ASSERT_EQ(control.run("tick 585"), "ok");
        EXPECT_EQ(outputs(), "3 1 0") << "still on at 59.5 s";
        ASSERT_EQ(control.run("tick 20"), "ok");
        EXPECT_EQ(outputs(), "3 0 1") << "off after a minute";
        EXPECT_EQ(clock_read(h), "4 3 126 11 59 1");
        dll_vexo_close(h);
        EXPECT_EQ(sim.end(), 0);
    }
}

} // namespace
} // namespace zm::sim::test
