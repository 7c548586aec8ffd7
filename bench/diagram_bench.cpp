// The connection diagram of a fully equipped ZM84-2 device (both extensions modular, an
// interface, every terminal section served and wired) composed and drawn as on every
// paint, beside replaying the finished page; and the older lines' bitmap diagram.
// Prints the ratio of a full repaint to a replay of the page it produces.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/draw/metafile_player.h"
#include "platform/draw/qt/qt_drawing_context.h"
#include "platform/ui/prompt.h"
#include "tool/model/model.h"
#include "tool/terminals/bitmap_painter.h"
#include "tool/terminals/connection_diagram.h"
#include "tests/support/build_paths.h"

using namespace zm;

namespace {

// Creates the Qt application on the first call and keeps it until the process ends. The argument
// count and array are static because QGuiApplication refers to them for its whole life. The
// platform is set before the constructor, which reads it; offscreen needs no display.
void app() {
    static int argc = 1;
    static char name[] = "bench_diagram";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* a = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QGuiApplication(argc, argv);
    }();
    (void)a;
}

// A model filled with a device and wired blocks. The prompt is declared before the model because
// the model is constructed from it.
struct Device {
    platform::ScriptedPrompt prompt;
    model::Model m{prompt};
    Device() {
        m.language = 1;
        m.versions.set_program_folder(zm::test::bin_dir());
        m.versions.probe_block_servers();
        m.versions.enable_version_menus(33);
        // Without a block server there are no block types to place, so the whole program ends here
        // with code 1.
        if (m.init_model() != 0) {
            std::fprintf(stderr, "bench_diagram: no block server in %s\n", zm::test::bin_dir());
            std::exit(1);
        }
        // The record is read, changed and written back, so fields not named here keep the values
        // the model gave them.
        model::device_record d = m.device.get_device_fields();
        d.po = 0;
        d.rel = 1;
        d.m1 = 2;
        d.sb = 2;
        d.sc = 2;
        d.gg = 6;
        m.device.set_device(d);
        // This one block is the far end of every connection below: it takes each output and feeds
        // each input.
        const int sink = add(1, 300);
        const std::pair<int, int> blocks[] = {
            {46, 67}, {77, 68}, {49, 69}, {47, 70}, {78, 71}, {108, 72}, {46, 73}, {48, 74}, {112, 63},
            {113, 64}, {114, 65}, {115, 66}, {110, 61}, {120, 85}, {119, 84}, {47, 82}, {116, 81}, {121, 91},
        };
        // A block whose row could not be added is left out along with its connections. In a
        // connection the source row and pin come first, then the target's.
        for (const auto& [type, number] : blocks) {
            const int row = add(type, number);
            if (row < 0) {
                continue;
            }
            const auto& desc = m.tables.descriptor_of_row(row);
            // Pins are numbered with the outputs first and the inputs after them. A block with 2
            // outputs and 3 inputs has its offsets 0 and 1 wired to the sink, and 2 to 4 wired
            // from it.
            const int outputs = desc.analog_out + desc.digital_out;
            for (int pin = 0; pin < outputs; ++pin) {
                m.project.append_connection({row, model::kFirstPin + pin, sink, model::kFirstPin, 0}, {});
            }
            for (int pin = outputs; pin < outputs + desc.analog_in + desc.digital_in; ++pin) {
                m.project.append_connection({sink, model::kFirstPin, row, model::kFirstPin + pin, 0}, {});
            }
        }
    }
    // Appends a block of the given type and returns its row, or a negative value when none was
    // added. Number and defaults are set only on a valid row.
    int add(int type, int number) {
        const int row = m.project.append_block_row(m.types.get_type_index(type));
        if (row >= 0) {
            m.tables.row(row).block_number = number;
            model::fill_block_defaults(m, row);
        }
        return row;
    }
};

// Built on the first call and shared from then on, so its users must leave the model as it is. The
// older lines' benchmark changes the device fields and therefore has an instance of its own.
Device& device() {
    static Device d;
    return d;
}

constexpr int kWidth = 1000, kHeight = 1400;

// Queries and pictures are constructed anew on each call, so their set-up is part of every
// measured repaint.
void paint(platform::DrawingContext& dc) {
    terminals::DiagramQueries queries(device().m);
    terminals::DiagramPictures pictures(zm::test::bin_dir());
    terminals::paint_connection_diagram(dc, kWidth, kHeight, queries, pictures, platform::qt_text_measure());
}

