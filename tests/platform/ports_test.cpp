#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/os/clock.h"
#include "platform/os/com_map.h"
#include "platform/os/fd_write.h"
#include "platform/os/port_claim.h"
#include "platform/os/serial_port.h"
#include "platform/os/tcp_connect.h"

namespace zm::platform {
namespace {

constexpr SerialDialect line_style{SerialRates::pc, 7, false};
constexpr SerialDialect modbus_style{SerialRates::all, 8, true};

TEST(SerialPort, RatesOutsideTheOfferedSetGive9600) {
    struct Case {
        std::uint32_t baud;
        SerialRates rates;
        speed_t speed;
    };
    // 110 and 230400 appear under both sets to show that the same number is a real rate in one and
    // falls back to 9600 in the other. 12345 is in neither.
    const Case cases[] = {
        {19200, SerialRates::pc, B19200},  {115200, SerialRates::pc, B115200}, {110, SerialRates::pc, B9600},
        {110, SerialRates::all, B110},     {230400, SerialRates::pc, B9600},   {230400, SerialRates::all, B230400},
        {12345, SerialRates::all, B9600},  {50, SerialRates::all, B50},
    };
    for (const Case& c : cases) EXPECT_EQ(serial_speed(c.baud, c.rates), c.speed) << c.baud;
    EXPECT_EQ(serial_baud(B230400), 230400u);
    EXPECT_EQ(serial_baud(B0), 0u) << "not a rate of the table";
}

// What the two ways of setting up a port do with what they are not asked to set.
TEST(SerialPort, DialectsKeepTheirWays) {
    // The start state differs from raw 8N1 in size, parity and stop bits, so a setting that was
    // kept can be told from one that was reset.
    termios start{};
    start.c_cflag = CS7 | PARENB | CSTOPB;
    start.c_iflag = INPCK | PARMRK;
    cfsetospeed(&start, B4800);
    // The framing asks for eight bits without parity, yet with a baud of 0 the line driver stays
    // at seven bits with parity on; only its INPCK follows the request and is cleared.
    const SerialFraming keep_speed{0, 8, 0, 0};

    // The line driver keeps what a baud of 0 leaves alone, and its parity check follows the
    // parity; the Modbus driver starts from raw 8N1 and leaves the parity check as it was.
    struct Case {
        SerialDialect dialect;
        tcflag_t size;
        bool parenb, parmrk, inpck;
    };
    const Case cases[] = {{line_style, CS7, true, true, false}, {modbus_style, CS8, false, false, true}};
    for (const Case& c : cases) {
        const termios t = serial_termios(start, keep_speed, c.dialect);
        EXPECT_EQ(cfgetospeed(&t), B4800);
        EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.dialect.from_raw_8n1;
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parenb) << c.dialect.from_raw_8n1;
        EXPECT_EQ((t.c_iflag & PARMRK) != 0, c.parmrk) << c.dialect.from_raw_8n1;
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.inpck) << c.dialect.from_raw_8n1;
        EXPECT_TRUE(t.c_cflag & CSTOPB) << "stop bits kept";
    }

