// Online > TREND through the tool's real window while the trend program that runs does not
// answer: the tool says so in its own language and goes on, instead of freezing in a knock.
// A change in the running trend program's channel dialog after a read back: the tool keeps it;
// after another engineering was opened: the tool refuses it, and the trend program says so.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <fstream>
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

// The window of the trend program's box of its conversation with the tool; 0 while none shows.
unsigned long trend_box_window() {
    const std::string info = xwininfo({"-name", "Client"});
    const std::size_t at = info.find("Window id: ");
    return at == std::string::npos ? 0 : std::strtoul(info.c_str() + at + 11, nullptr, 16);
}

bool trend_box_shown() {
    return trend_box_window() != 0;
}

// The trend program's main window clicked and 'v' for the channel dialog, which then has the
// keyboard; the main window comes back in `main`, the dialog's window in `dialog`.
void open_channel_dialog(const zm::test::XDesktop& x, const TrendSays& says, std::optional<ShownWindow>& main,
                         unsigned long* dialog = nullptr) {
    ASSERT_TRUE(wait_until([&] { return (main = trend_main_window()).has_value(); }, kBoxLimitMs))
        << "the trend program's window is not shown";
    // Below its values, where a click does nothing else.
    x.click(main->x + 620, main->y + 460);
    ASSERT_TRUE(wait_until([&] { return x.keyboard_window() == main->id; }, kBoxLimitMs))
        << "the trend program's window did not take the keyboard; it is with " << x.keyboard_window()
        << (trend_box_shown() ? ", a box of the trend program's" : "") << "\n"
        << says.text;
    x.keys({XK_v});
    unsigned long k = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            k = x.keyboard_window();
            return k != main->id && k > 1;
        },
        kBoxLimitMs))
        << "no channel dialog came";
    if (dialog != nullptr)
        *dialog = k;
}

// The trend program's channel dialog opened, the first channel's name typed over (letters as
// X key symbols), Return: the change goes to the tool as the trend program's upload.
void rename_first_channel(const zm::test::XDesktop& x, const std::vector<unsigned int>& name,
                          const TrendSays& says) {
    std::optional<ShownWindow> main;
    open_channel_dialog(x, says, main);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // The dialog opens with its list in focus: Tab goes to the first name.
    x.keys({XK_Tab});
    x.keys({XK_Control_L, XK_a});
    for (const unsigned int key : name)
        x.keys({key});
    x.keys({XK_Return});
}

// The trend program records beside the tool (an L1READ block numbered 1 on the controller's X,
// downloaded, Online > TREND); the engineering is read back from the device while it runs.
// Then the user renames the first analog channel in the trend program's channel dialog: the
// tool takes the change into the engineering it read, and the trend program shows no box. The
// tool's window is offscreen; the trend program runs on an X desktop of the test's own, where
// its window is clicked and its dialog filled by keys through the X server.
TEST_F(WindowRoad, AChannelChangedInTheTrendProgramAfterAReadBackIsKept) {
    TrendProgramRoad road;
    trend_program_road(road);
    if (IsSkipped() || HasFatalFailure())
        return;
    TrendSays& says = *road.says;

    boxes_.expect("Zuerst sichern", click(QMessageBox::No));
    click_toolbar(cmd::kReadEngineering);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(says.read_answered()) << "the trend program read nothing after the read back: " << says.text;
    model::Model& m = shell_->model();
    const std::string before = m.records.trends.table[0].analog[0].name;

    rename_first_channel(road.desktop->x, {XK_k, XK_e, XK_s, XK_s, XK_e, XK_l}, says);
    ASSERT_FALSE(HasFatalFailure());
    // The tool serves the trend program's upload meanwhile.
    const auto& channel = m.records.trends.table[0].analog[0];
    wait_until([&] { return says.take() || channel.name == "kessel" || trend_box_shown(); }, kBoxLimitMs);
    EXPECT_EQ(channel.name, "kessel") << "the tool did not take the change; it had \"" << before << "\"";
    EXPECT_FALSE(trend_box_shown()) << "the trend program showed a box";
    EXPECT_TRUE(m.records.trends.modified());

    ASSERT_TRUE(says.end()) << "the trend program did not end";
    EXPECT_EQ(road.zcurve->finish(), 0) << says.text;
}

