// ZCURVE as the engineering tool starts it, offscreen: it takes the trend definitions from
// a stand-in of the tool's conversation server, records the simulator's values for its
// first trend, and a second start finds it running and ends. Started alone on settings it
// cannot use, it says why, runs and ends as usual.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dde/server.h"
#include "platform/os/numbers.h"
#include "simulator/simulator.h"
#include "tests/support/scratch.h"
#include "tests/support/spawn.h"
#include "tests/support/build_paths.h"

namespace {

namespace dde = zm::platform::dde;
using zm::platform::format_c;

const auto* world = ::testing::AddGlobalTestEnvironment(new zm::test::ScratchWorld("zcurveproc"));

// The tool's answers for one trend: L1READ block 1 on the simulated line, address 5.
class Tool final : public dde::ServerHandler {
public:
    bool on_request(dde::Server& server, dde::ConversationId c, const std::string& item, std::uint16_t) override {
        std::lock_guard<std::mutex> guard(mutex);
        requests.push_back(item);
        int n = 0;
        std::string text = "--";
        if (item == "b1x6x0") text = "1 1 ";
        else if (std::sscanf(item.c_str(), "b1x5x%d", &n) == 1)
            text = n >= 400 ? "ENDE"
                 : n == 0   ? "1 1 100 0 1 0 0 0 1 9 9600 5 1 t=Boiler"
                 : n % 20 == 0 ? "1 2 2000 0 1 0 0 0 1 9 9600 5 1 t=x"
                 : n % 20 <= 7 ? "1 0 0.0 150.0 t=a" : "1 0 t=d";
        else if (item == "b1x3x1") text = "1;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;";
        else if (item == "b1x2x1") text = "Boiler";
        else if (item == "b1x4x0") text = "CONTR 100 x";
        return server.send_data(c, item, text, true);
    }
    bool on_poke(dde::Server&, dde::ConversationId, const std::string& item, const std::string& data,
                 std::uint16_t) override {
        std::lock_guard<std::mutex> guard(mutex);
        pokes.emplace_back(item, data);
        return true;
    }
    void on_execute(dde::Server&, dde::ConversationId, const std::string&) override {}
    bool asked(const std::string& item) {
        std::lock_guard<std::mutex> guard(mutex);
        return std::find(requests.begin(), requests.end(), item) != requests.end();
    }

