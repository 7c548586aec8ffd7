#pragma once
// The programmer data blocks APROGD, APRGD2 and DPROGD: ten segments each, chained through
// their inputs. Each keeps a summary of its segments in its state words so a programmer can
// skip whole blocks, and marks itself changed so a running programmer picks up new values.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

inline constexpr int16_t kTypeAprog = 24;
inline constexpr int16_t kTypeAprogd = 25;
inline constexpr int16_t kTypeAprgd2 = 26;
inline constexpr int16_t kTypeDprog = 27;
inline constexpr int16_t kTypeDprogd = 28;
inline constexpr float kOffTime = -32000.0f;
inline constexpr int kSegmentsPerBlock = 10;

// APRGD2 segment types.
enum SegmentType : int16_t {
    kSegTime = 0, kSegRate, kSegDwell, kSegStep, kSegTimeWait, kSegRateWait, kSegDwellWait, kSegStepWait,
};
inline bool is_rate(int16_t t) { return t == kSegRate || t == kSegRateWait; }
inline bool is_dwell(int16_t t) { return t == kSegDwell || t == kSegDwellWait; }
inline bool is_step(int16_t t) { return t == kSegStep || t == kSegStepWait; }
inline bool is_wait(int16_t t) { return t >= kSegTimeWait && t <= kSegStepWait; }

// Chain status as a programmer keeps it.
enum ChainStatus : int16_t { kChainValid = 0, kChainInvalid = 1, kChainEndless = 2 };

// The summary of one data block (its state words).
struct DataSummary {
    int16_t previous = 0; // block before it in the chain, set by the chain walk
    bool changed = false;
    bool last = false;         // the program ends in this block
    bool end_of_chain = false; // its input is unconnected
    bool visited = false;
    float total = 0;     // durations up to the first off time
    int16_t count = 0;   // segments up to the first off time
    int16_t next = 0;    // its input, truncated
    float start = 0;     // APRGD2: start value of pair 1
    float last_start = 0;
};
DataSummary read_summary(int block);
void write_summary(int block, const DataSummary& s);

// The type of block b, 0 when there is none.
int16_t block_type(int block);
bool is_data_block(int16_t type);

// Pair p (0..9) of a data block: time (or rate), end value (or pattern), APRGD2 type.
float pair_time(int block, int p);
float pair_value(int block, int p);
int16_t pair_type(int block, int p);
// The duration of pair p: its time, or for a rate |end - start| / rate. A rate that is not
// above 0 takes no time rather than dividing by it.
float pair_duration(int block, int p);
// The start value of pair p as the block sees it (APRGD2: its start field for pair 0).
float pair_start(int block, int p);

// Recomputes the summary from the live values (APRGD2: a dwell takes over its start value).
void data_summary(int block);

// The walk along a chain from block `first` at segment s (0-based over the chain): adds the
// durations to *total, leaves *s at the last segment, and answers the chain status.
// `family` is the type of the programmer's first data block.
int16_t programmer_chain_walk(int first, int16_t family, int* s, float* total);

void aprogd_init();
void aprogd_calc();
uint8_t aprogd_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void aprgd2_init();
void aprgd2_calc();
uint8_t aprgd2_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void dprogd_init();
void dprogd_calc();
uint8_t dprogd_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

float aprgd2_tpgr1_min(int16_t block);
float aprgd2_tpgr2_min(int16_t block);
float aprgd2_tpgr3_min(int16_t block);
float aprgd2_tpgr4_min(int16_t block);
float aprgd2_tpgr5_min(int16_t block);
float aprgd2_tpgr6_min(int16_t block);
float aprgd2_tpgr7_min(int16_t block);
float aprgd2_tpgr8_min(int16_t block);
float aprgd2_tpgr9_min(int16_t block);
float aprgd2_tpgr10_min(int16_t block);

} // namespace zm::blocks
