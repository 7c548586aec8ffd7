// The framework's path and file helpers: the module folder and path macros, folders and
// their case on disk, line reading at its limits, and the text file in memory and on disk
// (saved only when closed).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "paramdialog/file_helpers.h"
#include "platform/os/program_folder.h"

namespace zm::paramdialog {
namespace {

namespace fs = std::filesystem;

// Reads the raw bytes; binary mode leaves "\r\n" as it is, so tests can compare line ends exactly.
// A file that cannot be opened gives an empty string, which then fails the comparison.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A scratch folder that also stands for drive C while the test runs.
class FileHelpersTest : public ::testing::Test {
protected:
    // The process id keeps test programs running side by side out of each other's folder. Tests
    // within one process get the same name, so the destructor has to remove the folder for the
    // next one to start empty.
    FileHelpersTest() : dir_(fs::temp_directory_path() / ("zm_filehelpers_" + std::to_string(getpid()))) {
        fs::create_directories(dir_);
        // Copied into a string before setenv runs, because the pointer from getenv may no longer
        // be valid once the variable changes.
        if (const char* v = std::getenv("ZM84_DRIVE_ROOT")) old_root_ = v;
        setenv("ZM84_DRIVE_ROOT", dir_.c_str(), 1);
    }
    ~FileHelpersTest() override {
        // A variable that was unset must be unset again rather than left empty; the optional tells
        // the two cases apart.
        if (old_root_) {
            setenv("ZM84_DRIVE_ROOT", old_root_->c_str(), 1);
        } else {
            unsetenv("ZM84_DRIVE_ROOT");
        }
        fs::remove_all(dir_);
    }
    // The stream is a temporary, so the file is flushed and closed when the statement ends and can
    // be opened at once. The parent folder must already exist.
    void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
    fs::path dir_;
    std::optional<std::string> old_root_;
};

TEST_F(FileHelpersTest, ModuleDirectory) {
    // Filled beforehand to show that the result replaces the old text. A name without a separator
    // has no folder: the call fails and empties the string.
    std::string folder = "stale";
    EXPECT_TRUE(ModuleDirectoryOf("/opt/zm/ZM84_Dialog.so", folder));
    EXPECT_EQ(folder, "/opt/zm/");
    EXPECT_FALSE(ModuleDirectoryOf("ZM84_Dialog.so", folder));
    EXPECT_EQ(folder, "");
    // Linked into this test program: its folder.
    ASSERT_TRUE(GetModuleDirectory(nullptr, folder));
    EXPECT_EQ(folder, platform::program_folder().string() + "/");
}

TEST_F(FileHelpersTest, PathMacros) {
    const std::string module = "/opt/zm/ZM84_Dialog.so";
    struct Case {
        const char* pattern;
        const char* expanded;
    };
    // The EXEC macros come from the module path, the GIVEN ones from the path passed in, and case
    // does not matter. "C:\data\plant.eng" splits into "C:", "C:\data\", "plant" and ".eng". A
    // module path without a drive makes <EXECDRIVE> empty. Three backslashes become two: the first
    // pair shrinks to one and the third stays.
    const Case cases[] = {
        {"<EXECPATH>\\ZM84.ini", "/opt/zm/ZM84.ini"},
        {"<execpath>/Logs/<ExecName>.log", "/opt/zm/Logs/ZM84_Dialog.log"},
        {"<EXECDRIVE><EXECNAME><EXECEXT>", "ZM84_Dialog.so"},
        {"<GIVENDRIVE>|<GIVENPATH><GIVENNAME>.bak|<GIVENEXT>", "C:|C:\\data\\plant.bak|.eng"},
        {"<GIVENNAME>+<GIVENNAME>", "plant+plant"},
        // No macro: only pairs of separators shrink, left to right.
        {"a\\\\b\\\\\\c//d", "a\\b\\\\c/d"},
        {"<NOMACRO>", "<NOMACRO>"},
    };
    for (const Case& c : cases) {
        // The path is input and output at once, so each case needs a new copy.
        std::string path = "C:\\data\\plant.eng";
        ExpandPathMacros(path, c.pattern, nullptr, &module);
        EXPECT_EQ(path, c.expanded) << c.pattern;
    }
    std::string path = "kept";
    ExpandPathMacros(path, "", nullptr, &module);
    EXPECT_EQ(path, "kept");
    ExpandPathMacros(path, "<CurrentPath>x", nullptr, &module);
    EXPECT_EQ(path, fs::current_path().string() + "/x");
    // The Windows folder lies below the root of drive C, here the scratch folder.
    ExpandPathMacros(path, "<WINDOWPATH>win.ini", nullptr, &module);
    EXPECT_EQ(path, (dir_ / "Windows" / "win.ini").string());
}

TEST_F(FileHelpersTest, FoldersTheirCaseAndTimes) {
    // Creates both levels and takes the doubled separator as one; 0 means success.
    EXPECT_EQ(CreateFolderPath("C:\\Qxs\\\\Logs"), 0);
    EXPECT_TRUE(fs::is_directory(dir_ / "Qxs" / "Logs"));
    // A result of 0 is therefore no proof that the folder exists: a relative path is skipped
    // without an error.
    EXPECT_EQ(CreateFolderPath("relative/folder"), 0);
    EXPECT_FALSE(fs::exists("relative")) << "only a rooted path is created";
    put(dir_ / "Qxs" / "Logs" / "Day.log", "x");

    std::string path = "c:\\QXS\\logs\\DAY.LOG";
    // Success rewrites the path as a real one: the drive becomes its root folder, and each name
    // takes its spelling on disk.
    ASSERT_TRUE(ResolvePathCase(path));
    EXPECT_EQ(path, (dir_ / "Qxs" / "Logs" / "Day.log").string());
    // The first folder would match, but the second is missing. The path must come back untouched,
    // not half resolved.
    path = "c:\\qxs\\missing\\day.log";
    EXPECT_FALSE(ResolvePathCase(path));
    EXPECT_EQ(path, "c:\\qxs\\missing\\day.log");

    EXPECT_GT(GetFileModifyTime("C:\\Qxs\\Logs\\Day.log"), 0);
    EXPECT_GT(GetFileCreateTime((dir_ / "Qxs" / "Logs" / "Day.log").string()), 0);
    EXPECT_EQ(GetFileModifyTime((dir_ / "none").string()), 0);
    EXPECT_EQ(GetFileCreateTime((dir_ / "none").string()), 0);
    EXPECT_FALSE(IsNtfsVolume((dir_ / "none").string()));
}

TEST_F(FileHelpersTest, ReadTextLineAtItsLimits) {
    const std::string last(64, 'x');
    // One "\r" goes with the "\n", so "cd\r\r\n" reads as "cd\r". The last line has no line end
    // and is still returned as a line.
    put(dir_ / "lines.txt", "ab\r\n\ncd\r\r\n" + last);
    int fd = open((dir_ / "lines.txt").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string line;
    for (const std::string expected : {"ab", "", "cd\r", last.c_str()}) {
        ASSERT_TRUE(ReadTextLine(fd, line));
        EXPECT_EQ(line, expected);
    }
    EXPECT_FALSE(ReadTextLine(fd, line));
    close(fd);

    // A line too long for one: the file stays at its start.
    put(dir_ / "long.txt", "short\n" + std::string(9000, 'y') + "\nrest\n");
    fd = open((dir_ / "long.txt").c_str(), O_RDONLY);
    ASSERT_TRUE(ReadTextLine(fd, line));
    EXPECT_FALSE(ReadTextLine(fd, line));
    // "short\n" takes 6 bytes, so the failed read has put the offset back on the first 'y'. A seek
    // by 0 from the current position just reports it.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 6);
    close(fd);
}

TEST_F(FileHelpersTest, TextFileInMemory) {
    CTextOutFile f;
    // No path means the text lives in memory.
    ASSERT_TRUE(f.Open(std::nullopt, CTextOutFile::kModeCreate | CTextOutFile::kTypeText));
    EXPECT_TRUE(f.memory_mode());
    f.WriteString("a\nb");
    // Three characters were written but four bytes are held: in text mode "\n" is stored as
    // "\r\n".
    ASSERT_EQ(f.GetLength(), 4u);
    EXPECT_EQ(std::string(f.GetBuffer(), 4), "a\r\nb");
    f.SeekToBegin();
    std::string line;
    for (const char* expected : {"a", "b"}) {
        ASSERT_TRUE(f.ReadLine(line));
        EXPECT_EQ(line, expected);
    }
    EXPECT_FALSE(f.ReadLine(line));

    // Close keeps the text; opening again without create rewinds it, with create empties.
    f.Printf("\n%d;%s", 7, "z");
    EXPECT_TRUE(f.Close());
    ASSERT_TRUE(f.Open(std::nullopt, 0));
    EXPECT_EQ(std::string(f.GetBuffer(), f.GetLength()), "a\r\nb\r\n7;z");
    // Read and ReadLine share one position: after the 3 raw bytes "a\r\n", the next line is "b".
    char raw[3] = {};
    EXPECT_EQ(f.Read(raw, 3), 3u);
    EXPECT_EQ(std::string(raw, 3), "a\r\n");
    ASSERT_TRUE(f.ReadLine(line));
    EXPECT_EQ(line, "b");
    ASSERT_TRUE(f.ReadLine(line));
    EXPECT_EQ(line, "7;z");
    f.SetLength(1);
    EXPECT_EQ(f.SeekToEnd(), 1u);
    ASSERT_TRUE(f.Open(std::nullopt, CTextOutFile::kModeCreate));
    EXPECT_EQ(f.GetLength(), 0u);
}

TEST_F(FileHelpersTest, TextFileOnDiskIsSavedWhole) {
    const fs::path p = dir_ / "out.txt";
    {
        CTextOutFile f;
        ASSERT_TRUE(f.Open(p, CTextOutFile::kModeCreate | CTextOutFile::kModeWrite | CTextOutFile::kTypeText));
        EXPECT_EQ(f.GetBuffer(), nullptr);
        f.Printf("%d;%s\n", 5, "x");
        EXPECT_FALSE(fs::exists(p)) << "nothing on disk before the close";
    } // closed by the destructor
    EXPECT_EQ(slurp(p), "5;x\r\n");

    CTextOutFile f;
    // Create alone would empty the file; the no-truncate flag keeps its 5 bytes, and the seek puts
    // the new text after them. Without the text flag, "\n" is stored unchanged.
    ASSERT_TRUE(f.Open(p, CTextOutFile::kModeCreate | CTextOutFile::kModeNoTruncate | CTextOutFile::kModeWrite));
    f.SeekToEnd();
    f.WriteString("more\n");
    ASSERT_TRUE(f.Close());
    EXPECT_EQ(slurp(p), "5;x\r\nmore\n");

    ASSERT_TRUE(f.Open(p, CTextOutFile::kModeRead));
    std::string line;
    ASSERT_TRUE(f.ReadLine(line));
    EXPECT_EQ(line, "5;x");
    // Writing to a file opened for reading reports nothing, and Close still succeeds; the text is
    // simply dropped.
    f.WriteString("not saved");
    ASSERT_TRUE(f.Close());
    EXPECT_EQ(slurp(p), "5;x\r\nmore\n") << "opened for reading: never written back";

    platform::OsError error;
    EXPECT_FALSE(f.Open(dir_ / "missing.txt", CTextOutFile::kModeRead, &error));
    EXPECT_FALSE(f.is_open());
    EXPECT_NE(error.message.find("missing.txt"), std::string::npos);
    // A save that cannot be made is the close's failure, and the old file stays.
    ASSERT_TRUE(f.Open(dir_ / "no" / "such" / "folder.txt", CTextOutFile::kModeCreate | CTextOutFile::kModeWrite));
    f.WriteString("x");
    // Open succeeded although the folder does not exist, since the disk is first written here.
    // Callers that ignore the result of Close would miss the lost text.
    EXPECT_FALSE(f.Close(&error));
}

} // namespace
} // namespace zm::paramdialog
