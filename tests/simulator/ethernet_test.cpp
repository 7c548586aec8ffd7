// The Ethernet line against a small bridge on 127.0.0.1: the COM-to-Ethernet slots, a
// refused connect, and the reconnect after the peer closed the connection.
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

#include "drivers/line/ethernet.h"
#include "platform/os/registry.h"
#include "sim_fixture.h"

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

// A bridge that answers one request per connection and then closes it.
class ClosingBridge {
public:
    ClosingBridge() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 2);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            for (int round = 0; round < 50 && !stop_; ++round) {
                pollfd p{listener_, POLLIN, 0};
                if (poll(&p, 1, 100) <= 0) continue;
                const int c = accept(listener_, nullptr, nullptr);
                ++connections_;
                char buffer[300];
                int got = 0;
                for (int i = 0; i < 20 && got == 0; ++i) {
                    pollfd q{c, POLLIN, 0};
                    if (poll(&q, 1, 100) > 0) got = static_cast<int>(recv(c, buffer, sizeof buffer, 0));
                }
                const char answer[] = {2, '2', '1', '=', '0', 3, static_cast<char>('2' ^ '1' ^ '=' ^ '0' ^ 3)};
                send(c, answer, sizeof answer, MSG_NOSIGNAL);
                close(c);
            }
        });
    }
    ~ClosingBridge() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    int port() const { return port_; }
    int connections() const { return connections_; }

private:
    int listener_ = -1, port_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(EthernetLine, ReconnectsOnceAfterThePeerClosed) {
    ClosingBridge bridge;
    std::int16_t h = -1;
    ASSERT_EQ(dll_vexo_openEthernet("127.0.0.1", static_cast<std::int16_t>(bridge.port()), 0, 1000, 0, &h), 0);
    for (int i = 0; i < 3; ++i) {
        const Answer a = send(h, "ZM0521,0,0");
        EXPECT_EQ(a.rc, 0) << i;
        EXPECT_EQ(a.text, "21=0") << i;
    }
    EXPECT_EQ(bridge.connections(), 3);
    EXPECT_EQ(dll_vexo_close(h), 0);
}

TEST(EthernetLine, RefusedConnectGivesTheSocketError) {
    int port = 0;
    {
        ClosingBridge gone; // a port that was free a moment ago
        port = gone.port();
    }
    std::int16_t h = -1;
    EXPECT_EQ(dll_vexo_openEthernet("127.0.0.1", static_cast<std::int16_t>(port), 0, 1000, 0, &h), 10061);
    EXPECT_EQ(dll_vexo_openEthernet("not an address", 5000, 0, 1000, 0, &h), -17);
}

} // namespace
