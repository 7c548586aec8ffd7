// The Ethernet line against a small bridge on 127.0.0.1 and against the simulator's TCP
// face: the COM-to-Ethernet slots, a refused connect, the reconnect after the peer closed
// the connection, a connection that another process holds, and answers whose bytes come
// slowly.
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <unistd.h>
#include <poll.h>
#include <signal.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <chrono>
#include <thread>

#include "drivers/line/driver.h"
#include "drivers/line/ethernet.h"
#include "platform/os/clock.h"
#include "platform/os/registry.h"
#include "sim_fixture.h"
#include "tests/support/spawn.h"
#include "tests/support/build_paths.h"

using namespace zm::sim::test;

namespace {

TEST(EthernetSlots, OnlyAnAddressWithAPortIsSet) {
    zm::platform::Registry r;
    r.parse("[Software\\Qoravex\\ComportToEthernet\\ZLINK32]\n"
            "IP_ADDRESS1 = \"192.168.000.010\"\nTCP_PORT1 = dword:0x10000\n"
            "IP_ADDRESS2 = \"10.0.0.1\"\n"
            "IP_ADDRESS3 = \"192.168.100.100.1\"\nTCP_PORT3 = dword:5000\n"
            "IP_ADDRESS4 = dword:5\nTCP_PORT4 = dword:5000\n",
            "test");
    zm::line::EthernetSlot slots[32];
    zm::line::read_ethernet_slots_from(r, slots);
    EXPECT_STREQ(slots[0].ip, "192.168.000.010");
    EXPECT_EQ(slots[0].port, 0); // the low 16 bits
    for (int i = 1; i < 32; ++i) {
        EXPECT_STREQ(slots[i].ip, "000.000.000.000") << i;
        EXPECT_EQ(slots[i].port, -1) << i;
    }
    EXPECT_EQ(zm::line::parse_ipv4("192.168.000.010"), 0xC0A8000Au); // decimal, never octal
    EXPECT_FALSE(zm::line::parse_ipv4("192.168.0"));
    EXPECT_FALSE(zm::line::parse_ipv4("256.0.0.1"));
}

// A socket on a free port of 127.0.0.1, listening unless `backlog` is negative; -1 when none
// can be made.
int loopback_listener(int backlog, int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (backlog >= 0 && listen(fd, backlog) != 0) || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

// A bridge that answers one request per connection and then closes it. It counts a
// connection closed only once the close has reached the driver's end: the driver's kernel has
// acknowledged the bridge's FIN, so the driver's next look at the line sees the end. A loaded
// machine delivers a FIN on loopback late (the network's softirq waits behind the busy
// processes), and a request sent meanwhile meets a peer that is gone: that is a close crossing
// the request, not the close before the next request that the reconnect is about.
class ClosingBridge {
public:
    ClosingBridge() {
        listener_ = loopback_listener(2, &port_);
        if (pipe2(stop_, O_CLOEXEC) != 0)
            stop_[0] = stop_[1] = -1;
        thread_ = std::thread([this] { serve(); });
    }
    ~ClosingBridge() {
        (void)!write(stop_[1], "x", 1);
        thread_.join();
        close(listener_);
        close(stop_[0]);
        close(stop_[1]);
    }
    int port() const { return port_; }
    int connections() const { return connections_; }
    // Waits until the bridge has closed `count` connections as above. The limit only ends a
    // run whose driver never comes back.
    bool wait_closed(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return closed_cv_.wait_for(lock, std::chrono::seconds(60), [&] { return closed_ >= count; });
    }

private:
    // Waits for `fd` to have input, or for the stop; false at the stop.
    bool readable(int fd) const {
        for (;;) {
            pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (poll(p, 2, -1) < 0)
                continue;
            if (p[1].revents != 0)
                return false;
            if (p[0].revents != 0)
                return true;
        }
    }
    void serve() {
        while (readable(listener_)) {
            const int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            ++connections_;
            // The whole read request: up to its ENQ.
            std::string request;
            while (request.find('\x05') == std::string::npos && readable(c)) {
                char buffer[300];
                const ssize_t got = recv(c, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            const char answer[] = {2, '2', '1', '=', '0', 3, static_cast<char>('2' ^ '1' ^ '=' ^ '0' ^ 3)};
            send(c, answer, sizeof answer, MSG_NOSIGNAL);
            shutdown(c, SHUT_WR);
            if (!close_reached_the_driver(c)) {
                close(c);
                return;
            }
            close(c);
            {
                std::lock_guard<std::mutex> guard(mutex_);
                ++closed_;
            }
            closed_cv_.notify_all();
        }
    }
    // The FIN acknowledged: the connection has left FIN_WAIT1. Nothing on the socket wakes for
    // that, so its state is looked at each millisecond; false at the stop.
    bool close_reached_the_driver(int c) const {
        for (;;) {
            tcp_info info{};
            socklen_t size = sizeof info;
            if (getsockopt(c, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || info.tcpi_state != TCP_FIN_WAIT1) {
                return true;
            }
            pollfd p{stop_[0], POLLIN, 0};
            if (poll(&p, 1, 1) > 0)
                return false;
        }
    }
    int listener_ = -1, port_ = 0;
    int stop_[2] = {-1, -1};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::condition_variable closed_cv_;
    int closed_ = 0;
    std::thread thread_;
};

// The bridge closes each connection after its answer; each next request finds the close
// and goes out on a new connection. The time-outs only bound a run on a loaded machine.
TEST(EthernetLine, ReconnectsOnceAfterThePeerClosed) {
    ClosingBridge bridge;
    std::int16_t h = -1;
    ASSERT_EQ(dll_vexo_openEthernet("127.0.0.1", static_cast<std::int16_t>(bridge.port()), 0, 10000, 0, &h),
              0);
    for (int i = 0; i < 3; ++i) {
        const Answer a = send(h, "ZM0521,0,0");
        EXPECT_EQ(a.rc, 0) << i;
        EXPECT_EQ(a.text, "21=0") << i;
        ASSERT_TRUE(bridge.wait_closed(i + 1)) << i;
    }
    EXPECT_EQ(bridge.connections(), 3);
    EXPECT_EQ(dll_vexo_close(h), 0);
}

TEST(EthernetLine, RefusedConnectGivesTheSocketError) {
    // A port bound but not listening refuses every connect, and no other process can take it
    // meanwhile, as it could a port that was free a moment ago.
    int port = 0;
    const int bound = loopback_listener(-1, &port);
    ASSERT_GE(bound, 0);
    std::int16_t h = -1;
    EXPECT_EQ(dll_vexo_openEthernet("127.0.0.1", static_cast<std::int16_t>(port), 0, 10000, 0, &h), 10061);
    close(bound);
    EXPECT_EQ(dll_vexo_openEthernet("not an address", 5000, 0, 1000, 0, &h), -17);
}

// A simulated device on the simulator's TCP face, for the entries of several processes.
class TcpDevice : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(
            simulator_.add_device(std::make_shared<zm::sim::SimDevice>(zm::sim::DeviceProfile{}, nullptr), "", &error));
        port_ = simulator_.serve_tcp(0, &error);
        ASSERT_GT(port_, 0) << error;
    }
    void TearDown() override { simulator_.stop(); }
    zm::sim::Simulator simulator_;
    int port_ = 0;
};

// The entry a process connected is its own: another process is refused with 10048 until
// the first one closes the line.
TEST_F(TcpDevice, SecondProcessIsRefusedWhileTheFirstHoldsTheEntry) {
    const int port = port_;
    const std::vector<std::string> other = {std::string(zm::test::bin_dir()) + "/zlinkcli", "--ip", "127.0.0.1", "--port",
                                            std::to_string(port), "ZM0121,0,0"};
    std::int16_t h = -1;
    ASSERT_EQ(dll_vexo_openEthernet("127.0.0.1", static_cast<std::int16_t>(port), 0, 1000, 0, &h), 0);
    EXPECT_EQ(send(h, "ZM0121,0,0").text, "21=0");
    zm::test::Child refused = zm::test::spawn_reading(other, true);
    std::string said;
    EXPECT_EQ(zm::test::finish(refused, &said), 1);
    EXPECT_NE(said.find("rc=10048"), std::string::npos) << said;
    EXPECT_EQ(dll_vexo_close(h), 0);

    zm::test::Child taken = zm::test::spawn_reading(other, true);
    said.clear();
    EXPECT_EQ(zm::test::finish(taken, &said), 0) << said;
    EXPECT_NE(said.find("rc=0 answer=21=0"), std::string::npos) << said;
}

// One process reaches more devices one after another than there are entries: an address
// whose line closed keeps its entry only until a new address needs one. An entry with a
// line stays its line's.
TEST_F(TcpDevice, EntriesGoToNewAddressesOnceTheirLinesClosed) {
    std::int16_t kept = -1;
    ASSERT_EQ(dll_vexo_openEthernet("127.0.0.1", static_cast<std::int16_t>(port_), 0, 10000, 0, &kept), 0);
    std::vector<int> listeners;
    for (int i = 0; i < 70; ++i) {
        int port = 0;
        const int fd = loopback_listener(1, &port);
        ASSERT_GE(fd, 0);
        listeners.push_back(fd);
        std::int16_t h = -1;
        // The kernel completes the connect from its backlog: nobody needs to accept it.
        const int rc = dll_vexo_openEthernet("127.0.0.1", static_cast<std::int16_t>(port), 0, 10000, 0, &h);
        EXPECT_EQ(rc, 0) << "device " << i + 1;
        if (rc == 0) {
            EXPECT_EQ(dll_vexo_close(h), 0) << i;
        }
    }
    for (const int fd : listeners) close(fd);
    EXPECT_EQ(send(kept, "ZM0121,0,0").text, "21=0");
    EXPECT_EQ(dll_vexo_close(kept), 0);
}

// A process killed while it holds the entry holds it no longer: a process that stayed
// attached all along gets the connection at its next open, with no other program starting a
// driver in between to sweep the dead one's lines.
TEST_F(TcpDevice, EntryOfAKilledProcessGoesToOneStillRunning) {
    const int port = port_;
    ASSERT_NE(zm::line::process(), nullptr); // attached before the holder dies
    zm::test::Child holder = zm::test::spawn_reading(
        {std::string(zm::test::test_dir()) + "/line_lock_holder", "ethernet", "127.0.0.1", std::to_string(port)}, true);
    const std::string said = zm::test::read_until(holder, "\n");
    ASSERT_EQ(said.rfind("open ", 0), 0u) << said;
    kill(holder.pid, SIGKILL);
    zm::test::finish(holder);
    std::int16_t h = -1;
    ASSERT_EQ(dll_vexo_openEthernet("127.0.0.1", static_cast<std::int16_t>(port), 0, 1000, 0, &h), 0);
    EXPECT_EQ(send(h, "ZM0121,0,0").text, "21=0");
    EXPECT_EQ(dll_vexo_close(h), 0);
}

// Time passes only while the driver waits for the answer; each wait lets out the bytes
// whose time has come, `gap_ms` apart, so the gaps are exact whatever the machine does. It
// stands still while the answer is not in the driver's hands for reasons of the machine
// alone: until the simulator's thread has the answer, and while bytes let out are still on
// their way through the loopback (which a loaded machine delivers late). Then the driver
// waits in real time.
class PacedAnswers final : public zm::platform::Clock {
public:
    explicit PacedAnswers(std::uint32_t gap_ms) : gap_(gap_ms) {}
    std::uint32_t tick_ms() override { return clock_.tick_ms(); }
    // The driver's own 1 ms waits pass here too: they move the clock only while the answer
    // is in the driver's hands, as the waits below do.
    void sleep_ms(std::uint32_t ms) override {
        if (stands_still()) return;
        clock_.advance(ms);
        release();
    }
    bool wait_input(int fd, std::uint32_t ms) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The limit only ends a run whose simulator never answers.
            queued_cv_.wait_for(lock, std::chrono::seconds(60), [this] { return fd_ >= 0; });
        }
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (std::uint32_t waited = 0;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0) {
                return true;
            }
            if (on_their_way() && std::chrono::steady_clock::now() < limit) {
                ::poll(&p, 1, 1);
                continue;
            }
            if (waited >= ms) {
                return false;
            }
            sleep_ms(1);
            ++waited;
        }
    }
    // The simulator's writer: the first byte goes at once, the others wait for their time.
    void queue(int fd, const std::vector<std::uint8_t>& bytes) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            fd_ = fd;
            pending_ = bytes;
            next_ = 0;
            due_ = clock_.tick_ms();
        }
        queued_cv_.notify_all();
        release();
    }

