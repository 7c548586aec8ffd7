// The tester link against a fake tester on the far side of a pty pair: the bid, the kDLE
// framing, the acknowledgements and the check value in both directions; the reads,
// acknowledged writes and refusals the driver turns into ISO 1745 answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "drivers/line/tester.h"
#include "drivers/line/transport.h"
#include "platform/os/clock.h"
#include "zlink32.h"
#include "tests/support/kept_environment.h"

using zm::line::tester_check;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint8_t kSOH = 1, kSTX = 2, kETX = 3, kEOT = 4, kENQ = 5, kDLE = 16, kNAK = 21;

// One tester: takes the driver's bid and command, then answers with its reply.
class FakeTester {
public:
    struct Reply {
        Bytes data;                 // type byte first
        bool wrong_check = false;   // the check value sent is off by one
        bool nak_the_bid = false;   // answers the driver's bid with kNAK
        bool zeros_first = false;   // line noise (bytes 0) before its acknowledgement
    };

    explicit FakeTester(Reply reply) : reply_(std::move(reply)) {
        char name[256] = {};
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
        path_ = name;
        thread_ = std::thread([this] { run(); });
    }
    ~FakeTester() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(master_);
        close(slave_);
    }
    const std::string& path() const { return path_; }
    Bytes command() {
        std::lock_guard<std::mutex> guard(mutex_);
        return command_;
    }
    bool command_check_good() const { return command_check_good_; }
    // Whether the driver sent kNAK, once the tester is through with the exchange.
    bool got_nak() {
        thread_.join();
        return got_nak_;
    }

private:
    // The next byte, or -1 when the driver has gone quiet.
    int next() {
        pollfd p{master_, POLLIN, 0};
        for (int i = 0; i < 300 && !stop_; ++i) {
            if (poll(&p, 1, 10) == 1) {
                std::uint8_t b;
                if (read(master_, &b, 1) == 1) return b;
            }
        }
        return -1;
    }
    bool expect(std::uint8_t wanted) {
        for (int b = next(); b >= 0; b = next()) {
            if (b == wanted) return true;
            if (b == kNAK) got_nak_ = true;
        }
        return false;
    }
    void send(const Bytes& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }

    void run() {
        if (!expect('Q') || !expect(kENQ)) return;
        if (reply_.nak_the_bid) {
            send({kNAK});
            return;
        }
        send(reply_.zeros_first ? Bytes{0, 0, kDLE, '0'} : Bytes{kDLE, '0'});
        if (!expect(kDLE) || !expect(kSTX)) return;
        Bytes frame;
        for (int b = next(); b >= 0; b = next()) {
            frame.push_back(static_cast<std::uint8_t>(b));
            const std::size_t n = frame.size();
            if (n >= 4 && frame[n - 4] == kDLE && frame[n - 3] == kETX) break;
        }
        if (frame.size() < 4) return;
        const Bytes data(frame.begin(), frame.end() - 4);
        command_check_good_ = tester_check(data.data(), static_cast<int>(data.size())) ==
                              (frame[frame.size() - 2] << 8 | frame[frame.size() - 1]);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            command_ = data;
        }
        send({kDLE, '1'});
        if (!expect(kEOT)) return;
        // The reply: bid, then the block once the driver acknowledged.
        send({kSOH, kENQ});
        if (!expect(kDLE) || !expect('0')) return;
        Bytes block{0x11, static_cast<std::uint8_t>(reply_.data.size())};
        block.insert(block.end(), reply_.data.begin(), reply_.data.end());
        const std::uint16_t check = static_cast<std::uint16_t>(
            tester_check(block.data(), static_cast<int>(block.size())) + (reply_.wrong_check ? 1 : 0));
        Bytes out{kDLE, kSTX};
        out.insert(out.end(), block.begin(), block.end());
        out.insert(out.end(), {kDLE, kETX, static_cast<std::uint8_t>(check >> 8), static_cast<std::uint8_t>(check)});
        send(out);
        for (int b = next(); b >= 0; b = next()) {
            if (b == kNAK) {
                got_nak_ = true;
                return;
            }
            if (b == '1') break;
        }
        send({kEOT});
    }

    Reply reply_;
    int master_ = -1, slave_ = -1;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> command_check_good_{false};
    std::atomic<bool> got_nak_{false};
    std::mutex mutex_;
    Bytes command_;
    std::thread thread_;
};

// A value reply: the type, 27 bytes the driver passes over, then the ten numbers.
Bytes value_reply(std::uint8_t type, const std::string& numbers) {
    Bytes d{type};
    d.resize(28, ' ');
    for (char c : numbers) d.push_back(static_cast<std::uint8_t>(c));
    return d;
}

struct Exchange {
    int rc;
    std::string answer;
};

Exchange exchange(FakeTester& tester, const std::string& request) {
    setenv("ZM84_COM2", tester.path().c_str(), 1);
    std::int16_t h = -1;
    EXPECT_EQ(dll_vexo_open(1, 9600, 8, 0, 32000, &h), 0);
    char answer[300] = {};
    std::int16_t length = 0;
    const int rc = dll_ali_dir(h, 256, answer, request.c_str(), &length);
    dll_vexo_close(h);
    return {rc, std::string(answer, static_cast<std::size_t>(length > 0 ? length : 0))};
}

} // namespace

