// The trend-set file reader over any text: it never reads or writes outside its buffers,
// keeps every value in its bounds, and what it read writes out as a text that reads back
// to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "trend/core/trend_file.h"

using namespace zm::trend;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TrendTables a;
    trend_init_sets(a, 1);
    read_trend_text(text, a);
    for (int n = 0; n < kSets; ++n) {
        const TrendSet& s = a.sets[n];
        if (s.bl < 0 || s.bl > kMaxBlock || s.ts < kMinSampleSeconds || s.ns > kMaxSteps || s.t[kTitleChars] != 0 ||
            a.channels[n].iScaleLeft > 7 || a.channels[n].cbSize != ZCL_CHANNEL_CONFIG_BYTES) {
            __builtin_trap();
        }
    }
    const std::string out = trend_file_text(a);
    TrendTables b;
    trend_init_sets(b, 1);
    read_trend_text(out, b);
    if (trend_file_text(b) != out) __builtin_trap();
    return 0;
}