private:
    // Whether the answer is not in the driver's hands yet for reasons of the machine alone:
    // the simulator's thread has not answered, or bytes let out are still on their way.
    bool stands_still() {
        bool unanswered = false;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            unanswered = fd_ < 0;
        }
        if (!unanswered && !on_their_way()) {
            still_since_.reset();
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!still_since_) still_since_ = now;
        // The limit only ends a run whose simulator never answers.
        return now - *still_since_ < std::chrono::seconds(60);
    }
    // Bytes the simulator wrote that the driver's side has not taken in yet.
    bool on_their_way() {
        std::lock_guard<std::mutex> guard(mutex_);
        int queued = 0;
        return fd_ >= 0 && ::ioctl(fd_, SIOCOUTQ, &queued) == 0 && queued > 0;
    }
    void release() {
        std::lock_guard<std::mutex> guard(mutex_);
        for (; next_ < pending_.size() && static_cast<std::int32_t>(clock_.tick_ms() - due_) >= 0; ++next_) {
            zm::sim::Simulator::write_all(fd_, &pending_[next_], 1);
            due_ += gap_;
        }
    }
    zm::platform::ManualClock clock_{1000};
    const std::uint32_t gap_;
    std::mutex mutex_;
    std::condition_variable queued_cv_;
    int fd_ = -1;
    std::vector<std::uint8_t> pending_;
    std::size_t next_ = 0;
    std::uint32_t due_ = 0;
    std::optional<std::chrono::steady_clock::time_point> still_since_; // the driver's thread's
};

