// Start-up of the engineering tool to a visible main window (without the start-up picture,
// whose time is fixed), and the language switch that rebuilds menus and toolbar.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <filesystem>

#include "platform/ui/desktop.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/prompt.h"
#include "tool/app/startup.h"
#include "tool/shell/tool_io.h"

namespace {

struct Services {
    zm::platform::ScriptedPrompt prompt;
    zm::platform::ScriptedFileDialogs files;
    zm::platform::ScriptedDialogs dialogs;
    zm::platform::RecordingDesktop desktop;
    zm::editor::ToolEngineeringIo io{prompt};
};

std::filesystem::path settings_file() {
    return std::filesystem::temp_directory_path() / "zm_zmtool_bench" / "ENG_ZM84-2.ini";
}

void BM_StartToVisibleWindow(benchmark::State& state) {
    for (auto _ : state) {
        Services s;
        zm::editor::Shell shell({s.prompt, s.files, s.dialogs, s.desktop, s.io}, {ZM_BIN_DIR, settings_file()});
        auto window = zm::editor::start_zmtool(shell, "", false);
        QApplication::processEvents();
        benchmark::DoNotOptimize(window->isVisible());
        state.PauseTiming();
        window->end_program(0);
        window.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToVisibleWindow)->Unit(benchmark::kMillisecond);

void BM_LanguageSwitch(benchmark::State& state) {
    Services s;
    zm::editor::Shell shell({s.prompt, s.files, s.dialogs, s.desktop, s.io}, {ZM_BIN_DIR, settings_file()});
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
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
