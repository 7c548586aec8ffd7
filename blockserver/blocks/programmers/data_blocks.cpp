// APROGD, APRGD2 and DPROGD: the segment data of the programmers and the chain walk.
#include "blockserver/blocks/programmers/data_blocks.h"

#include <array>
#include <cmath>

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
// State words of a data block. DPROGD has room for the first six only.
enum Word { kPrevious = 0, kFlags = 1, kTotal = 2, kCount = 4, kNext = 5, kStart = 6, kLastStart = 8 };
// All four flags share the single kFlags word, so each needs its own bit. kLast means the program
// ends in this block, kEndOfChain that no further block is wired.
enum Flag : uint16_t { kChanged = 1, kLast = 2, kEndOfChain = 4, kVisited = 8 };

// The input carries the following block's number as a float.
int16_t next_of(const Unit& u) { return saturate_trunc<int16_t>(u.ain(1)); }

bool online() { return blockserver::state().device.run_state == blockserver::kRunOnline; }

void data_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    block_init_done(u.number());
    data_summary(u.number());
}

void data_calc() {
    const Unit u = current_unit();
    const int b = u.number();
    // Publishing its own number lets another block name this one as its next through a wire.
    u.set_aout(1, static_cast<float>(b));
    DataSummary s = read_summary(b);
    s.next = next_of(u);
    const int16_t type = block_type(b);
    // block_type answers 0 for a number out of range or an empty slot, so the next summary is not
    // touched unless a block of the same type is there.
    if (!s.last && block_type(s.next) == type) {
        DataSummary n = read_summary(s.next);
        // A change travels back towards the head of the chain, one block per calc.
        if (n.changed) {
            s.changed = true;
        }
        if (type == kTypeAprgd2) {
            // This block's last value is the level at which the next block's first segment starts.
            // With ten segments it is parameter 20.
            n.start = u.fp(2 * kSegmentsPerBlock);
            write_summary(s.next, n);
        }
    }
    s.visited = false;
    write_summary(b, s);
    // A start handed over by the previous block alters the length of rate segments, so the summary
    // is rebuilt from the words just written. Storing last_start afterwards makes this happen once
    // per change.
    if (type == kTypeAprgd2 && s.start != s.last_start) {
        data_summary(b);
        DataSummary again = read_summary(b);
        again.last_start = again.start;
        write_summary(b, again);
    }
    apply_pending_parameters(u, data_summary);
}

uint8_t data_write(const ParameterWriteMessage* m, int16_t* bad_index) {
    const uint8_t r = write_values(m, bad_index);
    // Offline the values went live at once; the summary follows them.
    if (r == blockserver::kWriteOk && !online()) {
        data_summary(m->block());
    }
    return r;
}

float tpgr_min(int16_t block, int n) {
    // The pending type: a block write carries the type and the rate together, and a rate of
    // 0 would divide by zero once both went live.
    const Unit u(block);
    if (!u.valid() || block_type(block) != kTypeAprgd2) {
        return 0.0f;
    }
    return is_rate(u.sp_pending(n)) ? 0.001f : 0.0f;
}
} // namespace

DataSummary read_summary(int block) {
    const StateWords w(block);
    DataSummary s;
    const auto flags = static_cast<uint16_t>(w.word(kFlags));
    s.previous = w.word(kPrevious);
    s.changed = (flags & kChanged) != 0;
    s.last = (flags & kLast) != 0;
    s.end_of_chain = (flags & kEndOfChain) != 0;
    s.visited = (flags & kVisited) != 0;
    s.total = w.f32(kTotal);
    s.count = w.word(kCount);
    s.next = w.word(kNext);
    // These words lie beyond DPROGD's six, so read and write both touch them for APRGD2 alone.
    if (block_type(block) == kTypeAprgd2) {
        s.start = w.f32(kStart);
        s.last_start = w.f32(kLastStart);
    }
    return s;
}

