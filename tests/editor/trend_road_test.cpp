// Online > TREND through the tool's real window while the trend program that runs does not
// answer: the tool says so in its own language and goes on, instead of freezing in a knock.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/platform/scratch.h"
#include "tests/support/spawn.h"
#include "tests/support/zcurve_run.h"
#include "window_road.h"

namespace zm::editor::test {
namespace {

using zm::test::zcurve::Ended;
using zm::test::zcurve::start_stopped;

// The trend program runs but is stopped (kill -STOP): Online > TREND, chosen twice, says each
// time in a box of the tool's language that it does not answer, and starts no second copy.
TEST_F(WindowRoad, TrendBesideAStoppedTrendProgramSaysItDoesNotAnswer) {
    // The trend program's single instance in a short folder of this test's own.
    const zm::test::RemovedFolder runtime_scratch(std::filesystem::temp_directory_path() /
                                                  ("zmwrs" + std::to_string(::getpid())));
    const std::filesystem::path& runtime = runtime_scratch.path();
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const platform::test::ScopedEnv runtime_folder("XDG_RUNTIME_DIR", runtime.string());
    const platform::test::ScopedEnv configuration("XDG_CONFIG_HOME", dir_.string());
    const platform::test::ScopedEnv no_port("ZM84_COM1", (dir_ / "no-port").string());
    const platform::test::ScopedEnv attended("ZCURVE_SCREENSHOT", std::nullopt); // runs until ended
    zm::test::Child zcurve;
    const Ended zcurve_ends{zcurve};
    ASSERT_TRUE(start_stopped(zcurve, runtime / "zm84" / "ZCURVE.instance.sock"));

    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    model::Model& m = shell_->model();
    const int trend = m.project.append_block_row(m.types.get_type_index(100));
    ASSERT_GE(trend, 0);
    model::fill_block_defaults(m, trend);
    m.tables.row(trend).block_number = 1;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("TREND " + std::to_string(i + 1));
        activate();
        choose_answering(cmd::kTrend,
                         {{"Fehler: Das Trendprogramm ZCURVE l\u00e4uft schon, antwortet aber nicht.",
                           click(QMessageBox::Ok)}});
        ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_TRUE(desktop_.started.empty()) << "a second trend program was started";
}

} // namespace
} // namespace zm::editor::test
