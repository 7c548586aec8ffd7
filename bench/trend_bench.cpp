// The trend program's costs: polling one curve point (a sample of an L1READ block, seven
// analog and twelve digital values) from the device simulator against the bare telegram
// it needs, and drawing a trend window of 20 curves with a full history against plain
// polylines of the same points. Each pair prints its ratio.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "platform/trendwin/trend_window.h"
#include "simulator/simulator.h"
#include "trend/core/poller.h"
#include "zlink32.h"

namespace {

using Clock = std::chrono::steady_clock;
double reference_ns = 0;

double ns_per(Clock::duration d, benchmark::IterationCount n) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) / static_cast<double>(n);
}

struct Bench {
    zm::sim::Simulator simulator;
    Bench() {
        setenv("ZM84_IPC_NAMESPACE", ("trendbench" + std::to_string(getpid())).c_str(), 1);
        std::string error;
        simulator.add_device(std::make_shared<zm::sim::SimDevice>(zm::sim::DeviceProfile{5, 29, 1337, 0, 0}, nullptr), "",
                             &error);
        simulator.serve_port(zm::trend::kSimulationLine + 1, &error);
    }
    ~Bench() { simulator.stop(); }
};
Bench& bench() {
    static Bench b;
    return b;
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

void BM_BareTelegram(benchmark::State& st) {
    bench();
    std::int16_t h = 0;
    dll_vexo_open(zm::trend::kSimulationLine, 9600, 7, 2, 1000, &h);
    char answer[257];
    std::int16_t length = 0;
    const auto start = Clock::now();
    for (auto _ : st) {
        benchmark::DoNotOptimize(dll_ali_dir(h, 256, answer, "ZM0500,1,0", &length));
    }
    reference_ns = ns_per(Clock::now() - start, st.iterations());
    st.counters["ns_per_point"] = reference_ns;
    dll_vexo_close(h);
}
BENCHMARK(BM_BareTelegram)->Unit(benchmark::kMicrosecond);

void BM_PollPoint(benchmark::State& st) {
    bench();
    zm::trend::TrendTables tables;
    zm::trend::trend_init_sets(tables, 1);
    tables.sets[0].ts = 1;
    zm::trend::DeviceAccess link;
    link.trend_set_link_params(zm::trend::kSimulationLine, 9600, 5);
    CountingWindows windows;
    std::int64_t now = 0;
    zm::trend::Poller poller(tables, link, windows, [&] { return now; });
    poller.create_window(0);
    poller.trend_start_stop(0);
    now = 2;
    const auto start = Clock::now();
    for (auto _ : st) {
        poller.trend_poll_tick(); // due: one read, one sample
        ++now;
    }
    const double ns = ns_per(Clock::now() - start, st.iterations());
    st.counters["ns_per_point"] = ns;
    if (reference_ns > 0) {
        st.counters["ratio"] = ns / reference_ns;
        std::printf("polling: %.1f us a curve point, %.3f x the bare telegram\n", ns / 1000, ns / reference_ns);
    }
    if (windows.samples != static_cast<long>(st.iterations())) st.SkipWithError("a tick did not poll");
    poller.trend_start_stop(0);
}
BENCHMARK(BM_PollPoint)->Unit(benchmark::kMicrosecond);

constexpr int kAnalog = 8, kDigital = 12; // 20 curves
constexpr int kSteps = zm::trendwin::kMaxSteps;

zm::trendwin::TrendRecorder& full_recorder() {
    static zm::trendwin::TrendRecorder r = [] {
        zm::trendwin::TrendRecorder rec(1000, kSteps, zm::trendwin::EndMode::roll, kAnalog, kDigital);
        float v[kAnalog];
        std::int32_t s[kDigital];
        for (int i = 0; i < kSteps + 100; ++i) {
            for (int k = 0; k < kAnalog; ++k) v[k] = static_cast<float>((i * (k + 1)) % 150);
            for (int k = 0; k < kDigital; ++k) s[k] = (i >> (k % 8)) & 1;
            rec.cycle(v, s);
        }
        return rec;
    }();
    return r;
}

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
                points[static_cast<std::size_t>(i)] = QPointF(72 + i * 504.0 / r.size(), 300 - r.value(i, k) * 2);
            }
            p.drawPolyline(points.data(), static_cast<int>(points.size()));
        }
        for (int k = 0; k < kDigital; ++k) {
            for (int i = 0; i < r.size(); ++i) {
                if (r.state(i, k)) p.fillRect(QRectF(72 + i * 504.0 / r.size(), 310 + 6 * k, 1, 4), Qt::black);
            }
        }
    }
    reference_ns = ns_per(Clock::now() - start, st.iterations());
    st.counters["ms_per_window"] = reference_ns / 1e6;
}
BENCHMARK(BM_PlainPolylines)->Unit(benchmark::kMillisecond);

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
    if (reference_ns > 0) {
        st.counters["ratio"] = ns / reference_ns;
        std::printf("drawing 20 curves of %d samples: %.2f ms a window, %.3f x plain polylines\n", kSteps, ns / 1e6,
                    ns / reference_ns);
    }
}
BENCHMARK(BM_DrawWindow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
