// Online > TREND through the tool's real window while the trend program that runs does not
// answer: the tool says so in its own language and goes on, instead of freezing in a knock.
// A change in the running trend program's channel dialog after a read back: the tool keeps it.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <unistd.h>

#include "tests/platform/scratch.h"
#include "tests/support/spawn.h"
#include "tests/support/x_desktop.h"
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

// What xwininfo says (its arguments given), empty when it fails.
std::string xwininfo(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"/usr/bin/xwininfo"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    zm::test::Child run = zm::test::spawn_reading(argv, true);
    std::string output;
    return zm::test::finish(run, &output) == 0 ? output : std::string();
}

struct ShownWindow {
    unsigned long id = 0;
    int x = 0, y = 0; // the inside's upper left on the screen
};

// The trend program's main window once it is shown: the one named "ZCURVE" with a class (its
// group leader has the name too, but none).
std::optional<ShownWindow> trend_main_window() {
    std::istringstream tree(xwininfo({"-root", "-tree"}));
    for (std::string line; std::getline(tree, line);) {
        const std::size_t named = line.find(" \"ZCURVE\": (\"");
        if (named == std::string::npos)
            continue;
        ShownWindow w;
        w.id = std::strtoul(line.c_str(), nullptr, 16);
        const std::size_t place = line.find(")  ", named);
        int width = 0, height = 0, rx = 0, ry = 0;
        if (place == std::string::npos ||
            std::sscanf(line.c_str() + place + 3, "%dx%d%d%d %d%d", &width, &height, &rx, &ry, &w.x, &w.y) != 6)
            continue;
        if (xwininfo({"-id", std::to_string(w.id)}).find("IsViewable") != std::string::npos)
            return w;
    }
    return std::nullopt;
}

// Whether the trend program shows a box of its conversation with the tool.
bool trend_box_shown() {
    return !xwininfo({"-name", "Client"}).empty();
}

// The trend program records beside the tool (an L1READ block numbered 1 on the controller's X,
// downloaded, Online > TREND); the engineering is read back from the device while it runs.
// Then the user renames the first analog channel in the trend program's channel dialog: the
// tool takes the change into the engineering it read, and the trend program shows no box. The
// tool's window is offscreen; the trend program runs on an X desktop of the test's own, where
// its window is clicked and its dialog filled by keys through the X server.
TEST_F(WindowRoad, AChannelChangedInTheTrendProgramAfterAReadBackIsKept) {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xwininfo"}) {
        if (!std::filesystem::exists(tool))
            GTEST_SKIP() << tool << " is missing (scripts/deps.sh installs it)";
    }
    const TrendFolders folders(dir_);
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    trend_road();
    ASSERT_FALSE(HasFatalFailure());

    // The desktop points this process at itself; the tool's window stays offscreen, and the
    // programs started after this road as before.
    const platform::test::ScopedEnv display("DISPLAY", std::nullopt);
    const platform::test::ScopedEnv qt("QT_QPA_PLATFORM", "offscreen");
    const zm::test::XDesktop x({{1280, 800}});
    ASSERT_TRUE(x.ok()) << x.error();
    // The recording desktop only notes the start: the test starts the program the same way,
    // on the X desktop.
    std::optional<zm::test::Talk> started;
    start_recording_trend(started, true);
    ASSERT_FALSE(HasFatalFailure());
    zm::test::Talk& zcurve = *started;
    std::string said; // what the trend program wrote
    const auto read_answered = [&] {
        std::size_t seen = said.size();
        return wait_until(
            [&] {
                for (std::string line; zcurve.take_line(&line);)
                    said += line + "\n";
                return said.find("poll 0 ", seen) != std::string::npos || zcurve.output_ended();
            },
            kBoxLimitMs) &&
               !zcurve.output_ended();
    };
    ASSERT_TRUE(read_answered()) << "the trend program read nothing: " << said;

    boxes_.expect("Zuerst sichern", click(QMessageBox::No));
    click_toolbar(cmd::kReadEngineering);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(read_answered()) << "the trend program read nothing after the read back: " << said;
    model::Model& m = shell_->model();
    const std::string before = m.records.trends.table[0].analog[0].name;

    // Its main window clicked, 'v' for the channel dialog, the first channel's name typed
    // over, Return: the change goes to the tool as the trend program's upload.
    std::optional<ShownWindow> main;
    ASSERT_TRUE(wait_until([&] { return (main = trend_main_window()).has_value(); }, kBoxLimitMs))
        << "the trend program's window is not shown";
    // Below its values, where a click does nothing else.
    x.click(main->x + 620, main->y + 460);
    ASSERT_TRUE(wait_until([&] { return x.keyboard_window() == main->id; }, kBoxLimitMs))
        << "the trend program's window did not take the keyboard; it is with " << x.keyboard_window()
        << (trend_box_shown() ? ", a box of the trend program's" : "") << "\n" << said;
    x.keys({XK_v});
    ASSERT_TRUE(wait_until(
        [&] {
            const unsigned long k = x.keyboard_window();
            return k != main->id && k > 1;
        },
        kBoxLimitMs))
        << "no channel dialog came";
    // The dialog opens with its list in focus: Tab goes to the first name.
    x.keys({XK_Tab});
    x.keys({XK_Control_L, XK_a});
    for (const unsigned int key : {XK_k, XK_e, XK_s, XK_s, XK_e, XK_l})
        x.keys({key});
    x.keys({XK_Return});

    // The tool serves the trend program's upload meanwhile.
    const auto& channel = m.records.trends.table[0].analog[0];
    wait_until(
        [&] {
            for (std::string line; zcurve.take_line(&line);)
                said += line + "\n";
            return channel.name == "kessel" || trend_box_shown();
        },
        kBoxLimitMs);
    EXPECT_EQ(channel.name, "kessel") << "the tool did not take the change; it had \"" << before << "\"";
    EXPECT_FALSE(trend_box_shown()) << "the trend program showed a box";
    EXPECT_TRUE(m.records.trends.modified());

    zcurve.end_input();
    ASSERT_TRUE(wait_until(
        [&] {
            for (std::string line; zcurve.take_line(&line);)
                said += line + "\n";
            return zcurve.output_ended();
        },
        kBoxLimitMs))
        << "the trend program did not end";
    EXPECT_EQ(zcurve.finish(), 0) << said;
}

} // namespace
} // namespace zm::editor::test
