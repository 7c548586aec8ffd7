// One calculation pass over an engineering of 1,000 arithmetic blocks, chained in one time
// slot and wired to each other: the device runtime's cost per block, beside a textbook loop
// of the same arithmetic over plain arrays. The ratio of the two is what the frame costs;
// the pass runs with the device's display and without it.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "bench/chain_ratio.h"
#include "device/device_runtime.h"

namespace {

using namespace zm::device;

constexpr int kBlocks = 1000;
constexpr int kFirst = 100;
enum Type : int { kAbsv = 1, kA2byte = 2, kAdsu = 3, kMudi = 5 };
constexpr int kTypes[] = {kAbsv, kAdsu, kMudi, kA2byte};
constexpr int kInputs[] = {1, 4, 3, 5};

// Parameter values of every block of a type; chosen so that the chain's values stay finite
// and change from block to block.
constexpr float kAbsvParams[] = {-0.5f, 2.0f};
constexpr float kAdsuParams[] = {0.5f, -0.25f, 0.125f, 0.25f, 1.0f};
constexpr float kMudiParams[] = {1.5f, 0.5f, 0.25f, 1.0f, 2.0f, 4.0f};
constexpr int16_t kA2byteFormats[] = {0, 3}; // in: Uint8, out: Int16

// Block i reads output 1 of block i - 1 on every input; the first block reads nothing.
std::vector<BlockEntry> engineering(int count) {
    std::vector<BlockEntry> blocks;
    int previous = 0;
    for (int i = 0; i < count; ++i) {
        const int number = kFirst + i;
        const int k = i % 4;
        BlockEntry b{kTypes[k], number, 1, previous, {}, {}};
        for (int in = 0; in < kInputs[k]; ++in) {
            b.analog.push_back(previous == 0 ? InputSource{0, 0} : InputSource{static_cast<int16_t>(previous), 1});
        }
        blocks.push_back(b);
        previous = number;
    }
    return blocks;
}

bool set_parameters(DeviceRuntime& rt, int count) {
    int16_t bad = 0;
    auto put = [&](int block, int16_t code, const float* values, int n) {
        for (int i = 0; i < n; ++i) {
            if (rt.write(ParameterWriteMessage::single_float(static_cast<int16_t>(block),
                                                             static_cast<int16_t>(code + i), values[i]),
                         &bad) != 0) {
                return false;
            }
        }
        return true;
    };
    for (int i = 0; i < count; ++i) {
        const int block = kFirst + i;
        bool ok = true;
        switch (kTypes[i % 4]) {
        case kAbsv:
            ok = put(block, 1000, kAbsvParams, 2);
            break;
        case kAdsu:
            ok = put(block, 1000, kAdsuParams, 5);
            break;
        case kMudi:
            ok = put(block, 1000, kMudiParams, 6);
            break;
        default:
            for (int n = 0; n < 2 && ok; ++n) {
                ok = rt.write(ParameterWriteMessage::single_short(static_cast<int16_t>(block),
                                                                  static_cast<int16_t>(3000 + n), kA2byteFormats[n]),
                              &bad) == 0;
            }
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

// ---- The textbook loop: plain arrays, one switch per block ----

float clamp_mark(long double v) {
    if (std::isnan(v) || v < -1.5e37L) {
        return -1.5e37f;
    }
    return v > 1.5e37L ? 1.5e37f : static_cast<float>(v);
}

int64_t trunc_i64(float x) {
    if (std::isnan(x)) {
        return 0;
    }
    const double t = std::trunc(static_cast<double>(x));
    if (t <= static_cast<double>(std::numeric_limits<int64_t>::min())) {
        return std::numeric_limits<int64_t>::min();
    }
    if (t >= static_cast<double>(std::numeric_limits<int64_t>::max())) {
        return std::numeric_limits<int64_t>::max();
    }
    return static_cast<int64_t>(t);
}

struct TextbookLoop {
    explicit TextbookLoop(int count)
        : n(count), type(static_cast<std::size_t>(count)), source(static_cast<std::size_t>(count)),
          param(static_cast<std::size_t>(count)), format(static_cast<std::size_t>(count)),
          y(static_cast<std::size_t>(count) + 1, 0.0f), bytes(static_cast<std::size_t>(count)) {
        // y[count] is the constant 0.0 an unwired input reads.
        for (int i = 0; i < count; ++i) {
            const auto u = static_cast<std::size_t>(i);
            type[u] = kTypes[i % 4];
            source[u].fill(i == 0 ? count : i - 1);
            const float* p = type[u] == kAbsv ? kAbsvParams : type[u] == kAdsu ? kAdsuParams : kMudiParams;
            const int np = type[u] == kAbsv ? 2 : type[u] == kAdsu ? 5 : type[u] == kMudi ? 6 : 0;
            std::copy_n(p, np, param[u].begin());
            format[u] = {kA2byteFormats[0], kA2byteFormats[1]};
        }
    }

    void pass() {
        for (int i = 0; i < n; ++i) {
            const auto u = static_cast<std::size_t>(i);
            const auto& s = source[u];
            const float* p = param[u].data();
            switch (type[u]) {
            case kAbsv: {
                const long double x = static_cast<long double>(y[s[0]]) * p[0] + p[1];
                y[u] = std::isnan(x) || x > 1.5e37L || x < -1.5e37L ? 1.5e37f : static_cast<float>(std::fabs(x));
                break;
            }
            case kAdsu: {
                long double sum = static_cast<long double>(y[s[3]]) * p[3] + static_cast<long double>(y[s[2]]) * p[2];
                sum += static_cast<long double>(y[s[1]]) * p[1];
                sum += static_cast<long double>(y[s[0]]) * p[0];
                sum += p[4];
                y[u] = clamp_mark(sum);
                break;
            }
            case kMudi: {
                const long double num = (static_cast<long double>(y[s[1]]) * p[1] + p[4]) *
                                        (static_cast<long double>(y[s[0]]) * p[0] + p[3]);
                const long double den = static_cast<long double>(y[s[2]]) * p[2] + p[5];
                y[u] = std::isnan(den) || (den >= -1e-37L && den <= 1e-37L) ? 1.5e37f : clamp_mark(num / den);
                break;
            }
            default: {
                if (format[u][0] == 0) { // Uint8: the byte input as it is
                    y[u] = y[s[0]];
                }
                const int16_t out = format[u][1];
                const float x = y[s[4]];
                uint32_t w = 0;
                if (out == 6) {
                    std::memcpy(&w, &x, sizeof w);
                } else {
                    w = static_cast<uint32_t>(trunc_i64(x));
                }
                const int keep = out <= 1 ? 1 : out <= 3 ? 2 : 4;
                for (int b = 0; b < 4; ++b) {
                    bytes[u][static_cast<std::size_t>(b)] = b < keep ? static_cast<float>((w >> (8 * b)) & 0xFF) : 0.0f;
                }
            }
            }
        }
    }

    int n;
    std::vector<int> type;
    std::vector<std::array<int, 5>> source;
    std::vector<std::array<float, 6>> param;
    std::vector<std::array<int16_t, 2>> format;
    std::vector<float> y;
    std::vector<std::array<float, 4>> bytes;
};

// Every output of the runtime's pass against the textbook loop's.
bool outputs_match(DeviceRuntime& rt, const TextbookLoop& ref) {
    for (int i = 0; i < ref.n; ++i) {
        const auto u = static_cast<std::size_t>(i);
        const zm::blocks::Unit unit = rt.unit(kFirst + i);
        if (!zm::bench::same_bits(unit.aout(1), ref.y[u])) {
            return false;
        }
        for (int b = 0; b < 4 && ref.type[u] == kA2byte; ++b) {
            if (!zm::bench::same_bits(unit.aout(2 + b), ref.bytes[u][static_cast<std::size_t>(b)])) {
                return false;
            }
        }
    }
    return true;
}

double g_reference_ns_per_block = 0; // of the last Reference run, for CalcPass's ratio

void Reference(benchmark::State& st) {
    const int count = static_cast<int>(st.range(0));
    TextbookLoop ref(count);
    g_reference_ns_per_block = zm::bench::time_reference(st, ref, count);
}
BENCHMARK(Reference)->Arg(kBlocks)->Unit(benchmark::kMicrosecond);

// With the display, each tick also draws the device's display (here the menu's list of
// operating pages, none of which changes); without it, the pass alone.
void Pass(benchmark::State& st, bool display) {
    DeviceRuntime rt;
    rt.set_display(display);
    const int count = static_cast<int>(st.range(0));
    if (!rt.load(engineering(count)).empty() || !set_parameters(rt, count)) {
        st.SkipWithError("engineering refused");
        return;
    }
    rt.start();
    rt.tick();
    TextbookLoop ref(count);
    ref.pass();
    if (!outputs_match(rt, ref)) {
        st.SkipWithError("the calculation pass and the textbook loop differ");
        return;
    }
    zm::bench::time_pass(st, count, g_reference_ns_per_block, [&] { rt.tick(); });
}
void CalcPass(benchmark::State& st) {
    Pass(st, true);
}
void CalcPassWithoutDisplay(benchmark::State& st) {
    Pass(st, false);
}
BENCHMARK(CalcPass)->Arg(kBlocks)->Unit(benchmark::kMicrosecond);
BENCHMARK(CalcPassWithoutDisplay)->Arg(kBlocks)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
