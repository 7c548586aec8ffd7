#pragma once
// VTREND: one value recorded into a ring of 250 samples, each with its position on the
// block's scale in per mille, for the trend page. The samples survive a warm restart, which
// leaves a mark in the ring.
#include <cstddef>
#include <cstdint>

#include "blockserver/core/catalogue.h"
#include "blockserver/display/oppage_record.h"
#include "blockserver/display/screen.h"

namespace zm::blockserver::display {

inline constexpr int16_t kTypeVtrend = 99;
inline constexpr int kTrendPoints = 250;

// Both lie in the block's reserved words, the record first; packed, so their offsets are
// those the pages address, whatever the word they start at.
struct [[gnu::packed]] VtrendRecord {
    OppageHead head;
    uint8_t disable;
    uint8_t reset;
    char unit[16];
    float value;
    float x0, x100;
    uint8_t decimals;
    uint8_t spare;
    uint32_t positions_word; // data-pool words of the ring's per-mille points and samples
    uint32_t samples_word;
    int16_t capacity;
    int16_t count;
    int16_t last_written;
    float sample;      // "Sample", 0 when the "sample" input is wired
    uint8_t unit_code; // "Unit" + 1, 0 when the "sample" input is wired
    uint8_t spare2;
    int16_t next_page; // the VTREND cascaded behind this one
    uint32_t next_record;
    int16_t page_fields[3];
};

struct [[gnu::packed]] TrendRing {
    float samples[kTrendPoints];
    int16_t positions[kTrendPoints];
    int16_t write_index;
    int16_t count;
    int16_t last_written;
    int32_t ticks;
    float sample_time; // seconds
    float interval;    // seconds, 0: sample on the "sample" input
    uint8_t last_sample;
    uint8_t spare;
};

// The ring's first word behind the record.
inline constexpr uint32_t kRingWord = sizeof(VtrendRecord) / 2;

VtrendRecord* vtrend_record(int block);
// Whether the cascade that starts at `from` (its next pages, in turn) comes to `target`; a
// link from `target` to `from` would then close a circle, which is refused.
bool trend_cascade_reaches(int from, int target);
TrendRing* vtrend_ring(int block);
// The trend graph's view of a ring (its i16 fields lie at even offsets, so plain pointers
// into it are aligned).
TrendSource trend_source_of(const TrendRing& ring, const int16_t* zoom);

} // namespace zm::blockserver::display

namespace zm::blocks {

void vtrend_init();
void vtrend_calc();
uint8_t vtrend_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index);
float vtrend_sample_min(int16_t block);

} // namespace zm::blocks
