// ZM84_Dialog.so loaded as the tool loads it: its seven exports, the server beside it
// started by the first ZM84InitServer and ended by ZM84Shutdown, and a copy without the
// server beside it answering -1 without starting anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "include/zm84_dialog.h"
#include "platform/os/com_ports.h"
#include "platform/os/dynamic_library.h"
#include "tests/paramdialog/dialog_call.h"
#include "tests/support/build_paths.h"

namespace {

namespace fs = std::filesystem;

template <class F> F entry(zm::platform::DynamicLibrary& lib, const char* name) {
    return reinterpret_cast<F>(lib.symbol(name));
}

TEST(DialogLibrary, StartsItsServerAndEndsIt) {
    auto lib = zm::platform::DynamicLibrary::open(fs::path(zm::test::bin_dir()) / "ZM84_Dialog.so");
    ASSERT_TRUE(lib);
    const auto init = entry<zm84_init_server_fn>(*lib, "ZM84InitServer");
    const auto version = entry<zm84_set_operation_version_fn>(*lib, "ZM84SetOperationVersion");
    const auto language = entry<zm84_set_language_fn>(*lib, "ZM84SetLanguage");
    const auto dialog = entry<zm84_parameter_dialog_fn>(*lib, "ZM84ParameterDialog");
    const auto set_eng = entry<zm84_vpara_set_eng_fn>(*lib, "ZM84_VPARA_SetEng");
    const auto shutdown = entry<zm84_shutdown_fn>(*lib, "ZM84Shutdown");
    const auto usb = entry<zm84_get_usb_com_ports_fn>(*lib, "ZM84GetUsbComPorts");
    ASSERT_TRUE(init && version && language && dialog && set_eng && shutdown && usb);

    EXPECT_EQ(init(nullptr, nullptr, 33, 1), 0);
    EXPECT_EQ(language(0), 1);
    EXPECT_EQ(version(33), 0);
    EXPECT_NE(version(999), 0) << "a version the server has no library for";
    EXPECT_EQ(version(33), 0);
    // Without a Qt application the dialog cannot show itself: it answers -1 and the caller
    // opens its own. (What the engineering list does in the shown dialog is tested beside
    // the library's windows.)
    const zm84_eng_row row{100, 20, "GAP"};
    const zm84_eng_list list{1, &row};
    set_eng(&list);
    zm::paramdialog::testing_support::DialogCall call;
    call.run(dialog, 100, 20);
    EXPECT_EQ(call.out, 1);
    EXPECT_EQ(call.result, -1);
    // The USB marks of COM1..COM8 as the port enumeration of this machine gives them, every
    // flag written.
    std::int32_t flags[8] = {7, 7, 7, 7, 7, 7, 7, 7}, expected[8] = {};
    const int marked = zm::platform::usb_com_port_flags(zm::platform::enumerate_com_ports(), expected);
    EXPECT_EQ(usb(flags), marked);
    EXPECT_TRUE(std::equal(flags, flags + 8, expected));
    shutdown();
    // With the server gone every request answers -1 at once; a new start starts afresh.
    EXPECT_EQ(language(1), -1);
    EXPECT_EQ(version(33), -1);
    EXPECT_EQ(init(nullptr, nullptr, 33, 1), 0);
    shutdown();
}

// A version change before the first ZM84InitServer starts no server: it answers -1, and the
// first ZM84InitServer connects as ever.
TEST(DialogLibrary, AVersionChangeBeforeTheFirstInitAnswersMinusOne) {
    auto lib = zm::platform::DynamicLibrary::open(fs::path(zm::test::bin_dir()) / "ZM84_Dialog.so");
    ASSERT_TRUE(lib);
    const auto init = entry<zm84_init_server_fn>(*lib, "ZM84InitServer");
    const auto version = entry<zm84_set_operation_version_fn>(*lib, "ZM84SetOperationVersion");
    const auto shutdown = entry<zm84_shutdown_fn>(*lib, "ZM84Shutdown");
    ASSERT_TRUE(init && version && shutdown);
    testing::internal::CaptureStderr();
    EXPECT_EQ(version(33), -1);
    EXPECT_EQ(version(32), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no server was looked for";
    EXPECT_EQ(init(nullptr, nullptr, 33, 1), 0);
    EXPECT_EQ(version(32), 0);
    shutdown();
}

TEST(DialogLibrary, WithoutItsServerItAnswersMinusOneAndTriesOnce) {
    const fs::path dir = fs::temp_directory_path() / ("zm_dialog_lib_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(zm::test::bin_dir()) / "ZM84_Dialog.so", dir / "ZM84_Dialog.so", fs::copy_options::overwrite_existing);
    {
        auto lib = zm::platform::DynamicLibrary::open(dir / "ZM84_Dialog.so");
        ASSERT_TRUE(lib);
        const auto init = entry<zm84_init_server_fn>(*lib, "ZM84InitServer");
        ASSERT_TRUE(init);
        testing::internal::CaptureStderr();
        EXPECT_EQ(init(nullptr, nullptr, 33, 1), -1);
        EXPECT_EQ(init(nullptr, nullptr, 33, 1), -1);
        const std::string said = testing::internal::GetCapturedStderr();
        // With the reason the start gives, once.
        const std::string program = (dir / "ZB84FXX.kvl").string();
        EXPECT_EQ(said, "Server '" + program + "' not available.\ncannot start " + program + "\n");
    }
    fs::remove_all(dir);
}

// The caller ends while its first ZM84InitServer, on a thread of its own, still waits for a
// server that has not answered: ZM84Shutdown ends that wait and the process it started,
// which is gone (reaped) when ZM84Shutdown returns, and nobody is told of a missing server.
TEST(DialogLibrary, TheEndEndsAStartThatHasNotAnswered) {
    const fs::path dir = fs::temp_directory_path() / ("zm_dialog_slow_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(zm::test::bin_dir()) / "ZM84_Dialog.so", dir / "ZM84_Dialog.so",
                  fs::copy_options::overwrite_existing);
    // A server that says it runs, through a pipe of the test, and never serves.
    const fs::path said = dir / "started";
    ASSERT_EQ(mkfifo(said.c_str(), 0600), 0);
    {
        std::ofstream server(dir / "ZB84FXX.kvl");
        server << "#!/bin/sh\necho $$ > '" << said.string() << "'\nexec sleep 600\n";
    }
    fs::permissions(dir / "ZB84FXX.kvl", fs::perms::owner_all);
    {
        auto lib = zm::platform::DynamicLibrary::open(dir / "ZM84_Dialog.so");
        ASSERT_TRUE(lib);
        const auto init = entry<zm84_init_server_fn>(*lib, "ZM84InitServer");
        const auto shutdown = entry<zm84_shutdown_fn>(*lib, "ZM84Shutdown");
        ASSERT_TRUE(init && shutdown);
        testing::internal::CaptureStderr();
        std::int32_t first = 0;
        std::thread start([&] { first = init(nullptr, nullptr, 33, 1); });
        pid_t server = 0;
        if (std::FILE* pipe = std::fopen(said.c_str(), "r")) {
            if (std::fscanf(pipe, "%d", &server) != 1) server = 0;
            std::fclose(pipe);
        }
        shutdown();
        const bool gone = server > 0 && kill(server, 0) != 0 && errno == ESRCH;
        if (!gone && server > 0) kill(server, SIGKILL);
        start.join();
        ASSERT_GT(server, 0) << "the server was not started";
        EXPECT_TRUE(gone) << "the started server outlived the end";
        EXPECT_EQ(first, -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nobody is told of a missing server";
    }
    fs::remove_all(dir);
}

} // namespace
