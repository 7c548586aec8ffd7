// Start-up of the engineering tool as a user meets it: the ZMTOOL program started as a
// process until its main window is shown and the first command of its command line has
// run (ZMTOOL_QUIT_AFTER_START makes it say so on standard output), without an
// engineering and with the largest one a file can hold; each beside a bare QMainWindow
// program (bench_bare_window) started the same way in the same run. Time is from the
// spawn to the line the program prints, and to the program's end (the tool ends the
// dialog library's server it started, so this holds that server's end too); memory is the
// peak resident set of the process. The bare window is a peer: the least a Qt program with
// a main window costs here, which the tool cannot beat.
// The three starts take turns, 11 rounds, and the medians are printed with their ratios.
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

// --zmtool=PATH measures another build of the program (the one before a change, say).
void compare_starts(int rounds, const std::string& tool) {
    const auto dir = scratch();
    std::filesystem::create_directories(dir / "config");
    // A first start writes the settings file; every measured start then reads it.
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("ZMTOOL_QUIT_AFTER_START", "1", 1);
    setenv("ZM84_IPC_NAMESPACE", ("zmtoolbench" + std::to_string(getpid())).c_str(), 1);
    const auto largest = dir / "largest.edg";
    {
        zm::bench::MaximalEngineering e;
        zm::platform::write_file_atomic(largest, e.bytes);
    }
    const std::string bare = std::string(zm::test::bench_dir()) + "/bench_bare_window";
    // The warm-up start opens the engineering once, so the settings keep its operating
    // version, as they do for a user who works on it.
    start_process({tool, largest.string()});
    std::vector<double> ms[3], end_ms[3], mib[3];
    std::string said[3];
    for (int round = 0; round < rounds; ++round) {
        const Start runs[3] = {start_process({bare}), start_process({tool}), start_process({tool, largest.string()})};
        for (int i = 0; i < 3; ++i) {
            ms[i].push_back(runs[i].ms);
            end_ms[i].push_back(runs[i].end_ms);
            mib[i].push_back(runs[i].peak_mib);
            said[i] = runs[i].said;
        }
    }
    std::filesystem::remove_all(dir);
    const char* names[3] = {"bare QMainWindow", "ZMTOOL", "ZMTOOL, largest engineering"};
    for (int i = 0; i < 3; ++i) {
        std::printf("%-28s start %7.1f ms (x%.2f), whole run %7.1f ms (x%.2f), peak memory %6.1f MiB (x%.2f)  [%s]\n",
                    names[i], median(ms[i]), median(ms[i]) / median(ms[0]), median(end_ms[i]),
                    median(end_ms[i]) / median(end_ms[0]), median(mib[i]), median(mib[i]) / median(mib[0]),
                    said[i].c_str());
    }
    std::printf("the largest engineering's own memory %.1f MiB; ZMTOOL's peak less it: x%.2f of the bare window\n",
                median(mib[2]) - median(mib[1]), median(mib[1]) / median(mib[0]));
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
    std::string tool = std::string(zm::test::bin_dir()) + "/ZMTOOL";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--zmtool=", 9) == 0) tool = argv[i] + 9;
        // The engineering this start opens, written for a profiler's run of the program.
        if (std::strncmp(argv[i], "--write-largest=", 16) == 0) {
            zm::bench::MaximalEngineering e;
            return zm::platform::write_file_atomic(argv[i] + 16, e.bytes) ? 0 : 1;
        }
    }
    compare_starts(11, tool);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(scratch());
    return 0;
}
