// The tool and the device-library server it starts, as a script meets them: ZMTOOL's
// output read through a pipe ends when the tool ends, and the tool leaves no server behind,
// running or unreaped.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/build_paths.h"
#include "tests/support/spawn.h"
#include "tests/support/kept_environment.h"

namespace {

namespace fs = std::filesystem;

TEST(ToolEnd, OutputEndsWithTheToolAndNoServerOutlivesIt) {
    zm::test::KeptEnvironment kept_environment;
    const fs::path tool = fs::path(zm::test::bin_dir()) / "ZMTOOL";
    const fs::path dir = fs::temp_directory_path() / ("zm_tool_end_" + std::to_string(getpid()));
    fs::create_directories(dir / "config");
    // A first start, with nobody at the screen: it writes its settings, starts the dialog
    // library's server, says what it opened and ends.
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("ZMTOOL_QUIT_AFTER_START", "1", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Whatever the tool leaves unreaped comes to this process.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    zm::test::Child child = zm::test::spawn_reading({tool.string()});
    ASSERT_GT(child.pid, 0) << tool;
    std::string said;
    for (char c = 0; said.find('\n') == std::string::npos;) {
        pollfd p{child.output, POLLIN, 0};
        if (poll(&p, 1, 60000) != 1 || read(child.output, &c, 1) != 1)
            break;
        said += c;
    }
    EXPECT_EQ(said.rfind("ZMTOOL started", 0), 0u) << said;
    int status = -1;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // The tool has ended: its output is at its end now, not once a server lets go of it.
    pollfd end{child.output, POLLIN, 0};
    EXPECT_EQ(poll(&end, 1, 0), 1);
    EXPECT_NE(end.revents & POLLHUP, 0) << "another process still holds the tool's output";
    char rest[256];
    EXPECT_EQ(read(child.output, rest, sizeof rest), 0);
    close(child.output);
    // The tool ended its server and reaped it: nothing came to this process.
    errno = 0;
    const pid_t left = waitpid(-1, &status, WNOHANG);
    EXPECT_TRUE(left < 0 && errno == ECHILD)
        << (left == 0 ? std::string("a process of the tool still runs")
                      : "the tool left process " + std::to_string(left) + " unreaped");
    if (left > 0)
        kill(left, SIGKILL);
    while (left >= 0 && waitpid(-1, nullptr, 0) > 0) {
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    unsetenv("ZMTOOL_QUIT_AFTER_START");
    unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir);
}

} // namespace