// The trend program's channel dialog opened and ended with Return, nothing touched; then two
// reads of the device after the main window has the keyboard again. What the end of the
// dialog sends to the tool goes out before those reads, and the tool has served it by then.
void ok_on_the_channels_untouched(const zm::test::XDesktop& x, TrendSays& says) {
    std::optional<ShownWindow> main;
    unsigned long dialog = 0;
    open_channel_dialog(x, says, main, &dialog);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // Return again while the dialog keeps the keyboard: a loaded machine may give it the
    // keyboard before the program takes keys in it. Once it goes, the keyboard goes back to
    // the window it belongs to.
    QElapsedTimer since;
    since.start();
    while (x.keyboard_window() == dialog && since.elapsed() < kBoxLimitMs) {
        x.keys({XK_Return});
        wait_until([&] { return x.keyboard_window() != dialog; }, kBoxLimitMs / 8);
    }
    ASSERT_NE(x.keyboard_window(), dialog) << "the channel dialog stays";
    for (int read = 0; read < 2; ++read)
        ASSERT_TRUE(says.read_answered()) << "the trend program read nothing after its dialog: " << says.text;
    QCoreApplication::processEvents();
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

// OK in the trend program's channel dialog, with nothing in it touched, is no change of the
// channels: on a saved engineering the trend program sends nothing and the engineering stays
// saved; after a new one was begun, whose trends the trend program never read, it sends
// nothing that the tool would refuse, and no box says so.
TEST_F(WindowRoad, OkOnTheTrendProgramsChannelsAsTheyWereChangesNothing) {
    TrendProgramRoad road;
    trend_program_road(road, true);
    if (IsSkipped() || HasFatalFailure())
        return;
    TrendSays& says = *road.says;
    model::Model& m = shell_->model();
    activate();
    click_toolbar(cmd::kSave);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(m.project.set_project_modified(-1), 0) << "the save left the engineering changed";
    const std::size_t uploads = count_of(says.text, "uploaded\n");

    ok_on_the_channels_untouched(road.desktop->x, says);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(m.project.set_project_modified(-1), 0) << "a look at the channels changed the engineering";
    EXPECT_EQ(count_of(says.text, "uploaded\n"), uploads) << says.text;

    // A new engineering; one changed meanwhile is not saved.
    if (m.project.set_project_modified(-1) != 0)
        boxes_.expect("Zuerst sichern", click(QMessageBox::No));
    activate();
    click_toolbar(cmd::kNew);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());
    ok_on_the_channels_untouched(road.desktop->x, says);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(trend_box_shown()) << "the trend program showed a box: " << says.text;
    EXPECT_EQ(says.text.find("ZCURVE: DDE POKE "), std::string::npos) << says.text;
    EXPECT_EQ(m.project.set_project_modified(-1), 0) << "a look at the channels changed the new engineering";

    ASSERT_TRUE(says.end()) << "the trend program did not end";
    EXPECT_EQ(road.zcurve->finish(), 0) << says.text;
}

// The lines of a file that begin with "Trend", without their line ends.
std::vector<std::string> trend_lines_of(const std::filesystem::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with("Trend"))
            out.push_back(line);
    }
    return out;
}

