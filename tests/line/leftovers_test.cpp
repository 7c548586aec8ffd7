// What killed processes leave: each kind of process that makes named objects is killed
// with SIGKILL, and the next start (in its namespace, or in another but for the
// device-library server's channels) removes what it left;
// a process that ends normally as the last one removes its own. A started device-library
// server is reaped before its client returns from the end request. Every test leaves
// /dev/shm as it found it.
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <signal.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "devlibserver/channel_client.h"
#include "devlibserver/channel_objects.h"
#include "devlibserver/channel_sweep.h"
#include "drivers/common/sim_channel.h"
#include "fake_device.h"
#include "include/zb84_devlib.h"
#include "include/zm84_dialog.h"
#include "platform/ipc/port_locks.h"
#include "platform/ipc/shared_memory.h"
#include "tests/support/spawn.h"
#include "tests/support/build_paths.h"
#include "tests/support/kept_environment.h"
#include "tests/support/test_namespace.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The objects in /dev/shm of one namespace of this user.
std::set<std::string> objects_of(const std::string& ns) {
    const std::string prefix = "zm84." + std::to_string(geteuid()) + "." + ns + ".";
    std::set<std::string> found;
    if (DIR* dir = opendir("/dev/shm")) {
        while (const dirent* e = readdir(dir)) {
            if (std::string(e->d_name).rfind(prefix, 0) == 0) found.insert(e->d_name + prefix.size());
        }
        closedir(dir);
    }
    return found;
}

// What a killed process left, where a test run beside this one may have swept some or all
// of it already (every start sweeps what dead processes of this user left): only objects
// that the process made.
::testing::AssertionResult left_at_most(const std::set<std::string>& left, const std::set<std::string>& made) {
    for (const std::string& o : left) {
        if (made.count(o) == 0) return ::testing::AssertionFailure() << "left " << o << ", which it did not make";
    }
    return ::testing::AssertionSuccess();
}

// The objects a line driver process makes.
const std::set<std::string> driver_objects = [] {
    std::set<std::string> made = {"ZM84.lock_users", zm::platform::open_lock_name, zm::platform::line_table_name,
                                  zm::platform::field_table_name};
    for (int n = 0; n < zm::platform::port_lock_count; ++n) made.insert(zm::platform::port_lock_name(n));
    return made;
}();

// Waits until nobody holds a lock on the object any more: a process killed in another PID
// namespace (through its `unshare`) ends a moment after; its locks go with it. With
// `maker_only`, only its maker's hold (its first byte): a client of a channel holds a byte
// of its own far behind it as long as it keeps the object open.
void await_holders_gone(const std::string& text, bool may_be_swept = false, bool maker_only = false) {
    const int fd = shm_open(zm::platform::ipc_object_name(text).c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0 && may_be_swept) return;
    ASSERT_GE(fd, 0) << text;
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_len = maker_only ? 1 : 0;
    while (fcntl(fd, F_OFD_SETLKW, &whole) != 0 && errno == EINTR) {
    }
    close(fd);
}

// The same for each of a process's objects, which it lets go of one after the other as it
// ends; one already gone was swept by a run beside this one.
void await_all_holders_gone(const std::set<std::string>& texts, bool maker_only = false) {
    for (const std::string& text : texts)
        await_holders_gone(text, true, maker_only);
}

// Sweeps until the namespace's objects are gone (at most a minute): a sweep beside this one
// may hold an object for its look at that moment, and removes it a moment later.
template <class Sweep> bool swept_away(const std::string& ns, Sweep sweep) {
    for (int i = 0; i < 6000; ++i) {
        sweep();
        if (objects_of(ns).empty()) return true;
        usleep(10000);
    }
    return false;
}

// Present in the process table in any state, a zombie included.
bool in_process_table(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// The children of this process that run `program` (by its name).
std::vector<pid_t> children_named(const std::string& program) {
    std::vector<pid_t> found;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || stat.find('(') == std::string::npos) continue;
        const std::string comm = stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
        if (ppid == getpid() && program.rfind(comm, 0) == 0) found.push_back(std::stoi(name));
    }
    return found;
}