    // Nine data bits do not exist, so each dialect ends at its own size. The baud is not 0 here,
    // so the request for one stop bit does take effect and CSTOPB is cleared.
    const SerialFraming odd_size{9600, 9, 0, 0};
    EXPECT_EQ(serial_termios(start, odd_size, line_style).c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
    EXPECT_EQ(serial_termios(start, odd_size, modbus_style).c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    for (const SerialDialect& d : {line_style, modbus_style}) {
        const termios t = serial_termios(start, odd_size, d);
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_FALSE(t.c_cflag & CSTOPB);
        EXPECT_TRUE(t.c_cflag & CLOCAL);
    }
}

TEST(SerialPort, StoredModemSettings) {
    struct Recorder : ModemLines {
        // Starting at -1, which is neither on nor off, makes a line that was not set at all show
        // up in the first case.
        int dtr = -1, rts = -1;
        void set_dtr(int, bool on) override { dtr = on; }
        void set_rts(int, bool on) override { rts = on; }
        int ring_indicator(int) override { return 0; }
    } lines;
    // The columns are stored DTR, stored RTS, expected DTR and expected RTS. The lines differ at
    // 0, which turns DTR on but RTS off; 1 turns both on and -1 both off.
    const int cases[][4] = {{0, 0, 1, 0}, {1, 1, 1, 1}, {-1, -1, 0, 0}};
    for (const auto& c : cases) {
        apply_modem_settings(lines, 3, c[0], c[1]);
        EXPECT_EQ(lines.dtr, c[2]) << c[0];
        EXPECT_EQ(lines.rts, c[3]) << c[1];
    }
}

TEST(WriteAll, AFullQueueDrainsOrTimesOutAndErrorsComeBack) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    std::uint8_t block[4096] = {};
    // Fills the pipe until a write fails. The descriptors are non-blocking, so the loop ends at a
    // full pipe instead of hanging.
    while (write(fds[1], block, sizeof block) > 0) {
    }
    // The start is 16 ticks before the 32-bit wrap, so the expected end, 2001 ticks later, reads
    // 1985. A deadline compared as a plain sum would go wrong here.
    ManualClock clock(0xFFFFFFF0u); // the drain time runs across the wrap
    // The result has three forms: 0 when everything was written, -1 when the time ran out, and an
    // errno value for a failed write.
    EXPECT_EQ(write_all(fds[1], block, 1, clock, 2000, RoomWait::clock_1ms), -1);
    EXPECT_EQ(clock.tick_ms(), 0xFFFFFFF0u + 2001u) << "two seconds, then one more look";
    close(fds[0]);
    close(fds[1]);

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(write_all(pair[0], block, 100, clock, 2000, RoomWait::poll_10ms, true), 0);
    close(pair[1]);
    // With the peer closed the write must return its error; an unhandled SIGPIPE would end the
    // whole test process.
    EXPECT_EQ(write_all(pair[0], block, 100, clock, 2000, RoomWait::poll_10ms, true), EPIPE) << "and no SIGPIPE";
    close(pair[0]);
}

// A loopback listener on a free port.
struct Listener {
    Listener(int backlog) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // With a negative backlog the socket is bound but does not listen. The port stays taken,
        // so no other program can answer there and a connection is refused.
        if (backlog >= 0) listen(fd, backlog);
        socklen_t size = sizeof a;
        // The bind asked for port 0, which lets the kernel choose, so the real number has to be
        // read back.
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
    int fd = -1;
    std::uint16_t port = 0;
};

TEST(TcpConnect, ConnectsOrSaysWhyNot) {
    {
        Listener l(4);
        const TcpConnection c = tcp_connect(INADDR_LOOPBACK, l.port, 5000, false);
        ASSERT_GE(c.fd, 0);
        EXPECT_EQ(c.error, 0);
        // The descriptor comes back non-blocking, so callers must be ready for EAGAIN.
        EXPECT_NE(fcntl(c.fd, F_GETFL) & O_NONBLOCK, 0);
        close(c.fd);
    }
    {
        Listener bound_only(-1);
        const TcpConnection c = tcp_connect(INADDR_LOOPBACK, bound_only.port, 5000, false);
        EXPECT_EQ(c.fd, -1);
        EXPECT_EQ(c.error, ECONNREFUSED);
        EXPECT_FALSE(c.timed_out);
    }
    {
        // A full accept queue drops further handshakes: the wait runs out.
        Listener full(0);
        // Linux still queues one connection at a backlog of 0. This one fills the queue and must
        // stay open while the second try waits out its 50 ms.
        const TcpConnection first = tcp_connect(INADDR_LOOPBACK, full.port, 5000, false);
        ASSERT_GE(first.fd, 0);
        const TcpConnection second = tcp_connect(INADDR_LOOPBACK, full.port, 50, false);
        EXPECT_EQ(second.fd, -1);
        EXPECT_TRUE(second.timed_out);
        EXPECT_EQ(second.error, ETIMEDOUT);
        close(first.fd);
    }
}

// The line driver's bridges want a reset on close; the Modbus driver closes in the ordinary way.
TEST(TcpConnect, ResetOnCloseIsTheCallersChoice) {
    for (const bool reset : {true, false}) {
        Listener l(4);
        const TcpConnection c = tcp_connect(INADDR_LOOPBACK, l.port, 5000, reset);
        ASSERT_GE(c.fd, 0);
        // The connection is accepted before the client closes, so the way it ended can be read on
        // the peer's side.
        const int peer = accept(l.fd, nullptr, nullptr);
        ASSERT_GE(peer, 0);
        close(c.fd);
        pollfd pfd{peer, POLLIN, 0};
        // The end of the connection may arrive a moment after close, so the test waits for it;
        // poll also wakes for a reset.
        ASSERT_EQ(poll(&pfd, 1, 60000), 1);
        char byte;
        const ssize_t n = recv(peer, &byte, 1, 0);
        if (reset) {
            EXPECT_EQ(n, -1);
            EXPECT_EQ(errno, ECONNRESET);
        } else {
            EXPECT_EQ(n, 0) << "an orderly end";
        }
        close(peer);
    }
}

} // namespace
} // namespace zm::platform

