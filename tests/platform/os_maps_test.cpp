/*
 * Checks the lookups that stand between Windows names and a Linux system: registry text, drive
 * paths, COM numbers, error codes and the list of serial ports. Most tests run on a fixture with
 * its own scratch folder and guards for the environment variables they change, so files and
 * overrides stay within one test. Registry contents are parsed from strings or files and then
 * handed to the COM lookups, which also consult the environment. The port list is built over an
 * imitation of /dev and sysfs, and its result feeds the USB flags.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>
#include <unistd.h>

#include "platform/os/com_map.h"
#include "platform/os/com_ports.h"
#include "platform/os/path_mapper.h"
#include "platform/os/registry.h"
#include "platform/os/win_errors.h"
#include "scratch.h"

using namespace zm::platform;
namespace test = zm::platform::test;
namespace fs = std::filesystem;

namespace {

// Returns a copy, since a later setenv may invalidate the pointer from getenv. An unset variable
// stays distinct from an empty one.
std::optional<std::string> current(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// A scratch folder; the variables the tests set are given back as they were.
class TempFolder : public ::testing::Test {
protected:
    void write(const fs::path& p, const std::string& text) {
        // The stream is a temporary that closes at the end of the next statement, so the file is
        // complete before the code under test reads it.
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // Declared first because root_ is initialised from it. Members are destroyed in reverse, so
    // the variables are given back before the folder object goes.
    test::ScratchFolder scratch_;
    const fs::path root_ = scratch_.path();
    // Each guard starts with the variable's present value, so nothing changes until a test calls
    // setenv itself.
    test::ScopedEnv registry_{"ZM84_REGISTRY", current("ZM84_REGISTRY")};
    test::ScopedEnv drive_{"ZM84_DRIVE_ROOT", current("ZM84_DRIVE_ROOT")};
    test::ScopedEnv com3_{"ZM84_COM3", current("ZM84_COM3")};
    test::ScopedEnv state_{"XDG_STATE_HOME", current("XDG_STATE_HOME")};
};

} // namespace

using RegistryTest = TempFolder;
using ComPortsTest = TempFolder;

TEST_F(RegistryTest, StringsAndNumbersStayDistinct) {
    Registry r;
    // The text mixes both line endings, a comment line, a trailing comment, blanks around the
    // equals sign, and decimal and hexadecimal numbers, which must all parse without a problem.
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
    // The order of the list decides: a later file overrides an earlier one value by value, so A
    // survives from sys.ini. The missing file in the middle does not stop the rest.
    Registry r = Registry::from_files({root_ / "sys.ini", root_ / "missing.ini", root_ / "user.ini"});
    EXPECT_EQ(r.get_string("K", "A"), "sys");
    EXPECT_EQ(r.get_dword("K", "B"), 2u); // the user's value overlays, type and all
    // Once the variable names a file, the list holds that file alone, and A, which only sys.ini
    // has, is no longer found.
    setenv("ZM84_REGISTRY", (root_ / "user.ini").c_str(), 1);
    ASSERT_EQ(Registry::default_files().size(), 1u);
    EXPECT_FALSE(Registry::load().get_string("K", "A"));
}

using PathMapperTest = TempFolder;

TEST_F(PathMapperTest, DrivePathsMapBelowThePerUserRoot) {
    setenv("XDG_STATE_HOME", root_.c_str(), 1);
    EXPECT_EQ(drive_root(), root_ / "zm84" / "C");
    EXPECT_EQ(map_windows_path("C:\\QXS-DEBUG\\ZlkDebug.Log"), root_ / "zm84/C/QXS-DEBUG/ZlkDebug.Log");
    // A path with a leading separator but no drive letter belongs to drive C.
    EXPECT_EQ(map_windows_path("\\QXS-ZVQX\\DEMODATA.QXS"), root_ / "zm84/C/QXS-ZVQX/DEMODATA.QXS");
    EXPECT_EQ(map_windows_path("d:/data/x.txt"), root_ / "zm84/D/data/x.txt");
    // A relative path is not placed below the drive root; only its separators change.
    EXPECT_EQ(map_windows_path("sub\\file.txt"), fs::path("sub/file.txt"));
    // This variable names the folder for C: itself, so no "C" part is added, and the doubled
    // separator counts as one.
    setenv("ZM84_DRIVE_ROOT", (root_ / "drive").c_str(), 1);
    EXPECT_EQ(map_windows_path("C:\\a\\\\b"), root_ / "drive/a/b");
    // Nothing may climb out of the drive's folder.
    EXPECT_FALSE(map_windows_path("C:\\a\\..\\..\\etc\\passwd"));
    // The path above goes down one folder and up two, which would leave the drive, so it has no
    // mapping; a network share has none either.
    EXPECT_FALSE(map_windows_path("\\\\server\\share\\x"));
}

TEST_F(PathMapperTest, ExistingPartsMatchWithoutCase) {
    setenv("ZM84_DRIVE_ROOT", root_.c_str(), 1);
    write(root_ / "QXS-Debug" / "zlkdebug.log", "");
    // Where a part exists on disk, the spelling on disk wins. A part that does not exist, such as
    // New.Log below, keeps the caller's spelling.
    EXPECT_EQ(map_windows_path("C:\\QXS-DEBUG\\ZlkDebug.Log"), root_ / "QXS-Debug" / "zlkdebug.log");
    EXPECT_EQ(map_windows_path("C:\\qxs-debug\\New.Log"), root_ / "QXS-Debug" / "New.Log");
}

TEST_F(RegistryTest, ComPortFromEnvironmentThenRegistryThenDefault) {
    Registry r;
    r.parse("[Software\\Qoravex\\ZLINK32]\nCOM2=\"/dev/ttyUSB1\"\nCOM3=\"/dev/ttyUSB2\"\n", "t");
    setenv("ZM84_COM3", "/dev/pts/9", 1);
    // Without an entry COMn falls back to ttyS(n-1), so 1 gives ttyS0 and 8 gives ttyS7. COM3 has
    // both an entry and a variable, and the variable wins. Number 0 gives an empty path.
    EXPECT_EQ(com_device_path(1, &r), "/dev/ttyS0");
    EXPECT_EQ(com_device_path(2, &r), "/dev/ttyUSB1");
    EXPECT_EQ(com_device_path(3, &r), "/dev/pts/9");
    EXPECT_EQ(com_device_path(8, &r), "/dev/ttyS7");
    EXPECT_EQ(com_device_path(0, &r), "");
}

TEST(WinErrors, TablesGiveTheDocumentedCodes) {
    // The mapping is many to one: EACCES, EPERM and EBUSY all give 5, so the original errno cannot
    // be recovered from the code.
    const std::pair<int, std::uint32_t> win32[] = {{0, 0},      {ENOENT, 2}, {EACCES, 5}, {EPERM, 5},
                                                   {EBUSY, 5},  {EBADF, 6},  {EIO, 31},   {EINVAL, 87},
                                                   {ENXIO, 2},  {EXDEV, 31}};
    for (auto [e, code] : win32) EXPECT_EQ(win32_error_from_errno(e), code) << e;
    const std::pair<int, int> wsa[] = {{ECONNREFUSED, 10061}, {ETIMEDOUT, 10060}, {ECONNRESET, 10054},
                                       {EADDRINUSE, 10048},   {EWOULDBLOCK, 10035}, {EINPROGRESS, 10036},
                                       {EHOSTUNREACH, 10065}, {0, 0}};
    for (auto [e, code] : wsa) EXPECT_EQ(wsa_error_from_errno(e), code) << e;
}

// The port list over a fake sysfs tree: each COMn is what the drivers' COM map names, links
// resolved; a tty with no device behind it in sysfs is absent; a device below a USB host is
// USB, described by the adapter's product text when it has one.
TEST_F(ComPortsTest, PresentPortsFromTheComMapAndSysfs) {
    // The overrides of the COM map are put aside (names first: the guards keep pointers).
    std::vector<std::string> names;
    // The list is completed before any c_str() is taken, because growth could move the strings and
    // leave the guards with dangling pointers. Being declared before the guards, it also outlives
    // them.
    for (int n = 1; n <= kEnumeratedComPorts; ++n) {
        names.push_back("ZM84_COM" + std::to_string(n));
    }
    std::vector<std::unique_ptr<test::ScopedEnv>> unset;
    for (const auto& name : names) {
        unset.push_back(std::make_unique<test::ScopedEnv>(name.c_str(), std::nullopt));
    }
    const fs::path dev = root_ / "dev", sys = root_ / "sys";
    for (const char* tty : {"ttyS0", "ttyUSB0", "ttyACM0", "ttyS5"}) {
        write(dev / tty, "");
    }
    fs::create_directories(dev / "serial" / "by-id");
    // The target is relative to by-id, so two steps up lead to dev/ttyUSB0.
    fs::create_symlink("../../ttyUSB0", dev / "serial" / "by-id" / "usb-FTDI");
    const fs::path pci = sys / "devices" / "pci0000:00" / "0000:00:14.0";
    // The two USB entries end at an interface folder such as 1-2:1.0, while the product text lies
    // one level up in 1-2. Finding it means walking up from the device link.
    const std::pair<const char*, fs::path> behind[] = {
        {"ttyS0", sys / "devices" / "platform" / "serial8250"},
        {"ttyUSB0", pci / "usb1" / "1-2" / "1-2:1.0"},
        {"ttyACM0", pci / "usb2" / "2-1" / "2-1:1.2"},
    };
    for (const auto& [tty, device] : behind) {
        fs::create_directories(device);
        fs::create_directories(sys / "class" / "tty" / tty);
        fs::create_directory_symlink(device, sys / "class" / "tty" / tty / "device");
    }
    fs::create_directories(sys / "class" / "tty" / "ttyS5"); // no device: no hardware
    // The newline imitates sysfs and must not appear in the description. ttyACM0 gets no product
    // file, so it falls back to the general text.
    write(pci / "usb1" / "1-2" / "product", "FT232R USB UART\n");
    Registry r;
    r.parse("[Software\\Qoravex\\ZLINK32]\nCOM1=\"" + (dev / "ttyS0").string() + "\"\nCOM3=\"" +
                (dev / "serial" / "by-id" / "usb-FTDI").string() + "\"\nCOM4=\"" + (dev / "gone").string() +
                "\"\nCOM6=\"" + (dev / "ttyS5").string() + "\"\nCOM12=\"" + (dev / "ttyACM0").string() + "\"\n",
            "test");
    ASSERT_TRUE(r.problems().empty());

    // Of the five mapped ports, COM4 has no device file and COM6 no device in sysfs, which leaves
    // COM1, COM3 and COM12 in numeric order.
    const auto ports = enumerate_com_ports(sys, &r);
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].port_name, "COM1");
    EXPECT_EQ(ports[0].usb, 0);
    EXPECT_EQ(ports[0].friendly_name, "Communications Port (COM1)");
    EXPECT_EQ(ports[0].description, "Communications Port");
    EXPECT_EQ(ports[1].port_name, "COM3");
    // The path stays as the registry gave it; the link is resolved to find the hardware, not to
    // rename the port.
    EXPECT_EQ(ports[1].device_path, (dev / "serial" / "by-id" / "usb-FTDI").string());
    EXPECT_EQ(ports[1].usb, 1);
    EXPECT_EQ(ports[1].friendly_name, "USB Serial Port (COM3)");
    EXPECT_EQ(ports[1].description, "FT232R USB UART");
    EXPECT_EQ(ports[2].port_name, "COM12");
    EXPECT_EQ(ports[2].description, "USB Serial Port");
    std::int32_t flags[8];
    // COM12 is USB too but lies beyond the eight flags, so the count is 1 and only index 2, for
    // COM3, is set.
    EXPECT_EQ(usb_com_port_flags(ports, flags), 1);
    EXPECT_EQ(std::vector<std::int32_t>(flags, flags + 8), (std::vector<std::int32_t>{0, 0, 1, 0, 0, 0, 0, 0}));
}

TEST(ComPorts, UsbFlagsFromTheFriendlyNames) {
    struct Case {
        std::vector<const char*> names;
        int count;
        std::vector<std::int32_t> flags;
    };
    const Case cases[] = {
        {{"USB Serial Port (COM5)"}, 1, {0, 0, 0, 0, 1, 0, 0, 0}},
        {{"COM1", "COM2"}, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {{"Communications Port (COM1)"}, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        // The scan ends at the first port above COM8.
        {{"USB Serial Port (COM12)", "USB Serial Port (COM3)"}, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {{"USB Serial Port (COM5)", "USB Serial Port (COM5)"}, 2, {0, 0, 0, 0, 1, 0, 0, 0}},
        // No port name in the parentheses counts as COM1; numbers below 1 are skipped,
        // huge ones end the scan without overflowing.
        {{"usb adapter (serial)"}, 1, {1, 0, 0, 0, 0, 0, 0, 0}},
        {{"USB (COM0)", "USB (COM-3)", "USB (COM8)"}, 1, {0, 0, 0, 0, 0, 0, 0, 1}},
        {{"USB (COM99999999999999999999)", "USB (COM2)"}, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {{"(COM2) USB", "USB ()", "USB (COM4"}, 1, {0, 0, 0, 1, 0, 0, 0, 0}},
    };
    for (const auto& k : cases) {
        std::vector<ComPortEntry> ports;
        for (const char* n : k.names) {
            // The usb field is 0 in every entry, so a flag can come only from the text of the
            // friendly name.
            ports.push_back({"", "", n, 0, ""});
        }
        // The sevens show that the call writes all eight flags, zeros included.
        std::int32_t flags[8] = {7, 7, 7, 7, 7, 7, 7, 7};
        EXPECT_EQ(usb_com_port_flags(ports, flags), k.count) << k.names.front();
        EXPECT_EQ(std::vector<std::int32_t>(flags, flags + 8), k.flags) << k.names.front();
    }
}