// Stops at the composed diagram and draws nothing, which separates the cost of composing from that
// of ComposeAndPaint.
void Compose(benchmark::State& state) {
    app();
    for (auto _ : state) {
        terminals::DiagramQueries queries(device().m);
        terminals::DiagramPictures pictures(zm::test::bin_dir());
        benchmark::DoNotOptimize(terminals::compose_diagram(queries, pictures));
    }
}
BENCHMARK(Compose)->Unit(benchmark::kMillisecond);

void ComposeAndPaint(benchmark::State& state) {
    app();
    platform::ImageSurface surface(kWidth, kHeight);
    for (auto _ : state) {
        paint(surface.dc());
    }
}
BENCHMARK(ComposeAndPaint)->Unit(benchmark::kMillisecond);

// Composes the shared device's diagram and records it as a metafile. Callers do this before their
// timed part, so that a replay is measured without composing.
platform::EnhancedMetafile finished_page() {
    terminals::DiagramQueries queries(device().m);
    terminals::DiagramPictures pictures(zm::test::bin_dir());
    return terminals::render_diagram_page(terminals::compose_diagram(queries, pictures), pictures,
                                          platform::qt_text_measure());
}

void ReplayPage(benchmark::State& state) {
    app();
    const platform::EnhancedMetafile page = finished_page();
    platform::ImageSurface surface(kWidth, kHeight);
    for (auto _ : state) {
        platform::play_metafile_fitted(surface.dc(), kWidth, kHeight, page);
    }
}
BENCHMARK(ReplayPage)->Unit(benchmark::kMillisecond);

void OlderLineBitmaps(benchmark::State& state) {
    app();
    // Static because the benchmark library may call this function several times while it settles
    // the iteration count; the model is then built once, and the same fields are simply set again.
    static Device older;
    model::device_record d = older.m.device.get_device_fields();
    d.gg = 4;
    d.m1 = 2;
    d.m2 = 3;
    d.rel = 1;
    older.m.device.set_device(d);
    terminals::TerminalBitmaps bitmaps;
    // Loaded ahead of the loop, so only painting is timed here; loading has its own benchmark
    // below.
    bitmaps.load(zm::test::bin_dir());
    platform::ImageSurface surface(kWidth, 800);
    for (auto _ : state) {
        terminals::paint_bitmap_diagram(surface.dc(), kWidth, 800, false, older.m, bitmaps);
    }
}
BENCHMARK(OlderLineBitmaps)->Unit(benchmark::kMillisecond);

// Reading and decoding the 42 terminal bitmaps, as the first paint of the older lines'
// diagram does.
void LoadTerminalBitmaps(benchmark::State& state) {
    for (auto _ : state) {
        // A fresh object per iteration, so each one starts with no bitmaps loaded.
        terminals::TerminalBitmaps bitmaps;
        bitmaps.load(zm::test::bin_dir());
        benchmark::DoNotOptimize(bitmaps.size());
    }
}
BENCHMARK(LoadTerminalBitmaps)->Unit(benchmark::kMillisecond);

// Wall-clock mean over the given number of runs, without a warm-up; runs must be above zero.
double mean_ms(const std::function<void()>& f, int runs) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) {
        f();
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / runs;
}

} // namespace

// Runs the registered benchmarks and then the comparison, which a benchmark filter does not switch
// off.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Needed even though the benchmarks call it too: a filter may have skipped all of them, and
    // the page needs the application for its text measurement.
    app();
    platform::ImageSurface surface(kWidth, kHeight);
    // Recording the page also builds the shared device if nothing has yet, which keeps that cost
    // out of the first timed repaint.
    const platform::EnhancedMetafile page = finished_page();
    const double full = mean_ms([&] { paint(surface.dc()); }, 20);
    const double replay = mean_ms([&] { platform::play_metafile_fitted(surface.dc(), kWidth, kHeight, page); }, 20);
    // A ratio above 1 means that replaying is cheaper: 30 ms against 6 ms prints 5.00.
    std::printf("full repaint %.2f ms, replay of the page %.2f ms, ratio %.2f\n", full, replay, full / replay);
    benchmark::Shutdown();
    return 0;
}
