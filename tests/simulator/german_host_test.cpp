// The line driver in a host that set a German desktop's locale, against the simulator on the
// simulated line: the floats of a download come back as they were written, and the times of
// the driver's log keep their point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sim_fixture.h"
#include "tests/support/decimal_comma.h"

namespace zm::sim::test {
namespace {

namespace fs = std::filesystem;

TEST(SimulatedLineInAGermanHost, FloatsOfADownloadAndTheLogTimesKeepTheirPoint) {
    const char* root = std::getenv("ZM84_DRIVE_ROOT");
    ASSERT_NE(root, nullptr);
    const fs::path log = fs::path(root) / "QXS-DEBUG" / "ZlkDebug.Log";
    fs::create_directories(log.parent_path());
    std::ofstream(log).close(); // the log is written only when its file exists at the open
    zm::test::GermanLocale german; // before the simulator's threads start
    ASSERT_TRUE(german.ok());
    const auto catalogue = n03();
    ASSERT_TRUE(catalogue);
    Simulator simulator;
    std::string error;
    ASSERT_TRUE(simulator.add_device(std::make_shared<SimDevice>(DeviceProfile{5, 33, 1337, 0, 0}, catalogue), "",
                                     &error))
        << error;
    ASSERT_TRUE(simulator.serve_addresses(&error)) << error;
    std::int16_t h = -1;
    ASSERT_EQ(dll_vexo_open(18, 9600, 8, 0, 5000, &h), 0);
    const auto zm = [h](const std::string& text) { return send(h, "ZM05" + text); };

    // One ABSV block (type 1) as a download writes it, its float parameters with fractions.
    const TypeLayout l = *catalogue->layout(1);
    ASSERT_GE(l.param_floats, 2);
    std::string wiring = "1,0," + std::to_string(2 * (l.analog_inputs + l.digital_inputs) + 4) + ",1,0," +
                         std::to_string(l.analog_inputs);
    for (int p = 0; p < l.analog_inputs; ++p) wiring += ",0,0";
    wiring += "," + std::to_string(l.digital_inputs);
    for (int p = 0; p < l.digital_inputs; ++p) wiring += ",0,0";
    std::string parameters = "1," + std::to_string(l.param_floats) + ",55.5,-0.125";
    for (int i = 2; i < l.param_floats; ++i) parameters += "," + std::to_string(i) + ".25";
    parameters += "," + std::to_string(l.param_ints);
    for (int i = 0; i < l.param_ints; ++i) parameters += ",0";
    EXPECT_EQ(zm("21,0,0=1").rc, 0);
    EXPECT_EQ(zm("24,0,0=1").rc, 0);
    EXPECT_EQ(zm("B4,1,0=" + wiring).rc, 0);
    EXPECT_EQ(zm("25,0,0=1").rc, 0);
    EXPECT_EQ(zm("B2,1,0=" + parameters).rc, 0);
    EXPECT_EQ(zm("21,0,0=0").rc, 0);
    EXPECT_EQ(zm("B2,1,0").text, "B2,1,0=" + parameters);
    EXPECT_EQ(dll_vexo_close(h), 0);
    simulator.stop();

    const std::vector<std::string> times = zm::test::logged_times(log);
    EXPECT_GE(std::count_if(times.begin(), times.end(), [](const std::string& t) { return t.rfind("tsim=", 0) == 0; }),
              7)
        << "one a telegram";
    EXPECT_EQ(zm::test::times_without_a_point(times), std::vector<std::string>{});
    fs::remove_all(log.parent_path());
}

} // namespace
} // namespace zm::sim::test
