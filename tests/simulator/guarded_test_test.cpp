// A test program that the guard runs takes the simulator it started with it, however it
// ends: killed, its crash reported at once rather than as a time-out of its runner, which
// waits for its output to end; or ended on its own without ending the simulator.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/build_paths.h"
#include "tests/support/spawn.h"

namespace {

// The part of a test that the guard runs: a simulator whose errors go where the test's do
// (as the window tests start theirs), then the two processes' numbers, then the end the
// variant asks for. Only ever run by GuardedTest below.
void start_a_simulator_and_say_so() {
    std::vector<std::string> argv = {std::string(zm::test::bin_dir()) + "/zm84sim", "--device", "5:33",
                                     "--control", "--tick-by-hand"};
    zm::test::Child sim = zm::test::spawn_reading(argv, false);
    ASSERT_GT(sim.pid, 0);
    ASSERT_NE(zm::test::read_until(sim, "ready\n").find("ready"), std::string::npos);
    std::printf("simulator %d\ntest %d\n", static_cast<int>(sim.pid), static_cast<int>(getpid()));
    std::fflush(stdout);
}

TEST(GuardedTest, DISABLED_StartsASimulatorAndWaitsToBeKilled) {
    start_a_simulator_and_say_so();
    for (;;) pause();
}

TEST(GuardedTest, DISABLED_StartsASimulatorAndEnds) {
    start_a_simulator_and_say_so();
    std::_Exit(0);
}

// A test that leaves a process running, whose output goes nowhere, and ends.
TEST(GuardedTest, DISABLED_LeavesAProcessAndEnds) {
    const int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(nowhere, 0);
    const pid_t left = zm::test::spawn_on({"/bin/sleep", "600"}, nowhere, nowhere, false);
    close(nowhere);
    ASSERT_GT(left, 0);
    std::printf("left %d\n", static_cast<int>(left));
    std::fflush(stdout);
    std::_Exit(0);
}

// A test that leaves a variable set, and one after it that must not find it.
TEST(GuardedTest, DISABLED_LeavesAVariableSet) { setenv("ZM_TEST_LEFT_BEHIND", "1", 1); }
TEST(GuardedTest, DISABLED_FindsTheEnvironmentAsItWas) { EXPECT_EQ(std::getenv("ZM_TEST_LEFT_BEHIND"), nullptr); }

// Says the namespace of the named objects that the guard gave the run.
TEST(GuardedTest, DISABLED_SaysItsNamespace) {
    const char* ns = std::getenv("ZM84_IPC_NAMESPACE");
    std::printf("namespace %s\n", ns != nullptr ? ns : "");
    std::fflush(stdout);
}

std::string self() {
    char path[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// The number on the line that starts with `word`.
int number_after(const std::string& text, const std::string& word) {
    const auto at = text.find("\n" + word + " ");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + word.size() + 2);
}

TEST(GuardedTest, TheSimulatorEndsWithTheTestThatStartedIt) {
    struct Case {
        const char* test;
        bool kill_it;
        int status; // as finish() gives it: -1 when a signal ended the guard
        const char* said;
        // The runner has gone before the test is killed (a runner stopped by its user):
        // nobody reads what the guard says any more.
        bool runner_gone = false;
    };
    for (const Case& c : {Case{"DISABLED_StartsASimulatorAndWaitsToBeKilled", true, -1, "ended by signal 9"},
                          Case{"DISABLED_StartsASimulatorAndEnds", false, 0, "which the test left running"},
                          Case{"DISABLED_StartsASimulatorAndWaitsToBeKilled", true, -1, "", true}}) {
        SCOPED_TRACE(std::string(c.test) + (c.runner_gone ? ", its runner gone" : ""));
        zm::test::Child guard = zm::test::spawn_reading(
            {std::string(zm::test::test_dir()) + "/zm_test_guard", self(),
             std::string("--gtest_filter=GuardedTest.") + c.test, "--gtest_also_run_disabled_tests"},
            true);
        ASSERT_GT(guard.pid, 0);
        std::string output = zm::test::read_until(guard, "\ntest ");
        output += zm::test::read_until(guard, "\n");
        const int sim = number_after(output, "simulator");
        const int test = number_after(output, "test");
        ASSERT_GT(sim, 0) << output;
        ASSERT_GT(test, 0) << output;
        if (c.runner_gone) {
            close(guard.output);
            guard.output = -1;
            ASSERT_EQ(kill(test, SIGKILL), 0);
            int status = 0;
            ASSERT_EQ(waitpid(guard.pid, &status, 0), guard.pid);
            // It ends as the test did, not of the pipe nobody reads, and takes the simulator.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            const bool sim_left = kill(sim, 0) == 0;
            EXPECT_FALSE(sim_left);
            if (sim_left) {
                kill(sim, SIGKILL);
            }
            continue;
        }
        if (c.kill_it) {
            ASSERT_EQ(kill(test, SIGKILL), 0);
        }
        // The output ends once no process holds it: the simulator, which held the test's
        // errors, has gone too. The limit only ends a run in which it never goes.
        EXPECT_EQ(zm::test::finish_within(guard, 60000, &output), c.status) << output;
        EXPECT_NE(output.find(c.said), std::string::npos) << output;
        EXPECT_NE(output.find("(zm84sim)"), std::string::npos) << output;
        // Reaped by the guard: no such process any more.
        EXPECT_NE(kill(sim, 0), 0);
    }
}

// In a PID namespace made without a /proc of its own, /proc numbers the processes of another
// namespace: there the guard's number names some other process's children (as the second
// process of a namespace, those of the kernel's thread maker). It cannot tell its own from
// them, so it ends with its test and signals nothing else; the namespace's end takes what
// the test left.
TEST(GuardedTest, WhereProcIsAnotherNamespacesItSignalsNothingButItsTest) {
    std::string why;
    if (zm::test::in_own_pid_namespace({"/bin/true"}, &why).empty()) GTEST_SKIP() << why;
    // No --mount-proc; the shell is the namespace's first process and the guard its second.
    zm::test::Child run = zm::test::spawn_reading(
        {"/usr/bin/unshare", "--pid", "--fork", "--kill-child", "/bin/sh", "-c", "\"$@\"; exit $?", "sh",
         std::string(zm::test::test_dir()) + "/zm_test_guard", self(),
         "--gtest_filter=GuardedTest.DISABLED_LeavesAProcessAndEnds", "--gtest_also_run_disabled_tests"},
        true);
    ASSERT_GT(run.pid, 0);
    std::string output;
    // The limit only ends a run in which the guard never ends.
    EXPECT_EQ(zm::test::finish_within(run, 60000, &output), 0) << output;
    EXPECT_NE(output.find("left "), std::string::npos) << output;
    EXPECT_NE(output.find("/proc is not of this PID namespace"), std::string::npos) << output;
    EXPECT_EQ(output.find("ending process"), std::string::npos) << output;
}

// Two runs, each guard the second process of a PID namespace of its own on one /dev/shm
// (as two containers run the suite): their namespaces differ, so neither guard's clean-up
// after a test removes the other run's objects.
TEST(GuardedTest, RunsInTwoPidNamespacesGetNamespacesOfTheirOwn) {
    std::string why;
    if (zm::test::in_own_pid_namespace({"/bin/true"}, &why).empty()) GTEST_SKIP() << why;
    std::string said[2];
    for (std::string& output : said) {
        zm::test::Child run = zm::test::spawn_reading(
            {"/usr/bin/unshare", "--pid", "--fork", "--kill-child", "/bin/sh", "-c", "\"$@\"; exit $?", "sh",
             std::string(zm::test::test_dir()) + "/zm_test_guard", self(),
             "--gtest_filter=GuardedTest.DISABLED_SaysItsNamespace", "--gtest_also_run_disabled_tests"},
            true);
        ASSERT_GT(run.pid, 0);
        // The limit only ends a run in which the guard never ends.
        EXPECT_EQ(zm::test::finish_within(run, 60000, &output), 0) << output;
    }
    const auto named = [](const std::string& output) {
        const auto at = output.find("\nnamespace ");
        return at == std::string::npos ? std::string() : output.substr(at + 11, output.find('\n', at + 11) - at - 11);
    };
    ASSERT_NE(named(said[0]), "") << said[0];
    EXPECT_NE(named(said[0]), named(said[1])) << said[0] << said[1];
}

// A test that leaves the environment changed fails, says what it left, and the next test
// finds the environment as the first one found it.
TEST(GuardedTest, ATestThatLeavesTheEnvironmentChangedFails) {
    zm::test::Child run = zm::test::spawn_reading(
        {self(), "--gtest_filter=GuardedTest.DISABLED_LeavesAVariableSet:GuardedTest.DISABLED_FindsTheEnvironmentAsItWas",
         "--gtest_also_run_disabled_tests"},
        true);
    ASSERT_GT(run.pid, 0);
    std::string output;
    EXPECT_EQ(zm::test::finish_within(run, 60000, &output), 1) << output;
    EXPECT_NE(output.find("ZM_TEST_LEFT_BEHIND set to \"1\""), std::string::npos) << output;
    EXPECT_NE(output.find("[  FAILED  ] GuardedTest.DISABLED_LeavesAVariableSet"), std::string::npos) << output;
    EXPECT_NE(output.find("[       OK ] GuardedTest.DISABLED_FindsTheEnvironmentAsItWas"), std::string::npos) << output;
}

} // namespace
