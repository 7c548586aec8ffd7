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

// What xwininfo says of the window of that name on the desktop, empty when it knows none.
std::string window_info(const std::string& name) {
    zm::test::Child run = zm::test::spawn_reading({"/usr/bin/xwininfo", "-name", name}, true);
    std::string output;
    return zm::test::finish(run, &output) == 0 ? output : std::string();
}

// The number after `label` in xwininfo's text, -1 without the label.
long number_after(const std::string& text, const std::string& label, int base = 10) {
    const std::size_t at = text.find(label);
    return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + label.size(), nullptr, base);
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
    std::string info;
    ASSERT_TRUE(wait_until([&] { return (info = window_info("ZCURVE")).find("IsViewable") != std::string::npos; },
                           kBoxLimitMs))
        << info;
    const long main = number_after(info, "Window id: ", 16);
    x.click(static_cast<int>(number_after(info, "Absolute upper-left X:")) + 620,
            static_cast<int>(number_after(info, "Absolute upper-left Y:")) + 460);
    ASSERT_TRUE(wait_until([&] { return static_cast<long>(x.keyboard_window()) == main; }, kBoxLimitMs))
        << "the trend program's window did not take the keyboard; it is with " << x.keyboard_window()
        << (window_info("Client").empty() ? "" : ", a box of the trend program's") << "\n" << said;
    x.keys({XK_v});
    ASSERT_TRUE(wait_until(
        [&] {
            const auto k = static_cast<long>(x.keyboard_window());
            return k != main && k > 1;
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
            return channel.name == "kessel" || !window_info("Client").empty();
        },
        kBoxLimitMs);
    EXPECT_EQ(channel.name, "kessel") << "the tool did not take the change; it had \"" << before << "\"";
    EXPECT_EQ(window_info("Client"), "") << "the trend program showed a box";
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
