// The settings file: first run, the edge values, and a round trip through our writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "model_fixture.h"
#include "platform/ui/strings.h"
#include "tests/support/build_paths.h"
#include "tests/support/odd_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/shared_folder.h"

namespace zm::model::test {
namespace {

namespace fs = std::filesystem;

struct SettingsFixture : ::testing::Test {
    void SetUp() override {
        dir = zm::test::process_folder() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        model.versions.set_program_folder(zm::test::fake_dir());
        model.settings.set_path(dir / "Tavo Tools" / "ZMTOOL" / "ENG_ZM84-2.ini");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    void write(const std::string& text) {
        fs::create_directories(model.settings.path().parent_path());
        std::ofstream(model.settings.path(), std::ios::binary) << text;
    }
    std::string content() const {
        std::ifstream in(model.settings.path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
    platform::ScriptedPrompt prompt;
    Model model{prompt};
};

TEST_F(SettingsFixture, FirstRunCreatesTheFolderAndTheDefaultFile) {
    EXPECT_EQ(model.settings.read_settings(), 0);
    EXPECT_EQ(content(), "[Settings]\r\nFile1=File1.edg\r\nFile2=File2.edg\r\nFile3=File3.edg\r\nFile4=File4.edg\r\n"
                         "PORT=COM 0 9600 1 0 0\r\nWindow=100,100,900,700\r\nZLK_QUERY=0\r\nlanguage=0\r\n"
                         "dig_line=1\r\nBedienversion_alt=31\r\nframeMode=0\r\nmodbusProt=1\r\nScreenScaling=100\r\n");
    const auto& v = model.settings.values();
    EXPECT_EQ(v.recent_files[3], "File4.edg");
    EXPECT_EQ(v.window, (window_rect{100, 100, 900, 700}));
    EXPECT_EQ(model.link.get_link_baud(), 9600);
    EXPECT_EQ(model.link.get_port_flag(), 0);
    EXPECT_EQ(model.settings.get_download_check_flag(), 1);
    EXPECT_EQ(model.settings.get_wmf_file_name(), "temp.wmf");
    EXPECT_FALSE(model.settings.get_trace_file_name());
}

TEST_F(SettingsFixture, EdgeValues) {
    // LF line ends, a key given twice, values with blanks, partial PORT.
    write("[Settings]\nlanguage=1\nlanguage=3\nLOGO=3\nZLK_QUERY=2\nScreenScaling=40\nPORT=COM 3 19200\n"
          "Wmf=my pictures/out.wmf\nIF485_name=/tmp/trace file.txt\ndig_line=5\n8Relais=2\n"
          "File2=/home/u/My Projects/a.edg\nBedienversion_alt=22\nMANUAL_PATH=/opt/manual.pdf\n");
    EXPECT_EQ(model.settings.read_settings(), 1);
    const auto& v = model.settings.values();
    EXPECT_EQ(model.language, 1);
    EXPECT_EQ(v.logo, 1);
    EXPECT_EQ(model.settings.get_download_check_flag(), 1);
    EXPECT_EQ(v.screen_scaling, 100);
    EXPECT_EQ(model.link.get_link_line_number(), 3);
    EXPECT_EQ(model.link.get_link_baud(), 19200);
    EXPECT_EQ(model.link.get_link_address(), 1);
    EXPECT_EQ(model.link.get_port_flag(), 1);
    EXPECT_EQ(model.link.get_dig_line(), 1);
    EXPECT_FALSE(v.eight_relays);
    EXPECT_EQ(v.recent_files[1], "/home/u/My Projects/a.edg");
    EXPECT_EQ(model.settings.get_wmf_file_name(), "my pictures/out.tmp");
    EXPECT_EQ(*model.settings.get_trace_file_name(), "/tmp/trace file.txt");
    EXPECT_EQ(model.versions.get_operating_version(), 22);
    EXPECT_EQ(v.manual_path, "/opt/manual.pdf");
}

// The metafile is made empty in place as a printout to a file is written: in a folder open to
// all (1777, as /tmp), another user's link there (to root's private file) and another user's
// FIFO that they hold open are no file for it, and the private file and the FIFO keep what they
// held. A plain file of this user's there is emptied. The names are relative, as the default
// "temp.wmf" is, in the shared folder as the working folder: the metafile's name ends at the
// first dot of the whole name.
TEST_F(SettingsFixture, TheMetafileIsEmptiedOnlyInAPlainFileOfTheUsersOwn) {
    const zm::test::SharedFolder s(dir);
    if (!s.skip.empty())
        GTEST_SKIP() << s.skip;
    const uid_t other = zm::test::SharedFolder::kOther;
    ASSERT_EQ(s.link_as(other, s.secret, "linked.tmp"), "");
    const int theirs = s.held_fifo_as(other, "fifo.tmp", "theirs");
    ASSERT_GE(theirs, 0);
    std::ofstream(s.shared / "mine.tmp", std::ios::binary) << "old";
    struct Working {
        explicit Working(const fs::path& to) : was(fs::current_path()) { fs::current_path(to); }
        ~Working() { fs::current_path(was); }
        fs::path was;
    } working(s.shared);
    for (const char* name : {"linked.wmf", "fifo.wmf"}) {
        model.settings.values().wmf_name = name;
        EXPECT_FALSE(model.settings.open_wmf_file()) << name;
    }
    EXPECT_EQ(s.private_changes(), "");
    char held[16];
    EXPECT_EQ(::read(theirs, held, sizeof held), 6);
    ::close(theirs);
    model.settings.values().wmf_name = "mine.wmf";
    EXPECT_EQ(model.settings.open_wmf_file(), "mine.wmf");
    EXPECT_EQ(fs::file_size(s.shared / "mine.tmp"), 0u);
}

// Each value the program cannot take is named with its file and line; the rest is read.
TEST_F(SettingsFixture, LinesNotTakenAreReportedWithFileAndLine) {
    write("[Settings]\nlanguage=7\nLOGO=yes\nPORT=USB\nWindow=1,2\nBedienversion_alt=99\n"
          "ScreenScaling=40\nframeMode=x\nlanguage=1\n");
    model.settings.read_settings();
    const std::string file = model.settings.path().string();
    const std::vector<std::string> expected = {
        file + ":2: language is not 0, 1 or 2",      file + ":3: LOGO is not a number",
        file + ":4: PORT is not \"COM\" followed by numbers", file + ":5: Window is not four numbers",
        file + ":6: operating version is not a number from 1 to 40",
        file + ":7: ScreenScaling is not from 50 to 400", file + ":8: frameMode is not a number"};
    EXPECT_EQ(model.settings.problems(), expected);
    EXPECT_EQ(model.language, 1);
    write("[Settings]\nlanguage=1\n");
    model.settings.read_settings();
    EXPECT_TRUE(model.settings.problems().empty());
}

// The device's IP address is the value's first word: what follows a blank is no part of it,
// and the address written back is the one taken.
TEST_F(SettingsFixture, TheIpAddressEndsAtTheFirstBlank) {
    const std::pair<const char*, const char*> cases[] = {{"10.0.0.1", "10.0.0.1"},
                                                         {"10.0.0.1 extra", "10.0.0.1"},
                                                         {"10.0.0.2\tzweites Netz", "10.0.0.2"},
                                                         {"  10.0.0.3  ", "10.0.0.3"},
                                                         {"", ""}};
    for (const auto& [value, address] : cases) {
        SCOPED_TRACE(value);
        write(std::string("[Settings]\r\nIP=") + value + "\r\n");
        model.settings.read_settings();
        EXPECT_EQ(model.link.link_ip(), address);
        ASSERT_TRUE(model.settings.write_settings());
        EXPECT_NE(content().find(std::string("\r\nIP=") + address + "\r\n"), std::string::npos) << content();
    }
}

// Half size up to the dialog's largest factor; a value kept is written back as read.
TEST_F(SettingsFixture, ScalingFromHalfToFourTimes) {
    const std::pair<const char*, int> cases[] = {{"40", 100}, {"49", 100}, {"50", 50}, {"99", 99}, {"100", 100},
                                                 {"150", 150}, {"400", 400}, {"401", 100}, {"x", 100}};
    for (const auto& [text, expected] : cases) {
        model.settings.values().screen_scaling = 100;
        write(std::string("ScreenScaling=") + text + "\r\n");
        model.settings.read_settings();
        EXPECT_EQ(model.settings.values().screen_scaling, expected) << text;
    }
    for (const auto& [text, scale] : {std::pair{"150", 1.5}, std::pair{"50", 0.5}}) {
        write(std::string("ScreenScaling=") + text + "\r\n");
        model.settings.read_settings();
        EXPECT_DOUBLE_EQ(model.settings.screen_scale(), scale);
        ASSERT_TRUE(model.settings.write_settings());
        EXPECT_NE(content().find(std::string("\r\nScreenScaling=") + text + "\r\n"), std::string::npos) << text;
    }
}

TEST_F(SettingsFixture, StoredVersionWithoutItsLibraryFallsBack) {
    // The fake folder holds X04, X07, X08, X09 and F02; F05 is missing.
    write("Bedienversion_alt=25\r\n");
    model.settings.read_settings();
    EXPECT_EQ(model.versions.get_operating_version(), 22);
}

TEST_F(SettingsFixture, RoundTripThroughWriterAndReader) {
    write("[Settings]\r\n");
    model.settings.read_settings();
    auto& v = model.settings.values();
    v.recent_files = {"/a b/1.edg", "2.edg", "3.edg", "4.edg"};
    v.window = {1, 2, 3, 4};
    v.logo = 1;
    v.zlk_query = 1;
    v.frame_mode = 2;
    v.modbus_protocol = 0;
    v.screen_scaling = 250;
    v.eight_relays = true;
    v.show_time_slots = 1;
    v.start_in_survey = 1;
    v.wmf_name = "x y.wmf";
    v.trace_file_name = "t.txt";
    v.manual_path = "/usr/share/doc/m.pdf";
    model.link.set_link_parameters(2, 38400, 7, "10.0.0.2");
    model.link.set_port_flag(1);
    model.link.set_dig_line(0);
    model.language = 2;
    model.versions.enable_version_menus(8);
    ASSERT_TRUE(model.settings.write_settings()) << model.settings.last_error();
    const tool_settings saved = v;

    platform::ScriptedPrompt prompt2;
    Model again(prompt2);
    again.versions.set_program_folder(zm::test::fake_dir());
    again.settings.set_path(model.settings.path());
    EXPECT_EQ(again.settings.read_settings(), 3);
    const auto& r = again.settings.values();
    EXPECT_EQ(r.recent_files, saved.recent_files);
    EXPECT_EQ(r.window, saved.window);
    EXPECT_EQ(r.frame_mode, 2);
    EXPECT_EQ(r.modbus_protocol, 0);
    EXPECT_EQ(r.screen_scaling, 250);
    EXPECT_TRUE(r.eight_relays);
    EXPECT_EQ(r.show_time_slots, 1);
    EXPECT_EQ(r.start_in_survey, 1);
    EXPECT_EQ(r.wmf_name, "x y.wmf");
    EXPECT_EQ(r.trace_file_name, "t.txt");
    EXPECT_EQ(r.manual_path, "/usr/share/doc/m.pdf");
    EXPECT_EQ(again.link.get_link_line_number(), 2);
    EXPECT_EQ(again.link.get_link_baud(), 38400);
    EXPECT_EQ(again.link.get_link_address(), 7);
    EXPECT_EQ(again.link.link_ip(), "10.0.0.2");
    EXPECT_EQ(again.link.get_port_flag(), 1);
    EXPECT_EQ(again.link.get_dig_line(), 0);
    EXPECT_EQ(again.language, 2);
    EXPECT_EQ(again.versions.get_operating_version(), 8);
    EXPECT_EQ(again.settings.get_download_check_flag(), 0);
}

// What lies at the settings path at the start. A plain file is read, also through a link;
// where nothing is, the defaults are made (through a link to nothing, where it points).
// Anything else is a fault named with the file and why, in the language of a first start,
// and stays as it was: the defaults are never written over what could not be read.
TEST_F(SettingsFixture, OnlyAPlainFileIsReadAndNothingElseIsReplaced) {
    const fs::path path = model.settings.path();
    const fs::path folder = path.parent_path();
    const std::string kept = "[Settings]\r\nlanguage=1\r\nFile1=/mine.edg\r\n";
    // One byte over 1 MiB, its last line a setting; without its first byte, 1 MiB.
    const std::string last = "\r\nFile1=/last.edg\r\n";
    std::string big = "\r[Settings]\r\nlanguage=1\r\n";
    big += std::string((1 << 20) + 1 - big.size() - last.size(), ' ') + last;
    struct Case {
        const char* name;
        std::function<void()> make;
        SettingsFault fault;
        int reason; // the string that says why
        std::function<void()> check;
    };
    std::vector<Case> cases = {
        {"folder", [&] { fs::create_directories(path); }, SettingsFault::unreadable, 4972,
         [&] { EXPECT_TRUE(fs::is_directory(path)); }},
        {"device", [&] { fs::create_symlink("/dev/null", path); }, SettingsFault::unreadable, 4973,
         [&] { EXPECT_EQ(fs::read_symlink(path), "/dev/null"); }},
        // Opening a socket tells "no such device or address": said as for a FIFO.
        {"socket", [&] { ASSERT_TRUE(zm::test::make_socket_file(path)); }, SettingsFault::unreadable, 4973,
         [&] { EXPECT_TRUE(fs::is_socket(path)); }},
        {"loop", [&] { fs::create_symlink(path.filename(), path); }, SettingsFault::unreadable, 4975,
         [&] { EXPECT_EQ(fs::read_symlink(path), path.filename()); }},
        {"below a file",
         [&] {
             fs::remove_all(folder);
             std::ofstream(folder) << "a file";
         },
         SettingsFault::not_created, 4976, [&] { EXPECT_TRUE(fs::is_regular_file(folder)); }},
        {"link to a file",
         [&] {
             std::ofstream(folder / "real.ini", std::ios::binary) << kept;
             fs::create_symlink("real.ini", path);
         },
         SettingsFault::none, 0,
         [&] {
             EXPECT_EQ(model.language, 1);
             EXPECT_EQ(model.settings.values().recent_files[0], "/mine.edg");
             ASSERT_TRUE(model.settings.write_settings()) << model.settings.last_error();
             EXPECT_TRUE(fs::is_symlink(path));
             EXPECT_NE(content().find("File1=/mine.edg\r\n"), std::string::npos);
         }},
        {"link to nothing", [&] { fs::create_symlink("made.ini", path); }, SettingsFault::none, 0,
         [&] {
             EXPECT_TRUE(fs::is_symlink(path));
             EXPECT_EQ(content().rfind("[Settings]\r\nFile1=File1.edg\r\n", 0), 0u) << content();
         }},
        // Read in part, the rest of a larger file would be lost when the end writes it back.
        {"over 1 MiB", [&] { std::ofstream(path, std::ios::binary) << big; }, SettingsFault::unreadable, 4978,
         [&] { EXPECT_TRUE(content() == big); }},
        {"1 MiB", [&] { std::ofstream(path, std::ios::binary) << big.substr(1); }, SettingsFault::none, 0,
         [&] {
             EXPECT_EQ(model.language, 1);
             EXPECT_EQ(model.settings.values().recent_files[0], "/last.edg") << "read to its end";
         }},
    };
    // Root reads any file whatever its mode: the file of another user is the process test's.
    if (::geteuid() != 0) {
        cases.push_back({"unreadable",
                         [&] {
                             std::ofstream(path, std::ios::binary) << kept;
                             fs::permissions(path, fs::perms::none);
                         },
                         SettingsFault::unreadable, 4974,
                         [&] {
                             fs::permissions(path, fs::perms::owner_read);
                             EXPECT_EQ(content(), kept);
                         }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(folder);
        c.make();
        model.language = 0;
        model.settings.read_settings();
        EXPECT_EQ(model.settings.fault(), c.fault) << model.settings.last_error();
        if (c.fault != SettingsFault::none) {
            const std::string said = model.settings.fault_text(0);
            EXPECT_NE(said.find(path.string()), std::string::npos) << said;
            EXPECT_NE(said.find(std::string(platform::load_string(0, c.reason))), std::string::npos) << said;
            EXPECT_NE(said.find("ZMTOOL wird beendet"), std::string::npos) << said;
        }
        c.check();
    }
}

// The settings written at the end where the file became a folder, a FIFO or write-protected
// meanwhile: nothing of what is there is lost, and the fault says so for the user.
TEST_F(SettingsFixture, SettingsThatCannotBeWrittenLeaveTheFileAsItWas) {
    const fs::path path = model.settings.path();
    write("[Settings]\r\nlanguage=2\r\n");
    model.settings.read_settings();
    ASSERT_EQ(model.settings.fault(), SettingsFault::none);
    model.settings.values().recent_files[0] = "/new.edg";
    const std::string kept = "[Settings]\r\nFile1=/theirs.edg\r\n";
    struct Case {
        const char* name;
        std::function<void()> make;
        int reason;
    } cases[] = {
        {"folder",
         [&] {
             fs::create_directory(path);
             std::ofstream(path / "inside") << "keep";
         },
         4972},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, 4973},
        {"write-protected",
         [&] {
             write(kept);
             fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
         },
         4974},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path);
        c.make();
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        EXPECT_FALSE(model.settings.write_settings());
        EXPECT_EQ(model.settings.fault(), SettingsFault::not_saved);
        const std::string said = model.settings.fault_text(2);
        EXPECT_NE(said.find("Les param\xE8tres n'ont pas \xE9t\xE9 enregistr\xE9s"), std::string::npos)
            << said;
        EXPECT_NE(said.find(path.string()), std::string::npos) << said;
        EXPECT_NE(said.find(std::string(platform::load_string(2, c.reason))), std::string::npos) << said;
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "left in its place";
    }
    EXPECT_EQ(content(), kept);
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file left";
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_TRUE(model.settings.write_settings()) << model.settings.last_error();
    EXPECT_EQ(model.settings.fault(), SettingsFault::none);
    EXPECT_NE(content().find("File1=/new.edg\r\n"), std::string::npos);
}

TEST_F(SettingsFixture, UnwritableFolderKeepsLinkDefaults) {
    write("");
    fs::remove(model.settings.path());
    // A file where the folder should be: neither read nor created.
    fs::remove_all(model.settings.path().parent_path());
    std::ofstream(model.settings.path().parent_path()) << "not a folder";
    EXPECT_EQ(model.settings.read_settings(), 0);
    EXPECT_FALSE(model.settings.last_error().empty());
    EXPECT_EQ(model.link.get_link_address(), 0);
}

} // namespace
} // namespace zm::model::test
