/*
 * Checks that library names written for Windows resolve to Linux file names beside the running
 * program, and that a shared object can be opened, queried and moved. The name tests compare
 * strings and paths without loading anything. The loading tests need a plugin built into the test
 * directory, and cover both success and failure.
 */
#include <gtest/gtest.h>

#include "platform/os/dynamic_library.h"
#include "platform/os/program_folder.h"
#include "tests/support/build_paths.h"

namespace zm::platform {
namespace {

TEST(LibraryNames, WindowsNamesMapToProgramFolderFiles) {
    struct Case {
        const char* windows;
        const char* linux_name;
    };
    // Only a final .dll in any letter case is swapped, so my.lib.dll keeps its inner dot; a bare
    // name gains .so, another extension stays, and both slash kinds end a folder part.
    const Case cases[] = {
        {"ZB84N03.dll", "ZB84N03.so"},
        {"ZM84_Dialog.DLL", "ZM84_Dialog.so"},
        {"x.Dll", "x.so"},
        {"ZB84N03", "ZB84N03.so"},
        {"ZB84FXX.kvl", "ZB84FXX.kvl"},
        {"my.lib.dll", "my.lib.so"},
        {"C:\\Programs\\ZM\\ZB84N03.dll", "ZB84N03.so"},
        {"../../etc/evil.dll", "evil.so"},
        {"dir\\", ""},
        {"..", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(library_file_name(c.windows), c.linux_name) << c.windows;
    }
    EXPECT_EQ(program_library_path("ZB84N03.dll"), program_folder() / "ZB84N03.so");
    EXPECT_TRUE(program_library_path("").empty());
}

TEST(LibraryNames, LinkedLibrariesGetTheLinuxPrefix) {
    EXPECT_EQ(linked_library_file_name("ZLINK32"), "libZLINK32.so");
    EXPECT_EQ(linked_library_file_name("ZLOCSEL"), "libZLOCSEL.so");
}

TEST(ProgramFolder, IsTheFolderOfThisTestProgram) {
    const auto folder = program_folder();
    EXPECT_TRUE(folder.is_absolute());
    // Relies on the test executable being built under exactly this name.
    EXPECT_TRUE(std::filesystem::exists(folder / "test_platform_os"));
}

TEST(DynamicLibrary, FindsPresentSymbolsAndReportsMissingOnesAsEmpty) {
    std::string error;
    auto lib = DynamicLibrary::open(std::string(zm::test::test_dir()) + "/zm_test_plugin.so", &error);
    ASSERT_TRUE(lib) << error;
    auto answer = lib->function<int (*)()>("zm_test_answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(lib->symbol("zm_no_such_symbol"), nullptr);
    EXPECT_EQ(lib->symbol(nullptr), nullptr);

    // Moving hands over the handle; the moved-from object has none.
    DynamicLibrary moved = std::move(*lib);
    EXPECT_NE(moved.symbol("zm_test_answer"), nullptr);
    // The move emptied the object inside lib, not lib itself, so it can still be queried.
    EXPECT_EQ(lib->symbol("zm_test_answer"), nullptr);
}

TEST(DynamicLibrary, MissingFileFailsWithAReason) {
    std::string error;
    EXPECT_FALSE(DynamicLibrary::open("/nonexistent/ZB84N03.so", &error));
    EXPECT_NE(error.find("ZB84N03.so"), std::string::npos) << error;
}

} // namespace
} // namespace zm::platform