// Overwrites the whole stored summary, so callers begin with read_summary and change just the
// fields they mean to.
void write_summary(int block, const DataSummary& s) {
    const StateWords w(block);
    const uint16_t flags = (s.changed ? kChanged : 0) | (s.last ? kLast : 0) | (s.end_of_chain ? kEndOfChain : 0) |
                           (s.visited ? kVisited : 0);
    w.set_word(kPrevious, s.previous);
    w.set_word(kFlags, static_cast<int16_t>(flags));
    w.set_f32(kTotal, s.total);
    w.set_word(kCount, s.count);
    w.set_word(kNext, s.next);
    if (block_type(block) == kTypeAprgd2) {
        w.set_f32(kStart, s.start);
        w.set_f32(kLastStart, s.last_start);
    }
}

// Reads the type from the third word of the block's pool data; 0 means that no usable block has
// this number.
int16_t block_type(int block) {
    if (block < 0 || block > blockserver::kMaxBlockNumber) {
        return 0;
    }
    const blockserver::InstanceSlot& slot = blockserver::state().instances[block];
    if (slot.data == 0 || slot.row == nullptr) {
        return 0;
    }
    return blockserver::state().data_pool[slot.data + 2];
}

bool is_data_block(int16_t type) { return type == kTypeAprogd || type == kTypeAprgd2 || type == kTypeDprogd; }

// Parameters alternate between time and value, counted from 1: pair 0 uses 1 and 2, pair 3 uses 7
// and 8.
float pair_time(int block, int p) { return Unit(block).fp(2 * p + 1); }
float pair_value(int block, int p) { return Unit(block).fp(2 * p + 2); }
// The types other than APRGD2 have no segment type to read, so their pairs count as plain times.
int16_t pair_type(int block, int p) {
    return block_type(block) == kTypeAprgd2 ? Unit(block).sp(p + 1) : int16_t{kSegTime};
}

// A segment starts where the one before it ended. For pair 0 of APRGD2 that level is the start
// word which the previous block's data_calc fills in.
float pair_start(int block, int p) {
    if (p > 0) {
        return pair_value(block, p - 1);
    }
    return block_type(block) == kTypeAprgd2 ? StateWords(block).f32(kStart) : 0.0f;
}

// For a rate segment the time parameter holds the rate, and the duration is distance over rate:
// from 20 to 80 at a rate of 5 takes 12.
float pair_duration(int block, int p) {
    const float t = pair_time(block, p);
    if (!is_rate(pair_type(block, p))) {
        return t;
    }
    // The negated test also catches a rate that is not a number, which then gives 0 like a zero or
    // negative one.
    if (!(t > 0.0f)) {
        return 0.0f;
    }
    return std::fabs(pair_value(block, p) - pair_start(block, p)) / t;
}

void data_summary(int block) {
    const Unit u(block);
    if (!u.valid()) {
        return;
    }
    // Starting from the stored summary preserves previous, visited and the start levels, which are
    // not recomputed here.
    DataSummary s = read_summary(block);
    s.total = 0;
    s.count = kSegmentsPerBlock;
    s.last = false;
    s.end_of_chain = false;
    for (int p = 0; p < kSegmentsPerBlock; ++p) {
        // An off time ends the program early: found at p = 4, it leaves a count of 4 and a total
        // over pairs 0 to 3.
        if (pair_time(block, p) == kOffTime) {
            s.count = static_cast<int16_t>(p);
            s.last = true;
            break;
        }
        if (is_dwell(pair_type(block, p))) {
            // A dwell holds its level, so its live value is replaced by its start. This must come
            // before the next pair, which takes that value as its own start.
            blockserver::set_pool_float(u.fp_word(2 * p + 2, false), pair_start(block, p));
        }
        s.total += pair_duration(block, p);
    }
    if (!ain_wired(u, 1)) {
        s.last = true;
        s.end_of_chain = true;
    }
    s.next = next_of(u);
    // Raised on each rebuild; data_calc passes it towards the head and programmer_chain_walk
    // clears it.
    s.changed = true;
    write_summary(block, s);
}

