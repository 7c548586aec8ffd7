// The device screen: a full redraw of the menu layout with every slot holding text, into a
// framebuffer and into the recording surface, against one clear of the whole framebuffer.
// The ratio says how many full clears one redraw costs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "blockserver/core/instances.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/menu_engine.h"
#include "blockserver/display/oppage_record.h"
#include "blockserver/display/screen.h"
#include "device/device_runtime.h"

namespace {

using namespace zm;

void fill_texts(blockserver::display::Screen& screen) {
    for (int slot = 0; slot < 45; ++slot) {
        blockserver::display::ScreenLine& l = screen.table_line(7, slot);
        if (l.size > 0) {
            char text[32];
            std::snprintf(text, sizeof text, "Line %02d value 123.4", slot);
            std::strncpy(l.text, text, static_cast<size_t>(l.size - 1));
        }
    }
}

void FullClear(benchmark::State& state) {
    embgfx::Framebuffer fb(embgfx::kScreenWidth, embgfx::kScreenHeight);
    embgfx::Kit kit(fb);
    for (auto _ : state) {
        kit.clear();
        benchmark::DoNotOptimize(fb.pixels().data());
    }
}
BENCHMARK(FullClear);

template <class Surface> void Redraw(benchmark::State& state) {
    Surface surface = [] {
        if constexpr (std::is_same_v<Surface, embgfx::Framebuffer>) {
            return embgfx::Framebuffer(embgfx::kScreenWidth, embgfx::kScreenHeight);
        } else {
            return embgfx::Recorder{};
        }
    }();
    embgfx::Kit kit(surface);
    blockserver::display::Screen screen(kit);
    fill_texts(screen);
    for (auto _ : state) {
        if constexpr (std::is_same_v<Surface, embgfx::Recorder>) {
            surface.ops.clear();
        }
        screen.set_layout(7, 0);
    }
}
BENCHMARK(Redraw<embgfx::Framebuffer>)->Unit(benchmark::kMicrosecond);
BENCHMARK(Redraw<embgfx::Recorder>)->Unit(benchmark::kMicrosecond);

// The operating-page list over the 1,950 block numbers: as many blocks as the data pool
// holds, each with a record, every tenth hidden.
void OperatingPageList(benchmark::State& state) {
    device::DeviceRuntime rt;
    int with_record = 0;
    for (int n = 100; n <= 1949; ++n) {
        if (blockserver::create_block_instance(1, n) != 0) {
            break;
        }
        const uint32_t word = blockserver::kDataPoolWords - 16u * static_cast<uint32_t>(n);
        if (word <= blockserver::state().data_fill + 64) {
            break;
        }
        blockserver::state().instances[n].page_record = word;
        blockserver::display::oppage_head(n)->hidden = n % 10 == 0 ? 1 : 0;
        ++with_record;
    }
    blockserver::display::OperatingPageList list;
    for (auto _ : state) {
        blockserver::display::build_operating_page_list(list);
        benchmark::DoNotOptimize(list.count);
    }
    state.counters["blocks"] = with_record;
    state.counters["listed"] = list.count;
}
BENCHMARK(OperatingPageList)->Unit(benchmark::kMicrosecond);

// A page change of the device menu into a framebuffer: Enter opens Device settings, Escape
// goes back, and each page is drawn in full (the title slot, then every slot) before the
// next key; one iteration is two changes.
void MenuPageChange(benchmark::State& state) {
    namespace d = blockserver::display;
    device::DeviceRuntime rt;
    blockserver::state().device.run_state = blockserver::kRunOnline;
    d::reset_device_display();
    d::reset_menu();
    d::menu_enter(0);
    d::menu().current = d::menu().last; // Device settings
    auto settle = [] {
        do {
            d::menu().keys = {};
            d::menu_main_loop_pass();
        } while (d::menu().render_state < 3);
    };
    settle();
    for (auto _ : state) {
        d::menu().keys = {};
        d::menu().keys.enter = 1;
        d::menu_main_loop_pass();
        settle();
        d::menu().keys = {};
        d::menu().keys.escape = 1;
        d::menu_main_loop_pass();
        settle();
    }
    d::reset_menu();
    d::reset_device_display();
}
BENCHMARK(MenuPageChange)->Unit(benchmark::kMicrosecond);

// A change between the operating-page list and a block's operating page (a user page) into
// a framebuffer: Enter opens the page, Escape gives the list back, each drawn in full before
// the next key; one iteration is two changes.
void OperatingPageChange(benchmark::State& state) {
    namespace d = blockserver::display;
    device::DeviceRuntime rt;
    blockserver::state().device.run_state = blockserver::kRunOnline;
    d::reset_device_display();
    d::reset_menu();
    for (int n : {100, 110}) {
        blockserver::create_block_instance(1, n);
        blockserver::state().instances[n].page_record = blockserver::kDataPoolWords - 16u * static_cast<uint32_t>(n - 90);
        *d::oppage_head(n) = d::OppageHead{0, 0, 0, 0, 180, "User page"};
    }
    d::menu_enter(1);
    auto pass = [](int enter, int escape) {
        d::menu().keys = {};
        d::menu().keys.enter = enter;
        d::menu().keys.escape = escape;
        d::menu_main_loop_pass();
    };
    auto settle = [&pass] {
        do {
            pass(0, 0);
        } while (d::menu().owner == d::DisplayOwner::kMenu && d::menu().render_state < 3);
    };
    settle();
    for (auto _ : state) {
        pass(1, 0);
        pass(0, 0); // the page's deferred drawing
        pass(0, 1);
        settle();
    }
    d::reset_menu();
    d::reset_device_display();
}
BENCHMARK(OperatingPageChange)->Unit(benchmark::kMicrosecond);

// Prints the ratio of a framebuffer redraw to a full clear once both have run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const std::string name = r.benchmark_name();
            const double ns = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMicrosecond ? 1000.0 : 1.0);
            if (name == "FullClear") clear_ns_ = ns;
            if (name.find("Framebuffer") != std::string::npos) redraw_ns_ = ns;
            if (name == "MenuPageChange") page_change_ns_ = ns / 2;
            if (name == "OperatingPageChange") operating_change_ns_ = ns / 2;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (clear_ns_ > 0 && redraw_ns_ > 0) {
            std::printf("redraw / full clear ratio: %.1f\n", redraw_ns_ / clear_ns_);
        }
        if (clear_ns_ > 0 && page_change_ns_ > 0) {
            std::printf("menu page change / full clear ratio: %.1f\n", page_change_ns_ / clear_ns_);
        }
        if (clear_ns_ > 0 && operating_change_ns_ > 0) {
            std::printf("operating page change / full clear ratio: %.1f\n", operating_change_ns_ / clear_ns_);
        }
    }

private:
    double clear_ns_ = 0, redraw_ns_ = 0, page_change_ns_ = 0, operating_change_ns_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
