// Drawing a busy sheet: 3,000 lines, 500 rectangles and 1,500 labels on a 1920 x 1080
// image, directly and through the metafile recorder and player.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>
#include <string>

#include "platform/draw/metafile_player.h"
#include "platform/draw/metafile_recorder.h"
#include "platform/draw/qt/qt_drawing_context.h"

using namespace zm::platform;

namespace {

// Positions come from the index by multiply and modulo, so every call issues the same calls in the
// same order and the direct, recorded and played timings stay comparable.
void draw_sheet(DrawingContext& dc) {
    dc.set_background_mode(BackgroundMode::Transparent);
    dc.select_pen({PenStyle::Solid, 1, 0});
    for (int i = 0; i < 3000; ++i) {
        dc.move_to((i * 37) % 1900, (i * 53) % 1060);
        // For i = 1 the line runs from (37, 53) to (97, 63); i % 3 gives drops of 0, 10 or 20.
        dc.line_to((i * 37) % 1900 + 60, (i * 53) % 1060 + (i % 3) * 10);
    }
    dc.select_pen({PenStyle::Solid, 2, 0});
    // With a null brush the rectangles are outlines only, so the lines beneath stay visible.
    dc.select_brush({BrushStyle::Null, 0});
    for (int i = 0; i < 500; ++i) {
        const int x = (i * 97) % 1800, y = (i * 61) % 1000;
        dc.rectangle({x, y, x + 70, y + 60});
    }
    dc.select_font({.height = -12, .face = "Arial"});
    for (int i = 0; i < 1500; ++i) {
        dc.text_out((i * 41) % 1850, (i * 29) % 1060, "B" + std::to_string(100 + i) + " ts=11");
    }
}

void app() {
    // QGuiApplication keeps references to argc and argv, so they must outlive it; hence the
    // statics.
    static int argc = 1;
    static char name[] = "bench_draw";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* a = [] {
        // Must be set before the constructor, which picks the platform plugin; offscreen needs no
        // display server.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QGuiApplication(argc, argv);
    }();
    (void)a;
}

void DirectToImage(benchmark::State& state) {
    app();
    // Created outside the loop, so its allocation is not timed; each pass paints over the last.
    ImageSurface surface(1920, 1080);
    for (auto _ : state) {
        draw_sheet(surface.dc());
    }
}
BENCHMARK(DirectToImage)->Unit(benchmark::kMillisecond);

void Record(benchmark::State& state) {
    for (auto _ : state) {
        // A fresh recorder for each pass, so its setup and close() count in the time.
        MetafileRecorder rec(1920, 1080);
        draw_sheet(rec);
        benchmark::DoNotOptimize(rec.close());
    }
}
BENCHMARK(Record)->Unit(benchmark::kMillisecond);

void PlayToImage(benchmark::State& state) {
    app();
    MetafileRecorder rec(1920, 1080);
    // Recorded once before the loop, leaving only playback timed.
    draw_sheet(rec);
    const EnhancedMetafile picture = rec.close();
    ImageSurface surface(1920, 1080);
    for (auto _ : state) {
        play_metafile(surface.dc(), picture, {0, 0, 1920, 1080});
    }
    state.counters["bytes"] = double(picture.bytes().size());
}
BENCHMARK(PlayToImage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
