// The Modbus debug log: written only when its file exists, appended or emptied by its
// first line, redirected by "F=<path>", entries in the documented layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "drivers/fieldbus/mbus_log.h"
#include "tests/support/kept_environment.h"
#include "tests/support/password_spellings.h"
#include "tests/support/shared_folder.h"

using zm::fieldbus::ModbusLog;
namespace fs = std::filesystem;

namespace {

class LogTest : public ::testing::Test {
    // Each test finds the environment the one before it found.
    zm::test::KeptEnvironment kept_environment_;

protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("zm_mb_log_" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "QXS-DEBUG");
        setenv("ZM84_DRIVE_ROOT", root_.c_str(), 1);
        path_ = root_ / "QXS-DEBUG" / "ModBusDebug.Log";
    }
    void TearDown() override { fs::remove_all(root_); }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    fs::path root_, path_;
};

} // namespace

TEST_F(LogTest, NoFileNoLog) {
    ModbusLog log;
    log.open("V");
    EXPECT_FALSE(log.is_open());
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(LogTest, FirstLineDecidesAppendOrEmpty) {
    write(path_, "Append\nold entry\n");
    {
        ModbusLog log;
        log.open("ZFIELD32.DLL Version 3.0.18");
        ASSERT_TRUE(log.is_open());
        log.close();
    }
    std::string text = read(path_);
    EXPECT_EQ(text.rfind("Append\nold entry\n", 0), 0u);
    EXPECT_NE(text.find(" | *** mbus_open() *** ZFIELD32.DLL Version 3.0.18\n"), std::string::npos);

    write(path_, "x\nold entry\n");
    ModbusLog log;
    log.open("V");
    const std::uint8_t frame[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B};
    log.entry('S', nullptr, frame, 8, 0, 1, 5);
    log.entry('R', nullptr, frame, 2, 1500, 1, 5);
    log.close();
    text = read(path_);
    EXPECT_EQ(text.find("old entry"), std::string::npos) << "emptied";
    EXPECT_EQ(text.rfind("\n", 0), 0u);
    EXPECT_NE(text.find("|S :01 03 00 00 00 02 C4 0B  | (COM: 2; Hdl: 5)\n "), std::string::npos) << text;
    EXPECT_NE(text.find("|R :01 03    t=1.500 | (COM: 2; Hdl: 5)\n\n "), std::string::npos) << text;
}

TEST_F(LogTest, Redirection) {
    write(root_ / "QXS-DEBUG" / "other.log", "A\n");
    write(path_, "F=C:\\QXS-DEBUG\\other.log\r\n");
    {
        ModbusLog log;
        log.open("V");
        ASSERT_TRUE(log.is_open());
        log.entry('M', "hello", nullptr, 0, 0, 0, 1);
    }
    EXPECT_NE(read(root_ / "QXS-DEBUG" / "other.log").find("hello"), std::string::npos);

    write(path_, "F=C:\\QXS-DEBUG\\missing.log\n");
    ModbusLog log;
    log.open("V");
    EXPECT_FALSE(log.is_open());
    EXPECT_EQ(read(path_), "F=C:\\QXS-DEBUG\\missing.log\n*** File C:\\QXS-DEBUG\\missing.log not found\n");
}

// The log's folder open to all (1777, as /tmp): another user's link at the log's name (to
// root's private file), and another user's FIFO there that that user holds open with an
// "Append" line in it, are no log file; nor are they as the target of a redirection. The log
// does not open through them, the private file keeps its content, and the FIFO holds what its
// user put in, nothing more.
TEST_F(LogTest, NoLogThroughAnotherUsersLinkOrIntoTheirFifo) {
    const zm::test::SharedFolder s(root_);
    if (!s.skip.empty())
        GTEST_SKIP() << s.skip;
    const fs::path folder = root_ / "QXS-DEBUG";
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    const uid_t other = zm::test::SharedFolder::kOther;
    ASSERT_EQ(s.link_as(other, s.secret, "ModBusDebug.Log", folder), "");
    ASSERT_EQ(s.link_as(other, s.secret, "linked.log", folder), "");
    const int theirs = s.held_fifo_as(other, "fifo.log", "Append\n", folder);
    ASSERT_GE(theirs, 0);
    {
        ModbusLog log;
        log.open("V");
        EXPECT_FALSE(log.is_open()) << "through the link";
    }
    ASSERT_EQ(::unlink(path_.c_str()), 0);
    ASSERT_EQ(::symlink("fifo.log", path_.c_str()), 0);
    {
        ModbusLog log;
        log.open("V");
        EXPECT_FALSE(log.is_open()) << "into the FIFO";
    }
    for (const char* target : {"linked.log", "fifo.log"}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(::unlink(path_.c_str()), 0);
        write(path_, std::string("F=C:\\QXS-DEBUG\\") + target + "\n");
        ModbusLog log;
        log.open("V");
        EXPECT_FALSE(log.is_open());
        EXPECT_EQ(read(path_), std::string("F=C:\\QXS-DEBUG\\") + target + "\n*** File C:\\QXS-DEBUG\\" +
                                   target + " not found\n");
    }
    EXPECT_EQ(s.private_changes(), "");
    char held[64];
    EXPECT_EQ(::read(theirs, held, sizeof held), 7);
    EXPECT_EQ(std::string(held, 7), "Append\n");
    ::close(theirs);
}

// The device reads the numbers of a head with blanks, signs and leading zeros: a password
// item in any of those spellings is masked, the near misses are not.
TEST_F(LogTest, PasswordsMaskedByAnySpelling) {
    const std::string head("\x01\x17\x00\x00\x00\x10\x00\x20\x00\x0A\x14", 11);
    for (const zm::test::PasswordSpelling& c : zm::test::password_spellings) {
        write(path_, "x\n");
        ModbusLog log;
        log.open("V");
        const std::string frame = head + c.head + "0,0,1,secret" + std::string("\x03\x41", 2);
        log.entry('S', nullptr, reinterpret_cast<const std::uint8_t*>(frame.data()), static_cast<int>(frame.size()), 0,
                  0, 1);
        log.close();
        // "secret" as the log spells its bytes.
        EXPECT_EQ(read(path_).find("73 65 63 72 65 74") == std::string::npos, c.password) << c.head << "\n"
                                                                                          << read(path_);
    }
}

// A text telegram rides in function 23's write data: the value written to a password item
// never shows, nor the CRC behind it, whether or not the bridge padded the text.
TEST_F(LogTest, PasswordsInTextTelegramsAreMasked) {
    auto hex = [](const std::string& bytes) {
        std::string out;
        char two[4];
        for (unsigned char b : bytes) {
            std::snprintf(two, sizeof two, "%02X ", b);
            out += two;
        }
        return out;
    };
    struct Case {
        std::string item, value;
    };
    const Case cases[] = {{"B2,0,80=", "0,0,1,secret"}, {"B2,0,081=", "0,0,1,secret"}, {"B2,0,81=", "0,0,1,s\x03"}};
    for (const Case& c : cases) {
        write(path_, "x\n");
        ModbusLog log;
        log.open("V");
        const std::string head("\x01\x17\x00\x00\x00\x10\x00\x20\x00\x0A\x14", 11);
        const std::string frame = head + c.item + c.value + std::string("\x03\x41", 2);
        log.entry('S', nullptr, reinterpret_cast<const std::uint8_t*>(frame.data()), static_cast<int>(frame.size()), 0,
                  0, 1);
        log.close();
        const std::string text = read(path_);
        std::string hidden;
        for (std::size_t i = 0; i < c.value.size() + 2; ++i) hidden += "** ";
        EXPECT_NE(text.find("|S :" + hex(head + c.item) + hidden + " | (COM: 1; Hdl: 1)"), std::string::npos)
            << c.item << "\n" << text;
        EXPECT_EQ(text.find(hex("secret")), std::string::npos) << text;
    }
}