// The trend program records beside the tool as above; then the user opens a copy of the
// engineering whose trends are named anew ("Neu n") with Strg+O, and renames a channel in the
// trend program, which still shows the names it read before. The trend program's table is of
// the engineering that went: the tool refuses it, the trend program says so in its box, and
// Speichern unter writes the trend lines of the file opened.
TEST_F(WindowRoad, AChannelChangedInTheTrendProgramAfterAnotherEngineeringIsOpenedIsRefused) {
    // The copy: the file the tool opened, with every trend name "Neu n" (n = 20 x trend +
    // part), its trend lines where the tool writes them: in front of the description.
    model::Trends renamed;
    for (int t = 0; t < model::kTrends; ++t) {
        auto& d = renamed.table[static_cast<std::size_t>(t)];
        d.title = "Neu " + std::to_string(20 * t);
        for (int c = 0; c < model::kAnalogChannels; ++c)
            d.analog[static_cast<std::size_t>(c)].name = "Neu " + std::to_string(20 * t + 1 + c);
        for (int c = 0; c < model::kDigitalChannels; ++c)
            d.digital[static_cast<std::size_t>(c)].name =
                "Neu " + std::to_string(20 * t + 1 + model::kAnalogChannels + c);
    }
    renamed.set_modified(true);
    const std::filesystem::path copy = dir_ / "Neu.edg";
    {
        std::ifstream in(sample_, std::ios::binary);
        std::string text;
        bool renamed_in = false;
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("X=") && !renamed_in) {
                for (const std::string& l : renamed.trend_lines())
                    text += l + "\r\n";
                renamed_in = true;
            }
            text += line + "\n";
        }
        ASSERT_TRUE(renamed_in) << "no description in " << sample_;
        std::ofstream(copy, std::ios::binary) << text;
    }
    const std::vector<std::string> opened_lines = trend_lines_of(copy);
    ASSERT_EQ(opened_lines.size(), 400u);

    TrendProgramRoad road;
    // Its start's upload is in: what it pokes from now on is the user's change.
    trend_program_road(road, true);
    if (IsSkipped() || HasFatalFailure())
        return;
    TrendSays& says = *road.says;

    boxes_.expect("Zuerst sichern", click(QMessageBox::No));
    boxes_.expect("", file_named(copy.string()));
    activate();
    QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());
    model::Model& m = shell_->model();
    ASSERT_EQ(m.project.file_path(), copy.string());
    const auto& channel = m.records.trends.table[0].analog[0];
    ASSERT_EQ(channel.name, "Neu 1");

    rename_first_channel(road.desktop->x, {XK_p, XK_u, XK_m, XK_p, XK_e}, says);
    ASSERT_FALSE(HasFatalFailure());
    // The tool serves the trend program's upload meanwhile.
    unsigned long box = 0;
    wait_until([&] { return says.take() || channel.name != "Neu 1" || (box = trend_box_window()) != 0; },
               kBoxLimitMs);
    EXPECT_EQ(channel.name, "Neu 1") << "the tool took the trend program's table into the file opened";
    EXPECT_NE(box, 0u) << "the trend program did not say that the tool refused its change";
    if (box != 0) {
        // The user reads the box while the trend program records on: a read of the device
        // after the box came is a tick of its timers in the box's loop, which also looks for
        // channels changed in its windows (the trend program says each box's words in its log).
        const auto read_after_the_box = [&] {
            const std::size_t told = says.text.find("ZCURVE: DDE POKE ");
            return told != std::string::npos && says.text.find("poll ", told) != std::string::npos;
        };
        EXPECT_TRUE(wait_until([&] { return says.take() || read_after_the_box(); }, kBoxLimitMs))
            << says.text;
        // Each box of the trend program closed with Return once it has the keyboard. A loaded
        // machine may give a window the keyboard before its program takes keys in it, so Return
        // is typed again while a box keeps it; and an acknowledgement that comes after the trend
        // program stopped waiting for it brings a box of its own ("DDE  operation failed").
        const auto box_with_keys = [&]() -> unsigned long {
            const unsigned long k = road.desktop->x.keyboard_window();
            return k > 1 && xwininfo({"-id", std::to_string(k)}).find("\"Client\"") != std::string::npos ? k : 0;
        };
        QElapsedTimer since;
        since.start();
        while (trend_box_shown() && since.elapsed() < kBoxLimitMs) {
            unsigned long k = 0;
            if (!wait_until([&] { return (k = box_with_keys()) != 0 || !trend_box_shown(); }, kBoxLimitMs / 8) ||
                k == 0)
                continue;
            road.desktop->x.keys({XK_Return});
            wait_until([&] { return box_with_keys() != k; }, kBoxLimitMs / 8);
        }
        ASSERT_FALSE(trend_box_shown()) << "the box stays; the keyboard is with " << road.desktop->x.keyboard_window()
                                        << "\n"
                                        << xwininfo({"-name", "Client"}) << "\n"
                                        << says.text;
    }

    const std::filesystem::path saved = dir_ / "Gesichert.edg";
    boxes_.expect("", file_named(saved.string()));
    activate();
    choose(cmd::kSaveAs);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(trend_lines_of(saved), opened_lines);

    ASSERT_TRUE(says.end()) << "the trend program did not end";
    EXPECT_EQ(road.zcurve->finish(), 0) << says.text;
    // One refusal, one box that says so.
    std::size_t told = 0;
    for (std::size_t at = 0; (at = says.text.find("ZCURVE: DDE POKE ", at)) != std::string::npos; ++at)
        ++told;
    EXPECT_EQ(told, 1u) << says.text;
}

} // namespace
} // namespace zm::editor::test
