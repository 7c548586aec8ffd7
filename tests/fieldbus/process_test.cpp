// Both drivers share a port through the same lock: a line-driver process that holds COM1
// keeps the Modbus driver waiting, and once it is killed the port is free at once. A killed
// Modbus process keeps nothing of a port either.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <arpa/inet.h>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "drivers/fieldbus/driver.h"
#include "modbus_peers.h"
#include "tests/support/processes.h"
#include "tests/support/spawn.h"
#include "zfield32.h"
#include "tests/support/build_paths.h"
#include "tests/support/kept_environment.h"
#include "tests/support/test_namespace.h"

using namespace zm::fieldbus::test;
namespace fs = std::filesystem;

namespace {

Bytes read_answer(const Bytes& r) { return with_crc({r[0], r[1], 2, 0, 5}); }

fs::path folder() { return fs::temp_directory_path() / ("zm_mb_proc_" + std::to_string(getpid())); }

// The peer answers at once; a loaded machine may take its thread a while to run.
constexpr std::int16_t answer_wait_ms = 2000;

} // namespace

class ProcessTest : public ::testing::Test {
    // Each test finds the environment the one before it found.
    zm::test::KeptEnvironment kept_environment_;

protected:
    void SetUp() override {
        setenv("ZM84_IPC_NAMESPACE", zm::test::test_namespace("mbproc").c_str(), 1);
        fs::create_directories(folder());
        setenv("ZM84_DRIVE_ROOT", folder().c_str(), 1);
        setenv("ZM84_REGISTRY", (folder() / "none.ini").c_str(), 1);
        setenv("ZM84_COM1", peer_.slave_path().c_str(), 1);
    }
    void TearDown() override { fs::remove_all(folder()); }
    // A Modbus process on COM1 ("open" or "lock", see the helper) that keeps what it holds
    // while its input, `input_`, stays open or until it is killed.
    zm::test::Child start_holder(const std::vector<std::string>& mode) {
        int input[2], output[2];
        EXPECT_EQ(pipe2(input, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(output, O_CLOEXEC), 0);
        zm::test::Child holder;
        std::vector<std::string> argv = {std::string(zm::test::test_dir()) + "/fieldbus_open_flag_holder"};
        argv.insert(argv.end(), mode.begin(), mode.end());
        holder.pid = zm::test::spawn_on(argv, input[0], output[1], true);
        holder.output = output[0];
        close(input[0]);
        close(output[1]);
        input_ = input[1];
        return holder;
    }
    void kill_holder(zm::test::Child& holder) {
        kill(holder.pid, SIGKILL);
        zm::test::finish(holder);
        close(input_);
    }
    int input_ = -1;
    ScriptedSerialPeer peer_{[](const Bytes& r, int) { return std::vector<Bytes>{read_answer(r)}; }};
};

TEST_F(ProcessTest, KilledLineDriverHolderReleasesTheModbusPort) {
    std::int16_t h = -1;
    ASSERT_EQ(dll_mbus_open(0, 19200, 8, 0, 0, 1, answer_wait_ms, 0, &h), 0);
    std::uint8_t answer[32];
    ASSERT_EQ(dll_mbus_DataRequest(h, 1, 3, 0, 1, sizeof answer, answer), 0);

    zm::test::Child holder = zm::test::spawn_reading({std::string(zm::test::test_dir()) + "/line_lock_holder"});
    ASSERT_GT(holder.pid, 0);
    ASSERT_EQ(zm::test::read_some(holder, 4), "held");

    zm::fieldbus::set_lock_wait_ms(300);
    EXPECT_EQ(dll_mbus_DataRequest(h, 1, 3, 0, 1, sizeof answer, answer), -1) << "the line driver holds COM1";
    kill(holder.pid, SIGKILL);
    zm::test::finish(holder);
    EXPECT_EQ(dll_mbus_DataRequest(h, 1, 3, 0, 1, sizeof answer, answer), 0) << "a dead holder frees the port";
    EXPECT_EQ(dll_mbus_close(h), 0);
    zm::fieldbus::set_lock_wait_ms(10000);
}

// A Modbus process killed while this one stays attached keeps nothing of the port: the next
// open here is the port's only one and sets the speed it asks for.
TEST_F(ProcessTest, PortOfAKilledProcessTakesTheNextOpensSpeed) {
    ASSERT_NE(zm::fieldbus::process(), nullptr); // attached before the holder dies
    zm::test::Child holder = start_holder({"open"}); // COM1 at 19200
    ASSERT_EQ(zm::test::read_until(holder, "\n").rfind("open ", 0), 0u);
    kill_holder(holder);
    std::int16_t h = -1;
    ASSERT_EQ(dll_mbus_open(0, 9600, 8, 0, 0, 1, 100, 0, &h), 0);
    termios tio{};
    ASSERT_EQ(tcgetattr(zm::fieldbus::process()->shared->os_handle[h], &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), B9600) << "the dead process still counted as the port's user";
    EXPECT_EQ(zm::fieldbus::process()->shared->use_count[0], 1);
    EXPECT_EQ(dll_mbus_close(h), 0);
}

// A request that waits for the port while the Modbus process holding it is killed gets the
// port, and by then the dead process's line is freed, though the system hands the lock on a
// moment before it lets go of the dead process's hold of the table.
TEST_F(ProcessTest, RequestWaitingWhenTheHolderIsKilledFindsItsLineFreed) {
    std::int16_t h = -1;
    ASSERT_EQ(dll_mbus_open(0, 19200, 8, 0, 0, 1, answer_wait_ms, 0, &h), 0);
    zm::test::Child holder = start_holder({"lock"});
    ASSERT_EQ(zm::test::read_until(holder, "\n").rfind("locked ", 0), 0u);
    ASSERT_EQ(zm::fieldbus::process()->shared->use_count[0], 2);
    std::atomic<pid_t> waiter_thread{0};
    int rc = -1;
    std::thread waiter([&] {
        waiter_thread = gettid();
        std::uint8_t answer[32];
        rc = dll_mbus_DataRequest(h, 1, 3, 0, 1, sizeof answer, answer);
    });
    bool seen_waiting = false;
    for (int i = 0; i < 60000 && !seen_waiting; ++i) {
        seen_waiting = zm::test::waits_for_a_lock(waiter_thread.load());
        if (!seen_waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill_holder(holder);
    waiter.join();
    ASSERT_TRUE(seen_waiting) << "the request was never seen waiting for the port";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(zm::fieldbus::process()->shared->use_count[0], 1) << "the dead holder's line is left";
    EXPECT_EQ(dll_mbus_close(h), 0);
}

// A port holder killed while another process holds the open flag: the request that gets
// the port leaves the dead process's lines (and with them its Ethernet entries, which that
// open may have chosen) as they are until the flag is free; the next open frees them.
TEST_F(ProcessTest, AHolderKilledDuringAnotherProcesssOpenIsSweptAfterIt) {
    std::int16_t h = -1;
    ASSERT_EQ(dll_mbus_open(0, 19200, 8, 0, 0, 1, answer_wait_ms, 0, &h), 0);
    zm::test::Child holder = start_holder({"lock"});
    ASSERT_EQ(zm::test::read_until(holder, "\n").rfind("locked ", 0), 0u);
    const int lock_input = input_;
    zm::test::Child opener = start_holder({"hold"});
    ASSERT_EQ(zm::test::read_until(opener, "\n").rfind("held ", 0), 0u);
    const zm::fieldbus::SharedFieldTable* t = zm::fieldbus::process()->shared;
    ASSERT_EQ(t->use_count[0], 2);

    kill(holder.pid, SIGKILL);
    zm::test::finish(holder);
    close(lock_input);
    std::uint8_t answer[32];
    EXPECT_EQ(dll_mbus_DataRequest(h, 1, 3, 0, 1, sizeof answer, answer), 0) << "a dead holder frees the port";
    EXPECT_EQ(t->use_count[0], 2) << "swept while another process's open held the flag";

    ASSERT_EQ(write(input_, "go\n", 3), 3);
    EXPECT_EQ(zm::test::read_until(opener, "\n"), "released\n");
    std::int16_t second = -1;
    ASSERT_EQ(dll_mbus_open(zm::fieldbus::simulation_line, 19200, 8, 0, 0, 1, 100, 0, &second), 0);
    EXPECT_EQ(t->use_count[0], 1) << "the dead holder's line is left after the next open";
    EXPECT_EQ(dll_mbus_close(second), 0);
    close(input_);
    EXPECT_EQ(zm::test::finish(opener), 0);
    EXPECT_EQ(dll_mbus_close(h), 0);
}

// Processes that start (each taking an h_line for its placeholder) while another opens and
// closes a line over and over take none of the h_lines its opens have chosen: every open
// and close of the other succeeds, and no h_line is left behind.
TEST_F(ProcessTest, ProcessesStartingBesideAnOpenTakeNoneOfItsLines) {
    ASSERT_NE(zm::fieldbus::process(), nullptr);
    zm::test::Child cycler = start_holder({"cycle"});
    ASSERT_EQ(zm::test::read_until(cycler, "\n"), "cycling\n");
    constexpr std::size_t starts = 150, at_once = 8;
    std::vector<zm::test::Child> running;
    for (std::size_t i = 0; i < starts; ++i) {
        running.push_back(zm::test::spawn_reading({std::string(zm::test::test_dir()) + "/fieldbus_open_flag_holder", "start"}));
        if (running.size() == at_once || i + 1 == starts) {
            for (auto& start : running) EXPECT_EQ(zm::test::finish(start), 0);
            running.clear();
        }
    }
    close(input_);
    std::string said;
    EXPECT_EQ(zm::test::finish(cycler, &said), 0);
    EXPECT_NE(said.find("refused 0\n"), std::string::npos) << said;
    const zm::fieldbus::SharedFieldTable* t = zm::fieldbus::process()->shared;
    for (int h = 0; h < zm::fieldbus::max_lines; ++h) {
        EXPECT_NE(t->line_of[h], zm::fieldbus::simulation_line + 1) << "h_line " << h << " left with the line";
        EXPECT_FALSE(t->line_of[h] != 0 && t->owner[h] == 0) << "h_line " << h << " left without an owner";
    }
    EXPECT_EQ(t->use_count[zm::fieldbus::simulation_line], 0);
}

// Several processes open, use and close one Modbus TCP device over and over, against a
// libmodbus server: a close in one never frees the connection's entry while an open in
// another is choosing or connecting it, so no open fails.
TEST_F(ProcessTest, ProcessesOpeningAndClosingOneTcpDeviceAreAllServed) {
    auto server = LibmodbusServer::tcp();
    ASSERT_NE(server, nullptr);
    std::vector<zm::test::Child> cyclers;
    for (int i = 0; i < 4; ++i) {
        const std::string helper = std::string(zm::test::test_dir()) + "/fieldbus_open_flag_holder";
        const std::string port = std::to_string(server->port());
        cyclers.push_back(zm::test::spawn_reading({helper, "tcp", port, "150"}, true));
    }
    for (auto& cycler : cyclers) {
        std::string said;
        EXPECT_EQ(zm::test::finish(cycler, &said), 0) << said;
        EXPECT_EQ(said, "cycled 150 refused 0\n");
    }
}

// A close of a Modbus TCP line does not wait for an open of another process that is still
// connecting, even to the same device: it returns at once, and the open it did not wait for
// finds the connection's entry as it chose it. The device is a listener whose queue the
// first connection fills, so that the second connects only once the test takes the first.
TEST_F(ProcessTest, ATcpCloseDoesNotWaitForAnotherProcesssConnectingOpen) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    std::int16_t h = -1;
    ASSERT_EQ(dll_mbus_openEthernet("127.0.0.1", static_cast<std::int16_t>(port), 0, 2000, 0, &h), 0);
    const zm::fieldbus::SharedFieldTable* t = zm::fieldbus::process()->shared;
    const int line = zm::fieldbus::line_of(h);

    zm::test::Child opener = start_holder({"connect", std::to_string(port), "30000"});
    ASSERT_GT(opener.pid, 0);
    // In its open (it holds the flag), connecting: the listener's queue is full.
    for (int i = 0; i < 60000 && __atomic_load_n(&t->open_flag, __ATOMIC_SEQ_CST) != opener.pid; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(__atomic_load_n(&t->open_flag, __ATOMIC_SEQ_CST), opener.pid) << "the open never began";

    EXPECT_EQ(dll_mbus_close(h), 0);
    pollfd said{opener.output, POLLIN, 0};
    EXPECT_EQ(poll(&said, 1, 0), 0) << "the close waited for the open";
    // Room for the second connection: the open ends, on the entry the close left it.
    const int first = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_GE(first, 0);
    EXPECT_EQ(zm::test::read_until(opener, "\n"), "open 0\n");
    const zm::fieldbus::EthernetEntry& e = t->ethernet[line - zm::fieldbus::ethernet_first];
    EXPECT_STREQ(e.ip, "127.0.0.1");
    EXPECT_EQ(e.port, static_cast<std::int16_t>(port)); // a 16-bit word, as the open took it
    EXPECT_EQ(t->use_count[line], 1);
    close(input_);
    EXPECT_EQ(zm::test::finish(opener), 0);
    close(first);
    close(listener);
}
