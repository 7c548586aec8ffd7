// The tool and its trend program together, offscreen: command 545 starts the real ZCURVE
// from the program folder, which takes the trend definitions from the tool's server, polls
// the simulated device for the trend block's values and sends the started trend back; and
// the trend program's conversation while engineerings come and go.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dde/client.h"
#include "platform/dde/endpoint.h"
#include "shell_fixture.h"
#include "simulator/simulator.h"
#include "tests/support/spawn.h"
#include "tool/model/block_types.h"
#include "tool/model/commands.h"
#include "tool/trend/trend_command.h"
#include "tests/support/build_paths.h"

namespace zm::editor::test {
namespace {

constexpr int kTrendCommand = 545;
constexpr int kTrendBlockType = 100;

class TrendProgramTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The tool's endpoint and ZCURVE's single-instance name in a private short folder
        // (socket paths are short), its settings in the test's folder.
        runtime_ = std::filesystem::temp_directory_path() / ("zmtr" + std::to_string(::getpid()));
        std::filesystem::create_directories(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // ZCURVE starts its first trend once the definitions are in, records a few samples,
        // saves a screenshot and ends.
        setenv("ZCURVE_SCREENSHOT", (dir / "shot.png").c_str(), 1);
        start();
        // A device of the tool's operating version without an engineering answers L1READ
        // with counting values.
        const int version = shell->model().versions.get_operating_version();
        device_ = std::make_shared<zm::sim::SimDevice>(zm::sim::DeviceProfile{5, version, 1337, 0, 0}, nullptr);
        std::string error;
        ASSERT_TRUE(simulator_.add_device(device_, "", &error)) << error;
        ASSERT_TRUE(simulator_.serve_addresses(&error)) << error;
        shell->model().link.set_link_parameters(18, 9600, 5, "");
    }
    void TearDown() override {
        if (child_.pid > 0) {
            ::kill(child_.pid, SIGKILL);
            zm::test::finish(child_);
        }
        ShellTest::TearDown();
        simulator_.stop();
        unsetenv("ZCURVE_SCREENSHOT");
        std::error_code ignored;
        std::filesystem::remove_all(runtime_, ignored);
    }
    int add(int type, int number) {
        model::Model& m = shell->model();
        const int row = m.project.append_block_row(m.types.get_type_index(type));
        EXPECT_GE(row, 0);
        model::fill_block_defaults(m, row);
        m.tables.row(row).block_number = number;
        return row;
    }
    // Runs the window's events (the tool's server among them) until the child has ended.
    bool serve_until_child_ends(int* status) {
        for (int i = 0; i < 40000; ++i) {
            QApplication::processEvents();
            ::usleep(2000);
            if (::waitpid(child_.pid, status, WNOHANG) == child_.pid) {
                return true;
            }
        }
        return false;
    }

