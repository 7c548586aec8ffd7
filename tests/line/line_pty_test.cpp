// The line driver against a fake device on a pty pair: open, telegrams and answers, the
// port's settings, retries and time-outs, the log.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <termios.h>
#include <thread>
#include <utility>
#include <unistd.h>

#include "drivers/line/driver.h"
#include "drivers/line/transport.h"
#include "drivers/line/zlink32_diagnostics.h"
#include "fake_device.h"
#include "tests/support/password_spellings.h"
#include "platform/ipc/port_locks.h"
#include "platform/os/clock.h"
#include "platform/os/numbers.h"
#include "tests/support/password_spellings.h"
#include "zlink32.h"
#include "tests/support/kept_environment.h"
#include "tests/support/test_namespace.h"

using namespace zm::line;
using zm::line::test::FakeDevice;
namespace fs = std::filesystem;

namespace {

fs::path drive_folder() { return fs::temp_directory_path() / ("zm_line_pty_" + std::to_string(getpid())); }

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("ZM84_IPC_NAMESPACE", zm::test::test_namespace("linepty").c_str(), 1);
        fs::remove_all(drive_folder());
        fs::create_directories(drive_folder());
        setenv("ZM84_DRIVE_ROOT", drive_folder().c_str(), 1);
        setenv("ZM84_REGISTRY", (drive_folder() / "none.ini").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(drive_folder()); }
};
const auto* environment = ::testing::AddGlobalTestEnvironment(new Environment);

class LineTest : public ::testing::Test {
    // Each test finds the environment the one before it found.
    zm::test::KeptEnvironment kept_environment_;

protected:
    void SetUp() override { setenv("ZM84_COM1", device_.path().c_str(), 1); }
    void TearDown() override {
        for (std::int16_t h : opened_) dll_vexo_close(h);
    }
    std::int16_t open(int baud = 9600, int bits = 7, int retries = 0, int timeout = 5000) {
        std::int16_t h = -1;
        EXPECT_EQ(dll_vexo_open(0, static_cast<std::int16_t>(baud), static_cast<std::int16_t>(bits),
                                static_cast<std::int16_t>(retries), static_cast<std::int16_t>(timeout), &h),
                  0);
        opened_.push_back(h);
        return h;
    }
    std::string dir(std::int16_t h, const std::string& text, int* rc, int capacity = 256) {
        char answer[300] = {};
        std::int16_t length = -1;
        *rc = dll_ali_dir(h, static_cast<std::int16_t>(capacity), answer, text.c_str(), &length);
        return std::string(answer, static_cast<std::size_t>(length > 0 ? length : 0));
    }
    FakeDevice device_;
    std::vector<std::int16_t> opened_;
};

} // namespace

TEST_F(LineTest, ReadAndWriteTelegrams) {
    const std::int16_t h = open();
    device_.set_value("21,0,0", "5");
    int rc = -1;
    EXPECT_EQ(dir(h, "ZM0021,0,0", &rc), "21=5");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(dir(h, "ZM0021,0,0=1", &rc), ""); // a write: STX put in, answered by ACK
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(device_.value("21,0,0"), "1");
    const auto frames = device_.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], "\x04" "0021,0,0\x05");
    EXPECT_EQ(frames[1].substr(0, 4), "\x04" "00\x02");
    EXPECT_EQ(device_.garbled(), 0);
}

// A pty keeps the speed but forces 8 bits without parity, so the framing is checked on
// the settings the port is given.
TEST(SerialSettings, FramingFromTheRequest) {
    termios start{};
    start.c_cflag = CS8 | CSTOPB | CRTSCTS;
    cfsetospeed(&start, B4800);
    start.c_lflag = ICANON | ECHO;
    struct Case {
        int baud, bits;
        bool parity;
        int stop_x10;
        speed_t speed;
        tcflag_t size;
        bool parenb, cstopb;
    };
    const Case cases[] = {
        {19200, 8, true, 10, B19200, CS8, true, false},
        {9600, 7, false, 10, B9600, CS7, false, false},
        {2400, 7, true, 15, B2400, CS7, true, true}, // one and a half stop bits become two
        {0, 7, true, 10, B4800, CS8, false, true},   // baud 0: speed and framing stay, never B0
    };
    for (const Case& c : cases) {
        const termios t = serial_termios(start, c.baud, c.bits, c.parity, c.stop_x10);
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.baud;
        EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.baud;
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parenb) << c.baud;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.cstopb) << c.baud;
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.parity) << c.baud;
        EXPECT_TRUE(t.c_cflag & CLOCAL);
        EXPECT_FALSE(t.c_cflag & CRTSCTS);
        EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
    }
}