// The same t bounds the connect, and a loaded machine may take longer than 100 ms to accept
// on loopback; this test is about the reads, so the open is tried again while the connect
// is still under way (10001, or 10002 while the earlier attempt ends), for up to 10 s.
int open_with_short_t(int port, std::int16_t* h) {
    int rc = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        rc = dll_vexo_openEthernet("127.0.0.1", static_cast<std::int16_t>(port), 0, 100, 0, h);
        if (rc != 10001 && rc != 10002) break;
    }
    return rc;
}

// With t = 100 ms each byte moves the deadline, by 200 ms at most: bytes 40 ms apart are
// read to the end, bytes 90 ms apart run out of time after four and give -109.
TEST(EthernetLine, SlowAnswersAreReadUntilTheDeadlineHasMovedTwiceT) {
    struct Case {
        std::uint32_t gap_ms;
        int rc;
        const char* text;
    };
    for (const Case c : {Case{0, 0, "21=0"}, Case{40, 0, "21=0"}, Case{90, -109, ""}}) {
        PacedAnswers paced(c.gap_ms);
        zm::sim::Simulator simulator;
        std::string error;
        ASSERT_TRUE(simulator.add_device(std::make_shared<zm::sim::SimDevice>(zm::sim::DeviceProfile{}, nullptr), "",
                                         &error));
        simulator.set_writer([&paced](int fd, const std::vector<std::uint8_t>& bytes) { paced.queue(fd, bytes); });
        const int port = simulator.serve_tcp(0, &error);
        ASSERT_GT(port, 0) << error;
        std::int16_t h = -1;
        ASSERT_EQ(open_with_short_t(port, &h), 0);
        {
            zm::platform::ScopedClock scoped(paced);
            const Answer a = send(h, "ZM0121,0,0");
            EXPECT_EQ(a.rc, c.rc) << c.gap_ms;
            EXPECT_EQ(a.text, c.text) << c.gap_ms;
        }
        EXPECT_EQ(dll_vexo_close(h), 0);
        simulator.stop();
    }
}

