// One serial port between users. The processes of one namespace share a port through its
// lock, one request at a time; while one of them has it open, every other opener (another
// user's, root beside another user, another namespace's) is refused with its reason, through
// either driver, and once the holder closes it or is killed the port is free. Two users on
// one device at once never read each other's answers. As root, with the device's pty open to
// others as the dialout group makes a real port; the other user is 65534.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fake_device.h"
#include "tests/editor/sim_process.h"
#include "tests/support/build_paths.h"
#include "tests/support/kept_environment.h"
#include "tests/support/spawn.h"
#include "tests/support/test_namespace.h"

namespace {

namespace fs = std::filesystem;
using zm::line::test::FakeDevice;

constexpr uid_t other_user = 65534;

enum class Who { root, other_user };
enum class Driver { line, modbus };

// Why no process of another user can run here; empty when one can.
std::string no_other_user() {
    if (geteuid() != 0)
        return "only root starts a process of another user";
    if (access("/usr/bin/setpriv", X_OK) != 0)
        return "no setpriv";
    for (fs::path p = zm::test::test_dir(); p != p.root_path(); p = p.parent_path()) {
        struct stat st {};
        if (stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
            return "another user cannot reach " + p.string();
    }
    return {};
}

class PortUsers : public ::testing::Test {
    // Each test finds the environment the one before it found.
    zm::test::KeptEnvironment kept_environment_;

protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("zm_port_users_" + std::to_string(getpid()));
        fs::create_directories(folder_);
        fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        home_ = zm::test::test_namespace("portusers");
        setenv("ZM84_IPC_NAMESPACE", home_.c_str(), 1);
        setenv("ZM84_DRIVE_ROOT", folder_.c_str(), 1);
        setenv("ZM84_REGISTRY", (folder_ / "none.ini").c_str(), 1);
        use_port(device_.path());
    }
    void TearDown() override { fs::remove_all(folder_); }

    static void use_port(const std::string& pty) {
        setenv("ZM84_COM1", pty.c_str(), 1);
        ::chmod(pty.c_str(), 0666);
    }

    // A process of `who` in namespace `ns`; its input on a pipe (`input`), its output read.
    static zm::test::Child start(Who who, const std::string& ns, std::vector<std::string> argv, int* input) {
        if (who == Who::other_user) {
            const std::string id = std::to_string(other_user);
            argv.insert(argv.begin(),
                        {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
        }
        zm::test::ScopedEnv in_namespace("ZM84_IPC_NAMESPACE", ns);
        return zm::test::spawn_with_input(argv, input, true);
    }
    // Opens COM1 through the driver and keeps it while its input stays open.
    static zm::test::Child start_holder(Driver driver, Who who, const std::string& ns, int* input) {
        if (driver == Driver::line)
            return start(who, ns, {std::string(zm::test::test_dir()) + "/line_lock_holder", "keep", "0"},
                         input);
        return start(who, ns, {std::string(zm::test::test_dir()) + "/fieldbus_open_flag_holder", "open"},
                     input);
    }
    // Opens COM1 through the driver, makes one request (the line driver) and ends; what it said.
    static std::string open_once(Driver driver, Who who, const std::string& ns, int* status) {
        int input = -1;
        zm::test::Child opener =
            driver == Driver::line
                ? start(who, ns,
                        {std::string(zm::test::bin_dir()) + "/zlinkcli", "--line", "0", "ZM0021,1,0"}, &input)
                : start(who, ns, {std::string(zm::test::test_dir()) + "/fieldbus_open_flag_holder", "open"},
                        &input);
        ::close(input);
        std::string said;
        *status = zm::test::finish(opener, &said);
        return said;
    }

    fs::path folder_;
    std::string home_;
    FakeDevice device_;
};

} // namespace

// Each opener beside a holder of COM1: refused, with the reason, while the holder has the
// port, unless it shares the holder's namespace (and user); served once the holder closed it.
TEST_F(PortUsers, ThePortIsRefusedToAllButTheHoldersNamespace) {
    struct Case {
        const char* name;
        Driver holder;
        Who holder_user;
        Driver opener;
        Who opener_user;
        bool same_namespace;
    };
    const Case cases[] = {
        {"line driver, then another user's", Driver::line, Who::root, Driver::line, Who::other_user, true},
        {"another user's line driver, then root's", Driver::line, Who::other_user, Driver::line, Who::root,
         true},
        {"line driver, then another namespace's", Driver::line, Who::root, Driver::line, Who::root, false},
        {"line driver, then another user's Modbus", Driver::line, Who::root, Driver::modbus, Who::other_user,
         true},
        {"Modbus, then another namespace's line driver", Driver::modbus, Who::root, Driver::line, Who::root,
         false},
        {"line driver, then its namespace's own", Driver::line, Who::root, Driver::line, Who::root, true},
        {"line driver, then its namespace's Modbus", Driver::line, Who::root, Driver::modbus, Who::root,
         true},
    };
    const std::string other_namespace = zm::test::test_namespace("portothers");
    const std::string why_not = no_other_user();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.holder_user == Who::other_user || c.opener_user == Who::other_user) && !why_not.empty()) {
            std::printf("skipped \"%s\": %s\n", c.name, why_not.c_str());
            continue;
        }
        const bool shared = c.same_namespace && c.holder_user == c.opener_user;
        int input = -1;
        zm::test::Child holder = start_holder(c.holder, c.holder_user, home_, &input);
        ASSERT_GT(holder.pid, 0);
        const std::string opened = zm::test::read_until(holder, "\n");
        if (opened.rfind("open ", 0) != 0) {
            ::close(input);
            zm::test::finish(holder);
            FAIL() << "the holder did not open the port: " << opened;
        }
        const std::size_t frames = device_.frames().size();
        const std::string ns = c.same_namespace ? home_ : other_namespace;
        int status = -1;
        std::string said = open_once(c.opener, c.opener_user, ns, &status);
        if (shared) {
            EXPECT_EQ(status, 0) << said;
            EXPECT_NE(said.find(c.opener == Driver::line ? "rc=0 answer=21=1" : "open "), std::string::npos)
                << said;
        } else {
            EXPECT_NE(status, 0) << said;
            if (c.opener == Driver::line) {
                EXPECT_NE(said.find("line 0 cannot be opened: rc=5\n"), std::string::npos) << said;
                EXPECT_NE(said.find("zlinkcli: open " + device_.path() +
                                    ": Device or resource busy (the port is busy)"),
                          std::string::npos)
                    << said;
            } else {
                EXPECT_EQ(said, "refused 5\n");
            }
            EXPECT_EQ(device_.frames().size(), frames) << "the refused opener reached the device";
        }
        // The holder closes the port, and with it goes its hold.
        ::close(input);
        EXPECT_EQ(zm::test::finish(holder), 0);
        said = open_once(c.opener, c.opener_user, ns, &status);
        EXPECT_EQ(status, 0) << "after the holder closed the port: " << said;
    }
}