TEST_F(LineTest, PortGetsTheRequestedSpeed) {
    const std::int16_t h = open(19200, 8);
    termios tio{};
    ASSERT_EQ(tcgetattr(device_.slave_fd(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), B19200);
    EXPECT_TRUE(tio.c_cflag & CLOCAL);
    EXPECT_FALSE(tio.c_lflag & ICANON);
    // A second line on the open port keeps the first one's settings.
    const std::int16_t second = open(2400, 7);
    ASSERT_EQ(tcgetattr(device_.slave_fd(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), B19200);
    dll_vexo_close(second);
    dll_vexo_close(h);
    opened_.clear();
    open(0, 7); // baud 0 keeps the speed
    ASSERT_EQ(tcgetattr(device_.slave_fd(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), B19200);
    dll_vexo_close(opened_.back());
    opened_.clear();
    open(2000, 5); // unknown speeds run at 9600
    ASSERT_EQ(tcgetattr(device_.slave_fd(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), B9600);
}

TEST_F(LineTest, FailedAnswers) {
    struct Case {
        FakeDevice::Mode mode;
        std::string text;
        int rc;
        std::size_t frames;
    };
    const Case cases[] = {
        {FakeDevice::Mode::silent, "ZM0021,0,0", -7, 2},  // retries 1: sent twice
        {FakeDevice::Mode::nak, "ZM0021,0,0=1", -105, 2},
        {FakeDevice::Mode::nak, "ZM0021,0,0", -108, 2},
        {FakeDevice::Mode::bad_bcc, "ZM0021,0,0", -102, 2},
        {FakeDevice::Mode::too_long, "ZM0021,0,0", -107, 2},
    };
    const std::int16_t h = open(9600, 7, 1, 100);
    std::size_t seen = 0;
    for (const Case& c : cases) {
        device_.set_mode(c.mode);
        int rc = 0;
        EXPECT_EQ(dir(h, c.text, &rc), "");
        EXPECT_EQ(rc, c.rc) << c.text;
        const std::size_t now = device_.frames().size();
        EXPECT_EQ(now - seen, c.frames) << c.text;
        seen = now;
    }
}

// The device's end goes away while the driver waits for the answer: the port failed (31),
// as a write to it fails, and not a device that stays silent until the time-outs ran out.
TEST_F(LineTest, APortThatGoesAwayDuringTheAnswerFails) {
    const std::int16_t h = open(9600, 7, 1, 5000);
    device_.set_mode(FakeDevice::Mode::hang_up);
    int rc = 0;
    EXPECT_EQ(dir(h, "ZM0021,0,0", &rc), "");
    EXPECT_EQ(rc, 31);
    EXPECT_EQ(device_.frames().size(), 1u);
}

TEST_F(LineTest, RefusedRequests) {
    const std::int16_t h = open();
    char answer[8];
    std::int16_t length = 0;
    EXPECT_EQ(dll_ali_dir(h, 8, answer, "ZM002", &length), 105);
    EXPECT_EQ(dll_ali_dir(h, 8, nullptr, "ZM0021,0,0", &length), 111);
    EXPECT_EQ(dll_ali_dir(h, 8, answer, "ZM0021,0,0", nullptr), 111); // no length word: refused
    EXPECT_EQ(dll_ali_dir(128, 8, answer, "ZM0021,0,0", &length), 250);
    const std::string huge = "ZM0021," + std::string(600, '1');
    EXPECT_EQ(dll_ali_dir(h, 8, answer, huge.c_str(), &length), 110); // never past the area
    // An answer that does not fit the capacity is not copied; the result stays 0.
    device_.set_value("21,0,0", "12345");
    length = -1;
    EXPECT_EQ(dll_ali_dir(h, 4, answer, "ZM0021,0,0", &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(device_.frames().size() == 1u);
    // Line checks.
    EXPECT_EQ(dll_vexo_close(200), 250);
    EXPECT_EQ(dll_vexo_close(h + 1), -6);
    std::int16_t bad = 0;
    EXPECT_EQ(dll_vexo_open(-1, 9600, 7, 0, 100, &bad), 250);
    EXPECT_EQ(dll_vexo_open(128, 9600, 7, 0, 100, &bad), 250);
    EXPECT_EQ(dll_vexo_open(41, 9600, 7, 0, 100, &bad), -97);
    EXPECT_EQ(dll_vexo_open(19, 9600, 7, 0, 100, &bad), -2); // no transport serves 19
    EXPECT_EQ(dll_check_txlcon(41), -90);
    EXPECT_EQ(dll_check_txlcon(70), -91);
    EXPECT_EQ(dll_setDemoPath(std::string(256, 'x').c_str()), -999);
    EXPECT_EQ(dll_GetVersionString(answer, 0), -99);
    EXPECT_EQ(dll_GetVersionString(answer, sizeof answer), 7); // cut to the buffer
    EXPECT_EQ(std::string(answer), "ZLINK32");
}

TEST_F(LineTest, TypedServices) {
    const std::int16_t h = open();
    // 12.5 to a code of type real (0x23 in mode 3) with mode -1.
    EXPECT_EQ(dll_ali_real_write(h, 0, 1, 0x23, 12.5f, -1), 0);
    EXPECT_EQ(device_.value("23"), "12.5");
    EXPECT_EQ(dll_ali_real_write(h, 0, 1, 0x04, 50000.0f, -1), 121); // too large: nothing sent
    EXPECT_EQ(device_.frames().size(), 1u);
    device_.set_value("23", "-32000");
    float real = 0;
    EXPECT_EQ(dll_ali_real_read(h, 0, 1, 0x23, &real, -1), 0);
    EXPECT_EQ(real, -32000.0f);
    std::int16_t value = 0;
    device_.set_value("21", "17.6");
    EXPECT_EQ(dll_ali_int_read(h, 0, 1, 0x21, &value, 3), 0);
    EXPECT_EQ(value, 18);
    EXPECT_EQ(dll_ali_int_read(h, 0, 1, 0x09, &value, 3), 119); // not readable in mode 3
    EXPECT_EQ(dll_ali_int_read(h, 0, 1, 0x21, &value, 2), 118);
    const std::int16_t twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(dll_ali_group_list_write(h, 0, 1, twelve), 117);
    const std::int16_t three[4] = {5, -32000, 7, -1};
    EXPECT_EQ(dll_ali_group_list_write(h, 0, 2, three), 0);
    EXPECT_EQ(device_.value("16"), "5,-32000,7");
    std::int16_t bit = 0;
    EXPECT_EQ(dll_ali_cntrl_bit_read(h, 0, 1, 2, &bit, -1), 1); // no read code: nothing sent
    EXPECT_EQ(dll_ali_cntrl_bit_read(h, 0, 1, 22, &bit, -1), 119);
    zlk_fb_value_record record{};
    record.selector = 200;
    EXPECT_EQ(dll_ali_fb_read(h, 0, 1, &record), 108);
    record.selector = 207;
    dll_ali_fb_read(h, 0, 1, &record);
    EXPECT_EQ(record.selector, 198);
}

TEST_F(LineTest, PlaceholderAndCloseAll) {
    // The first process gets the placeholder 127; the first open of a line closes it.
    Process* p = process();
    ASSERT_NE(p, nullptr);
    const std::int16_t h = open();
    EXPECT_EQ(p->shared->stored_line[127], 0);
    EXPECT_EQ(dll_vexo_exit(), 0);
    opened_.clear();
    // Close-all closed this process's lines only, and the driver stays usable.
    EXPECT_EQ(dll_vexo_close(h), -6);
    const std::int16_t again = open();
    int rc = -1;
    EXPECT_EQ(dir(again, "ZM0021,3,0", &rc), "21=3");
    EXPECT_EQ(rc, 0);
}

TEST_F(LineTest, CableCheckFollowsTheModemSeam) {
    struct Loop : ModemLines {
        bool rts = false;
        bool broken = false;
        void set_dtr(int, bool) override {}
        void set_rts(int, bool on) override { rts = on; }
        int ring_indicator(int) override { return broken ? 0 : rts; }
    } loop;
    ModemLines* previous = set_modem_lines(&loop);
    open();
    EXPECT_EQ(dll_check_txlcon(0), 0);
    loop.broken = true;
    EXPECT_EQ(dll_check_txlcon(0), 1);
    EXPECT_FALSE(loop.rts);
    set_modem_lines(previous);
    EXPECT_EQ(dll_check_txlcon(1), -6); // COM2 not open
}

TEST_F(LineTest, LogWrittenOnlyWhenItsFileExists) {
    const fs::path log = drive_folder() / "QXS-DEBUG" / "ZlkDebug.Log";
    std::int16_t h = open();
    int rc = 0;
    dir(h, "ZM0021,0,0", &rc);
    dll_vexo_close(h);
    opened_.clear();
    EXPECT_FALSE(fs::exists(log));
    fs::create_directories(log.parent_path());
    std::ofstream(log).close();
    h = open();
    dir(h, "ZM00B2,0,81=0,0,1,topsecret", &rc);
    dir(h, "ZM0021,0,0", &rc);
    dll_vexo_close(h);
    opened_.clear();
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    EXPECT_NE(s.find("*** vexo_open() ***"), std::string::npos);
    EXPECT_NE(s.find("T|"), std::string::npos);
    EXPECT_NE(s.find("(EOT)0021,0,0(ENQ)"), std::string::npos);
    EXPECT_NE(s.find("(COM: 1 ; Hdl: "), std::string::npos);
    EXPECT_EQ(s.find("topsecret"), std::string::npos);
}

// The device reads the numbers of a head with blanks, signs and leading zeros: a password
// item in any of those spellings is masked in the log, the near misses are not.
TEST_F(LineTest, PasswordsMaskedInTheLogByAnySpelling) {
    const fs::path log = drive_folder() / "QXS-DEBUG" / "ZlkDebug.Log";
    fs::create_directories(log.parent_path());
    for (const zm::test::PasswordSpelling& c : zm::test::password_spellings) {
        std::ofstream(log).close();
        const std::int16_t h = open();
        int rc = 0;
        dir(h, std::string("ZM00") + c.head + "0,0,1,topsecret", &rc);
        dll_vexo_close(h);
        opened_.clear();
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        // The log spells control characters out.
        std::string shown;
        for (const char ch : std::string(c.head)) {
            shown += ch >= ' ' ? std::string(1, ch) : zm::platform::format_c("(0x%02X)", ch);
        }
        ASSERT_NE(text.str().find(shown), std::string::npos) << c.head << "\n" << text.str();
        EXPECT_EQ(text.str().find("topsecret") == std::string::npos, c.password) << c.head << "\n"
                                                                                 << text.str();
    }
}

TEST_F(LineTest, LogRedirectedToNumberedFile) {
    const fs::path folder = drive_folder() / "QXS-DEBUG";
    fs::create_directories(folder);
    std::ofstream(folder / "ZlkDebug.Log") << "F=C:\\QXS-DEBUG\\Zlk%ld.log\r\n";
    const std::int16_t h = open();
    int rc = 0;
    dir(h, "ZM0021,0,0", &rc);
    dll_vexo_close(h);
    opened_.clear();
    const fs::path numbered = folder / ("Zlk" + std::to_string(process()->shared->attached_count) + ".log");
    ASSERT_TRUE(fs::exists(numbered));
    EXPECT_GT(fs::file_size(numbered), 0u);
    fs::remove_all(folder);
}

namespace {

// Manual time that waits for real only until the first input comes: the device's answer
// is seen, and every wait after it passes at once.
class FirstInputClock final : public zm::platform::Clock {
public:
    std::uint32_t tick_ms() override { return now_; }
    void sleep_ms(std::uint32_t ms) override { now_ += ms; }
    bool wait_input(int fd, std::uint32_t ms) override {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, patience_ms_) > 0) {
            patience_ms_ = 0;
            return true;
        }
        now_ += ms;
        return false;
    }

private:
    std::uint32_t now_ = 0;
    int patience_ms_ = 2000;
};

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST_F(LineTest, TimeOutsRunOnTheInjectedClock) {
    struct Case {
        int timeout_ms, retries;
        std::uint32_t waited_ms; // answer time-out (floor 110) times the attempts
    };
    const Case cases[] = {{5000, 1, 10000}, {99, 0, 110}, {100, 0, 100}, {30000, 2, 90000}};
    // The sends are counted in the log: with time standing still a resend may purge the
    // frame before it was read on the far side.
    const fs::path log = drive_folder() / "QXS-DEBUG" / "ZlkDebug.Log";
    fs::create_directories(log.parent_path());
    device_.set_mode(FakeDevice::Mode::silent);
    for (const Case& c : cases) {
        std::ofstream(log).close();
        const std::int16_t h = open(9600, 7, c.retries, c.timeout_ms);
        zm::platform::ManualClock clock(0xFFFFFF00u); // the tick wraps during the wait
        {
            zm::platform::ScopedClock scope(clock);
            int rc = 0;
            dir(h, "ZM0021,0,0", &rc);
            EXPECT_EQ(rc, -7) << c.timeout_ms;
        }
        EXPECT_EQ(clock.tick_ms() - 0xFFFFFF00u, c.waited_ms) << c.timeout_ms;
        dll_vexo_close(h);
        opened_.clear();
        const std::string text = read_all(log);
        std::size_t sends = 0;
        for (std::size_t at = text.find("\nT|"); at != std::string::npos; at = text.find("\nT|", at + 1)) ++sends;
        EXPECT_EQ(sends, static_cast<std::size_t>(c.retries + 1)) << c.timeout_ms;
        EXPECT_NE(text.find("TimeOutVal=" + std::to_string(c.waited_ms / (c.retries + 1)) + " ms"), std::string::npos);
    }
    fs::remove_all(log.parent_path());
}

TEST_F(LineTest, AnswerEndsAtTheByteAfterEtxOrAtAckOrNak) {
    const fs::path log = drive_folder() / "QXS-DEBUG" / "ZlkDebug.Log";
    fs::create_directories(log.parent_path());
    std::ofstream(log).close();
    const std::int16_t h = open(9600, 7, 0, 300);
    int rc = -1;
    // "21=;" has the BCC 6 (ACK): the byte after ETX ends the answer whatever it is.
    device_.answer_next("21=;");
    EXPECT_EQ(dir(h, "ZM0021,0,0", &rc), "21=;");
    EXPECT_EQ(rc, 0);
    // An ACK inside the block ends it there; what is left is no good block.
    device_.reply_next_raw("\x02" "21\x06" "=1\x03" "x");
    EXPECT_EQ(dir(h, "ZM0021,0,0", &rc), "");
    EXPECT_EQ(rc, -102);
    {
        // A part of an answer, then silence: the time-out logs what came.
        FirstInputClock clock;
        zm::platform::ScopedClock scope(clock);
        device_.reply_next_raw("\x02" "21=");
        EXPECT_EQ(dir(h, "ZM0021,0,0", &rc), "");
        EXPECT_EQ(rc, -7);
        EXPECT_EQ(clock.tick_ms(), 300u);
    }
    dll_vexo_close(h);
    opened_.clear();
    const std::string text = read_all(log);
    EXPECT_NE(text.find("R|"), std::string::npos);
    EXPECT_NE(text.find("|(STX)21=;(ETX)(ACK) | (COM: 1"), std::string::npos) << text;
    EXPECT_NE(text.find("A|"), std::string::npos);
    EXPECT_NE(text.find("|(STX)21(ACK) | (COM: 1"), std::string::npos) << text;
    EXPECT_NE(text.find("U|"), std::string::npos);
    EXPECT_NE(text.find("|(STX)21= | (COM: 1"), std::string::npos) << text;
    EXPECT_NE(text.find("X|"), std::string::npos);
    EXPECT_NE(text.find("|Err=0; Cts=0; Dsr=0; RLS=0; XoffH=0; XoffS=0; Eof=0; Txim=0; InQ=0; OutQ=0 |"),
              std::string::npos)
        << text;
    fs::remove_all(log.parent_path());
}

TEST_F(LineTest, ActivityCheckWaitsOnTheInjectedClock) {
    const std::int16_t h = open();
    {
        zm::platform::ManualClock clock;
        zm::platform::ScopedClock scope(clock);
        EXPECT_EQ(dll_vexo_CheckActivity(h, 1, 0, 0), -1); // nothing within a second
        EXPECT_EQ(clock.tick_ms(), 1000u);
        EXPECT_EQ(dll_vexo_CheckActivity(h, 60, 0, 0), -1); // at most 200 tries
        EXPECT_EQ(clock.tick_ms(), 3000u);
    }
    FirstInputClock clock;
    zm::platform::ScopedClock scope(clock);
    device_.push("x");
    EXPECT_EQ(dll_vexo_CheckActivity(h, 1, 0, 0), 0);
}

TEST_F(LineTest, FieldbusLogOfATesterLine) {
    const fs::path folder = drive_folder() / "QXS-DEBUG";
    fs::create_directories(folder);
    const fs::path log = folder / "PbDebug.Log";
    // Without its file nothing is written.
    open(9600, 7, 0, 32000);
    dll_vexo_close(opened_.back());
    opened_.clear();
    EXPECT_FALSE(fs::exists(log));
    std::ofstream(log) << "A\n";
    const std::int16_t h = open(9600, 7, 0, 32000);
    {
        FieldbusLog& fb = process()->fieldbus_log;
        ASSERT_TRUE(fb.is_open());
        fb.write('s', "41", 0, 0);
        fb.write('r', "07", 12.5, 0);
        fb.write('T', "Timeout", 10000, 0);
        fb.write('m', "GET_FROM_TESTER Result=0 t=0.020", 0, 0);
        fb.error("answer", 1234.5, 0);
    }
    dll_vexo_close(h);
    opened_.clear();
    const std::string text = read_all(log);
    EXPECT_EQ(text.rfind("A\n", 0), 0u); // "A": kept and appended to
    EXPECT_NE(text.find(" | *** vexo_open() *** ZLINK32"), std::string::npos);
    EXPECT_NE(text.find("|>:41 A | (COM: 1 )\n"), std::string::npos);
    EXPECT_NE(text.find("|r:07   | (COM: 1 ) t=0.013\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" | (COM: 1 )|tout:10.000   \n\n"), std::string::npos);
    EXPECT_NE(text.find("|m:Timeout | (COM: 1 )\n"), std::string::npos);
    EXPECT_NE(text.find("|M:GET_FROM_TESTER Result=0 t=0.020   #### | (COM: 1 )\n\n"), std::string::npos);
    EXPECT_NE(text.find("|E:answer   \n               (COM: 1 ) | tges=1.234   \n\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" | *** vexo_close() *** | (COM: 1 )\n\n"), std::string::npos);
    fs::remove_all(folder);
}

TEST_F(LineTest, LogRedirectedToAMissingFileStaysInTheDefault) {
    const fs::path folder = drive_folder() / "QXS-DEBUG";
    fs::create_directories(folder);
    std::ofstream(folder / "ZlkDebug.Log") << "F=C:\\nowhere\\zlk.log\r\n";
    const std::int16_t h = open();
    dll_vexo_close(h);
    opened_.clear();
    const std::string text = read_all(folder / "ZlkDebug.Log");
    const std::size_t header = text.find("*** vexo_open() *** ZLINK32");
    ASSERT_NE(header, std::string::npos);
    EXPECT_EQ(text.find("\n*** File C:\\nowhere\\zlk.log not found\n"), text.find('\n', header)) << text;
    fs::remove_all(folder);
}

// Only terminals are ports: telegrams written into a file or /dev/null would vanish and
// come back as time-outs. The refusal is the port-open error, and its reason is kept.
TEST_F(LineTest, WhatIsNoTerminalIsRefused) {
    const fs::path file = drive_folder() / "not_a_port";
    std::ofstream(file) << "x";
    const fs::path folder = drive_folder() / "a_folder";
    fs::create_directory(folder);
    const std::pair<std::string, const char*> cases[] = {{file.string(), "Inappropriate ioctl for device"},
                                                         {"/dev/null", "Inappropriate ioctl for device"},
                                                         {folder.string(), "Is a directory"}};
    for (const auto& [path, reason] : cases) {
        setenv("ZM84_COM2", path.c_str(), 1);
        std::int16_t h = 0;
        EXPECT_EQ(dll_vexo_open(1, 9600, 7, 0, 100, &h), 1) << path; // ERROR_INVALID_FUNCTION
        char why[200] = {};
        EXPECT_GT(dll_GetLastOsErrorText(1, why, sizeof why), 0);
        EXPECT_NE(std::string(why).find(path + ": " + reason + " (not a serial port)"), std::string::npos)
            << why;
    }
    EXPECT_EQ(std::ifstream(file).get(), 'x');
    setenv("ZM84_COM2", (drive_folder() / "missing").c_str(), 1);
    std::int16_t h = 0;
    EXPECT_EQ(dll_vexo_open(1, 9600, 7, 0, 100, &h), 2);
    char why[200] = {};
    dll_GetLastOsErrorText(1, why, sizeof why);
    EXPECT_NE(std::string(why).find("No such file or directory"), std::string::npos) << why;
    EXPECT_EQ(dll_GetLastOsErrorText(1, why, 0), -99);
    // A port that opens clears its line's reason.
    setenv("ZM84_COM2", device_.path().c_str(), 1);
    ASSERT_EQ(dll_vexo_open(1, 9600, 7, 0, 100, &h), 0);
    opened_.push_back(h);
    EXPECT_EQ(dll_GetLastOsErrorText(1, why, sizeof why), 0);
    unsetenv("ZM84_COM2");
}

namespace {

// Time stands still inside the first answer wait until the test opens the gate; from then
// every wait passes at once.
class GateClock final : public zm::platform::Clock {
public:
    std::uint32_t tick_ms() override { return now_.load(); }
    void sleep_ms(std::uint32_t ms) override { now_ += ms; }
    bool wait_input(int, std::uint32_t ms) override {
        std::unique_lock<std::mutex> lock(mutex_);
        waiting_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        now_ += ms;
        return false;
    }
    void await_waiter() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return waiting_; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::atomic<std::uint32_t> now_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false, open_ = false;
};

} // namespace

// A close-all from another thread while a request waits for its answer: the request ends
// with its own result, and the port lock is free again at once, not only when the thread
// that ran the request ends.
TEST_F(LineTest, CloseAllDuringARequestLetsThePortGo) {
    const std::int16_t h = open(9600, 7, 0, 200);
    device_.set_mode(FakeDevice::Mode::silent);
    GateClock clock;
    std::optional<zm::platform::ScopedClock> scope(std::in_place, clock);
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false, may_end = false;
    int rc = 0;
    std::thread request([&] {
        int result = 0;
        dir(h, "ZM0021,0,0", &result);
        std::unique_lock<std::mutex> lock(mutex);
        rc = result;
        done = true;
        changed.notify_all();
        changed.wait(lock, [&] { return may_end; }); // the thread lives on
    });
    clock.await_waiter();
    EXPECT_EQ(dll_vexo_exit(), 0);
    clock.open();
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return done; });
    }
    EXPECT_EQ(rc, -7);
    auto lock = zm::platform::open_port_lock(0);
    ASSERT_TRUE(lock);
    const zm::platform::LockOutcome taken = lock->lock(0);
    EXPECT_TRUE(taken.held());
    if (taken.held()) lock->unlock();
    {
        std::lock_guard<std::mutex> guard(mutex);
        may_end = true;
        changed.notify_all();
    }
    request.join();
    scope.reset();
    // The close-all closed the line as the request ended; the port opens again.
    EXPECT_EQ(dll_vexo_close(h), -6);
    EXPECT_EQ(process()->shared->kind_use_count[0], 0);
    opened_.clear();
    ASSERT_TRUE(device_.wait_frames(1)); // the silent frame is handled before answers resume
    device_.set_mode(FakeDevice::Mode::normal);
    const std::int16_t again = open();
    int answered = -1;
    EXPECT_EQ(dir(again, "ZM0021,3,0", &answered), "21=3");
}

// A text answer and its NUL stay inside the capacity: the byte right behind it is never
// written, whether the answer fits or not.
TEST_F(LineTest, DirAnswerStaysInsideItsCapacity) {
    const std::int16_t h = open();
    device_.set_value("21,0,0", "5"); // answers "21=5": four bytes
    struct Case {
        int capacity;
        std::int16_t length;
    };
    const Case cases[] = {{5, 4}, {4, 0}, {3, 0}};
    for (const Case& c : cases) {
        std::vector<char> buffer(static_cast<std::size_t>(c.capacity) + 1, '#');
        std::int16_t length = -1;
        EXPECT_EQ(dll_ali_dir(h, static_cast<std::int16_t>(c.capacity), buffer.data(), "ZM0021,0,0", &length), 0);
        EXPECT_EQ(length, c.length) << c.capacity;
        EXPECT_EQ(buffer[static_cast<std::size_t>(c.capacity)], '#') << c.capacity;
        if (c.length > 0) {
            EXPECT_EQ(std::string(buffer.data()), "21=5");
        }
    }
}