TEST(TesterLink, CheckValue) {
    zm::test::KeptEnvironment kept_environment;
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(tester_check(abc, 3), 0xEDC0);
    EXPECT_EQ(tester_check(abc, 0), 0);
}

TEST(TesterLink, ReadAnswersNineItemsFromTheReplyNumbers) {
    zm::test::KeptEnvironment kept_environment;
    FakeTester tester({value_reply(231, "  1 2.5 3 4 5 6 7 8 12.5000 -10"), false, false, true});
    const Exchange e = exchange(tester, "ZM0010,0,0");
    EXPECT_EQ(e.rc, 0);
    EXPECT_EQ(e.answer, "11=2.5,12=-9999,13=12.5,14=7,15=-9999,16=8,17=5,18=1,19=4");
    EXPECT_EQ(tester.command(), (Bytes{3, 6, 41, 4, 32, 41, 0, 3}));
    EXPECT_TRUE(tester.command_check_good());
}

TEST(TesterLink, HexadecimalItemCodeAndAcknowledgedWrite) {
    zm::test::KeptEnvironment kept_environment;
    FakeTester read({value_reply(244, "0 3.0000 0 0 0 0 0 0 0 0"), false, false, false});
    const Exchange r = exchange(read, "ZM00B0,0,0");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.answer.substr(0, 6), "177=3,");
    FakeTester write({{246}, false, false, false});
    const Exchange w = exchange(write, "ZM0010,0,0=5");
    EXPECT_EQ(w.rc, 0);
    EXPECT_EQ(w.answer, "");
    EXPECT_EQ(write.command(), (Bytes{3, 4, 65, 48, 49, 1}));
}

// The transmitter around each group of bytes the driver sends: two pause units before RTS
// goes on, one after, and one before it goes off again.
TEST(TesterLink, RtsKeepsItsPausesAroundEachGroup) {
    zm::test::KeptEnvironment kept_environment;
    struct Recorder final : zm::platform::Clock, zm::platform::ModemLines {
        std::mutex mutex;
        std::vector<std::string> events;
        zm::platform::SteadyClock steady;
        void note(std::string e) {
            std::lock_guard<std::mutex> guard(mutex);
            events.push_back(std::move(e));
        }
        std::uint32_t tick_ms() override { return steady.tick_ms(); }
        void sleep_ms(std::uint32_t ms) override {
            note("pause " + std::to_string(ms));
            steady.sleep_ms(ms);
        }
        bool wait_input(int fd, std::uint32_t ms) override { return steady.wait_input(fd, ms); }
        void set_dtr(int, bool) override {}
        void set_rts(int, bool on) override { note(on ? "on" : "off"); }
        int ring_indicator(int) override { return -1; }
    } recorder;
    FakeTester tester({{246}, false, false, false});
    zm::platform::ScopedClock clock(recorder);
    zm::platform::ModemLines* previous = zm::line::set_modem_lines(&recorder);
    const Exchange w = exchange(tester, "ZM0010,0,0=5");
    zm::line::set_modem_lines(previous);
    EXPECT_EQ(w.rc, 0);
    // From the first group on (the open sets the lines as the port's settings say), only
    // what happens around the switches: the waits for the tester in between are its own.
    std::vector<std::string> e = recorder.events;
    e.erase(e.begin(), std::find(e.begin(), e.end(), "pause 2"));
    int groups = 0;
    for (std::size_t i = 0; i < e.size(); ++i) {
        if (e[i] == "on") {
            ++groups;
            ASSERT_GT(i, 0u);
            ASSERT_LT(i + 1, e.size());
            EXPECT_EQ(e[i - 1], "pause 2") << i;
            EXPECT_EQ(e[i + 1], "pause 1") << i;
        } else if (e[i] == "off") {
            EXPECT_EQ(e[i - 1], "pause 1") << i;
        }
    }
    EXPECT_GE(groups, 4) << "bid, command, acknowledgements";
    EXPECT_EQ(std::count(e.begin(), e.end(), "on"), std::count(e.begin(), e.end(), "off"));
}

TEST(TesterLink, RefusedReplies) {
    zm::test::KeptEnvironment kept_environment;
    struct Case {
        const char* what;
        FakeTester::Reply reply;
        int rc;
    } cases[] = {
        {"wrong check value", {value_reply(231, "1 2 3 4 5 6 7 8 9 10"), true, false, false}, -102},
        {"error reply", {{0}, false, false, false}, -121},
        {"unknown type", {{99, 1, 2}, false, false, false}, -120},
        {"no data at all", {{}, false, false, false}, -120},
        {"values cut short before the numbers", {{231, ' ', ' ', '1'}, false, false, false}, -120},
        {"fewer than ten numbers", {value_reply(231, "1 2 3"), false, false, false}, -120},
        {"kNAK to the bid", {{246}, false, true, false}, -105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTester tester(c.reply);
        EXPECT_EQ(exchange(tester, "ZM0010,0,0").rc, c.rc);
        if (c.reply.wrong_check) {
            EXPECT_TRUE(tester.got_nak()) << "the driver refuses the block with kNAK";
        }
    }
}