// A holder that is killed keeps nothing of the port: another namespace's opener gets it.
TEST_F(PortUsers, APortHeldByAKilledProcessIsFree) {
    int input = -1;
    zm::test::Child holder = start_holder(Driver::line, Who::root, home_, &input);
    ASSERT_GT(holder.pid, 0);
    ASSERT_EQ(zm::test::read_until(holder, "\n").rfind("open ", 0), 0u);
    const std::string other_namespace = zm::test::test_namespace("portnext");
    int status = -1;
    std::string said = open_once(Driver::line, Who::root, other_namespace, &status);
    EXPECT_NE(said.find("(the port is busy)"), std::string::npos) << said;
    ::kill(holder.pid, SIGKILL);
    zm::test::finish(holder);
    ::close(input);
    said = open_once(Driver::line, Who::root, other_namespace, &status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_NE(said.find("rc=0 answer=21=1"), std::string::npos) << said;
}

// A serial tool that takes the device with flock (as tools that open a port exclusively do)
// and the drivers refuse each other, in either order.
TEST_F(PortUsers, ASerialToolThatLocksTheDeviceAndTheDriversRefuseEachOther) {
    const int tool = ::open(device_.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(tool, 0);
    ASSERT_EQ(flock(tool, LOCK_EX | LOCK_NB), 0);
    int status = -1;
    std::string said = open_once(Driver::line, Who::root, home_, &status);
    EXPECT_NE(said.find("(the port is busy)"), std::string::npos) << said;
    ASSERT_EQ(flock(tool, LOCK_UN), 0);

    int input = -1;
    zm::test::Child holder = start_holder(Driver::modbus, Who::root, home_, &input);
    ASSERT_GT(holder.pid, 0);
    EXPECT_EQ(zm::test::read_until(holder, "\n").rfind("open ", 0), 0u);
    EXPECT_NE(flock(tool, LOCK_EX | LOCK_NB), 0) << "the tool took the port the driver has";
    ::close(input);
    EXPECT_EQ(zm::test::finish(holder), 0);
    EXPECT_EQ(flock(tool, LOCK_EX | LOCK_NB), 0) << "the port stayed taken after the driver closed it";
    ::close(tool);
}

namespace {

// What one of two programs on a simulator's pty did: served (every answer its own), or refused
// at the open with the reason. Empty when so; else what went wrong.
std::string judge(const std::string& said, int status, Driver driver, const std::string& own_answer,
                  int count) {
    if (driver == Driver::modbus) {
        if (said == "refused 5\n")
            return {};
        if (status == 0 && said == "cycled " + std::to_string(count) + " failed 0 wrong 0\n")
            return {};
        return "said: " + said;
    }
    std::istringstream lines(said);
    int answered = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" -> ") == std::string::npos)
            continue;
        if (line.find(" -> rc=0 answer=" + own_answer) == std::string::npos)
            return "got: " + line;
        ++answered;
    }
    if (status != 0) {
        return answered == 0 && said.find("(the port is busy)") != std::string::npos ? std::string()
                                                                                     : "said: " + said;
    }
    return answered == count ? std::string() : "answered " + std::to_string(answered);
}

} // namespace