// The device's password rules as the command-line client meets them on a simulated device:
// set, check in another case, wrong tries up to the erase (allowed count 1: the third wrong
// one in a row), and a blank first character that clears.
TEST(EthernetLine, PasswordThroughTheCommandLineClient) {
    zm::sim::Simulator simulator;
    std::string error;
    ASSERT_TRUE(simulator.add_device(std::make_shared<zm::sim::SimDevice>(zm::sim::DeviceProfile{}, nullptr), "", &error));
    const int port = simulator.serve_tcp(0, &error);
    ASSERT_GT(port, 0) << error;
    struct Step {
        const char* telegram;
        const char* answer; // "" for an acknowledged write
    };
    const Step steps[] = {
        {"ZM0121,0,0=1", ""},
        {"ZM01B4,1,0=1,0,6,0,0,1,0,0,0", ""},
        {"ZM0122,0,4=1", ""},
        {"ZM01B2,0,80=0,0,1,Secret          ", ""},
        {"ZM0123,0,4", "23=1"},
        {"ZM0123,0,4=2", ""},
        {"ZM01B2,0,81=0,0,1,sECRET          ", ""},
        {"ZM0123,0,4", "23=1"},
        {"ZM0123,0,4=2", ""},
        {"ZM01B2,0,81=0,0,1,wrong           ", ""},
        {"ZM01B2,0,81=0,0,1,wrong           ", ""},
        {"ZM0123,0,4", "23=2"},
        {"ZM01B4,1,0", "B4,1,0=1,0,6,0,0,1,0,0,0"},
        {"ZM01B2,0,81=0,0,1,wrong           ", ""},
        {"ZM0123,0,4", "23=0"},
        {"ZM01B2,0,80=0,0,1,pw              ", ""},
        {"ZM01B2,0,80=0,0,1, pw             ", ""},
        {"ZM0123,0,4", "23=0"},
    };
    std::vector<std::string> command = {std::string(zm::test::bin_dir()) + "/zlinkcli", "--ip", "127.0.0.1", "--port",
                                        std::to_string(port)};
    for (const Step& step : steps) command.push_back(step.telegram);
    zm::test::Child cli = zm::test::spawn_reading(command, true);
    std::string said;
    ASSERT_EQ(zm::test::finish(cli, &said), 0) << said;
    std::size_t at = 0;
    for (const Step& step : steps) {
        const std::string line = std::string(step.telegram) + " -> rc=0 answer=" + step.answer;
        at = said.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << said;
    }
    EXPECT_TRUE(simulator.device(1)->blocks().empty()) << "erased by the third wrong password";
    simulator.stop();
}

} // namespace
