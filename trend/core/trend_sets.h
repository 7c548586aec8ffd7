#pragma once
// The trend program's 20 trend sets: what each set samples (its L1READ block, sample time,
// step count, end mode, title), its run state, and the channel blocks handed whole to the
// trend window library. Owned by the program for its whole run; no Qt.
#include <array>
#include <cstdint>

#include "zcurvelib.h"

namespace zm::trend {

inline constexpr int kSets = 20;
inline constexpr int kAnalogUsed = 7;
inline constexpr int kDigitalUsed = 12;
inline constexpr int kTitleChars = 16;
inline constexpr int kNameChars = 16;
inline constexpr int kSourceChars = 32;
// Bounds of what a set may ask of the device and the window.
inline constexpr int kMinSampleSeconds = 1, kMaxSampleSeconds = 16000;
inline constexpr int kMinSteps = 100, kMaxSteps = 16000;
inline constexpr int kMaxBlock = 20;
// Scale values beyond this are cut, so every channel line of the file stays short.
inline constexpr float kLargestScale = 1e7f;

enum PollState : std::int32_t {
    kFeedFailed = -2,
    kPollFailed = -1,
    kStopped = 0,
    kPolled = 1,
    kFed = 2, // running, fed by an earlier set's read of the same block
};

struct TrendSet {
    std::int32_t bl = 1;         // L1READ block number
    std::int32_t ts = 2;         // sample time, seconds
    std::int32_t chain_next = 0; // next running set fed from this set's read, 0 none
    std::int32_t ns = 2000;      // sampling steps
    std::int32_t ak = 0;         // 1 while a trend window exists
    std::int32_t poll_state = kStopped;
    std::int32_t bI = 1; // end mode: 0 stop at the end, 1 rolling
    std::int32_t finished = 0;
    std::int32_t error_code = 0;
    char t[kTitleChars + 1] = {};
    // Polling.
    bool started = false;
    std::int32_t countdown = 0;
    intptr_t window = 0; // the library's handle while ak is 1
};

struct TrendTables {
    std::array<TrendSet, kSets> sets{};
    std::array<zcl_channel_config, kSets> channels{};
    std::array<zcl_extra_config, kSets> extra{};
    // Defined flags by trend number 1..20 (0 and 21 unused: the list the tool sends is
    // bounded by them).
    std::array<std::int32_t, kSets + 2> defined{};
    int current = 0;
};

// The defaults of every set in the given language (0 German, 1 English, 2 French).
void trend_init_sets(TrendTables& tables, int language);
// Brings values from outside (file, the engineering tool) into the bounds the program and
// the window library rely on: flags 0 or 1, times, steps and block in range, scale
// selectors 0..7, finite scales within kLargestScale, terminated names.
void bound_set(TrendTables& tables, int set);

// Copies at most `most` bytes of `text` up to its end, CR or LF into `out` (size most + 1).
void copy_field(char* out, int most, const char* text);

// Window flags left from a file or the engineering tool without a window behind them are
// cleared.
void clear_stale_windows(TrendTables& tables);

// The entries of the trend list: the defined trend numbers in order.
std::array<int, kSets> defined_trends(const TrendTables& tables, int* count);

} // namespace zm::trend
