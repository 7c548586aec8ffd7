// One calculation pass over a chain of 840 signal blocks (INTE, LAG, LINEAR, GAP, SIN,
// DELAY2, LEAD), each reading the block before it: the device runtime's cost per block beside
// a textbook loop of the same arithmetic over plain arrays, in the same run. The ratio of the
// two is what the frame costs.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench/chain_ratio.h"
#include "device/device_runtime.h"

namespace {

using namespace zm::device;

constexpr int kBlocks = 840; // what the data pool holds of this mix
// Blocks are numbered from 100 upward, so index i is block 100 + i in the engineering, the
// parameter writes and the comparison; 840 blocks end at 939.
constexpr int kFirst = 100;
enum Type : int { kLinear = 7, kGap = 20, kLead = 50, kInte = 51, kLag = 52, kDelay2 = 54, kSin = 80 };
// The order of the chain. kDigital and kAnalog use the same index i % kKinds, so the three arrays
// must change together. 840 is 120 full rounds of the seven kinds.
constexpr int kTypes[] = {kInte, kLag, kLinear, kGap, kSin, kDelay2, kLead};
constexpr int kKinds = 7;
constexpr int kDigital[] = {3, 1, 0, 0, 0, 2, 1}; // digital inputs, all unwired
constexpr int kAnalog[] = {2, 1, 2, 1, 1, 2, 1};  // X1 wired to the block before, the rest unwired

constexpr float kTs = 0.1f; // slot 1
// INTE: T, x0, y0, Max, Min. LAG: T. GAP: Low, High. DELAY2: Td. LEAD: a, y0, T.
constexpr float kInteParams[] = {10.0f, 0.5f, 0.0f, 1000.0f, -1000.0f};
constexpr float kLagT = 2.0f;
constexpr float kGapParams[] = {-1.0f, 1.0f};
constexpr float kDelayTd = 0.5f;
constexpr float kLeadParams[] = {0.5f, 0.25f, 3.0f};
// LINEAR: y(k) = (k - 1)^2 / 10 over the default points x(k) = k - 1.
float linear_y(int k) {
    return static_cast<float>((k - 1) * (k - 1)) / 10.0f;
}

// Builds the chain with one variable doing two jobs: `previous` is both the predecessor in the
// calculation order and the source of the first analog input. Block 101, a LAG, follows 100 and
// reads its output 1. Source block 0 stands for an unwired input.
std::vector<BlockEntry> engineering(int count) {
    std::vector<BlockEntry> blocks;
    int previous = 0;
    for (int i = 0; i < count; ++i) {
        const int number = kFirst + i;
        const int k = i % kKinds;
        BlockEntry b{kTypes[k], number, 1, previous, {}, {}};
        b.analog.push_back(previous == 0 ? InputSource{0, 0}
                                         : InputSource{static_cast<int16_t>(previous), 1});
        // Pads behind the wired input, so X1 has to be pushed before this resize.
        b.analog.resize(static_cast<std::size_t>(kAnalog[k]), InputSource{0, 0});
        b.digital.resize(static_cast<std::size_t>(kDigital[k]), InputSource{0, 0});
        blocks.push_back(b);
        previous = number;
    }
    return blocks;
}

// Writes the constants the textbook loop uses into the loaded blocks. After the first write that
// does not return 0, `ok` short-circuits the remaining writes and the result is false.
bool set_parameters(DeviceRuntime& rt, int count) {
    int16_t bad = 0;
    bool ok = true;
    auto put = [&](int block, int16_t code, float v) {
        ok = ok &&
             rt.write(ParameterWriteMessage::single_float(static_cast<int16_t>(block), code, v), &bad) == 0;
    };
    for (int i = 0; i < count; ++i) {
        const int b = kFirst + i;
        switch (kTypes[i % kKinds]) {
        case kInte:
            ok = ok && rt.write(ParameterWriteMessage::group(static_cast<int16_t>(b), 4000, {0},
                                                             {kInteParams[0], kInteParams[1], kInteParams[2],
                                                              kInteParams[3], kInteParams[4]}),
                                &bad) == 0;
            break;
        case kLag:
            put(b, 1000, kLagT);
            break;
        case kLinear:
            // Only the y values are written, to every second code: point 1 goes to 1001, point 4
            // to 1007 with y = 0.9, point 11 to 1021 with y = 10.
            for (int k = 1; k <= 11; ++k) {
                put(b, static_cast<int16_t>(1001 + 2 * (k - 1)), linear_y(k));
            }
            break;
        case kGap:
            put(b, 1001, kGapParams[1]);
            put(b, 1000, kGapParams[0]);
            break;
        case kSin:
            ok = ok &&
                 rt.write(ParameterWriteMessage::single_short(static_cast<int16_t>(b), 1250, 1), &bad) == 0;
            break;
        case kDelay2:
            put(b, 1000, kDelayTd);
            break;
        // LEAD is the one kind left here; a, y0 and T go to codes 1000, 1001 and 1002 in that
        // order.
        default:
            for (int n = 0; n < 3; ++n) {
                put(b, static_cast<int16_t>(1000 + n), kLeadParams[n]);
            }
        }
    }
    return ok;
}

// ---- The textbook loop: plain arrays, one switch per block ----

struct TextbookLoop {
    // Computes the coefficients once, so that pass() does only the per-cycle arithmetic. Outputs
    // start at 0, except INTE at its Min and LEAD at its y0.
    explicit TextbookLoop(int count)
        : n(count), y(static_cast<std::size_t>(count), 0.0f), s(static_cast<std::size_t>(count)) {
        for (int i = 0; i < count; ++i) {
            State& st = s[static_cast<std::size_t>(i)];
            switch (kTypes[i % kKinds]) {
            case kInte:
                // 0.1 / 10 = 0.01 is the share of the input added per pass; the band below is 1 %
                // of the range, (1000 + 1000) * 0.01 = 20.
                st.a = kTs / kInteParams[0];
                st.b = (kInteParams[3] - kInteParams[4]) * 0.01f;
                y[static_cast<std::size_t>(i)] = kInteParams[4];
                break;
            case kLag:
                st.a = kLagT / (kLagT + kTs);
                st.b = kTs / (kLagT + kTs);
                break;
            case kDelay2:
                // Places the read index behind the write index, which starts at 0: 0.5 / 0.1 gives
                // 5 steps, so reading starts at 256 - 5 = 251. The factor 0.99999 keeps a quotient
                // a hair above a whole number from being rounded up to one step more.
                st.read = (256 - static_cast<int>(std::ceil(0.99999 * kDelayTd / kTs))) & 255;
                break;
            case kLead:
                st.a = kLeadParams[2] / (kLeadParams[2] + kTs);
                y[static_cast<std::size_t>(i)] = kLeadParams[1];
                break;
            default:
                break;
            }
        }
    }

