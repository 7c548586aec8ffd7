// One 100 ms tick of the colour device with its display, beside the same tick without it: a
// controller, a VWERT page on six values and 200 arithmetic blocks, all in the 100 ms slot.
// The display runs the menu and the operating-page loop as the device does: on the
// controller's page (it redraws its values every tick), on the VWERT's value list and on the
// operating-page list. Prints each tick's cost and its share of the 100 ms budget (counters).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "blockserver/core/catalogue.h"
#include "device/device_runtime.h"

namespace {

using namespace zm::device;

constexpr int kController = 100, kVwert = 400, kArithmetic = 200;

std::vector<BlockEntry> engineering() {
    using zm::blockserver::catalogue_row;
    const auto open = [](int count) { return std::vector<InputSource>(static_cast<std::size_t>(count), InputSource{0, 0}); };
    std::vector<BlockEntry> blocks;
    const zm::blockserver::CatalogueRow& contr = catalogue_row(90);
    blocks.push_back({90, kController, 1, 0, open(contr.analog_inputs), open(contr.digital_inputs)});
    int previous = kController;
    for (int n = kController + 1; n <= kController + kArithmetic; ++n) {
        const int type = n % 2 == 0 ? 1 : 3; // ABSV and ADSU in turn, each on the one before
        std::vector<InputSource> analog = open(catalogue_row(type).analog_inputs);
        analog[0] = {static_cast<int16_t>(previous), 1};
        blocks.push_back({type, n, 1, previous, analog, open(catalogue_row(type).digital_inputs)});
        previous = n;
    }
    const zm::blockserver::CatalogueRow& vwert = catalogue_row(96);
    std::vector<InputSource> shown = open(vwert.analog_inputs);
    for (std::size_t i = 0; i < shown.size(); ++i) shown[i] = {static_cast<int16_t>(kController + 1 + i), 1};
    blocks.push_back({96, kVwert, 1, previous, shown, open(vwert.digital_inputs)});
    return blocks;
}

// `keys` after the start: the pages the display shows while the ticks are measured.
void Tick(benchmark::State& st, bool display, const std::vector<FrontKey>& keys) {
    DeviceRuntime rt(zm::blockserver::catalogue_ZB84N03());
    const std::vector<BlockEntry> blocks = engineering();
    const std::string error = rt.load(blocks);
    if (!error.empty() || !rt.start()) {
        st.SkipWithError(("the engineering does not run: " + error).c_str());
        return;
    }
    rt.set_display(display);
    // The device lands on the controller's page; the keys go on from there.
    for (int i = 0; i < 20; ++i) rt.tick();
    for (FrontKey k : keys) {
        rt.press_key(k);
        rt.release_key(k);
        for (int i = 0; i < 10; ++i) rt.tick();
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : st) {
        rt.tick();
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(st.iterations());
    st.counters["ms_per_tick"] = ms;
    st.counters["share_of_100ms"] = ms / 100.0;
}

void TickWithoutDisplay(benchmark::State& st) { Tick(st, false, {}); }
void TickOnTheControllerPage(benchmark::State& st) { Tick(st, true, {}); }
void TickOnTheValueListPage(benchmark::State& st) {
    Tick(st, true, {FrontKey::kEscape, FrontKey::kDown, FrontKey::kEnter});
}
void TickOnTheOperatingPageList(benchmark::State& st) { Tick(st, true, {FrontKey::kEscape}); }
BENCHMARK(TickWithoutDisplay)->Unit(benchmark::kMicrosecond);
BENCHMARK(TickOnTheControllerPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(TickOnTheValueListPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(TickOnTheOperatingPageList)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
