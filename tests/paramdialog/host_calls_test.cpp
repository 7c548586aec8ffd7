// A host's own calls into the dialog libraries while their dialogs run: each case is the
// host program dialog_host, run as a process of its own, so that a crash or a sanitizer's
// report of one case is seen as that case's end and the others still run.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/support/kept_environment.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/spawn.h"
#include "tests/support/x_desktop.h"

namespace {

struct HostCase {
    const char* scenario;
    std::vector<const char*> expected; // lines the host prints
};

// What each case must answer. Every dialog a host's call ends runs out as Cancel and gives
// nothing back; a window handle that names no live window of the host is not taken.
const HostCase kCases[] = {
    // ZM84Shutdown from the host's timer, then OK: the dialog has ended as Cancel.
    {"shutdown", {"init=0", "result=0", "untouched=1", "boxes=0"}},
    // OK, then ZM84Shutdown before the dialog's loop has returned: the OK holds, and what it
    // gave back with it.
    {"ok_then_shutdown", {"init=0", "result=1", "untouched=0", "boxes=0"}},
    // The host deletes the window it named: the dialog ends as Cancel, the host's delete
    // never frees it.
    {"delete_window", {"init=0", "result=0", "untouched=1", "host_alive=0"}},
    // The named window was deleted before the dialog; a new widget at its address is not it.
    {"reused_address", {"reused=1", "parent_is_new=0", "result=0", "untouched=1"}},
    // A version the server lacks, chosen under the dialog: the caller keeps its values.
    {"version", {"init=0", "result=0", "untouched=1", "text0=PHOST", "boxes=0"}},
    // A nested dialog for another block: the outer one ends first as Cancel; the inner one's
    // OK counts, and no box says the living server stopped answering.
    {"nested", {"init=0", "inner_result=1", "result=0", "untouched=1", "boxes=0"}},
    // The language dialog over a handle that names nothing, over the host's native window id,
    // and over a window the host deletes while it runs.
    {"language_bad_handle", {"parent_is_host=0", "result=1", "language=1"}},
    {"language_window_id", {"parent_is_host=1", "result=1", "language=1"}},
    {"language_delete_window", {"parent_is_host=1", "result=0", "language=0", "host_alive=0"}},
    // ZM84Shutdown from inside the box that says the server is missing: the next
    // ZM84InitServer tries again and says so again.
    {"missing_server_shutdown", {"init=-1", "again=-1", "boxes=2"}},
    // A trend window the host never destroyed, at the host's exit.
    {"trend_left_open", {"created=1", "shown=0"}},
    // A host whose Qt application has no widgets: every export that would make one answers
    // its error, and the host goes on.
    {"widgetless_core",
     {"language_result=-1", "trend=0", "trend_dialog=-4", "init=0", "out=1", "result=-1", "untouched=1"}},
    {"widgetless_gui",
     {"language_result=-1", "trend=0", "trend_dialog=-4", "init=0", "out=1", "result=-1", "untouched=1"}},
    // Calls from a thread of the host's while its application runs on the main thread: the
    // dialogs and windows are refused with each export's error, the host's own stay its own.
    {"thread_language", {"result=-1", "language=0"}},
    {"thread_language_without_application", {"result=-1", "language=0"}},
    {"thread_trend",
     {"thread_create=0", "thread_dialog=-4", "thread_visible=0", "thread_others=-4;-4;-4;-4;-4;-4;-4;-4;-4;",
      "visible=1", "destroyed=0"}},
    // The thread's dialog is refused at once, while the host's runs; the calls that only set
    // values are served from the thread.
    {"thread_parameter",
     {"init=0", "result=1", "thread_out=1", "thread_result=-1", "thread_untouched=1", "thread_language=1",
      "thread_version=0", "boxes=0"}},
    // ZM84InitServer from a thread names a window the host deletes before its loop runs
    // again; a new widget at its address is not taken for it.
    {"thread_reused_address", {"init=0", "reused=1", "parent_is_new=0", "result=0", "untouched=1"}},
    // The host's quit() while a trend window shows ends the host's loop at once.
    {"trend_quit", {"quit=1"}},
    // A title with a line break, a tab and another control character is one line; its 1252
    // ellipsis byte is the ellipsis.
    {"trend_title", {"set=0", "title=[Kessel Tank  A\xE2\x80\xA6]"}},
    // Only OK after an edit counts as the user's change of the channels; OK on the channels as
    // they were gives back the host's own values to the byte, rounded and cut ones too.
    {"trend_channels",
     {"set_config=0", "ok_untouched: dialog=0 changed=0 same=1", "cancel_edited: dialog=0 changed=0 same=1",
      "ok_edited: dialog=0 changed=1 same=0"}},
};

class HostCalls : public ::testing::TestWithParam<HostCase> {
protected:
    zm::test::KeptEnvironment kept_;
};

// The host program started on a scenario, its errors with its output.
zm::test::Child start_host(const char* scenario) {
    return zm::test::spawn_reading(
        {std::string(zm::test::test_dir()) + "/dialog_host", zm::test::bin_dir(), scenario}, true);
}

// Waits for the host's end and checks that it ended well, saying each line of `expected`.
void host_ended_saying(zm::test::Child& host, const std::vector<std::string>& expected,
                       std::string* said = nullptr) {
    ASSERT_GT(host.pid, 0);
    std::string output;
    // The limit only ends a host that hangs.
    const int status = zm::test::finish_within(host, 120000, &output);
    EXPECT_EQ(status, 0) << output;
    for (const std::string& line : expected) {
        EXPECT_NE(("\n" + output).find("\n" + line + "\n"), std::string::npos) << line << "\n" << output;
    }
    EXPECT_NE(output.find("\nended\n"), std::string::npos) << output;
    if (said != nullptr)
        *said = output;
}

TEST_P(HostCalls, EndWithTheHostAndGiveBackOnlyWhatWasConfirmed) {
    const HostCase& c = GetParam();
    // Freed memory is handed out again at once under the sanitizers too, as the plain
    // allocator does: a new widget can then take a freed window's address.
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=0").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    zm::test::Child host = start_host(c.scenario);
    host_ended_saying(host, std::vector<std::string>(c.expected.begin(), c.expected.end()));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostCalls, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostCase>& i) {
                             return std::string(i.param.scenario);
                         });

