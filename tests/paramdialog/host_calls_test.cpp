// A host's own calls into the dialog libraries while their dialogs run: each case is the
// host program dialog_host, run as a process of its own, so that a crash or a sanitizer's
// report of one case is seen as that case's end and the others still run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/support/kept_environment.h"
#include "tests/support/spawn.h"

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
};

class HostCalls : public ::testing::TestWithParam<HostCase> {
protected:
    zm::test::KeptEnvironment kept_;
};

TEST_P(HostCalls, EndWithTheHostAndGiveBackOnlyWhatWasConfirmed) {
    const HostCase& c = GetParam();
    // Freed memory is handed out again at once under the sanitizers too, as the plain
    // allocator does: a new widget can then take a freed window's address.
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=0").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    zm::test::Child host = zm::test::spawn_reading(
        {std::string(zm::test::test_dir()) + "/dialog_host", zm::test::bin_dir(), c.scenario}, true);
    ASSERT_GT(host.pid, 0);
    std::string output;
    // The limit only ends a host that hangs.
    const int status = zm::test::finish_within(host, 120000, &output);
    EXPECT_EQ(status, 0) << output;
    for (const char* line : c.expected) {
        EXPECT_NE(("\n" + output).find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n"
                                                                                            << output;
    }
    EXPECT_NE(output.find("\nended\n"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostCalls, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostCase>& i) {
                             return std::string(i.param.scenario);
                         });

} // namespace