    // Blocks run in index order, so x is the value its predecessor got in this same pass, as in a
    // chain calculated in order.
    void pass() {
        for (int i = 0; i < n; ++i) {
            const auto u = static_cast<std::size_t>(i);
            const float x = i == 0 ? 0.0f : y[u - 1];
            State& st = s[u];
            switch (kTypes[i % kKinds]) {
            case kInte: {
                // Compensated summation: `a` is the increment plus what earlier additions lost,
                // and st.r keeps what this one loses. Near 1000 a float moves in steps of about
                // 0.00006, so small increments would otherwise drift. st.r must be taken before
                // y[u] is overwritten, and the compiler must not reorder the float arithmetic.
                const float a = (x + kInteParams[1]) * st.a + st.r;
                const float v = y[u] + a;
                st.r = a - (v - y[u]);
                if (v > kInteParams[3]) {
                    y[u] = kInteParams[3];
                    st.at_max = 1;
                    st.at_min = 0;
                    st.r = 0;
                } else if (v < kInteParams[4]) {
                    y[u] = kInteParams[4];
                    st.at_min = 1;
                    st.at_max = 0;
                    st.r = 0;
                } else {
                    y[u] = v;
                    // A limit flag stays set until the output has left the band: at_max clears
                    // only once v is 980 or less, at_min once v is -980 or more. The flags do not
                    // alter y.
                    if (!(st.at_max == 1 && v > kInteParams[3] - st.b) &&
                        !(st.at_min == 1 && v < kInteParams[4] + st.b)) {
                        st.at_max = st.at_min = 0;
                    }
                }
                break;
            }
            case kLag:
                y[u] = x * st.b + y[u] * st.a;
                break;
            case kLinear: {
                if (x < 0.0f) {
                    y[u] = linear_y(1);
                } else if (x > 10.0f) {
                    y[u] = linear_y(11);
                } else {
                    // For x = 2.5 the starts 1 and 2 lie below, so seg is 3 and y = 0.5 * (0.9 -
                    // 0.4) + 0.4 = 0.65. An x exactly on a point takes the segment ending there.
                    // seg stops at 10 because seg + 1 is read too.
                    int seg = 1; // the last segment whose start lies below x
                    for (int k = 2; k <= 10; ++k) {
                        if (static_cast<float>(k - 1) < x) {
                            seg = k;
                        }
                    }
                    const float x0 = static_cast<float>(seg - 1);
                    y[u] = (x - x0) * ((linear_y(seg + 1) - linear_y(seg)) / 1.0f) + linear_y(seg);
                }
                break;
            }
            case kGap:
                // Inside the band the output is 0, outside it is the distance to the nearer edge:
                // 3 gives 2, -3 gives -2, and 1 itself still gives 0.
                y[u] = x < kGapParams[0] ? x - kGapParams[0] : x > kGapParams[1] ? x - kGapParams[1] : 0.0f;
                break;
            case kSin: {
                long double r = std::sin(static_cast<long double>(x));
                if (r > 1 && r < 1.01L) {
                    r = 1;
                } else if (r < -1 && r > -1.01L) {
                    r = -1;
                }
                // Results smaller than 1e-6 in magnitude become a plain 0, which also removes a
                // negative zero.
                y[u] = std::fabs(r) < static_cast<long double>(1e-6f) ? 0.0f : static_cast<float>(r);
                break;
            }
            case kDelay2:
                // Written before it is read: the value stored in slot 0 on the first pass comes
                // out on the sixth, five passes later. Until then the zeros of the fresh ring come
                // out. The mask 255 works only with a ring of 256.
                st.ring[static_cast<std::size_t>(st.write)] = x;
                st.write = (st.write + 1) & 255;
                y[u] = st.ring[static_cast<std::size_t>(st.read)];
                st.read = (st.read + 1) & 255;
                break;
            default: {
                // A change of x adds to a remainder d that decays by st.a each pass, with the
                // rounding loss carried in st.r. A step of 1 from rest gives d = 0.5 * 3 / 3.1 =
                // 0.484 and y = 0.734; with x held, y falls back towards 0.25. `previous` is
                // updated last because e needs the old input.
                const float e = kLeadParams[0] * (x - st.previous) * st.a + st.r;
                const float t = st.d * st.a;
                st.d = e + t;
                st.r = e - (st.d - t);
                y[u] = kLeadParams[1] + st.d;
                st.previous = x;
            }
            }
        }
    }

