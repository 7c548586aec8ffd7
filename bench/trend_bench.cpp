// The trend program's costs: polling several trend sets (each an L1READ block of its own,
// seven analog and twelve digital values a sample) from a zm84sim process over a 19200 Bd
// serial line, carried byte by byte at the wire's rate by a relay, beside the line's limit
// (the wire time of the bytes those reads need); and drawing a trend window of 20 curves
// with a full history against plain polylines of the same points. Each pair prints its ratio.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "bench/paced_relay.h"
#include "bench/sim_process.h"
#include "platform/trendwin/trend_window.h"
#include "platform/ui/prompt.h"
#include "tests/support/road_engineering.h"
#include "tool/online/device_link.h"
#include "tool/online/device_session.h"
#include "tool/online/download.h"
#include "trend/core/poller.h"

namespace {

using Clock = std::chrono::steady_clock;
// Time of one plain-polyline window, left by BM_PlainPolylines for BM_DrawWindow; 0 means that it
// has not run.
double reference_ns = 0;

double ns_per(Clock::duration d, benchmark::IterationCount n) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) / static_cast<double>(n);
}

// Windows that only count the samples.
class CountingWindows final : public zm::trend::QuietWindows {
public:
    long samples = 0;
    int cycle(intptr_t, const float*, const std::int32_t*, int) override {
        ++samples;
        return 0;
    }
};

// L1READ blocks 1..sets written into the simulator over its pty at full speed.
bool download_trend_blocks(const std::string& pty, int sets) {
    // Points the serial port straight at the simulator's pty for the download; the caller later
    // points the same variable at the relay.
    setenv("ZM84_COM1", pty.c_str(), 1);
    zm::platform::ScriptedPrompt prompt;
    zm::model::Model m(prompt);
    zm::bench::fresh_model(m);
    const int type = m.types.get_type_index(zm::test::kTrendBlockType);
    m.types.select_block_type(zm::test::kTrendBlockType);
    for (int n = 1; n <= sets; ++n) {
        const int row = m.project.append_block_row(type);
        if (row < 0) return false;
        zm::model::fill_block_defaults(m, row);
        m.tables.row(row).block_number = n;
        m.tables.row(row).sample_code = zm::model::kGroupCodes[7];
        m.tables.row(row).value_slot = -2;
    }
    // Works on the finished table, so it comes after the loop that has given every row its number.
    zm::online::assign_predecessors(m.tables);
    zm::online::ZlinkDeviceLink link;
    zm::online::DeviceSession session(link);
    // 5 is the address under which start_sim creates the simulated device.
    session.set_link_parameters(0, 19200, 5, "");
    session.query_device_state();
    const int result = zm::online::download_engineering(m, session, zm::online::DownloadMode::send, false);
    if (result != zm::online::kDownloadDone) {
        std::printf("download of the trend blocks: %d, %s\n", result,
                    session.error_text(1, session.last_comm_error()).c_str());
    }
    // Lets go of the pty before the caller puts the relay on it. The error text above is fetched
    // while the session is still open.
    session.close();
    return result == zm::online::kDownloadDone;
}

// Every set due on every tick: each round reads each set's block once.
void poll_sets_beside_line_limit(int sets, int rounds) {
    // Declared before the relay so that it is destroyed after it: the simulator process ends only
    // once the relay is gone. The early return below ends the process too.
    zm::bench::Sim sim;
    if (!zm::bench::start_sim(sim, {"--pty"}) || !download_trend_blocks(sim.pty, sets)) {
        std::printf("polling: no simulator with %d trend blocks\n", sets);
        return;
    }
    zm::bench::PacedRelay relay(sim.pty, 19200);
    // Has to be set before the first poll, which opens the line.
    setenv("ZM84_COM1", relay.path().c_str(), 1);
    zm::trend::TrendTables tables;
    zm::trend::trend_init_sets(tables, 1);
    zm::trend::DeviceAccess link;
    link.trend_set_link_params(0, 19200, 5);
    CountingWindows windows;
    // A hand-driven clock that the poller reads through the lambda. Raising it by one makes sets
    // with ts = 1 due again without waiting, so the measured time holds only line traffic and the
    // program's own work.
    std::int64_t now = 0;
    zm::trend::Poller poller(tables, link, windows, [&] { return now; });
    for (int i = 0; i < sets; ++i) {
        // Set i reads block i + 1, matching the numbers 1..sets that were downloaded.
        tables.sets[static_cast<std::size_t>(i)].bl = i + 1;
        tables.sets[static_cast<std::size_t>(i)].ts = 1;
        poller.create_window(i);
        poller.trend_start_stop(i);
    }
    now = 2;
    poller.trend_poll_tick(); // the line opened, the first round read
    // Both counts are taken after the first round, so neither opening the line nor that round's
    // bytes and samples enter the result.
    const std::uint64_t bytes_before = relay.to_device + relay.to_program;
    const long samples_before = windows.samples;
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        ++now;
        poller.trend_poll_tick();
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    // Bytes of both directions are added because request and answer follow one another on the
    // line. took / wire is then 1 when the line is never idle, and 1.25 when a quarter of the wire
    // time is added on top.
    const double wire = double(relay.to_device + relay.to_program - bytes_before) * relay.char_seconds();
    const long samples = windows.samples - samples_before;
    std::printf("polling %d sets over a 19200 Bd line: %ld samples in %.2f s, %.1f ms a sample; the line's limit "
                "%.1f ms a sample; ratio %.3f; the tool took %.2f s between answer and request\n",
                sets, samples, took, 1e3 * took / double(samples), 1e3 * wire / double(samples), took / wire,
                double(relay.program_turns) / 1e9);
    // The same call that started each set now stops it, while the poller, link and windows still
    // exist.
    for (int i = 0; i < sets; ++i) poller.trend_start_stop(i);
}

