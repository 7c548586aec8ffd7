// How zm84sim ends: on SIGTERM, as a service manager or a script ends it, and on Ctrl+C at its
// terminal, while commands stream in on its standard input, while it waits for input that
// does not come, and while its start waits. It ends whole every time: status 0, nothing of it
// left running, no command run on past the simulator.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "sim_process.h"

namespace zm::sim::test {
namespace {

namespace fs = std::filesystem;

std::string simulator_program() {
    return std::string(zm::test::bin_dir()) + "/zm84sim";
}

// How often `what` occurs in `text`.
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Reads `fd` into `text` until `done` says so or the output ends; false when nothing came for
// a long while (the limit only ends a test whose simulator hangs).
template <typename Done> bool read_until_done(int fd, std::string& text, Done done) {
    while (!done()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0)
            return false;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// Key presses stream in on the standard input (a pipe) while the devices tick, each command
// waiting for the ticks that show its key; SIGTERM comes in the middle of them. The simulator
// ends cleanly each time, whichever command its input thread is at.
TEST(SimulatorEnd, SigtermWhileCommandsStreamOnTheStandardInput) {
    std::string commands;
    for (int i = 0; i < 300; ++i)
        commands += "key 5 f\n";
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        int input = -1;
        zm::test::Child child =
            zm::test::spawn_with_input({simulator_program(), "--device", "5:31", "--control"}, &input, true);
        ASSERT_GT(child.pid, 0);
        std::string said = zm::test::read_until(child, "ready\n");
        ASSERT_NE(said.find("ready\n"), std::string::npos) << said;
        // More than the answers waited for: the pipe holds the rest while SIGTERM comes.
        ASSERT_EQ(::write(input, commands.data(), commands.size()), static_cast<ssize_t>(commands.size()));
        ASSERT_TRUE(read_until_done(child.output, said, [&] { return count_of(said, "ok\n") >= 3; })) << said;
        ::kill(child.pid, SIGTERM);
        const int status = zm::test::finish_within(child, 60000, &said);
        ::close(input);
        EXPECT_EQ(status, 0) << said;
        EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
    }
}

// zm84sim on a terminal of its own, as a user runs it in a shell: key presses typed, then
// Ctrl+C, once with commands still waiting for their ticks and once with its input thread
// waiting for a line that does not come. It ends, status 0.
TEST(SimulatorEnd, CtrlCAtItsTerminal) {
    const std::string program = simulator_program();
    std::vector<char*> argv;
    const std::vector<std::string> args = {program, "--device", "5:31", "--control"};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const int presses : {20, 2}) {
        SCOPED_TRACE(presses);
        int terminal = -1;
        // Its controlling terminal, as in a shell: Ctrl+C there is SIGINT to it.
        const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0) << std::strerror(errno);
        if (pid == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
        std::string said;
        bool answered =
            read_until_done(terminal, said, [&] { return said.find("ready\r\n") != std::string::npos; });
        std::string typed;
        for (int i = 0; i < presses; ++i)
            typed += "key 5 f\n";
        answered =
            answered && ::write(terminal, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
        answered = answered && read_until_done(terminal, said, [&] { return count_of(said, "ok\r\n") >= 2; });
        EXPECT_TRUE(answered) << said;
        const char ctrl_c = 3;
        EXPECT_EQ(::write(terminal, &ctrl_c, 1), 1);
        // Its output ends with it: the terminal then reads nothing more.
        const bool ended = answered && read_until_done(terminal, said, [] { return false; });
        if (!ended)
            ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(terminal);
        EXPECT_TRUE(ended) << "Ctrl+C did not end it: " << said;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << said;
        EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
    }
}

// An end signal while the start waits ends it: here the block server it loads is a FIFO whose
// writer sends nothing. SIGTERM as a service manager sends it, SIGINT as Ctrl+C does.
TEST(SimulatorEnd, AnEndSignalWhileTheStartWaitsEndsIt) {
    Scratch s;
    const fs::path catalogue = s.folder / "server.so";
    ASSERT_EQ(::mkfifo(catalogue.c_str(), 0600), 0);
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        zm::test::Child child = zm::test::spawn_reading(
            {simulator_program(), "--device", "5:33", "--catalogue", catalogue.string()}, true);
        ASSERT_GT(child.pid, 0);
        // The FIFO takes a writer once the start has opened it; the start then waits to read.
        int writer = -1;
        for (int tries = 0; tries < 30000 && writer < 0; ++tries) {
            writer = ::open(catalogue.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer < 0 && errno != ENXIO)
                break;
            if (writer < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_GE(writer, 0) << std::strerror(errno);
        ::kill(child.pid, signal);
        std::string said;
        // Ended by the signal; only a start the signal does not end takes this long.
        EXPECT_EQ(zm::test::finish_within(child, 60000, &said), -1) << said;
        if (writer >= 0)
            ::close(writer);
    }
}

} // namespace
} // namespace zm::sim::test
