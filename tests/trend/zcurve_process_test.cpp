// ZCURVE as the engineering tool starts it, offscreen: it takes the trend definitions from
// a stand-in of the tool's conversation server, records the simulator's values for its
// first trend, and a second start finds it running and ends. Started alone on settings it
// cannot use, it says why, runs and ends as usual.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <vector>

#include "platform/dde/server.h"
#include "platform/os/numbers.h"
#include "simulator/simulator.h"
#include "tests/line/fake_device.h"
#include "tests/support/scratch.h"
#include "tests/support/spawn.h"
#include "tests/support/x_desktop.h"
#include "tests/support/build_paths.h"
#include "tests/support/zcurve_run.h"
#include "tests/support/kept_environment.h"
#include "tests/support/test_namespace.h"

namespace {

namespace dde = zm::platform::dde;
using zm::platform::format_c;
using namespace zm::test::zcurve;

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
                 : n == 0   ? "1 1 100 0 1 0 0 0 1 " + line + " 9600 5 1 t=Boiler"
                 : n % 20 == 0 ? "1 2 2000 0 1 0 0 0 1 " + line + " 9600 5 1 t=x"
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

    std::string line = "9"; // every set's line: the simulated one; "0" is COM1
    std::mutex mutex;
    std::vector<std::string> requests;
    std::vector<std::pair<std::string, std::string>> pokes;
};

// The tool's conversation server for `tool`, served on a thread of its own under `name`,
// its endpoint handed to the programs started meanwhile. A tool `held` answers nobody, not
// even the start of a conversation, until it is let go (a tool busy with other work).
class ServedTool {
public:
    ServedTool(Tool& tool, const std::string& name, bool held = false)
        : server_(tool, "ZQ84_32", "ZQ84"), held_(held) {
        const auto endpoint = dde::endpoint_path(name);
        listening_ = endpoint && server_.listen(*endpoint);
        if (!listening_) return;
        server_.arm();
        setenv(dde::kEndpointVariable, endpoint->c_str(), 1);
        serving_ = std::thread([this] {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                gate_.wait(lock, [this] { return !held_ || stop_; });
            }
            while (!stop_)
                server_.wait(20);
        });
    }
    ~ServedTool() { stop(); }
    bool listening() const { return listening_; }
    void let_go() {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        gate_.notify_all();
    }
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            gate_.notify_all();
        }
        if (serving_.joinable()) serving_.join();
    }

private:
    dde::Server server_;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable gate_;
    bool held_;
    std::thread serving_;
};