    // One layout for all kinds, so a field's meaning depends on the block's type: a and b are
    // coefficients, r is a rounding remainder. Each block carries the 1 KB ring, though only
    // DELAY2 uses it.
    struct State {
        float a = 0, b = 0, r = 0, d = 0, previous = 0;
        int16_t at_max = 0, at_min = 0;
        int write = 0, read = 0;
        std::array<float, 256> ring{};
    };
    int n;
    std::vector<float> y;
    std::vector<State> s;
};

// Compares every block and not just the end of the chain, since a GAP output of 0 can hide a
// difference further up. Both sides must have run the same number of passes.
bool outputs_match(DeviceRuntime& rt, const TextbookLoop& ref) {
    for (int i = 0; i < ref.n; ++i) {
        if (!zm::bench::same_bits(rt.unit(kFirst + i).aout(1), ref.y[static_cast<std::size_t>(i)])) {
            return false;
        }
    }
    return true;
}

// Set by SignalReference and read by SignalCalcPass, which therefore has to be registered after
// it. It stays 0 when a filter leaves the reference out.
double g_reference_ns_per_block = 0;

void SignalReference(benchmark::State& st) {
    const int count = static_cast<int>(st.range(0));
    TextbookLoop ref(count);
    g_reference_ns_per_block = zm::bench::time_reference(st, ref, count);
}
BENCHMARK(SignalReference)->Arg(kBlocks)->Unit(benchmark::kMicrosecond);

void SignalCalcPass(benchmark::State& st) {
    DeviceRuntime rt;
    const int count = static_cast<int>(st.range(0));
    const std::string error = rt.load(engineering(count));
    if (!error.empty() || !set_parameters(rt, count)) {
        st.SkipWithError(("engineering refused: " + error).c_str());
        return;
    }
    rt.start();
    TextbookLoop ref(count);
    // Both sides advance in step from their start values. Fifty passes are well beyond the five of
    // DELAY2, so its ring already delivers stored inputs when the outputs are compared. The
    // comparison comes before the timing, so no ratio is reported for differing arithmetic.
    for (int k = 0; k < 50; ++k) {
        rt.tick();
        ref.pass();
    }
    if (!outputs_match(rt, ref)) {
        st.SkipWithError("the calculation pass and the textbook loop differ");
        return;
    }
    zm::bench::time_pass(st, count, g_reference_ns_per_block, [&] { rt.tick(); });
}
BENCHMARK(SignalCalcPass)->Arg(kBlocks)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