    std::filesystem::path runtime_;
    zm::sim::Simulator simulator_;
    std::shared_ptr<zm::sim::SimDevice> device_;
    zm::test::Child child_;
};

TEST_F(TrendProgramTest, CommandStartsZcurveWhichLoadsTheTrendsAndRecordsTheDevice) {
    const int controller = add(91, 100);
    const int trend = add(kTrendBlockType, 1);
    shell->model().tables.text(trend, 0) = model::make_text("Boiler");
    shell->model().project.append_connection(model::connection_row{controller, 7, trend, 7, 0}, model::route_row{});
    shell->model().project.set_project_modified(0);

    run(kTrendCommand);
    events();
    for (const auto& b : prompt.asked()) ADD_FAILURE() << b.caption << ": " << b.text;
    ASSERT_EQ(desktop.started.size(), 1u);
    const std::string program = (std::filesystem::path(zm::test::bin_dir()) / trend::kTrendProgram).string();
    EXPECT_EQ(desktop.started[0], program);

    // The recording desktop only notes the start: the test starts it the same way, with the
    // endpoint the command put into the environment.
    ASSERT_NE(std::getenv(platform::dde::kEndpointVariable), nullptr);
    child_ = zm::test::spawn_reading({program, trend::kStartWord}, true);
    ASSERT_GT(child_.pid, 0);
    int status = 0;
    const bool ended = serve_until_child_ends(&status);
    ASSERT_TRUE(ended);
    child_.pid = -1;
    const std::string output = zm::test::read_some(child_, 1 << 16);
    ::close(child_.output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;

    // Starting the trend poked its header back with the window flag set; the engineering
    // counts as changed.
    const auto& header = shell->model().records.trends.table[0].header;
    EXPECT_EQ(header[0], 1);
    EXPECT_EQ(header[3], 1);
    EXPECT_EQ(shell->model().records.trends.table[0].title.substr(0, 6), "Boiler"); // sent back padded
    EXPECT_NE(shell->model().project.set_project_modified(-1), 0);
    // The device's trend block was read by the trend program: the next read is not the first.
    EXPECT_GT(device_->l1read_values(1)->at(2), 0.0f);
    EXPECT_TRUE(std::filesystem::exists(dir / "shot.png"));
}

// Loading an engineering numbers its trends at once, so the trend titles and used marks
// are right before the trend program is ever started.
TEST_F(TrendProgramTest, LoadingAnEngineeringCollectsItsTrendBlocks) {
    add(91, 100);
    const int trend = add(kTrendBlockType, 3);
    shell->model().tables.text(trend, 0) = model::make_text("Plant");
    const std::string path = file("trend.edg", false);
    ASSERT_TRUE(io.write(shell->model(), path));
    shell->model().project.set_project_modified(0);
    run(cmd::kNew);
    events();
    ASSERT_EQ(shell->model().tables.block_count, 0);

    files.answer(path);
    run(cmd::kOpen);
    events();
    ASSERT_EQ(shell->model().tables.block_count, 2);
    const auto& trends = shell->model().records.trends;
    EXPECT_EQ(trends.trend_block_count, 1);
    EXPECT_TRUE(trends.used[2]);
    EXPECT_FALSE(trends.used[0]);
    EXPECT_EQ(trends.table[2].title, "Plant");
}

// The trend program's conversation while engineerings come and go: it has read the trend
// items, then its poke of a trend item is refused once another engineering was opened or made
// anew (its table was of the one that went), and taken while the engineering stays (an open
// that fails). Each case on a conversation of its own, the tool serving it here.
TEST_F(ShellTest, TrendPokesAreRefusedOnceAnotherEngineeringCameIn) {
    const ShortRuntimeFolder runtime;
    start(file("first.edg"));
    const std::string other = file("other.edg");
    const std::string folder = (dir / "a folder.edg").string();
    std::filesystem::create_directory(folder);
    const auto served = [this](auto&& work) {
        auto done = std::async(std::launch::async, work);
        while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            shell->trend_server().server().wait(20);
        return done.get();
    };
    struct Case {
        const char* what;
        std::string opened; // empty: File > New
        bool taken;
    } cases[] = {
        {"another file opened", other, false},
        {"a new engineering", "", false},
        {"a file that cannot be opened", folder, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto endpoint = arm_trend_conversation();
        ASSERT_TRUE(endpoint.has_value());
        platform::dde::Client trend_program;
        const bool read = served([&] {
            if (!trend_program.connect(*endpoint, "ZQ84_32", "", 10000) || !trend_program.request("b1x5x0"))
                return false;
            const auto answer = trend_program.receive(10000);
            return answer && answer->kind == platform::dde::Kind::Data;
        });
        ASSERT_TRUE(read);
        if (c.opened.empty()) {
            run(cmd::kNew);
        } else {
            files.answer(c.opened);
            run(cmd::kOpen);
        }
        events();
        const std::string title = shell->model().records.trends.table[2].title;
        const auto ack = served([&] {
            trend_program.poke("b1x5x40", "3;2;5000;0;1;1;2;0;1 t=Plant trend");
            return trend_program.receive(10000);
        });
        ASSERT_TRUE(ack && ack->kind == platform::dde::Kind::Ack);
        EXPECT_EQ(ack->positive(), c.taken);
        EXPECT_EQ(shell->model().records.trends.table[2].title, c.taken ? "Plant trend" : title);
        shell->model().project.set_project_modified(0);
    }
}

} // namespace
} // namespace zm::editor::test
