// A change between two operating pages with a full redraw, into a framebuffer: the controller
// page of a CONTR and the trend page of a VTREND with a full ring, each opened and refreshed
// until its cycle has drawn every part; one iteration is two changes. The ratio says how
// many full clears of the framebuffer one change costs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "blockserver/display/controller_pages.h"
#include "blockserver/display/trend_page.h"
#include "blockserver/display/vtrend.h"
#include "device/device_runtime.h"

namespace {

using namespace zm;
namespace d = blockserver::display;

void FullClear(benchmark::State& state) {
    embgfx::Framebuffer fb(embgfx::kScreenWidth, embgfx::kScreenHeight);
    embgfx::Kit kit(fb);
    for (auto _ : state) {
        kit.clear();
        benchmark::DoNotOptimize(fb.pixels().data());
    }
}
BENCHMARK(FullClear);

void OperatingPageChange(benchmark::State& state) {
    device::DeviceRuntime rt;
    std::vector<blockserver::InputSource> analog(10);
    analog[0] = {100, 1};
    rt.load({{1, 100, 1, 0, {{0, 0}}, {}},
             {90, 200, 1, 100, analog, std::vector<blockserver::InputSource>(22)},
             {d::kTypeVtrend, 300, 1, 200, {{100, 1}}, std::vector<blockserver::InputSource>(4)}});
    rt.start();
    rt.calc(200);
    d::TrendRing* ring = d::vtrend_ring(300);
    for (int k = 0; k < d::kTrendPoints; ++k) {
        ring->positions[k] = static_cast<int16_t>(k * 4);
    }
    ring->count = d::kTrendPoints;
    d::reset_device_display();
    d::DeviceDisplay& dd = d::device_display();
    for (auto _ : state) {
        d::controller_page_open(dd, d::oppage_head(200));
        for (int n = 0; n < 6; ++n) {
            d::controller_page_mode(dd, nullptr);
        }
        dd.screen().refresh(0);
        d::trend_page_open(dd, d::oppage_head(300));
        dd.screen().refresh(0);
        benchmark::DoNotOptimize(dd.framebuffer()->pixels().data());
    }
    d::reset_device_display();
}
BENCHMARK(OperatingPageChange)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const double ns = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMicrosecond ? 1000.0 : 1.0);
            if (r.benchmark_name() == "FullClear") clear_ns_ = ns;
            if (r.benchmark_name() == "OperatingPageChange") change_ns_ = ns / 2;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (clear_ns_ > 0 && change_ns_ > 0) {
            std::printf("operating page change / full clear ratio: %.1f\n", change_ns_ / clear_ns_);
        }
    }

private:
    double clear_ns_ = 0, change_ns_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