    std::mutex mutex;
    std::vector<std::string> requests;
    std::vector<std::pair<std::string, std::string>> pokes;
};

TEST(ZcurveProcess, StartedByTheToolItLoadsTheTrendsAndRecords) {
    const auto folder = std::filesystem::temp_directory_path() / ("zm_zcurveproc_run_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ZCURVE_SCREENSHOT", (folder / "shot.png").c_str(), 1); // records a while, then ends

    zm::sim::Simulator simulator;
    auto device = std::make_shared<zm::sim::SimDevice>(zm::sim::DeviceProfile{5, 29, 1337, 0, 0}, nullptr);
    std::string error;
    ASSERT_TRUE(simulator.add_device(device, "", &error)) << error;
    ASSERT_TRUE(simulator.serve_port(10, &error)) << error;

    Tool tool;
    dde::Server server(tool, "ZQ84_32", "ZQ84");
    const auto endpoint = dde::endpoint_path("zcurveproc-" + std::to_string(getpid()));
    ASSERT_TRUE(endpoint && server.listen(*endpoint));
    server.arm();
    setenv(dde::kEndpointVariable, endpoint->c_str(), 1);
    std::atomic<bool> stop{false};
    std::thread serving([&] {
        while (!stop) server.wait(20);
    });

    const std::string program = std::string(zm::test::bin_dir()) + "/ZCURVE";
    zm::test::Child first = zm::test::spawn_reading({program, "ZM84_AUFRUF"}, true);
    ASSERT_GT(first.pid, 0);
    // Once it asks for the trend list it holds its name: a second start ends at once.
    for (int i = 0; i < 3000 && !tool.asked("b1x6x0"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(tool.asked("b1x6x0"));
    zm::test::Child second = zm::test::spawn_reading({program, "ZM84_AUFRUF"}, true);
    std::string second_output;
    EXPECT_EQ(zm::test::finish(second, &second_output), 0) << second_output;

    std::string output;
    EXPECT_EQ(zm::test::finish(first, &output), 0) << output;
    stop = true;
    serving.join();
    simulator.stop();

    EXPECT_TRUE(tool.asked("b1x5x400"));
    EXPECT_TRUE(tool.asked("b1x3x1"));
    EXPECT_TRUE(tool.asked("b1x4x0"));
    // Starting the trend sent every item back; its header carries the window flag.
    ASSERT_GE(tool.pokes.size(), 1u);
    EXPECT_EQ(tool.pokes[0].first, "b1x5x0");
    EXPECT_EQ(tool.pokes[0].second.substr(0, 18), "1;1;100;1;1;0;0;0;");
    // The simulator's block 1 was read: the next read is not the first.
    EXPECT_GT(device->l1read_values(1)->at(2), 0.0f);
    std::filesystem::remove_all(folder);
}

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ZcurveProcess, StartedAloneOnFilesItCannotReadItSaysWhyAndRuns) {
    const auto root = std::filesystem::temp_directory_path() / ("zm_zcurveproc_bad_" + std::to_string(getpid()));
    struct Case {
        const char* name;
        std::string settings; // the settings file's bytes; "@" + name makes it a folder of that name
        std::string bad;      // the file the program must name, relative to the run's folder
        const char* says;
        bool settings_kept; // the settings file is left exactly as it was
        bool name_kept;     // the trend-set name is written back whole
    };
    // Names that make the file's path the longest a trend-set name may have (its settings
    // line far past 79 characters), and one past it.
    const std::size_t folder_chars = (root / "3").string().size() + 1;
    ASSERT_LT(folder_chars, 60u) << "a temporary folder this long leaves no room for the long names";
    const std::string long_name = std::string(127 - folder_chars, 'n');
    const std::string longer_name = std::string(128 - folder_chars, 'n');
    const Case cases[] = {
        // Told in the program's language, German when started alone.
        {"trend-set file is a folder", "com=1,baud=9600,adr=1\r\nModbus=0\r\nFileName=@trends\r\n", "trends",
         " ist ein Ordner", false, true},
        {"binary settings", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x02\x80", 20), "ZCURVE/zcurve.ini",
         " is not a text file", true, false},
        {"empty settings", "", "ZCURVE/zcurve.ini", " is empty", false, false},
        {"long trend-set name", "com=1,baud=9600,adr=1\r\nModbus=0\r\nFileName=@" + long_name + "\r\n",
         long_name, " ist ein Ordner", false, true},
        {"trend-set name too long", "com=1,baud=9600,adr=1\r\nModbus=0\r\nFileName=@" + longer_name + "\r\n",
         longer_name, " has a name longer than 127 characters", false, true},
    };
    struct Run {
        std::filesystem::path folder;
        std::string settings; // as written before the start
        zm::test::Child child;
    };
    std::vector<Run> runs;
    // Each run has its own configuration and instance: they run side by side.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const auto folder = root / std::to_string(i);
        std::filesystem::create_directories(folder / "ZCURVE");
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        std::string settings = c.settings;
        if (const auto at = settings.find('@'); at != std::string::npos) {
            const std::size_t end = settings.find('\r', at);
            const auto named = folder / settings.substr(at + 1, end - at - 1);
            std::filesystem::create_directories(named);
            settings.replace(at, end - at, named.string());
        }
        std::ofstream(folder / "ZCURVE" / "zcurve.ini", std::ios::binary) << settings;
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("ZCURVE_SCREENSHOT", (folder / "shot.png").c_str(), 1); // runs a while, then ends
        setenv("ZM84_COM1", (folder / "no-port").c_str(), 1);          // the default line: fails at once
        runs.push_back({folder, settings, zm::test::spawn_reading({std::string(zm::test::bin_dir()) + "/ZCURVE"}, true)});
        ASSERT_GT(runs.back().child.pid, 0);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const auto settings = runs[i].folder / "ZCURVE" / "zcurve.ini";
        std::string output;
        EXPECT_EQ(zm::test::finish(runs[i].child, &output), 0) << c.name << ": " << output;
        EXPECT_NE(output.find((runs[i].folder / c.bad).string() + c.says), std::string::npos) << c.name << ": " << output;
        // It ran to its normal end: the screenshot was taken and the settings written unless
        // they held something it could not read.
        EXPECT_TRUE(std::filesystem::exists(runs[i].folder / "shot.png")) << c.name;
        const std::string after = file_bytes(settings);
        if (c.settings_kept) {
            EXPECT_EQ(after, runs[i].settings) << c.name;
        } else {
            EXPECT_EQ(after.rfind("com=", 0), 0u) << c.name << ": " << after;
        }
        if (c.name_kept) {
            EXPECT_NE(after.find("FileName=" + (runs[i].folder / c.bad).string() + "\r\n"), std::string::npos)
                << after; // the name the user chose is kept
        }
    }
    std::filesystem::remove_all(root);
}

// What killed programs leave in the runtime folder: the next start of the tool or of the
// trend program removes the sockets no process holds; a living program's stays.
TEST(ZcurveProcess, NextStartSweepsTheSocketsOfKilledPrograms) {
    namespace fs = std::filesystem;
    const auto folder = fs::temp_directory_path() / ("zm_zcurveproc_sweep_" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ZM84_COM1", (folder / "no-port").c_str(), 1);
    unsetenv("ZCURVE_SCREENSHOT"); // the first runs until it is killed
    const std::string bin = zm::test::bin_dir();
    const fs::path sockets = folder / "zm84";
    const auto appears = [](const fs::path& path) {
        for (int i = 0; i < 3000 && !fs::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fs::exists(path);
    };
    // Started, killed once its socket is there; true when the socket was.
    const auto killed = [&](const std::vector<std::string>& argv, const fs::path& socket) {
        zm::test::Child child = zm::test::spawn_reading(argv, true);
        if (child.pid <= 0)
            return false;
        const bool there = appears(socket);
        kill(child.pid, SIGKILL);
        zm::test::finish(child);
        return there;
    };
    const fs::path zcurve_socket = sockets / "ZCURVE.instance.sock";
    const fs::path left = sockets / "ZMTOOL-left.sock"; // a listener of another program, killed
    ASSERT_TRUE(killed({bin + "/ZCURVE"}, zcurve_socket));
    ASSERT_TRUE(killed({"/usr/bin/socat", "UNIX-LISTEN:" + left.string(), "-"}, left));
    ASSERT_TRUE(fs::exists(zcurve_socket));
    ASSERT_TRUE(fs::exists(left));

    Tool tool;
    dde::Server server(tool, "ZQ84_32", "ZQ84");
    const auto live = dde::endpoint_path("live");
    ASSERT_TRUE(live && server.listen(*live));

    setenv("ZMTOOL_QUIT_AFTER_START", "1", 1);
    zm::test::Child zmtool = zm::test::spawn_reading({bin + "/ZMTOOL"}, true);
    ASSERT_GT(zmtool.pid, 0);
    std::string output;
    EXPECT_EQ(zm::test::finish(zmtool, &output), 0) << output;
    unsetenv("ZMTOOL_QUIT_AFTER_START");
    EXPECT_FALSE(fs::exists(zcurve_socket));
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(*live));

    ASSERT_TRUE(killed({"/usr/bin/socat", "UNIX-LISTEN:" + left.string(), "-"}, left));
    setenv("ZCURVE_SCREENSHOT", (folder / "shot.png").c_str(), 1); // runs a while, then ends
    zm::test::Child zcurve = zm::test::spawn_reading({bin + "/ZCURVE"}, true);
    ASSERT_GT(zcurve.pid, 0);
    output.clear();
    EXPECT_EQ(zm::test::finish(zcurve, &output), 0) << output;
    EXPECT_FALSE(fs::exists(left));
    EXPECT_FALSE(fs::exists(zcurve_socket)) << "its own, removed as it ended";
    EXPECT_TRUE(fs::exists(*live));
    fs::remove_all(folder);
}

} // namespace
