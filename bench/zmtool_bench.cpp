// Start-up of the engineering tool as a user meets it: the ZMTOOL program started as a
// process until its main window is shown and the first command of its command line has
// run (ZMTOOL_QUIT_AFTER_START makes it say so on standard output), without an
// engineering and with the largest one a file can hold; each beside a bare QMainWindow
// program (bench_bare_window) started the same way in the same run. Time is from the
// spawn to the line the program prints, and to the program's end (the tool ends the
// dialog library's server it started, so this holds that server's end too); memory is the
// peak resident set of the process. The bare window is a peer: the least a Qt program with
// a main window costs here, which the tool cannot beat.
// The starts take turns, 11 rounds, and the medians are printed with their ratios; each
// --zmtool=PATH adds a build whose starts take their turns in the same rounds, so that two
// builds meet the same moments of a busy machine. --write-largest=PATH only writes the
// largest engineering, for a profiler's run of the tool.
// Then the language switch (menus and toolbar rebuilt) in this process.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "bench/model/maximal_engineering.h"
#include "platform/os/atomic_file.h"
#include "platform/ui/desktop.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/prompt.h"
#include "tool/app/startup.h"
#include "tool/shell/tool_io.h"
#include "tests/support/build_paths.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::filesystem::path scratch() { return std::filesystem::temp_directory_path() / ("zm_zmtool_bench" + std::to_string(getpid())); }

struct Start {
    double ms = 0;
    double end_ms = 0;
    double peak_mib = 0;
    std::string said;
};

// Spawns the program, reads its output until the first line ends, waits for it.
Start start_process(const std::vector<std::string>& argv) {
    Start s;
    int out[2];
    if (::pipe(out) != 0) return s;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Boxes of a start without a screen go to standard error; they are not the figures.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const auto begin = Clock::now();
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return s;
    }
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') s.said += c;
    s.ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    while (::read(out[0], &c, 1) == 1) {
    }
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    s.end_ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    s.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One line of figures: the medians of its starts and each beside the bare window's.
struct Series {
    explicit Series(std::string n) : name(std::move(n)) {}
    std::string name;
    std::vector<double> ms, end_ms, mib, round_ratio;
    std::string said;

    void add(const Start& s, const Start& bare) {
        ms.push_back(s.ms);
        end_ms.push_back(s.end_ms);
        mib.push_back(s.peak_mib);
        round_ratio.push_back(bare.ms > 0 ? s.ms / bare.ms : 0);
        said = s.said;
    }
};

// Each --zmtool=PATH measures another build of the program (the one before a change, say),
// its starts taking turns with the others' in every round, each build with settings of
// its own.
void compare_starts(int rounds, const std::vector<std::string>& tools) {
    const auto dir = scratch();
    setenv("ZMTOOL_QUIT_AFTER_START", "1", 1);
    setenv("ZM84_IPC_NAMESPACE", ("zmtoolbench" + std::to_string(getpid())).c_str(), 1);
    const auto largest = dir / "largest.edg";
    std::filesystem::create_directories(dir);
    {
        zm::bench::MaximalEngineering e;
        zm::platform::write_file_atomic(largest, e.bytes);
    }
    // A first start writes the settings file; every measured start then reads it.
    const auto use_settings_of = [&](std::size_t tool) {
        const auto config = dir / ("config" + std::to_string(tool));
        std::filesystem::create_directories(config);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    };
    const std::string bare = std::string(zm::test::bench_dir()) + "/bench_bare_window";
    // The warm-up start opens the engineering once, so the settings keep its operating
    // version, as they do for a user who works on it.
    for (std::size_t t = 0; t < tools.size(); ++t) {
        use_settings_of(t);
        start_process({tools[t], largest.string()});
    }
    std::vector<Series> series{Series("bare QMainWindow")};
    for (const auto& tool : tools) {
        const std::string which = tools.size() > 1 ? " (" + tool + ")" : "";
        series.emplace_back("ZMTOOL" + which);
        series.emplace_back("ZMTOOL, largest engineering" + which);
    }
    for (int round = 0; round < rounds; ++round) {
        const Start base = start_process({bare});
        series[0].add(base, base);
        for (std::size_t t = 0; t < tools.size(); ++t) {
            use_settings_of(t);
            series[1 + 2 * t].add(start_process({tools[t]}), base);
            series[2 + 2 * t].add(start_process({tools[t], largest.string()}), base);
        }
    }
    std::filesystem::remove_all(dir);
    const Series& b = series[0];
    for (const Series& s : series) {
        // The median of the rounds' own ratios stands beside the ratio of the medians: a
        // round shares the machine's moment with its bare start.
        std::printf("%-28s start %7.1f ms (x%.2f, rounds x%.2f), whole run %7.1f ms (x%.2f), peak memory %6.1f MiB "
                    "(x%.2f)  [%s]\n",
                    s.name.c_str(), median(s.ms), median(s.ms) / median(b.ms), median(s.round_ratio),
                    median(s.end_ms), median(s.end_ms) / median(b.end_ms), median(s.mib), median(s.mib) / median(b.mib),
                    s.said.c_str());
    }
    for (std::size_t t = 0; t < tools.size(); ++t) {
        const Series& empty = series[1 + 2 * t];
        const Series& full = series[2 + 2 * t];
        std::printf("the largest engineering's own memory %.1f MiB; ZMTOOL's peak less it: x%.2f of the bare window%s\n",
                    median(full.mib) - median(empty.mib), median(empty.mib) / median(b.mib),
                    tools.size() > 1 ? (" (" + tools[t] + ")").c_str() : "");
    }
    std::fflush(stdout);
}

struct Services {
    zm::platform::ScriptedPrompt prompt;
    zm::platform::ScriptedFileDialogs files;
    zm::platform::ScriptedDialogs dialogs;
    zm::platform::RecordingDesktop desktop;
    zm::editor::ToolEngineeringIo io{prompt};
};

void BM_LanguageSwitch(benchmark::State& state) {
    Services s;
    zm::editor::Shell shell({s.prompt, s.files, s.dialogs, s.desktop, s.io}, {zm::test::bin_dir(), scratch() / "ENG_ZM84-2.ini"});
    auto window = zm::editor::start_zmtool(shell, "", false);
    int next = 1;
    shell.set_language_chooser([&next](int& l) {
        l = next;
        return 1;
    });
    for (auto _ : state) {
        shell.dispatch(546);
        next = (next + 1) % 3;
    }
    window->end_program(0);
}
BENCHMARK(BM_LanguageSwitch)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    std::vector<std::string> tools;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--zmtool=", 9) == 0) tools.push_back(argv[i] + 9);
        // The engineering this start opens, written for a profiler's run of the program.
        if (std::strncmp(argv[i], "--write-largest=", 16) == 0) {
            zm::bench::MaximalEngineering e;
            return zm::platform::write_file_atomic(argv[i] + 16, e.bytes) ? 0 : 1;
        }
    }
    if (tools.empty()) {
        tools.push_back(std::string(zm::test::bin_dir()) + "/ZMTOOL");
    }
    compare_starts(11, tools);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(scratch());
    return 0;
}