TEST(ZcurveProcess, StartedByTheToolItLoadsTheTrendsAndRecords) {
    zm::test::KeptEnvironment kept_environment;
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
    ServedTool served(tool, "zcurveproc-" + std::to_string(getpid()));
    ASSERT_TRUE(served.listening());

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
    served.stop();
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

// A second start while the first waits for the tool to answer its start (a tool busy with
// other work; on a loaded machine the first's window and its load keep it as long): the first
// answers the knock all the same, and the second ends at once without a word, as it does
// beside a first at rest.
TEST(ZcurveProcess, ASecondStartWhileTheFirstWaitsForTheToolEndsAtOnce) {
    zm::test::KeptEnvironment kept_environment;
    const Scratch scratch("waiting");
    const std::filesystem::path& folder = scratch.path;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ZCURVE_SCREENSHOT", (folder / "shot.png").c_str(), 1); // nobody at the screen

    Tool tool;
    ServedTool served(tool, "zcurvewait-" + std::to_string(getpid()), true);
    ASSERT_TRUE(served.listening());
    const std::string program = std::string(zm::test::bin_dir()) + "/ZCURVE";
    zm::test::Child first = zm::test::spawn_reading({program, "ZM84_AUFRUF"}, true);
    const Ended first_ends{first};
    ASSERT_GT(first.pid, 0);
    // Once it holds its name, it goes on to its window and waits for the tool.
    const std::filesystem::path socket = folder / "zm84" / "ZCURVE.instance.sock";
    for (int i = 0; i < 3000 && !answers(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(answers(socket));

    zm::test::Child second = zm::test::spawn_reading({program, "ZM84_AUFRUF"}, true);
    std::string output;
    EXPECT_EQ(zm::test::finish_within(second, 120000, &output), 0) << output;
    EXPECT_EQ(output.find("ZCURVE: "), std::string::npos) << output;
    EXPECT_FALSE(tool.asked("b1x6x0")) << "the tool answered meanwhile";
    served.let_go();
    EXPECT_TRUE(answers(socket)) << "the first lost its name";
}

TEST(ZcurveProcess, StartedAloneOnFilesItCannotReadItSaysWhyAndRuns) {
    zm::test::KeptEnvironment kept_environment;
    // The longest names leave room only for a short folder: where the user's temporary
    // folder is a long one, the test's goes below /tmp.
    const auto short_enough = [](const std::filesystem::path& below) {
        return (below / ("zm_zcurveproc_bad_" + std::to_string(getpid())) / "3").string().size() + 1 < 60;
    };
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    const Scratch scratch("bad", short_enough(temporary) ? temporary : std::filesystem::path("/tmp"));
    const std::filesystem::path& root = scratch.path;
    struct Case {
        const char* name;
        std::string settings; // the settings file's bytes; "@" + name makes it a folder of that
                              // name, "%" + name a file of holes far too large to read; "|" and
                              // "%" alone make the settings file a pipe or such a file
        std::string bad;      // the file the program must name, relative to the run's folder
        std::string says;
        bool settings_kept; // the settings file is left exactly as it was
        bool name_kept;     // the trend-set name is written back whole
    };
    // Names that make the file's path the longest a trend-set name may have (its settings
    // line far past 79 characters), and one past it.
    const std::size_t folder_chars = (root / "3").string().size() + 1;
    ASSERT_LT(folder_chars, 60u) << "a temporary folder this long leaves no room for the long names";
    const std::string long_name = std::string(127 - folder_chars, 'n');
    const std::string longer_name = std::string(128 - folder_chars, 'n');
    const std::string defaults = " ZCURVE startet mit den Grundeinstellungen";
    const std::string left_alone = defaults + " und l\u00e4sst die Datei, wie sie ist.";
    const Case cases[] = {
        // Told in the program's language, German when started alone.
        {"trend-set file is a folder", "com=1,baud=9600,adr=1\r\nModbus=0\r\nFileName=@trends\r\n", "trends",
         " ist ein Ordner. Die Trends\u00e4tze bleiben, wie sie waren.", false, true},
        {"binary settings", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x02\x80", 20), "ZCURVE/zcurve.ini",
         " ist keine Textdatei." + left_alone, true, false},
        {"empty settings", "", "ZCURVE/zcurve.ini", " ist leer." + defaults + ".", false, false},
        {"settings are a pipe", "|", "ZCURVE/zcurve.ini", " ist keine gew\u00f6hnliche Datei." + left_alone, true, false},
        {"long trend-set name", "com=1,baud=9600,adr=1\r\nModbus=0\r\nFileName=@" + long_name + "\r\n",
         long_name, " ist ein Ordner", false, true},
        {"trend-set name too long", "com=1,baud=9600,adr=1\r\nModbus=0\r\nFileName=@" + longer_name + "\r\n",
         longer_name, " ist l\u00e4nger als 127 Zeichen. ZCURVE startet ohne Trends\u00e4tze.", false, true},
        // Refused unread, however large: a gigabyte costs no more than a byte past the limit.
        {"huge trend-set file", "com=1,baud=9600,adr=1\r\nModbus=0\r\nFileName=%huge.dat\r\n", "huge.dat",
         " ist zu gro\u00df. Die Trends\u00e4tze bleiben, wie sie waren.", false, true},
        {"huge settings", "%", "ZCURVE/zcurve.ini", " ist zu gro\u00df." + left_alone, true, false},
    };
    constexpr std::uintmax_t kHuge = std::uintmax_t{1} << 30;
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
        const auto huge = [](const std::filesystem::path& path) {
            std::ofstream(path, std::ios::binary).flush();
            std::filesystem::resize_file(path, kHuge);
        };
        if (settings == "|") {
            ASSERT_EQ(::mkfifo((folder / "ZCURVE" / "zcurve.ini").c_str(), 0600), 0);
        } else if (settings == "%") {
            huge(folder / "ZCURVE" / "zcurve.ini");
        } else if (const auto at = settings.find_first_of("@%"); at != std::string::npos) {
            const std::size_t end = settings.find('\r', at);
            const auto named = folder / settings.substr(at + 1, end - at - 1);
            if (settings[at] == '@')
                std::filesystem::create_directories(named);
            else
                huge(named);
            settings.replace(at, end - at, named.string());
        }
        if (settings != "|" && settings != "%")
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
        if (c.settings == "|") {
            EXPECT_TRUE(std::filesystem::is_fifo(settings)) << c.name;
            continue;
        }
        if (c.settings == "%") {
            EXPECT_EQ(std::filesystem::file_size(settings), kHuge) << c.name;
            continue;
        }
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
}

// A private folder of this run as settings and runtime folder, offscreen, with no port on
// COM1, and programs that run until they are ended.
std::filesystem::path runtime_folder(const std::string& what) {
    namespace fs = std::filesystem;
    const auto folder = fs::temp_directory_path() / ("zm_zcurveproc_" + what + "_" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ZM84_COM1", (folder / "no-port").c_str(), 1);
    unsetenv("ZCURVE_SCREENSHOT");
    return folder;
}

// What killed programs leave in the runtime folder: the next start of the tool or of the
// trend program removes the sockets no process holds; a living program's stays.
TEST(ZcurveProcess, NextStartSweepsTheSocketsOfKilledPrograms) {
    zm::test::KeptEnvironment kept_environment;
    namespace fs = std::filesystem;
    const fs::path folder = runtime_folder("sweep"); // the first runs until it is killed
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

// One command to the simulator's control socket and its answer line.
std::string control(const std::string& socket, const std::string& command) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::string answer;
    const std::string line = command + "\n";
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
        pollfd p{fd, POLLIN, 0};
        for (char c = 0; ::poll(&p, 1, 30000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n';) answer += c;
    }
    ::close(fd);
    return answer;
}

// A picture saved over the running trend program's lock file (the simulator's png command
// where a user slipped) leaves the program its name: a second start finds it running and
// ends, and its socket stays its own.
TEST(ZcurveProcess, LockFileWrittenOverLeavesTheRunningProgramItsName) {
    zm::test::KeptEnvironment kept_environment;
    namespace fs = std::filesystem;
    const fs::path folder = runtime_folder("over"); // the first runs until it is ended
    const std::string bin = zm::test::bin_dir();
    const fs::path socket = folder / "zm84" / "ZCURVE.instance.sock";
    const fs::path lock = socket.string() + ".lock";
    zm::test::Child first = zm::test::spawn_reading({bin + "/ZCURVE"}, true);
    ASSERT_GT(first.pid, 0);
    for (int i = 0; i < 3000 && !answers(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(answers(socket));

    zm::test::Child sim = zm::test::spawn_reading({bin + "/zm84sim", "--device", "5:33", "--control", "--tick-by-hand"});
    ASSERT_GT(sim.pid, 0);
    const std::string said = zm::test::read_until(sim, "ready\n");
    const std::size_t at = said.find("control ");
    ASSERT_NE(at, std::string::npos) << said;
    const std::string control_socket = said.substr(at + 8, said.find('\n', at) - at - 8);
    ASSERT_EQ(control(control_socket, "png 5 " + lock.string()), "ok " + lock.string());
    kill(sim.pid, SIGTERM);
    zm::test::finish(sim);

    setenv("ZCURVE_SCREENSHOT", (folder / "shot.png").c_str(), 1); // were it to run, it would end
    zm::test::Child second = zm::test::spawn_reading({bin + "/ZCURVE"}, true);
    std::string output;
    EXPECT_EQ(zm::test::finish(second, &output), 0) << output;
    EXPECT_FALSE(fs::exists(folder / "shot.png")) << "the second start ran as the instance";
    EXPECT_TRUE(answers(socket)) << "the running program lost its socket";
    kill(first.pid, SIGTERM);
    zm::test::finish(first);
    fs::remove_all(folder);
}

// The first child of `parent` (the program that `unshare` runs), once there is one.
pid_t child_of(pid_t parent) {
    const std::string path = "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
    for (int i = 0; i < 3000; ++i) {
        std::ifstream in(path);
        pid_t child = 0;
        if (in >> child) return child;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Whether the main thread of `pid` sleeps in a futex wait: a program that polls on its
// event loop sleeps elsewhere.
bool in_futex_wait(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return in >> number && number == SYS_futex;
}

// The trend program as process 1 of a PID namespace of its own, polling COM1 while a driver
// process that is process 1 of another holds the port: the same thread number on both
// sides. It waits for the port as for any holder and polls the device once it is let go.
TEST(ZcurveProcess, PortHeldInAnotherPidNamespaceIsWaitedFor) {
    zm::test::KeptEnvironment kept_environment;
    std::string why;
    const std::string bin = zm::test::bin_dir();
    const auto holder_argv =
        zm::test::in_own_pid_namespace({std::string(zm::test::test_dir()) + "/line_lock_holder", "release"}, &why);
    if (holder_argv.empty()) GTEST_SKIP() << why;
    const std::filesystem::path folder = runtime_folder("held");
    setenv("ZM84_DRIVE_ROOT", folder.c_str(), 1);
    setenv("ZM84_IPC_NAMESPACE", zm::test::test_namespace("zcurveheld").c_str(), 1);
    setenv("ZCURVE_SCREENSHOT", (folder / "shot.png").c_str(), 1); // records a while, then ends
    zm::line::test::FakeDevice device;
    setenv("ZM84_COM1", device.path().c_str(), 1);
    Tool tool;
    tool.line = "0";
    ServedTool served(tool, "zcurveheld");
    ASSERT_TRUE(served.listening());

    int input = -1;
    zm::test::Child holder = zm::test::spawn_with_input(holder_argv, &input);
    ASSERT_EQ(zm::test::read_until(holder, "\n"), "held\n");
    zm::test::Child zcurve =
        zm::test::spawn_reading(zm::test::in_own_pid_namespace({bin + "/ZCURVE", "ZM84_AUFRUF"}, &why), true);
    // Let go only once the program sleeps in its open of the port, waiting for the lock.
    const pid_t program = child_of(zcurve.pid);
    bool waits = false;
    for (int i = 0; i < 3000 && !(waits = in_futex_wait(program)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(waits) << "the program never waited for the port";
    ASSERT_EQ(write(input, "\n", 1), 1);
    EXPECT_EQ(zm::test::read_until(holder, "\n"), "released\n");
    EXPECT_TRUE(device.wait_frames(1)) << "nothing reached the device once the port was let go";
    std::string output;
    EXPECT_EQ(zm::test::finish(zcurve, &output), 0) << output;
    close(input);
    EXPECT_EQ(zm::test::finish(holder), 0);
    served.stop();
    std::filesystem::remove_all(folder);
}

// An entry in another form under one of the names of the user's private folder, as a slip
// of hand or a start under another user leaves one.
enum class Odd { link, empty_folder, full_folder, pipe, others_link };

// Makes it at `path`; a link points at `target`, which must stay as it is. False where this
// user cannot make it: only root gives an entry to another user.
bool put_odd(Odd kind, const std::filesystem::path& path, const std::filesystem::path& target) {
    std::error_code ec;
    switch (kind) {
    case Odd::link: return ::symlink(target.c_str(), path.c_str()) == 0;
    case Odd::empty_folder: return std::filesystem::create_directory(path, ec);
    case Odd::full_folder:
        return std::filesystem::create_directory(path, ec) && static_cast<bool>(std::ofstream(path / "note") << "mine");
    case Odd::pipe: return ::mkfifo(path.c_str(), 0600) == 0;
    case Odd::others_link:
        return ::geteuid() == 0 && ::symlink(target.c_str(), path.c_str()) == 0 &&
               ::lchown(path.c_str(), 65534, 65534) == 0;
    }
    return false;
}

// The user's private folder of `folder` as a run of a program finds it.
std::filesystem::path private_folder(const std::filesystem::path& folder) {
    const auto path = folder / "zm84";
    std::filesystem::create_directories(path);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// An entry in the way of the trend program's name in the user's private folder: one of the
// user's own in another form gives way (a link's target stays) and the program runs; a folder
// with something in it or another user's entry stays, and the program says so in its
// language, naming it, and ends with a failure.
TEST(ZcurveProcess, AnEntryInTheWayOfItsNameGivesWayOrIsNamed) {
    zm::test::KeptEnvironment kept_environment;
    namespace fs = std::filesystem;
    const Scratch scratch("odd");
    struct Case {
        const char* name;
        Odd kind;
        bool at_lock;       // else at the socket's own name
        const char* word;   // on the command line: none (alone, German) or the tool's (French)
        const char* before; // nullptr: it runs; else what it says before and after the entry
        const char* after;
    };
    const char* const de = "ZCURVE kann nicht starten: ";
    const char* const de_after = " kann nicht benutzt werden.";
    const Case cases[] = {
        {"link at the lock", Odd::link, true, nullptr, nullptr, nullptr},
        {"pipe at the lock", Odd::pipe, true, nullptr, nullptr, nullptr},
        {"empty folder at the socket", Odd::empty_folder, false, nullptr, nullptr, nullptr},
        {"link at the socket", Odd::link, false, nullptr, nullptr, nullptr},
        {"folder with a file at the lock", Odd::full_folder, true, nullptr, de, de_after},
        {"folder with a file at the socket, from the tool in French", Odd::full_folder, false, "ZM84_AUFRUF2",
         "ZCURVE ne peut pas d\u00e9marrer : ", " est inutilisable."},
        {"another user's link at the lock", Odd::others_link, true, nullptr, de, de_after},
    };
    struct Run {
        const Case* c;
        fs::path folder, entry;
        zm::test::Child child;
    };
    std::vector<Run> runs;
    // Each run has its own folders: they run side by side.
    for (const Case& c : cases) {
        const fs::path folder = scratch.path / std::to_string(runs.size());
        const fs::path socket = private_folder(folder) / "ZCURVE.instance.sock";
        const fs::path entry = c.at_lock ? fs::path(socket.string() + ".lock") : socket;
        std::ofstream(folder / "keep") << "kept";
        if (!put_odd(c.kind, entry, folder / "keep"))
            continue; // another user's entry, where only root can make one
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("ZCURVE_SCREENSHOT", (folder / "shot.png").c_str(), 1); // runs a while, then ends
        setenv("ZM84_COM1", (folder / "no-port").c_str(), 1);
        std::vector<std::string> argv = {std::string(zm::test::bin_dir()) + "/ZCURVE"};
        if (c.word != nullptr)
            argv.push_back(c.word);
        runs.push_back({&c, folder, entry, zm::test::spawn_reading(argv, true)});
        ASSERT_GT(runs.back().child.pid, 0);
    }
    unsetenv("ZCURVE_SCREENSHOT");
    for (Run& run : runs) {
        const Case& c = *run.c;
        SCOPED_TRACE(c.name);
        std::string output;
        const int status = zm::test::finish(run.child, &output);
        EXPECT_EQ(file_bytes(run.folder / "keep"), "kept") << "a link's target is never touched";
        if (c.before == nullptr) {
            EXPECT_EQ(status, 0) << output;
            EXPECT_TRUE(fs::exists(run.folder / "shot.png")) << "it did not run: " << output;
            for (const auto& left : fs::directory_iterator(run.folder / "zm84"))
                ADD_FAILURE() << "left behind: " << left.path();
            continue;
        }
        EXPECT_NE(status, 0) << output;
        EXPECT_NE(output.find(std::string(c.before) + run.entry.string() + c.after), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(run.folder / "shot.png")) << "it ran";
        EXPECT_TRUE(fs::exists(fs::symlink_status(run.entry))) << "the entry went";
    }
}

// What stands under a lock file's name in the user's private folder in another form goes
// with the tool's start when it is the user's own and nobody listens at its socket; a folder
// with something in it, another user's entry and the entry of a socket that takes
// connections stay.
TEST(EndpointProcess, TheToolsStartClearsOnlyTheUsersOwnOddLockEntries) {
    zm::test::KeptEnvironment kept_environment;
    namespace fs = std::filesystem;
    const Scratch scratch("toolodd");
    const fs::path folder = private_folder(scratch.path);
    std::ofstream(scratch.path / "keep") << "kept";
    struct Entry {
        const char* name;
        Odd kind;
        bool stays;
    };
    const Entry entries[] = {
        {"ZCURVE.instance.sock.lock", Odd::link, false},  {"ZMTOOL-4242.sock.lock", Odd::pipe, false},
        {"zm84sim.42.sock.lock", Odd::empty_folder, false}, {"full.sock.lock", Odd::full_folder, true},
        {"other.sock.lock", Odd::others_link, true},        {"listening.sock.lock", Odd::link, true},
    };
    std::vector<const Entry*> made;
    for (const Entry& e : entries) {
        if (put_odd(e.kind, folder / e.name, scratch.path / "keep"))
            made.push_back(&e);
    }
    // A program that listens without a lock file of its own.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (folder / "listening.sock").c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);

    setenv("XDG_CONFIG_HOME", scratch.path.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", scratch.path.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ZMTOOL_QUIT_AFTER_START", "1", 1);
    zm::test::Child zmtool = zm::test::spawn_reading({std::string(zm::test::bin_dir()) + "/ZMTOOL"}, true);
    unsetenv("ZMTOOL_QUIT_AFTER_START");
    ASSERT_GT(zmtool.pid, 0);
    std::string output;
    EXPECT_EQ(zm::test::finish(zmtool, &output), 0) << output;
    ::close(listener);
    for (const Entry* e : made) {
        EXPECT_EQ(fs::exists(fs::symlink_status(folder / e->name)), e->stays) << e->name;
    }
    EXPECT_EQ(file_bytes(scratch.path / "keep"), "kept");
}

// The simulator's control socket, the simulator as process 1 of a PID namespace of its own
// so that the socket's name is known before it starts: a link under the lock file's name
// gives way and the simulator serves there; another user's entry stays, and the simulator
// names it and ends with a failure.
TEST(EndpointProcess, TheSimulatorsControlSocketTakesItsNameFromAnOddEntry) {
    zm::test::KeptEnvironment kept_environment;
    namespace fs = std::filesystem;
    std::string why;
    const std::vector<std::string> argv = zm::test::in_own_pid_namespace(
        {std::string(zm::test::bin_dir()) + "/zm84sim", "--device", "5:33", "--control", "--tick-by-hand"}, &why);
    if (argv.empty())
        GTEST_SKIP() << why;
    for (const Odd kind : {Odd::link, Odd::others_link}) {
        const Scratch scratch("simodd");
        const fs::path socket = private_folder(scratch.path) / "zm84sim.1.sock";
        const fs::path lock = socket.string() + ".lock";
        std::ofstream(scratch.path / "keep") << "kept";
        if (!put_odd(kind, lock, scratch.path / "keep"))
            continue; // another user's entry, where only root can make one
        SCOPED_TRACE(kind == Odd::link ? "a link of ours" : "another user's link");
        setenv("XDG_RUNTIME_DIR", scratch.path.c_str(), 1);
        zm::test::Child sim = zm::test::spawn_reading(argv, true);
        ASSERT_GT(sim.pid, 0);
        if (kind == Odd::link) {
            const std::string said = zm::test::read_until(sim, "ready\n");
            EXPECT_NE(said.find("control " + socket.string() + "\n"), std::string::npos) << said;
            EXPECT_EQ(control(socket.string(), "tick 1"), "ok") << said;
            struct stat st {};
            EXPECT_TRUE(::lstat(lock.c_str(), &st) == 0 && S_ISREG(st.st_mode));
            // The simulator itself ends (`unshare` passes no SIGTERM on) and takes its own;
            // `unshare` is killed when it has no child (never kill -1: that is every process).
            const pid_t program = child_of(sim.pid);
            EXPECT_GT(program, 0) << "the simulator ended";
            ::kill(program > 0 ? program : sim.pid, program > 0 ? SIGTERM : SIGKILL);
            EXPECT_EQ(zm::test::finish(sim), 0);
            EXPECT_FALSE(fs::exists(socket));
            EXPECT_FALSE(fs::exists(lock));
        } else {
            std::string said;
            EXPECT_NE(zm::test::finish(sim, &said), 0) << said;
            EXPECT_NE(said.find(lock.string()), std::string::npos) << said;
            EXPECT_TRUE(fs::is_symlink(lock));
        }
        EXPECT_EQ(file_bytes(scratch.path / "keep"), "kept");
    }
}

// A program's standard output and exit status.
struct Ran {
    int status = -1;
    std::string output;
};
Ran run(const std::vector<std::string>& argv) {
    Ran ran;
    zm::test::Child child = zm::test::spawn_reading(argv, true);
    if (child.pid > 0)
        ran.status = zm::test::finish(child, &ran.output);
    return ran;
}

// The number after `label` in `text`, or `otherwise`.
int number_after(const std::string& text, const std::string& label, int otherwise = -100000) {
    const std::size_t at = text.find(label);
    return at == std::string::npos ? otherwise : std::atoi(text.c_str() + at + label.size());
}

// The main window opens with its whole frame on the screen under a window manager: the
// title bar by which a user moves and closes it is not above the screen's top edge. The
// screen and the manager are real (Xvfb, openbox), and the frame is what the X server says.
TEST(ZcurveProcess, ItsFrameOpensOnTheScreen) {
    zm::test::KeptEnvironment kept_environment;
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xwininfo", "/usr/bin/xprop"}) {
        if (!std::filesystem::exists(tool))
            GTEST_SKIP() << tool << " is missing (scripts/deps.sh installs it)";
    }
    const Scratch scratch("frame");
    std::filesystem::permissions(scratch.path, std::filesystem::perms::owner_all);
    constexpr int kScreenWidth = 1024, kScreenHeight = 768;
    const char* const was = std::getenv("QT_QPA_PLATFORM");
    const std::optional<std::string> old_platform = was ? std::optional<std::string>(was) : std::nullopt;
    // The desktop points the process at itself; the tests after this one start their
    // programs as before, whether this one passed or not.
    struct Restored {
        std::optional<std::string> platform;
        ~Restored() {
            if (platform)
                setenv("QT_QPA_PLATFORM", platform->c_str(), 1);
            else
                unsetenv("QT_QPA_PLATFORM");
            unsetenv("DISPLAY");
        }
    } const restored{old_platform};
    const zm::test::XDesktop desktop({{kScreenWidth, kScreenHeight}});
    ASSERT_TRUE(desktop.ok()) << desktop.error();

    setenv("XDG_CONFIG_HOME", scratch.path.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", scratch.path.c_str(), 1);
    setenv("ZM84_COM1", (scratch.path / "no-port").c_str(), 1);
    unsetenv("ZCURVE_SCREENSHOT");
    // On the desktop's X server, as the desktop has set the platform.
    zm::test::Child zcurve = zm::test::spawn_reading({std::string(zm::test::bin_dir()) + "/ZCURVE"}, true);
    const Ended zcurve_ends{zcurve};
    // Its window, once shown in its frame: the inside's place and the frame's widths.
    Ran window, frame;
    for (int i = 0; i < 3000; ++i) {
        window = run({"/usr/bin/xwininfo", "-name", "ZCURVE"});
        frame = run({"/usr/bin/xprop", "-name", "ZCURVE", "_NET_FRAME_EXTENTS"});
        if (window.output.find("IsViewable") != std::string::npos && frame.output.find(" = ") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(window.output.find("IsViewable"), std::string::npos) << window.output;
    ASSERT_NE(frame.output.find(" = "), std::string::npos) << "no frame told: " << frame.output;
    int left = -1, right = -1, top = -1, bottom = -1;
    ASSERT_EQ(std::sscanf(frame.output.c_str() + frame.output.find(" = "), " = %d, %d, %d, %d", &left, &right, &top,
                          &bottom),
              4)
        << frame.output;
    const int x = number_after(window.output, "Absolute upper-left X:");
    const int y = number_after(window.output, "Absolute upper-left Y:");
    const int width = number_after(window.output, "Width:");
    const int height = number_after(window.output, "Height:");
    EXPECT_GT(top, 0) << "no title bar: " << frame.output;
    EXPECT_GE(x - left, 0) << window.output << frame.output;
    EXPECT_GE(y - top, 0) << "the title bar lies above the screen\n" << window.output << frame.output;
    EXPECT_LE(x + width + right, kScreenWidth) << window.output << frame.output;
    EXPECT_LE(y + height + bottom, kScreenHeight) << window.output << frame.output;
}

} // namespace
