/*
 * Sets up, bounds and lists the tables of the trend sets. Defaults come from trend_init_sets;
 * values read later from outside pass through bound_set, one set at a time. Sets are indexed from
 * 0 but the defined flags from 1, so the two loops over them differ.
 */
#include "trend/core/trend_sets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "trend/core/texts.h"

namespace zm::trend {

void copy_field(char* out, int most, const char* text) {
    int n = 0;
    while (n < most && text[n] != 0 && text[n] != '\r' && text[n] != '\n') {
        out[n] = text[n];
        ++n;
    }
    // Clears the rest with the terminator, so nothing of a longer old text remains: "Trend" with
    // most 16 copies 5 bytes and zeroes 12.
    std::memset(out + n, 0, static_cast<std::size_t>(most + 1 - n));
}

void trend_init_sets(TrendTables& tables, int language) {
    for (int n = 0; n < kSets; ++n) {
        // This also drops window, started and ak, so an open window's handle would be lost.
        tables.sets[n] = TrendSet{};
        copy_field(tables.sets[n].t, kTitleChars, text(language, 113));
        zcl_channel_config& c = tables.channels[n];
        c = zcl_channel_config{};
        c.cbSize = ZCL_CHANNEL_CONFIG_BYTES;
        c.bChangeTime = 1;
        for (int k = 0; k < kAnalogUsed; ++k) {
            zcl_analog_record& a = c.analog[k];
            // Names carry the set index from 0: set 3, channel 2 gives tr03aCh2 with source
            // q:tr03aCh2.
            std::snprintf(a.szName, sizeof a.szName, "tr%02daCh%d", n, k);
            std::snprintf(a.szSource, sizeof a.szSource, "q:tr%02daCh%d", n, k);
            a.bVisible = 1;
            a.fScaleMax = 150.0f;
        }
        for (int k = 0; k < kDigitalUsed; ++k) {
            zcl_digital_record& d = c.digital[k];
            std::snprintf(d.szName, sizeof d.szName, "tr%02ddCh%d", n, k);
            std::snprintf(d.szSource, sizeof d.szSource, "q:tr%02ddCh%d", n, k);
            d.bVisible = 1;
        }
        tables.extra[n] = zcl_extra_config{};
    }
    tables.defined.fill(0);
    tables.current = 0;
}

namespace {

float bound_scale(float v, float otherwise) {
    // Comes before the clamp, which would let NaN through.
    if (!std::isfinite(v)) return otherwise;
    return std::clamp(v, -kLargestScale, kLargestScale);
}

std::uint16_t flag(std::uint16_t v) { return v != 0 ? 1 : 0; }

} // namespace

// `set` is an index 0..19 and is not checked.
void bound_set(TrendTables& tables, int set) {
    TrendSet& s = tables.sets[set];
    s.bl = std::clamp(s.bl, 0, kMaxBlock);
    s.ts = std::clamp(s.ts, kMinSampleSeconds, kMaxSampleSeconds);
    s.ns = std::clamp(s.ns, kMinSteps, kMaxSteps);
    s.ak = s.ak != 0 ? 1 : 0;
    // Unlike ak, a negative value becomes 0, stop at the end.
    s.bI = s.bI > 0 ? 1 : 0;
    s.t[kTitleChars] = 0;
    zcl_channel_config& c = tables.channels[set];
    c.cbSize = ZCL_CHANNEL_CONFIG_BYTES;
    c.iScaleLeft = std::clamp<std::int16_t>(c.iScaleLeft, 0, 7);
    c.iScaleRight = std::clamp<std::int16_t>(c.iScaleRight, 0, 7);
    c.bAbsTime = flag(c.bAbsTime);
    c.bChangeTime = flag(c.bChangeTime);
    for (zcl_analog_record& a : c.analog) {
        // Ends a field filled to its last byte.
        a.szName[kNameChars] = 0;
        a.szSource[kSourceChars] = 0;
        a.bVisible = flag(a.bVisible);
        a.fScaleMin = bound_scale(a.fScaleMin, 0.0f);
        a.fScaleMax = bound_scale(a.fScaleMax, 150.0f);
    }
    for (zcl_digital_record& d : c.digital) {
        d.szName[kNameChars] = 0;
        d.szSource[kSourceChars] = 0;
        d.bVisible = flag(d.bVisible);
    }
}

void clear_stale_windows(TrendTables& tables) {
    for (TrendSet& s : tables.sets) {
        // The handle decides: ak=1 read from a file has no window behind it.
        if (s.window == 0) s.ak = 0;
    }
}

std::array<int, kSets> defined_trends(const TrendTables& tables, int* count) {
    std::array<int, kSets> numbers{};
    int n = 0;
    for (int number = 1; number <= kSets; ++number) {
        // Packs the numbers to the front: flags 2 and 5 give 2, 5, then zeros, with count 2.
        if (tables.defined[number] != 0) numbers[n++] = number;
    }
    *count = n;
    return numbers;
}

} // namespace zm::trend
