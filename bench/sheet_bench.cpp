// The sheet with a maximal engineering (4999 blocks, 9000 connections): a full repaint
// of a 1920 x 1080 window, the survey of the whole drawing, and routing every connection.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "../tests/tool/sheet/full_engineering.h"
#include "platform/draw/qt/qt_drawing_context.h"
#include "platform/ui/prompt.h"
#include "tool/sheet/sheet_edit.h"
#include "tool/sheet/sheet_symbols.h"
#include "tool/model/model.h"

namespace {

struct Full {
    zm::platform::ScriptedPrompt prompt;
    zm::model::Model model{prompt};
    zm::diagram::SymbolTables symbols;
    std::unique_ptr<zm::editor::Sheet> sheet;
    explicit Full(int blocks = 4999, int connections = 9000) {
        model.versions.set_program_folder(ZM_BIN_DIR);
        model.versions.probe_block_servers();
        model.versions.enable_version_menus(33);
        model.init_model();
        zm::editor::build_model_symbols(model, symbols, {.measure = zm::platform::qt_text_measure()});
        sheet = std::make_unique<zm::editor::Sheet>(model, symbols);
        zm::editor::test::build_full_engineering(model, *sheet, blocks, connections);
        sheet->view.client_rect = {0, 0, 1920, 1080};
    }
};

void start_qt() {
    static int argc = 1;
    static char name[] = "bench_sheet";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static auto* app = new QGuiApplication(argc, argv);
    (void)app;
}

Full& full() {
    start_qt();
    static Full f;
    return f;
}

// An engineering of that many blocks, each output feeding the next two blocks (about two
// connections per block, at most 9000).
Full& full_of(int blocks) {
    start_qt();
    static std::map<int, std::unique_ptr<Full>> sized;
    auto& f = sized[blocks];
    if (!f) {
        f = std::make_unique<Full>(blocks, std::min(9000, 2 * blocks));
    }
    return *f;
}

void FullRepaint(benchmark::State& state) {
    auto& f = full();
    f.sheet->view.survey_on = 0;
    // Scrolled into the middle of the drawing.
    f.sheet->view.scroll_x = int32_t(state.range(0));
    f.sheet->view.scroll_y = int32_t(state.range(0));
    zm::platform::ImageSurface surface(1920, 1080);
    for (auto _ : state) {
        f.sheet->paint_sheet(surface.dc());
        benchmark::DoNotOptimize(surface.image().constBits());
    }
    state.counters["blocks"] = f.model.tables.block_count;
    state.counters["connections"] = f.model.tables.connection_count;
}
BENCHMARK(FullRepaint)->Arg(0)->Arg(6000)->Unit(benchmark::kMillisecond);

void SurveyOfEverything(benchmark::State& state) {
    auto& f = full();
    zm::platform::ImageSurface surface(1920, 1080);
    for (auto _ : state) {
        f.sheet->draw_sheet_fit_view(surface.dc(), 1920, 1080, 1);
        benchmark::DoNotOptimize(surface.image().constBits());
    }
}
BENCHMARK(SurveyOfEverything)->Unit(benchmark::kMillisecond);

void RouteAllConnections(benchmark::State& state) {
    auto& f = full();
    const auto& t = f.model.tables;
    for (auto _ : state) {
        zm::editor::Extents e;
        for (int i = 0; i < t.connection_count; ++i) {
            zm::platform::Point a, b;
            f.sheet->connections.get_connection_ends(i, a, b);
            e.raise(f.sheet->connections.compute_connection_polyline(a, b, i), 0, 0);
        }
        benchmark::DoNotOptimize(e);
    }
    state.SetItemsProcessed(state.iterations() * t.connection_count);
}
BENCHMARK(RouteAllConnections)->Unit(benchmark::kMicrosecond);

// The connection check (F6) over all 9000 connections as the tool runs it: polylines once,
// their segments in a grid of cells, so a segment end meets only its neighbours.
void ConnectionCheckIndexed(benchmark::State& state) {
    auto& f = full();
    zm::editor::SheetEditor editor(*f.sheet);
    size_t found = 0;
    for (auto _ : state) {
        found = editor.pass_over_connections(false).size();
    }
    f.sheet->selected_connection = 0;
    state.counters["findings"] = double(found);
    state.SetItemsProcessed(state.iterations() * f.model.tables.connection_count);
}
BENCHMARK(ConnectionCheckIndexed)->Unit(benchmark::kMillisecond);

// The whole connection check at 100, 1000 and 4999 blocks in one run, and how it grows:
// "exponent" is log(time ratio) / log(block ratio) from 100 to 4999 blocks (1 is linear),
// "exponent_1000" the same from 1000 to 4999. Times are medians over the iterations.
void ConnectionCheckGrowth(benchmark::State& state) {
    const int sizes[] = {100, 1000, 4999};
    std::vector<std::unique_ptr<zm::editor::SheetEditor>> editors;
    for (const int blocks : sizes) {
        editors.push_back(std::make_unique<zm::editor::SheetEditor>(*full_of(blocks).sheet));
    }
    std::vector<double> times[3];
    for (auto _ : state) {
        double total = 0;
        for (size_t i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(editors[i]->pass_over_connections(false).size());
            times[i].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            total += times[i].back();
        }
        state.SetIterationTime(total);
    }
    double median[3];
    for (size_t i = 0; i < 3; ++i) {
        std::sort(times[i].begin(), times[i].end());
        median[i] = times[i][times[i].size() / 2];
        full_of(sizes[i]).sheet->selected_connection = 0;
    }
    state.counters["ms_100"] = median[0] * 1e3;
    state.counters["ms_1000"] = median[1] * 1e3;
    state.counters["ms_4999"] = median[2] * 1e3;
    state.counters["connections_4999"] = full_of(4999).model.tables.connection_count;
    state.counters["exponent"] = std::log(median[2] / median[0]) / std::log(4999.0 / 100.0);
    state.counters["exponent_1000"] = std::log(median[2] / median[1]) / std::log(4999.0 / 1000.0);
}
BENCHMARK(ConnectionCheckGrowth)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3);

// The same comparison done pairwise, every segment end against every other connection,
// for the first `range` connections only: times 9000 / range is the whole check.
void ConnectionCheckPairwise(benchmark::State& state) {
    auto& f = full();
    auto& c = f.sheet->connections;
    const int n = f.model.tables.connection_count;
    const int first = int(state.range(0));
    int hits = 0;
    for (auto _ : state) {
        for (int a = 0; a < first; ++a) {
            c.follow_net_chain(a);
            const int32_t size = c.count_connection_segments(a);
            for (int i = 0; i < n; ++i) {
                if (c.get_net_mark(i, 1) != 0) {
                    continue;
                }
                for (int32_t k = 0; k <= size / 2 - 3; ++k) {
                    int32_t x = 0, y = 0, dir = 0, x2 = 0, y2 = 0, dir2 = 0;
                    c.get_segment_point(k, x, y, dir);
                    c.get_segment_point(k + 1, x2, y2, dir2);
                    hits += c.point_on_parallel_segment(x, y, i, dir);
                    hits += c.point_on_parallel_segment(x2, y2, i, dir);
                }
            }
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * first);
}
BENCHMARK(ConnectionCheckPairwise)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