// Follows the chain from first, checking types and loops, and adds up durations and segments until
// a block marked last. On entry *s is the segment to start from; *total is added to, so the caller
// must initialise both.
int16_t programmer_chain_walk(int first, int16_t family, int* s, float* total) {
    if (first == 0) {
        return kChainValid;
    }
    std::array<int16_t, blockserver::kMaxBlockNumber + 1> passed{};
    int passed_count = 0;
    int16_t status = kChainValid;
    bool adding = true;
    bool previous_last = false;
    int previous = 0;
    int b = first;
    while (true) {
        const int16_t t = block_type(b);
        if (t != family || !is_data_block(t)) {
            // A missing or foreign block is an error unless the program already ended in the block
            // before it. As previous_last starts false, a bad first block is invalid too.
            if (!previous_last) {
                status = kChainInvalid;
            }
            break;
        }
        DataSummary sm = read_summary(b);
        if (sm.visited) {
            if (!previous_last) {
                status = kChainEndless;
            }
            break;
        }
        if (adding) {
            if (b == first) {
                // In the first block just the segments from *s onward count. With *s = 3 and an
                // off time at pair 6, pairs 3 to 5 are added and *s ends at 5.
                const int base = *s - *s % kSegmentsPerBlock;
                for (int p = *s % kSegmentsPerBlock; p < kSegmentsPerBlock; ++p) {
                    if (pair_time(b, p) == kOffTime) {
                        break;
                    }
                    *total += pair_duration(b, p);
                    *s = base + p;
                }
            } else {
                *total += sm.total;
                *s += sm.count;
            }
        }
        if (b != first) {
            sm.previous = static_cast<int16_t>(previous);
        }
        sm.changed = false;
        sm.visited = true;
        write_summary(b, sm);
        passed[static_cast<std::size_t>(passed_count++)] = static_cast<int16_t>(b);
        // Cleared after this block has been added, so the last block still counts and those behind
        // it are walked without being summed.
        adding = adding && !sm.last;
        previous_last = sm.last;
        // The count test stops the walk once the passed array is full.
        if (sm.end_of_chain || sm.next == 0 || passed_count > blockserver::kMaxBlockNumber) {
            break;
        }
        previous = b;
        b = sm.next;
    }
    // Every exit from the loop arrives here, because a mark left set would look like a loop to the
    // next walk.
    for (int i = 0; i < passed_count; ++i) {
        DataSummary sm = read_summary(passed[static_cast<std::size_t>(i)]);
        sm.visited = false;
        write_summary(passed[static_cast<std::size_t>(i)], sm);
    }
    return status;
}

// The three block types share these functions, which tell them apart through block_type where it
// matters.
void aprogd_init() { data_init(); }
void aprogd_calc() { data_calc(); }
uint8_t aprogd_write_param(const ParameterWriteMessage* m, int16_t* bad_index) { return data_write(m, bad_index); }
void aprgd2_init() { data_init(); }
void aprgd2_calc() { data_calc(); }
uint8_t aprgd2_write_param(const ParameterWriteMessage* m, int16_t* bad_index) { return data_write(m, bad_index); }
void dprogd_init() { data_init(); }
void dprogd_calc() { data_calc(); }
uint8_t dprogd_write_param(const ParameterWriteMessage* m, int16_t* bad_index) { return data_write(m, bad_index); }

// A limit callback receives just the block number, so each segment needs its own function to
// supply n.
float aprgd2_tpgr1_min(int16_t block) { return tpgr_min(block, 1); }
float aprgd2_tpgr2_min(int16_t block) { return tpgr_min(block, 2); }
float aprgd2_tpgr3_min(int16_t block) { return tpgr_min(block, 3); }
float aprgd2_tpgr4_min(int16_t block) { return tpgr_min(block, 4); }
float aprgd2_tpgr5_min(int16_t block) { return tpgr_min(block, 5); }
float aprgd2_tpgr6_min(int16_t block) { return tpgr_min(block, 6); }
float aprgd2_tpgr7_min(int16_t block) { return tpgr_min(block, 7); }
float aprgd2_tpgr8_min(int16_t block) { return tpgr_min(block, 8); }
float aprgd2_tpgr9_min(int16_t block) { return tpgr_min(block, 9); }
float aprgd2_tpgr10_min(int16_t block) { return tpgr_min(block, 10); }

} // namespace zm::blocks