// The parameter library beside a server that never serves: its start times out. The host
// names one of its windows to the library while another one is active; the box that says the
// server is missing sits over the named one, and says why under the text.
TEST(HostServerBox, AStartThatTimesOutIsToldOverTheNamedWindowWithItsReason) {
    const zm::test::KeptEnvironment kept;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    zm::test::Child host = start_host("server_start_times_out");
    std::string said;
    host_ended_saying(host, {"init=-1", "box_over=named"}, &said);
    EXPECT_NE(said.find("\nbox_text=Server '"), std::string::npos) << said;
    EXPECT_NE(said.find("' not available.\n"), std::string::npos) << said;
    const std::size_t reason = said.find("\nbox_reason=");
    ASSERT_NE(reason, std::string::npos) << said;
    EXPECT_NE(said.find("the start timed out", reason), std::string::npos) << said;
}

// Hosts on an X desktop of the test's own, whose server takes only clients with its cookie.
class HostDisplays : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xwininfo"}) {
            if (!std::filesystem::exists(program))
                GTEST_SKIP() << program << " is missing (scripts/deps.sh installs it)";
        }
        static constexpr unsigned char kTheServers[16] = {0x5A, 0x4D, 0x38, 0x34, 1, 2,  3,  4,
                                                          5,    6,    7,    8,    9, 10, 11, 12};
        static constexpr unsigned char kAnother[16] = {0xA5, 0xB2, 0xC7, 0xCB, 1, 2,  3,  4,
                                                       5,    6,    7,    8,    9, 10, 11, 12};
        zm::test::write_cookie_file(cookies_, kTheServers);
        zm::test::write_cookie_file(other_cookies_, kAnother);
        ::setenv("XAUTHORITY", cookies_.c_str(), 1);
        desktop_.emplace(std::vector<std::pair<int, int>>{{1024, 768}}, zm::test::WindowManager::openbox,
                         cookies_);
        ASSERT_TRUE(desktop_->ok()) << desktop_->error();
    }

    // The host started on a scenario that brings Qt up on the desktop. Qt's X platform starts
    // its accessibility bridge and, with it, Qt's D-Bus thread, whose data Qt leaves at the exit
    // where no session bus answers (now and then, under load): the sanitizers' leak check of the
    // hosts runs on the offscreen cases, where none of that is made.
    zm::test::Child start_host_on_desktop(const char* scenario) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string kept = asan != nullptr ? asan : "";
        ::setenv("ASAN_OPTIONS", (kept + ":detect_leaks=0").c_str(), 1);
        zm::test::Child host = start_host(scenario);
        if (asan != nullptr) {
            ::setenv("ASAN_OPTIONS", kept.c_str(), 1);
        } else {
            ::unsetenv("ASAN_OPTIONS");
        }
        return host;
    }

    // The top-level window named `name` on the desktop, 0 while there is none.
    unsigned long window_named(const std::string& name) const {
        zm::test::Child run = zm::test::spawn_reading({"/usr/bin/xwininfo", "-name", name}, true);
        std::string output;
        if (zm::test::finish(run, &output) != 0)
            return 0;
        const std::size_t at = output.find("Window id: ");
        return at == std::string::npos ? 0 : std::strtoul(output.c_str() + at + 11, nullptr, 16);
    }

    // Waits until the window named `name` has the keyboard; false when it never comes.
    bool keyboard_with(const std::string& name) const {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(zm::test::kDesktopWaitMs);
        while (std::chrono::steady_clock::now() < until) {
            const unsigned long w = window_named(name);
            if (w != 0 && desktop_->keyboard_window() == w)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    const zm::test::KeptEnvironment kept_;
    const zm::test::RemovedFolder folder_{zm::test::process_folder() / "host_displays"};
    const std::filesystem::path cookies_ = folder_.path() / "cookies";
    const std::filesystem::path other_cookies_ = folder_.path() / "other_cookies";
    std::optional<zm::test::XDesktop> desktop_;
};

// A host that runs no Qt application asks for the language dialog on its main thread where no
// display can show it: each time it is told so (-1, its language kept) and goes on, instead of
// the toolkit ending it. Where the display can show it, the dialog comes and the user's
// Escape answers 0.
TEST_F(HostDisplays, TheLanguageDialogWithoutAUsableDisplayAnswersMinusOne) {
    // A port that takes no connection: held by this test, never listened on.
    const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(held, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(held, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    ASSERT_GT(port, 6000);

    struct Case {
        std::string what, display, platform;
        std::filesystem::path cookies;
    };
    const std::string& served = desktop_->display();
    const Case cases[] = {
        {"no server at the display", "localhost:" + std::to_string(port - 6000), "xcb", cookies_},
        {"a screen the server lacks", served + ".7", "xcb", cookies_},
        {"a server that refuses a client without its cookie", served, "xcb", other_cookies_},
        {"no cookie at all", served, "xcb", folder_.path() / "none"},
        {"a platform plugin that does not exist", served, "nosuchplugin", cookies_},
        {"the first of the platforms Qt tries fails, the second refuses", served, "nosuchplugin;xcb",
         other_cookies_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::setenv("DISPLAY", c.display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", c.platform.c_str(), 1);
        ::setenv("XAUTHORITY", c.cookies.c_str(), 1);
        zm::test::Child host = start_host("language_without_application");
        ::setenv("XAUTHORITY", cookies_.c_str(), 1);
        host_ended_saying(host, {"result=-1", "language=1"});
    }
    ::close(held);

    // The display that serves, its screen named too: the dialog shows, Escape ends it.
    for (const std::string& display : {served, served + ".0"}) {
        SCOPED_TRACE(display);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        zm::test::Child host = start_host_on_desktop("language_without_application");
        EXPECT_TRUE(keyboard_with("Language")) << "the dialog did not come";
        desktop_->keys({XK_Escape});
        host_ended_saying(host, {"result=0", "language=1"});
    }
}

// A Wayland display's socket whose server takes each connection and drops it at once.
class DroppingDisplay {
public:
    explicit DroppingDisplay(const std::filesystem::path& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.string().size() >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, path.c_str(), path.string().size());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 16) != 0)
            return;
        server_ = std::thread([this] {
            for (;;) {
                const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0) {
                    ::close(connection);
                    ++taken_;
                } else if (errno != EINTR && errno != ECONNABORTED) {
                    return; // the socket was shut down
                }
            }
        });
    }
    ~DroppingDisplay() {
        if (server_.joinable()) {
            ::shutdown(fd_, SHUT_RDWR);
            server_.join();
        }
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return server_.joinable(); }
    int taken() const { return taken_; }

private:
    int fd_ = -1;
    std::atomic<int> taken_{0};
    std::thread server_;
};

// A host that runs no Qt application asks for the language dialog twice where Qt's platform
// cannot start (Qt would end the host) or starts where no user sees a window (the dialog would
// never return): each time it is told so (-1, its language kept) and goes on.
TEST_F(HostDisplays, TheLanguageDialogWhereThePlatformFailsOrShowsNothingAnswersMinusOne) {
    // The Wayland display's socket below a short folder: a socket's path is short.
    std::optional<zm::test::RemovedFolder> short_folder;
    std::filesystem::path runtime = folder_.path() / "runtime";
    if ((runtime / "wayland-zm").string().size() >= sizeof(sockaddr_un::sun_path))
        runtime = short_folder.emplace("/tmp/zm-wl-" + std::to_string(::getpid())).path();
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    DroppingDisplay wayland(runtime / "wayland-zm");
    ASSERT_TRUE(wayland.ok()) << runtime;
    // A DRM device that is not there, for Qt's KMS integration.
    const std::filesystem::path kms = folder_.path() / "kms.json";
    std::ofstream(kms) << "{ \"device\": \"" << (folder_.path() / "no-card0").string() << "\" }\n";
    const char* library_path = std::getenv("LD_LIBRARY_PATH");
    const std::string unloadable =
        std::string(zm::test::test_dir()) + "/unloadable_xcb" +
        (library_path != nullptr && *library_path != '\0' ? ":" + std::string(library_path) : "");

    struct Case {
        std::string what;
        // Set; the others below unset. The framebuffer platforms leave the machine's input
        // devices alone.
        std::vector<std::pair<const char*, std::string>> environment;
        std::string why; // what the host is told
    };
    const std::string served = desktop_->display();
    const std::string does_not_start = "its platform does not start";
    const Case cases[] = {
        {"linuxfb without a framebuffer",
         {{"QT_QPA_PLATFORM", "linuxfb:fb=" + (folder_.path() / "no-fb0").string()},
          {"QT_QPA_FB_DISABLE_INPUT", "1"}},
         does_not_start},
        {"eglfs without a DRM device",
         {{"QT_QPA_PLATFORM", "eglfs"},
          {"QT_QPA_EGLFS_INTEGRATION", "eglfs_kms"},
          {"QT_QPA_EGLFS_KMS_CONFIG", kms},
          {"QT_QPA_EGLFS_DISABLE_INPUT", "1"}},
         does_not_start},
        {"the X plugin with a library that does not load",
         {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", served}, {"LD_LIBRARY_PATH", unloadable}},
         does_not_start},
        {"a Wayland server that drops the connection",
         {{"QT_QPA_PLATFORM", "wayland"}, {"XDG_RUNTIME_DIR", runtime}, {"WAYLAND_DISPLAY", "wayland-zm"}},
         does_not_start},
        {"offscreen",
         {{"QT_QPA_PLATFORM", "offscreen"}},
         "the platform \"offscreen\" shows no window to a user"},
        {"minimal", {{"QT_QPA_PLATFORM", "minimal"}}, "the platform \"minimal\" shows no window to a user"},
        {"vkkhrdisplay",
         {{"QT_QPA_PLATFORM", "vkkhrdisplay"}},
         "the platform \"vkkhrdisplay\" shows no window to a user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const zm::test::KeptEnvironment kept;
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_FB_DRM"})
            ::unsetenv(name);
        for (const auto& [name, value] : c.environment)
            ::setenv(name, value.c_str(), 1);
        zm::test::Child host = start_host("language_without_application_twice");
        std::string said;
        host_ended_saying(host, {"result=-1", "again=-1", "language=1"}, &said);
        EXPECT_NE(said.find("ZLOCSEL: no display for the language dialog: " + c.why), std::string::npos)
            << said;
    }
    EXPECT_GT(wayland.taken(), 0) << "the Wayland case never reached its server";
}

// The user closes a trend window with Alt+F4, as the desktop closes windows: the window goes,
// the host's next cycle hears of it (-1), and the host's quit() then ends it.
TEST_F(HostDisplays, ATrendTheUserClosesIsToldAtTheNextCycle) {
    zm::test::Child host = start_host_on_desktop("trend_user_close");
    ASSERT_GT(host.pid, 0);
    const std::string shown = zm::test::read_until(host, "\n");
    ASSERT_EQ(shown.rfind("trend_window=", 0), 0u) << shown;
    // Clicked first, as a user brings a window to the front.
    const std::optional<zm::test::XRect> frame =
        desktop_->frame_of(std::strtoul(shown.c_str() + 13, nullptr, 10));
    ASSERT_TRUE(frame.has_value());
    desktop_->click(frame->x + frame->width / 2, frame->y + frame->height / 2);
    EXPECT_TRUE(keyboard_with("hosttrend")) << "the trend window did not take the keyboard";
    desktop_->keys({XK_Alt_L, XK_F4});
    host_ended_saying(host, {"cycle=-1", "visible=0", "quit=1"});
}

} // namespace