// As a user meets it: a simulated device on a pty, and two programs of two users (or of two
// namespaces of one user) that each make their requests at the same time, through the line
// driver (reads of two items) or Modbus RTU (each writes its own register and reads it back).
// Each is served with its own answers alone, or refused at the open; at least one is served.
TEST_F(PortUsers, TwoUsersAtOnceNeverGetEachOthersAnswers) {
    struct Case {
        const char* name;
        Driver driver;
        Who second;
    };
    const Case cases[] = {
        {"line driver, two users", Driver::line, Who::other_user},
        {"line driver, two namespaces", Driver::line, Who::root},
        {"Modbus RTU, two users", Driver::modbus, Who::other_user},
        {"Modbus RTU, two namespaces", Driver::modbus, Who::root},
    };
    constexpr int count = 100;
    const std::string why_not = no_other_user();
    zm::editor::test::SimProcess sim;
    sim.start(zm::editor::test::Face::pty, false, 31, (folder_ / "device.state").string());
    ASSERT_FALSE(HasFatalFailure());
    use_port(sim.pty);
    const std::string other_namespace = zm::test::test_namespace("portsecond");
    const std::string cli = std::string(zm::test::bin_dir()) + "/zlinkcli";
    const std::string modbus = std::string(zm::test::test_dir()) + "/fieldbus_open_flag_holder";
    const std::string times = std::to_string(count);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.second == Who::other_user && !why_not.empty()) {
            std::printf("skipped \"%s\": %s\n", c.name, why_not.c_str());
            continue;
        }
        const bool line = c.driver == Driver::line;
        const std::vector<std::string> first_argv =
            line ? std::vector<std::string>{cli,         "--line", "0",        "--timeout", "5000",
                                            "--retries", "0",      "--repeat", times,       "ZM0521,0,0"}
                 : std::vector<std::string>{modbus, "rtu", "200", "4369", times};
        const std::vector<std::string> second_argv =
            line ? std::vector<std::string>{cli,         "--line", "0",        "--timeout", "5000",
                                            "--retries", "0",      "--repeat", times,       "ZM0526,0,1"}
                 : std::vector<std::string>{modbus, "rtu", "300", "8738", times};
        int first_input = -1, second_input = -1;
        zm::test::Child first = start(Who::root, home_, first_argv, &first_input);
        zm::test::Child second =
            start(c.second, c.second == Who::root ? other_namespace : home_, second_argv, &second_input);
        ::close(first_input);
        ::close(second_input);
        std::string first_said, second_said;
        const int first_status = zm::test::finish(first, &first_said);
        const int second_status = zm::test::finish(second, &second_said);
        EXPECT_EQ(judge(first_said, first_status, c.driver, "21=", count), "");
        EXPECT_EQ(judge(second_said, second_status, c.driver, "26=", count), "");
        EXPECT_TRUE(first_status == 0 || second_status == 0) << first_said << second_said;
    }
}