constexpr int kAnalog = 8, kDigital = 12; // 20 curves
constexpr int kSteps = zm::trendwin::kMaxSteps;

// Built once and shared by both drawing benchmarks, so they draw identical samples. The 100 cycles
// beyond kSteps take the recorder past its capacity, into the state of a window that has been
// running for long.
zm::trendwin::TrendRecorder& full_recorder() {
    static zm::trendwin::TrendRecorder r = [] {
        zm::trendwin::TrendRecorder rec(1000, kSteps, zm::trendwin::EndMode::roll, kAnalog, kDigital);
        float v[kAnalog];
        std::int32_t s[kDigital];
        for (int i = 0; i < kSteps + 100; ++i) {
            // Sawtooths of different steepness: curve k climbs k + 1 per sample and wraps at 150,
            // so k = 2 at i = 60 gives 180 % 150 = 30.
            for (int k = 0; k < kAnalog; ++k) v[k] = static_cast<float>((i * (k + 1)) % 150);
            // Digital curve k shows bit k % 8 of the sample number: curve 0 changes every sample,
            // curve 3 every 8, and curves 8 to 11 repeat 0 to 3.
            for (int k = 0; k < kDigital; ++k) s[k] = (i >> (k % 8)) & 1;
            rec.cycle(v, s);
        }
        return rec;
    }();
    return r;
}

// The yardstick: the same samples drawn with bare Qt calls. The painter is created inside the loop
// here and in BM_DrawWindow, so its set-up counts in both.
void BM_PlainPolylines(benchmark::State& st) {
    auto& r = full_recorder();
    QImage image(640, 400, QImage::Format_RGB32);
    std::vector<QPointF> points(static_cast<std::size_t>(r.size()));
    const auto start = Clock::now();
    for (auto _ : st) {
        QPainter p(&image);
        p.fillRect(image.rect(), Qt::white);
        for (int k = 0; k < kAnalog; ++k) {
            for (int i = 0; i < r.size(); ++i) {
                // Spreads the samples over 504 pixels from x = 72. Values 0 to 149 land between y
                // = 300 and y = 2, inside the image.
                points[static_cast<std::size_t>(i)] = QPointF(72 + i * 504.0 / r.size(), 300 - r.value(i, k) * 2);
            }
            p.drawPolyline(points.data(), static_cast<int>(points.size()));
        }
        for (int k = 0; k < kDigital; ++k) {
            for (int i = 0; i < r.size(); ++i) {
                // One small rectangle per sample that is on, in rows 6 pixels apart; the last row
                // starts at 310 + 66 = 376, still inside the 400.
                if (r.state(i, k)) p.fillRect(QRectF(72 + i * 504.0 / r.size(), 310 + 6 * k, 1, 4), Qt::black);
            }
        }
    }
    // The library may call this function several times with growing iteration counts; the last
    // call's value is the one that remains.
    reference_ns = ns_per(Clock::now() - start, st.iterations());
    st.counters["ms_per_window"] = reference_ns / 1e6;
}
BENCHMARK(BM_PlainPolylines)->Unit(benchmark::kMillisecond);

// Same image size and recorder as the polylines, and registered after them so that the reference
// time is there.
void BM_DrawWindow(benchmark::State& st) {
    auto& r = full_recorder();
    QImage image(640, 400, QImage::Format_RGB32);
    const auto start = Clock::now();
    for (auto _ : st) {
        QPainter p(&image);
        zm::trendwin::paint_trend(p, image.rect(), r, 1);
    }
    const double ns = ns_per(Clock::now() - start, st.iterations());
    st.counters["ms_per_window"] = ns / 1e6;
    // Guards the division when a filter has left the polylines out; the window's own time is still
    // reported.
    if (reference_ns > 0) {
        st.counters["ratio"] = ns / reference_ns;
        std::printf("drawing 20 curves of %d samples: %.2f ms a window, %.3f x plain polylines\n", kSteps, ns / 1e6,
                    ns / reference_ns);
    }
}
BENCHMARK(BM_DrawWindow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The 0 keeps a platform the caller has already chosen; it must be set before QApplication is
    // built, which reads it.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("ZM84_IPC_NAMESPACE", ("trendbench" + std::to_string(getpid())).c_str(), 1);
    // Runs before the benchmark arguments are parsed, so a filter does not suppress it: 8 sets
    // over 10 rounds, 80 samples if every read succeeds.
    poll_sets_beside_line_limit(8, 10);
    // Must exist before the drawing benchmarks run, as Qt needs the application object to paint
    // text. It takes Qt's own options out of argv before the benchmark library reads the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