class Leftovers : public ::testing::Test {
    // Each test finds the environment the one before it found.
    zm::test::KeptEnvironment kept_environment_;

protected:
    void SetUp() override {
        tag_ = std::to_string(getpid());
        folder_ = fs::temp_directory_path() / ("zm_leftovers_" + tag_);
        fs::create_directories(folder_);
        setenv("ZM84_DRIVE_ROOT", folder_.c_str(), 1);
        setenv("ZM84_REGISTRY", (folder_ / "none.ini").c_str(), 1);
        setenv("ZM84_COM1", device_.path().c_str(), 1);
    }
    void TearDown() override {
        fs::remove_all(folder_);
    }
    // Below the run's own namespace: the process number alone is shared by runs in PID
    // namespaces of their own on one /dev/shm.
    static std::string ns(const std::string& what) { return zm::test::test_namespace("left" + what); }
    void enter(const std::string& name) { setenv("ZM84_IPC_NAMESPACE", name.c_str(), 1); }

    static void kill_and_reap(pid_t pid) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    // A line driver process that holds COM1's lock until it is killed.
    pid_t start_holder() {
        zm::test::Child holder = zm::test::spawn_reading({std::string(zm::test::test_dir()) + "/line_lock_holder"});
        EXPECT_EQ(zm::test::read_some(holder, 5), "held\n");
        close(holder.output);
        return holder.pid;
    }
    int run_zlinkcli(const std::vector<std::string>& arguments = {"--line", "0", "ZM0021,0,0"}) {
        std::vector<std::string> argv = {std::string(zm::test::bin_dir()) + "/zlinkcli"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        zm::test::Child cli = zm::test::spawn_reading(argv);
        return zm::test::finish(cli);
    }
    // A device-library server started by hand on the channel of its process number.
    pid_t start_server(std::string* base) {
        zm::test::Child server = zm::test::spawn_reading({std::string(zm::test::bin_dir()) + "/ZB84FXX.kvl"});
        close(server.output);
        const pid_t pid = server.pid;
        char text[64];
        std::snprintf(text, sizeof text, DEVLIB_BASE_FORMAT, DEVLIB_SERVICE, static_cast<unsigned long>(pid));
        *base = text;
        for (int i = 0; i < 6000 && !zm::devlib::ChannelClient::open(static_cast<std::uint32_t>(pid)); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return pid;
    }

    std::string tag_;
    fs::path folder_;
    zm::line::test::FakeDevice device_;
};

TEST_F(Leftovers, KilledLineDriverProcessIsCleanedUpByTheNextStart) {
    enter(ns("line"));
    ASSERT_TRUE(objects_of(ns("line")).empty());
    const pid_t holder = start_holder();
    kill_and_reap(holder);
    const std::set<std::string> left = objects_of(ns("line"));
    EXPECT_TRUE(left_at_most(left, driver_objects)) << "what the killed holder left";
    // The next process of the namespace takes over what is left and, last out, removes it.
    EXPECT_EQ(run_zlinkcli(), 0);
    EXPECT_EQ(objects_of(ns("line")), std::set<std::string>{});
    EXPECT_FALSE(in_process_table(holder));
}

TEST_F(Leftovers, KilledLineDriverProcessOfAnotherNamespaceIsSwept) {
    enter(ns("gone"));
    const pid_t holder = start_holder();
    kill_and_reap(holder);
    EXPECT_TRUE(left_at_most(objects_of(ns("gone")), driver_objects));
    // A start in another namespace finds nobody alive behind those objects.
    enter(ns("next"));
    EXPECT_EQ(run_zlinkcli(), 0);
    EXPECT_EQ(objects_of(ns("gone")), std::set<std::string>{});
    EXPECT_EQ(objects_of(ns("next")), std::set<std::string>{});
}

// A driver process killed at each step of leaving as the last one out of its namespace
// (its lock users' table or its line table, after what goes with the table went, once the
// table is marked removed, once its name is gone), or of removing the table of another
// namespace whose processes were all killed: the next process of each namespace is served,
// and the last one out leaves nothing behind.
TEST_F(Leftovers, ProcessKilledAtEachStepOfLeavingLeavesTheNextOneServed) {
    using zm::platform::line_table_name;
    const auto leave_killed = [this](const std::string& step, const std::string& table) {
        zm::test::Child leaver = zm::test::spawn_reading(
            {std::string(zm::test::test_dir()) + "/line_lock_holder", "leave", step, table}, true);
        std::string said;
        return zm::test::finish(leaver, &said) == -1 ? std::string("killed") : "ended: " + said;
    };
    for (const std::string step : {"emptied", "marked", "unlinked"}) {
        for (const std::string table : {"ZM84.lock_users", line_table_name}) {
            SCOPED_TRACE(step + " " + table);
            const std::string own = ns("leave" + step + table.substr(0, 4));
            enter(own);
            EXPECT_EQ(leave_killed(step, table), "killed");
            EXPECT_EQ(run_zlinkcli(), 0) << "the next process after the one killed";
            EXPECT_EQ(objects_of(own), std::set<std::string>{});
        }
        SCOPED_TRACE(step + " of sweeping");
        const std::string swept = ns("swept" + step), sweeper = ns("sweeper" + step);
        enter(swept);
        kill_and_reap(start_holder());
        enter(sweeper);
        // A start beside this test (of any run of this user) may sweep it first: then this
        // one is not killed, and what follows holds all the same.
        const std::string how = leave_killed(step, swept + ".ZM84.lock_users");
        if (how != "killed") std::printf("not killed at %s: swept beside (%s)\n", step.c_str(), how.c_str());
        enter(swept);
        EXPECT_EQ(run_zlinkcli(), 0) << "the next process of the swept namespace";
        EXPECT_EQ(objects_of(swept), std::set<std::string>{});
        EXPECT_EQ(objects_of(sweeper), std::set<std::string>{});
    }
}

// A program that opens a port in a namespace of its own and puts its environment back, as a
// test does with one, removes the objects of the namespace it joined as it ends, the last one
// out: neither that namespace's port locks are left, nor are those of the namespace its
// environment names then touched.
TEST_F(Leftovers, ProgramThatPutsItsNamespaceBackLeavesNothingOfTheOneItJoined) {
    enter(ns("home"));
    const pid_t neighbour = start_holder(); // holds COM1 in the namespace the program returns to
    zm::line::test::FakeDevice other_port;
    setenv("ZM84_COM1", other_port.path().c_str(), 1);
    const std::string holder = std::string(zm::test::test_dir()) + "/line_lock_holder";
    zm::test::Child hopper = zm::test::spawn_reading({holder, "hop", ns("hop")}, true);
    std::string said;
    EXPECT_EQ(zm::test::finish(hopper, &said), 0) << said;
    EXPECT_EQ(objects_of(ns("hop")), std::set<std::string>{});
    const std::set<std::string> home = objects_of(ns("home"));
    for (const std::string& kept : {std::string("ZM84.lock_users"), zm::platform::port_lock_name(0)}) {
        EXPECT_EQ(home.count(kept), 1u) << kept << " of the neighbour's namespace went";
    }
    kill_and_reap(neighbour);
    setenv("ZM84_COM1", device_.path().c_str(), 1);
    EXPECT_EQ(run_zlinkcli(), 0); // the next process of the namespace, last out, removes what is left
    EXPECT_EQ(objects_of(ns("home")), std::set<std::string>{});
}

TEST_F(Leftovers, KilledDeviceLibraryServerIsSweptAndTheNextOneRemovesItsOwn) {
    enter(ns("devlib"));
    const auto channel_of = [](const std::string& base) {
        return std::set<std::string>{base + ".Access", base + ".Ack", base + ".Memory", base + ".Request"};
    };
    std::string base;
    const pid_t killed = start_server(&base);
    ASSERT_EQ(objects_of(ns("devlib")).size(), 4u);
    kill_and_reap(killed);
    EXPECT_TRUE(left_at_most(objects_of(ns("devlib")), channel_of(base))) << "a killed server removes nothing";
    // A living server's channel is never swept.
    std::string living_base;
    const pid_t living = start_server(&living_base);
    EXPECT_EQ(objects_of(ns("devlib")), channel_of(living_base))
        << "the new server swept the killed one's channel";
    // (Counts would include what dead servers of a test run beside this one left.)
    zm::devlib::sweep_dead_channels();
    EXPECT_EQ(objects_of(ns("devlib")), channel_of(living_base))
        << "a living server's channel stays";
    kill(living, SIGTERM);
    int status = 0;
    waitpid(living, &status, 0);
    EXPECT_EQ(objects_of(ns("devlib")), std::set<std::string>{}) << "an ended server removes its own";
    // A start in another namespace leaves a killed server's channel to its own namespace's
    // next start, which a client's start is as well.
    const pid_t again = start_server(&base);
    kill_and_reap(again);
    enter(ns("client"));
    // Counted by what the sweep itself removed: a program of an older build beside this test
    // may still sweep every namespace.
    EXPECT_EQ(zm::devlib::sweep_dead_channels(), 0) << "another namespace's start swept it";
    EXPECT_TRUE(left_at_most(objects_of(ns("devlib")), channel_of(base)));
    enter(ns("devlib"));
    zm::devlib::sweep_dead_channels();
    EXPECT_EQ(objects_of(ns("devlib")), std::set<std::string>{});
}

// A simulator killed leaves its channels (per device address and per simulated port):
// a line driver's start in another namespace removes them, and so does the next
// simulator's; a living simulator's channels stay.
TEST_F(Leftovers, KilledSimulatorsChannelsAreSwept) {
    const auto start_simulator = [] {
        zm::test::Child sim = zm::test::spawn_reading(
            {std::string(zm::test::bin_dir()) + "/zm84sim", "--device", "5", "--com", "10", "--idle-timeout", "0"});
        const std::string said = zm::test::read_until(sim, "ready\n");
        EXPECT_NE(said.find("ready\n"), std::string::npos) << said;
        close(sim.output);
        return sim.pid;
    };
    const std::set<std::string> channels = {
        "Event::SimComRequest.Adr05",  "Share::SimComRequest.Adr05",  "Event::SimComResponse.Adr05",
        "Share::SimComResponse.Adr05", "Event::SimComRequest.Com10",  "Share::SimComRequest.Com10",
        "Event::SimComResponse.Com10", "Share::SimComResponse.Com10"};
    const auto of_simulator = [](const std::string& space) {
        std::set<std::string> found;
        for (const std::string& o : objects_of(space)) {
            if (o.find("SimCom") != std::string::npos) found.insert(o);
        }
        return found;
    };
    for (const bool by_driver : {true, false}) {
        enter(ns("sim"));
        kill_and_reap(start_simulator());
        ASSERT_TRUE(left_at_most(of_simulator(ns("sim")), channels)) << "what the killed simulator left";
        enter(ns(by_driver ? "simdriver" : "simnext"));
        if (by_driver) {
            EXPECT_EQ(run_zlinkcli(), 0);
            EXPECT_EQ(objects_of(ns("sim")), std::set<std::string>{});
        } else {
            const pid_t living = start_simulator();
            EXPECT_EQ(objects_of(ns("sim")), std::set<std::string>{});
            EXPECT_EQ(of_simulator(ns("simnext")), channels);
            zm::sim::sweep_dead_channels();
            EXPECT_EQ(of_simulator(ns("simnext")), channels) << "a living simulator's channels stay";
            kill(living, SIGTERM);
            int status = 0;
            waitpid(living, &status, 0);
            EXPECT_EQ(objects_of(ns("simnext")), std::set<std::string>{}) << "an ended simulator removes its own";
        }
    }
}

// A simulator or a device-library server killed between making one of its objects and
// sizing it leaves that object empty, held by nobody: the next one at that address takes it
// for the dead one's and comes up.
TEST_F(Leftovers, ObjectLeftEmptyByAKilledMakerDoesNotBlockTheNextStart) {
    enter(ns("empty"));
    const std::string devlib = zm::devlib::channel_base(0);
    const struct {
        bool simulator;
        std::string object;
    } cases[] = {{true, "Event::SimComRequest.Adr05"},  {true, "Share::SimComRequest.Adr05"},
                 {true, "Event::SimComResponse.Adr05"}, {true, "Share::SimComResponse.Adr05"},
                 {false, zm::devlib::request_name(devlib)}, {false, zm::devlib::ack_name(devlib)},
                 {false, zm::devlib::access_name(devlib)},  {false, zm::devlib::memory_name(devlib)}};
    for (const auto& c : cases) {
        const int fd =
            shm_open(zm::platform::ipc_object_name(c.object).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << c.object;
        close(fd);
        if (c.simulator) {
            zm::test::Child sim = zm::test::spawn_reading(
                {std::string(zm::test::bin_dir()) + "/zm84sim", "--device", "5", "--idle-timeout", "0"}, true);
            const std::string said = zm::test::read_until(sim, "ready\n");
            EXPECT_NE(said.find("ready\n"), std::string::npos) << c.object << ": " << said;
            kill(sim.pid, SIGTERM);
            zm::test::finish(sim);
        } else {
            zm::test::Child server =
                zm::test::spawn_reading({std::string(zm::test::bin_dir()) + "/ZB84FXX.kvl", "/debug"}, true);
            const std::string said = zm::test::read_until(server, "serving");
            EXPECT_NE(said.find("serving"), std::string::npos) << c.object << ": " << said;
            std::string why;
            const auto client = zm::devlib::ChannelClient::open(0, &why);
            EXPECT_TRUE(client && client->serving()) << c.object << ": " << why;
            if (client) {
                EXPECT_EQ(client->request(DEVLIB_REQ_SHUTDOWN), 0);
            } else {
                kill(server.pid, SIGKILL);
            }
            zm::test::finish(server);
        }
        const std::set<std::string> left = objects_of(ns("empty"));
        EXPECT_EQ(left, std::set<std::string>{}) << c.object;
        // The next case starts from nothing, whatever this one left.
        for (const std::string& o : left) shm_unlink(zm::platform::ipc_object_name(o).c_str());
    }
}

// A simulator in a PID namespace of its own serves a driver outside it: the driver's start
// sweeps nothing of it (its process number means another process, or none, out here),
// talks to it, and only once it was killed are its channels swept.
TEST_F(Leftovers, SimulatorOfAnotherPidNamespaceKeepsItsChannels) {
    std::string why;
    const std::string program = std::string(zm::test::bin_dir()) + "/zm84sim";
    const auto argv = zm::test::in_own_pid_namespace({program, "--device", "5:31:1000", "--idle-timeout", "0"}, &why);
    if (argv.empty()) GTEST_SKIP() << why;
    enter(ns("simns"));
    zm::test::Child sim = zm::test::spawn_reading(argv);
    const std::string said = zm::test::read_until(sim, "ready\n");
    ASSERT_NE(said.find("ready\n"), std::string::npos) << said;
    const std::set<std::string> channel = {"Event::SimComRequest.Adr05", "Share::SimComRequest.Adr05",
                                           "Event::SimComResponse.Adr05", "Share::SimComResponse.Adr05"};
    ASSERT_EQ(objects_of(ns("simns")), channel);
    // A sweep counts what dead processes of this user left in any namespace, a test run
    // beside this one's too, and such a run sweeps as well: what tells is this namespace's objects.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(run_zlinkcli({"--line", "18", "ZM0521,0,0"}), 0) << "round " << round;
        zm::sim::sweep_dead_channels();
        EXPECT_EQ(objects_of(ns("simns")), channel) << "round " << round;
    }
    kill_and_reap(sim.pid); // and the simulator with it
    close(sim.output);
    await_all_holders_gone(channel);
    EXPECT_TRUE(swept_away(ns("simns"), zm::sim::sweep_dead_channels)) << "left: " << objects_of(ns("simns")).size();
}

// The same for a device-library server started by hand (on channel 0) in a PID namespace
// of its own: a client outside finds it serving, a sweep outside leaves it.
TEST_F(Leftovers, DeviceLibraryServerOfAnotherPidNamespaceKeepsItsChannel) {
    std::string why;
    const std::string program = std::string(zm::test::bin_dir()) + "/ZB84FXX.kvl";
    const auto argv = zm::test::in_own_pid_namespace({program, "/debug"}, &why);
    if (argv.empty()) GTEST_SKIP() << why;
    enter(ns("devns"));
    zm::test::Child server = zm::test::spawn_reading(argv, true);
    const std::string said = zm::test::read_until(server, "serving");
    ASSERT_NE(said.find("serving"), std::string::npos) << said;
    // What tells is this namespace's objects, as for the simulator.
    const std::set<std::string> channel = objects_of(ns("devns"));
    EXPECT_EQ(channel.size(), 4u);
    zm::devlib::sweep_dead_channels();
    EXPECT_EQ(objects_of(ns("devns")), channel);
    const auto client = zm::devlib::ChannelClient::open(0, &why);
    ASSERT_TRUE(client) << "a client outside does not find the server serving: " << why;
    EXPECT_TRUE(client->serving());
    kill_and_reap(server.pid);
    close(server.output);
    await_all_holders_gone(channel, true);
    EXPECT_FALSE(client->serving());
    EXPECT_TRUE(swept_away(ns("devns"), zm::devlib::sweep_dead_channels)) << "left: " << objects_of(ns("devns")).size();
}

// A line held by a driver process in a PID namespace of its own stays its own when a
// driver outside starts: the port is refused out there (after the lock wait) as it is to a
// process beside it, not taken over.
TEST_F(Leftovers, LineHeldInAnotherPidNamespaceStaysHeld) {
    std::string why;
    const auto argv = zm::test::in_own_pid_namespace({std::string(zm::test::test_dir()) + "/line_lock_holder"}, &why);
    if (argv.empty()) GTEST_SKIP() << why;
    enter(ns("holdns"));
    zm::test::Child holder = zm::test::spawn_reading(argv);
    ASSERT_EQ(zm::test::read_some(holder, 5), "held\n");
    EXPECT_NE(run_zlinkcli(), 0) << "the line held in the other namespace was taken";
    kill_and_reap(holder.pid);
    close(holder.output);
    // All of the holder's objects: it lets go of them one after the other as it ends, and a
    // driver that leaves while the holder still holds one leaves that one to the holder.
    await_all_holders_gone(driver_objects);
    EXPECT_EQ(run_zlinkcli(), 0);
    EXPECT_EQ(objects_of(ns("holdns")), std::set<std::string>{});
}

// The Modbus driver's open flag held by a process in a PID namespace of its own, there under
// a number that names no process out here where the namespace lets the holder choose it:
// an opener outside waits its whole 5 s and answers busy, takes the flag once the holder
// lets it go, and takes it at once from a holder that was killed.
TEST_F(Leftovers, OpenFlagHeldInAnotherPidNamespaceIsNotTaken) {
    const std::string helper = std::string(zm::test::test_dir()) + "/fieldbus_open_flag_holder";
    zm::test::Child gone = zm::test::spawn_reading({"/bin/true"});
    const std::string free_number = std::to_string(gone.pid); // reaped: nobody's out here
    zm::test::finish(gone);
    std::string why;
    const auto argv = zm::test::in_own_pid_namespace({helper, "--as", free_number, "hold"}, &why);
    if (argv.empty()) GTEST_SKIP() << why;
    enter(ns("flagns"));
    // The holder's input stays open while it holds; one line lets the flag go.
    int input = -1;
    auto start_holder = [&] { return zm::test::spawn_with_input(argv, &input); };
    auto take = [&] {
        zm::test::Child taker = zm::test::spawn_reading({helper, "take"}, true);
        std::string said;
        EXPECT_EQ(zm::test::finish(taker, &said), 0) << said;
        return said;
    };

    zm::test::Child holder = start_holder();
    const std::string held = zm::test::read_until(holder, "\n");
    ASSERT_EQ(held.rfind("held ", 0), 0u) << held;
    const std::string busy = take();
    ASSERT_EQ(busy.rfind("busy ", 0), 0u) << "the flag of holder " << held << " was taken: " << busy;
    EXPECT_GE(std::stoi(busy.substr(5)), 5000) << busy;
    ASSERT_EQ(write(input, "\n", 1), 1);
    EXPECT_EQ(zm::test::read_until(holder, "\n"), "released\n");
    EXPECT_EQ(take(), "ok 0\n") << "a flag let go";
    close(input);
    EXPECT_EQ(zm::test::finish(holder), 0);

    holder = start_holder();
    ASSERT_EQ(zm::test::read_until(holder, "\n").rfind("held ", 0), 0u);
    kill_and_reap(holder.pid); // and the holder in its namespace with it
    close(holder.output);
    // Its input stays open until the holder is gone: the namespace's processes die a moment
    // after `unshare`, and one that met the end of its input first would let go in order.
    await_all_holders_gone(driver_objects);
    close(input);
    EXPECT_EQ(take(), "ok 0\n") << "the flag of a killed holder";
    EXPECT_EQ(objects_of(ns("flagns")), std::set<std::string>{});
}

// Two Modbus driver processes of one number, each process 1 of a PID namespace of its own:
// a line one of them opened is not the other's to close, and stays its opener's.
TEST_F(Leftovers, LineOfTheSameNumberInAnotherPidNamespaceIsNotOwn) {
    const std::string helper = std::string(zm::test::test_dir()) + "/fieldbus_open_flag_holder";
    std::string why;
    const auto opener_argv = zm::test::in_own_pid_namespace({helper, "open"}, &why);
    if (opener_argv.empty()) GTEST_SKIP() << why;
    enter(ns("sameno"));
    int input = -1;
    zm::test::Child opener = zm::test::spawn_with_input(opener_argv, &input);
    const std::string opened = zm::test::read_until(opener, "\n");
    ASSERT_EQ(opened.rfind("open ", 0), 0u) << opened;
    const std::string h_line = opened.substr(5, opened.size() - 6);
    zm::test::Child other = zm::test::spawn_reading(zm::test::in_own_pid_namespace({helper, "close", h_line}, &why), true);
    std::string said;
    EXPECT_EQ(zm::test::finish(other, &said), 0);
    EXPECT_EQ(said, "closed -6\n") << "h_line " << h_line << " of the same number in another namespace";
    ASSERT_EQ(write(input, "\n", 1), 1);
    EXPECT_EQ(zm::test::read_until(opener, "\n"), "closed 0\n") << "its opener's own line";
    close(input);
    EXPECT_EQ(zm::test::finish(opener), 0);
    EXPECT_EQ(objects_of(ns("sameno")), std::set<std::string>{});
}

// Two driver processes of one thread number, each process 1 of a PID namespace of its own,
// on one port: the port lock one holds is waited for by the other as for any holder (its
// whole wait, then a lock failure), and a request that waits while the holder lets it go is
// answered.
TEST_F(Leftovers, PortLockOfTheSameThreadNumberInAnotherPidNamespaceIsWaitedFor) {
    std::string why;
    const auto holder_argv =
        zm::test::in_own_pid_namespace({std::string(zm::test::test_dir()) + "/line_lock_holder", "release"}, &why);
    if (holder_argv.empty()) GTEST_SKIP() << why;
    const auto request_argv = zm::test::in_own_pid_namespace(
        {std::string(zm::test::bin_dir()) + "/zlinkcli", "--line", "0", "ZM0021,0,0"}, &why);
    enter(ns("samelock"));
    int input = -1;
    zm::test::Child holder = zm::test::spawn_with_input(holder_argv, &input);
    ASSERT_EQ(zm::test::read_until(holder, "\n"), "held\n");
    const auto asked = std::chrono::steady_clock::now();
    zm::test::Child refused = zm::test::spawn_reading(request_argv, true);
    std::string said;
    EXPECT_NE(zm::test::finish(refused, &said), 0) << "the held port was taken: " << said;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    EXPECT_GE(waited.count(), zm::platform::port_lock_wait_ms) << "refused before its lock wait: " << said;

    zm::test::Child waiting = zm::test::spawn_reading(request_argv, true);
    ASSERT_EQ(write(input, "\n", 1), 1);
    EXPECT_EQ(zm::test::read_until(holder, "\n"), "released\n");
    said.clear();
    EXPECT_EQ(zm::test::finish(waiting, &said), 0) << said;
    close(input);
    EXPECT_EQ(zm::test::finish(holder), 0);
    EXPECT_EQ(objects_of(ns("samelock")), std::set<std::string>{});
}

// The tool ends right after the end request: the server it started must not outlive it as
// a zombie, so the library reaps it before it returns.
TEST_F(Leftovers, DialogLibraryReapsItsServerBeforeTheEndRequestReturns) {
    enter(ns("dialog"));
    void* lib = dlopen((std::string(zm::test::bin_dir()) + "/ZM84_Dialog.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    const auto init = reinterpret_cast<zm84_init_server_fn>(dlsym(lib, "ZM84InitServer"));
    const auto shutdown = reinterpret_cast<zm84_shutdown_fn>(dlsym(lib, "ZM84Shutdown"));
    ASSERT_TRUE(init && shutdown);
    ASSERT_EQ(init(nullptr, nullptr, 33, 1), 0);
    const std::vector<pid_t> servers = children_named("ZB84FXX.kvl");
    ASSERT_EQ(servers.size(), 1u);
    shutdown();
    EXPECT_FALSE(in_process_table(servers[0])) << "the server is still there (running or a zombie)";
    EXPECT_EQ(objects_of(ns("dialog")), std::set<std::string>{});
    dlclose(lib);
}

} // namespace
