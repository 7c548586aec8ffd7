#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

#include "platform/os/com_map.h"
#include "platform/os/path_mapper.h"
#include "platform/os/registry.h"
#include "platform/os/win_errors.h"
#include "scratch.h"

using namespace zm::platform;
namespace test = zm::platform::test;
namespace fs = std::filesystem;

namespace {

std::optional<std::string> current(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// A scratch folder; the variables the tests set are given back as they were.
class TempFolder : public ::testing::Test {
protected:
    void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    test::ScratchFolder scratch_;
    const fs::path root_ = scratch_.path();
    test::ScopedEnv registry_{"ZM84_REGISTRY", current("ZM84_REGISTRY")};
    test::ScopedEnv drive_{"ZM84_DRIVE_ROOT", current("ZM84_DRIVE_ROOT")};
    test::ScopedEnv com3_{"ZM84_COM3", current("ZM84_COM3")};
    test::ScopedEnv state_{"XDG_STATE_HOME", current("XDG_STATE_HOME")};
};

} // namespace

using RegistryTest = TempFolder;

TEST_F(RegistryTest, StringsAndNumbersStayDistinct) {
    Registry r;
    r.parse("; drivers\n[Software\\Qoravex\\ZLINK32]\r\nCOM1 = \"/dev/ttyUSB0\"\nPort = dword:0x1451\n"
            "Count=dword:42 ; note\nText = \"say \\\"hi\\\"\"\nNum=\"42\"\n",
            "t");
    EXPECT_TRUE(r.problems().empty());
    EXPECT_EQ(r.get_string("Software\\Qoravex\\ZLINK32", "COM1"), "/dev/ttyUSB0");
    EXPECT_EQ(r.get_string("software/qoravex/zlink32", "com1"), "/dev/ttyUSB0"); // case and separator
    EXPECT_EQ(r.get_dword("Software\\Qoravex\\ZLINK32", "Port"), 0x1451u);
    EXPECT_EQ(r.get_dword("Software\\Qoravex\\ZLINK32", "Count"), 42u);
    EXPECT_EQ(r.get_string("Software\\Qoravex\\ZLINK32", "Text"), "say \"hi\"");
    // A number is no string and a string no number.
    EXPECT_FALSE(r.get_string("Software\\Qoravex\\ZLINK32", "Port"));
    EXPECT_FALSE(r.get_dword("Software\\Qoravex\\ZLINK32", "Num"));
    EXPECT_FALSE(r.get_string("Software\\Other", "COM1"));
}

TEST_F(RegistryTest, BadLinesAreSkippedAndNamed) {
    Registry r;
    r.parse("X=\"outside\"\n[K]\nA=dword:4294967296\nB=dword:-1\nC=\"open\nD=plain\nE\n[broken\nF=\"ok\"\n", "reg.ini");
    ASSERT_EQ(r.problems().size(), 8u);
    EXPECT_EQ(r.problems()[0], "reg.ini:1: value outside a section");
    EXPECT_EQ(r.problems()[1], "reg.ini:3: dword is not a 32-bit number");
    EXPECT_EQ(r.problems()[6], "reg.ini:8: section without ']'");
    EXPECT_EQ(r.problems()[7], "reg.ini:9: value outside a section");
    EXPECT_FALSE(r.get_dword("K", "A"));
    // After a broken section header, values have no section until the next good one.
    EXPECT_FALSE(r.get_string("broken", "F"));
}

TEST_F(RegistryTest, OnlyTheNamedFileOrSystemThenUser) {
    write(root_ / "sys.ini", "[K]\nA=\"sys\"\nB=\"sys\"\n");
    write(root_ / "user.ini", "[K]\nB=dword:2\n");
    Registry r = Registry::from_files({root_ / "sys.ini", root_ / "missing.ini", root_ / "user.ini"});
    EXPECT_EQ(r.get_string("K", "A"), "sys");
    EXPECT_EQ(r.get_dword("K", "B"), 2u); // the user's value overlays, type and all
    setenv("ZM84_REGISTRY", (root_ / "user.ini").c_str(), 1);
    ASSERT_EQ(Registry::default_files().size(), 1u);
    EXPECT_FALSE(Registry::load().get_string("K", "A"));
}

using PathMapperTest = TempFolder;

TEST_F(PathMapperTest, DrivePathsMapBelowThePerUserRoot) {
    setenv("XDG_STATE_HOME", root_.c_str(), 1);
    EXPECT_EQ(drive_root(), root_ / "zm84" / "C");
    EXPECT_EQ(map_windows_path("C:\\QXS-DEBUG\\ZlkDebug.Log"), root_ / "zm84/C/QXS-DEBUG/ZlkDebug.Log");
    EXPECT_EQ(map_windows_path("\\QXS-ZVQX\\DEMODATA.QXS"), root_ / "zm84/C/QXS-ZVQX/DEMODATA.QXS");
    EXPECT_EQ(map_windows_path("d:/data/x.txt"), root_ / "zm84/D/data/x.txt");
    EXPECT_EQ(map_windows_path("sub\\file.txt"), fs::path("sub/file.txt"));
    setenv("ZM84_DRIVE_ROOT", (root_ / "drive").c_str(), 1);
    EXPECT_EQ(map_windows_path("C:\\a\\\\b"), root_ / "drive/a/b");
    // Nothing may climb out of the drive's folder.
    EXPECT_FALSE(map_windows_path("C:\\a\\..\\..\\etc\\passwd"));
    EXPECT_FALSE(map_windows_path("\\\\server\\share\\x"));
}

TEST_F(PathMapperTest, ExistingPartsMatchWithoutCase) {
    setenv("ZM84_DRIVE_ROOT", root_.c_str(), 1);
    write(root_ / "QXS-Debug" / "zlkdebug.log", "");
    EXPECT_EQ(map_windows_path("C:\\QXS-DEBUG\\ZlkDebug.Log"), root_ / "QXS-Debug" / "zlkdebug.log");
    EXPECT_EQ(map_windows_path("C:\\qxs-debug\\New.Log"), root_ / "QXS-Debug" / "New.Log");
}

TEST_F(RegistryTest, ComPortFromEnvironmentThenRegistryThenDefault) {
    Registry r;
    r.parse("[Software\\Qoravex\\ZLINK32]\nCOM2=\"/dev/ttyUSB1\"\nCOM3=\"/dev/ttyUSB2\"\n", "t");
    setenv("ZM84_COM3", "/dev/pts/9", 1);
    EXPECT_EQ(com_device_path(1, &r), "/dev/ttyS0");
    EXPECT_EQ(com_device_path(2, &r), "/dev/ttyUSB1");
    EXPECT_EQ(com_device_path(3, &r), "/dev/pts/9");
    EXPECT_EQ(com_device_path(8, &r), "/dev/ttyS7");
    EXPECT_EQ(com_device_path(0, &r), "");
}

TEST(WinErrors, TablesGiveTheDocumentedCodes) {
    const std::pair<int, std::uint32_t> win32[] = {{0, 0},      {ENOENT, 2}, {EACCES, 5}, {EPERM, 5},
                                                   {EBUSY, 5},  {EBADF, 6},  {EIO, 31},   {EINVAL, 87},
                                                   {ENXIO, 2},  {EXDEV, 31}};
    for (auto [e, code] : win32) EXPECT_EQ(win32_error_from_errno(e), code) << e;
    const std::pair<int, int> wsa[] = {{ECONNREFUSED, 10061}, {ETIMEDOUT, 10060}, {ECONNRESET, 10054},
                                       {EADDRINUSE, 10048},   {EWOULDBLOCK, 10035}, {EINPROGRESS, 10036},
                                       {EHOSTUNREACH, 10065}, {0, 0}};
    for (auto [e, code] : wsa) EXPECT_EQ(wsa_error_from_errno(e), code) << e;
}