namespace {

// A pty's far end, as a serial port for the claims below.
struct ClaimPty {
    ClaimPty() {
        char name[256] = {};
        // If openpty fails the path stays empty, which the tests check before they go on.
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
    }
    ~ClaimPty() {
        ::close(master);
        ::close(slave);
    }
    // Both ends stay open for the life of the object. The slave descriptor makes no claim, so an
    // open port alone does not count as busy.
    int master = -1, slave = -1;
    std::string path;
};

} // namespace

// The processes of one port lock share the port; another group's open is refused, with the
// reason, until the last of them closed it.
TEST(PortClaim, OneGroupSharesThePortAndEveryOtherIsRefused) {
    const ClaimPty pty;
    ASSERT_FALSE(pty.path.empty());
    int error = 0;
    std::string why;
    const int first = zm::platform::open_serial_device(pty.path, 7, &error, &why);
    const int second = zm::platform::open_serial_device(pty.path, 7, &error, &why);
    ASSERT_GE(first, 0) << why;
    ASSERT_GE(second, 0) << why;
    EXPECT_EQ(zm::platform::open_serial_device(pty.path, 8, &error, &why), -1);
    EXPECT_EQ(error, EBUSY);
    EXPECT_EQ(why, "open " + pty.path + ": Device or resource busy (the port is busy)");
    ::close(first);
    // Closing one descriptor must not free the port for the whole group; group 8 gets in only
    // after the second close as well.
    EXPECT_EQ(zm::platform::open_serial_device(pty.path, 8, &error, &why), -1) << "one of the group has it still";
    ::close(second);
    const int other = zm::platform::open_serial_device(pty.path, 8, &error, &why);
    EXPECT_GE(other, 0) << why;
    ::close(other);
}

// Two groups that claim a port at one moment: one of them gets it, never both.
TEST(PortClaim, TwoGroupsClaimingAtOnceNeverBothGetThePort) {
    const ClaimPty pty;
    ASSERT_FALSE(pty.path.empty());
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        int fd[2], claimed[2] = {-1, -1};
        // The descriptors are opened directly, so that the race is over the claim itself and not
        // over the open.
        for (int& f : fd) f = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd[0], 0);
        ASSERT_GE(fd[1], 0);
        std::atomic<int> ready{0};
        // Each thread counts itself in and spins until both are there, so the claims start almost
        // together. The groups always differ: round 2 gives 1002 and 1003, round 3 gives 1003 and
        // 1022.
        auto claim = [&](int i) {
            ++ready;
            while (ready.load() < 2) {
            }
            // Groups far apart and close together, below and above each other.
            const std::uint64_t group = i == 0 ? 1000 + round : 1001 + round * (round % 2 != 0 ? 7 : 1);
            // The threads write separate elements, and the join comes before either is read, so
            // the array needs no lock.
            claimed[i] = zm::platform::claim_serial_port(fd[i], group);
        };
        std::thread other(claim, 1);
        claim(0);
        other.join();
        EXPECT_FALSE(claimed[0] == 0 && claimed[1] == 0) << "both groups got the port";
        // Together with the check above this demands exactly one winner; a claim that refused both
        // sides would fail here.
        EXPECT_TRUE(claimed[0] == 0 || claimed[1] == 0) << claimed[0] << " " << claimed[1];
        // Closing both descriptors ends the winner's claim, so the next round starts with a free
        // port.
        for (int f : fd) ::close(f);
    }
}
