// A full /dev/shm, which any user of the machine can fill: each program that makes the
// drivers' or the simulator's shared objects refuses with a message that names /dev/shm
// (the drivers' opens with the system's code for a full disk) instead of being killed by
// SIGBUS at the first write to an object without pages; it leaves nothing behind there, and
// once there is room again the next start is served. On a tmpfs of the test's own over
// /dev/shm, in a mount namespace of its own (root only).
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/fieldbus/modbus_peers.h"
#include "tests/support/build_paths.h"
#include "tests/support/kept_environment.h"
#include "tests/support/own_shm.h"
#include "tests/support/spawn.h"
#include "tests/support/talk.h"

namespace {

std::string bin(const std::string& program) { return std::string(zm::test::bin_dir()) + "/" + program; }

class FullShm : public ::testing::Test {
    // The environment as the test found it, also after a set-up that skipped the test.
    zm::test::KeptEnvironment kept_environment_;

protected:
    void SetUp() override {
        if (!shm_.made()) GTEST_SKIP() << shm_.why();
        setenv("ZM84_IPC_NAMESPACE", "fullshm", 1);
    }
    // The program's exit status (-1 for a signal) and what it said on both outputs.
    static std::pair<int, std::string> run(const std::vector<std::string>& argv) {
        zm::test::Child child = zm::test::spawn_reading(argv, true);
        std::string said;
        const int status = zm::test::finish(child, &said);
        return {status, said};
    }

    zm::test::OwnSharedMemory shm_{512 * 1024};
};

TEST_F(FullShm, ProgramsRefuseNamingDevShmAndAreServedOnceThereIsRoom) {
    const std::string full_disk = "112"; // the system's code for a full disk
    auto peer = zm::fieldbus::test::LibmodbusServer::tcp();
    const auto tool_session = [&](const std::string& modbus, const std::string& line) {
        const std::string helper = std::string(zm::test::test_dir()) + "/line_user";
        const std::string port = std::to_string(peer->port());
        return std::vector<std::string>{helper, "tool", modbus, line, "5", "127.0.0.1", port};
    };
    // Room for nothing, and a page: for the drivers' list of their lock users but not for
    // their tables; the programs whose objects are all smaller come up there.
    for (const std::size_t room : {std::size_t{0}, std::size_t{4096}}) {
        SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
        shm_.fill(room);
        const auto [cli, cli_said] = run({bin("zlinkcli"), "--line", "18", "ZM0521,0,0"});
        EXPECT_EQ(cli, 1) << cli_said;
        EXPECT_NE(cli_said.find("rc=" + full_disk), std::string::npos) << cli_said;
        EXPECT_NE(cli_said.find("no room in /dev/shm"), std::string::npos) << cli_said;
        // The tool's session on the simulated line, and on Modbus TCP through the port wrapper.
        for (const auto& [modbus, line] : {std::pair<std::string, std::string>{"0", "9"}, {"1", "60"}}) {
            zm::test::Talk session(tool_session(modbus, line));
            EXPECT_EQ(session.ask("open"), "open " + full_disk) << "line " << line;
            EXPECT_EQ(session.finish(), 0) << "line " << line;
        }
        if (room == 0) {
            for (const auto& program :
                 {std::vector<std::string>{bin("zm84sim"), "--device", "5", "--idle-timeout", "0"},
                  std::vector<std::string>{bin("ZB84FXX.kvl"), "/debug"}}) {
                const auto [status, said] = run(program);
                EXPECT_EQ(status, 1) << program[0] << ": " << said;
                EXPECT_NE(said.find("no room in /dev/shm"), std::string::npos) << program[0] << ": " << said;
            }
        }
        EXPECT_EQ(shm_.objects(), std::set<std::string>{}) << "left in the full /dev/shm";
        shm_.make_room();
    }
    // Room again: a simulator comes up, the line driver reaches it, the Modbus TCP line opens.
    zm::test::Child sim =
        zm::test::spawn_reading({bin("zm84sim"), "--device", "5", "--idle-timeout", "0"}, true);
    const std::string ready = zm::test::read_until(sim, "ready\n");
    ASSERT_NE(ready.find("ready\n"), std::string::npos) << ready;
    const auto [served, answer] = run({bin("zlinkcli"), "--line", "18", "ZM0521,0,0"});
    EXPECT_EQ(served, 0) << answer;
    zm::test::Talk session(tool_session("1", "60"));
    EXPECT_EQ(session.ask("open"), "open 0");
    EXPECT_EQ(session.finish(), 0);
    kill(sim.pid, SIGTERM);
    EXPECT_EQ(zm::test::finish(sim), 0);
    EXPECT_EQ(shm_.objects(), std::set<std::string>{});
}

} // namespace
