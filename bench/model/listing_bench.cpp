// The text listing of an engineering and how it grows: 1000 and 2500 blocks of the same mix
// as the largest engineering (connections in proportion). "exponent" is log(time ratio) /
// log(block ratio) between them (1 is linear), "exponent_bytes" the same over the ratio of
// the listings' sizes. Times are medians over the iterations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/model/maximal_engineering.h"
#include "tool/model/listing.h"

namespace {

using zm::bench::MaximalEngineering;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_ListingGrowth(benchmark::State& state) {
    const int sizes[] = {1000, 2500};
    static std::map<int, std::unique_ptr<MaximalEngineering>> made;
    for (const int blocks : sizes) {
        if (!made[blocks])
            made[blocks] = std::make_unique<MaximalEngineering>(blocks);
    }
    std::vector<double> took[2];
    std::size_t bytes[2] = {};
    for (auto _ : state) {
        double total = 0;
        for (std::size_t i = 0; i < 2; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const std::string listing = zm::model::format_listing(*made[sizes[i]]->m);
            took[i].push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            bytes[i] = listing.size();
            total += took[i].back();
        }
        state.SetIterationTime(total);
    }
    for (std::size_t i = 0; i < 2; ++i) {
        state.counters["ms_" + std::to_string(sizes[i])] = median(took[i]) * 1e3;
        state.counters["bytes_" + std::to_string(sizes[i])] = static_cast<double>(bytes[i]);
    }
    const double time_ratio = std::log(median(took[1]) / median(took[0]));
    state.counters["exponent"] = time_ratio / std::log(static_cast<double>(sizes[1]) / sizes[0]);
    // The same against the listing's own size, which grows a little slower than the blocks.
    state.counters["exponent_bytes"] = time_ratio / std::log(static_cast<double>(bytes[1]) / bytes[0]);
}
BENCHMARK(BM_ListingGrowth)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3);

} // namespace

BENCHMARK_MAIN();
