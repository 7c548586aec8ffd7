// The programmer engine of APROG and DPROG: chain resolution, states and transitions, the
// time base, segment steps, preset, program reset, the write entry and the stored values.
#include "blockserver/blocks/programmers/engine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "blockserver/blocks/frame/state_words.h"

#include "blockserver/core/catalogue.h"
#include "blockserver/core/device_clock.h"
#include "blockserver/core/device_options.h"
#include "blockserver/core/engineering_store.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

using namespace zm::blockserver;

// ---- The block record in the reserved group.

bool is_programmer(int16_t type) { return type == kTypeAprog || type == kTypeDprog; }

// Copies the block's reserved words out, after checking that the block is a programmer and that
// its reserved area is big enough; the area is measured in 16-bit words, hence the factor 2.
// Callers change their copy and must hand it to write_programmer for the change to last.
bool read_programmer(int block, ProgrammerBlock* b) {
    if (!is_programmer(block_type(block))) {
        return false;
    }
    const InstanceSlot& s = state().instances[block];
    if ((s.layout.stream_link - s.layout.reserved_locals) * 2 < sizeof *b) {
        return false;
    }
    std::memcpy(static_cast<void*>(b), &pool_word(s.data + s.layout.reserved_locals), sizeof *b);
    return true;
}

// Makes none of the checks of read_programmer, so call it only for a block whose read succeeded.
// The whole record is replaced, so a stale copy would undo changes stored since it was read.
void write_programmer(int block, const ProgrammerBlock& b) {
    const InstanceSlot& s = state().instances[block];
    std::memcpy(&pool_word(s.data + s.layout.reserved_locals), static_cast<const void*>(&b), sizeof b);
}

bool Prog::xval_wired() const { return !digital && ain_wired(u, 4); }
bool Prog::din_is_wired(int n) const { return din_wired(u, n); }

// Callers use the APROG output numbers throughout; for DPROG they are translated here, so 7
// becomes 5 and 9 becomes 7. Numbers 1 and 6 have no DPROG counterpart and give 0. For DPROG the
// index must lie in 0..9.
int Prog::ao(int i) const {
    if (!digital) {
        return i;
    }
    static constexpr int kMap[10] = {0, 0, 1, 2, 3, 4, 0, 5, 6, 7};
    return kMap[i];
}

// ---- Segments along the chain.

SegmentPlace locate_segment(const Prog& p, int s) {
    SegmentPlace at;
    int b = p.dblock_input();
    int previous = 0;
    const int16_t family = p.family();
    // Segments are numbered from 0 over the whole chain. Segment 23 takes two hops along the
    // inputs and then pair 3 of the third block. The type is checked before each hop, so a chain
    // that breaks off or changes type gives the default place, which callers recognise by block 0.
    for (int k = s / kSegmentsPerBlock; k > 0; --k) {
        if (block_type(b) != family) {
            return at;
        }
        previous = b;
        b = read_summary(b).next;
    }
    if (block_type(b) != family || !is_data_block(family)) {
        return at;
    }
    at.block = b;
    at.previous = previous;
    at.pair = s % kSegmentsPerBlock;
    return at;
}

// A segment that cannot be located takes no time, so sums over the chain pass over it.
float segment_duration(const Prog& p, int s) {
    const SegmentPlace at = locate_segment(p, s);
    return at.block == 0 ? 0.0f : pair_duration(at.block, at.pair);
}

float segment_end(const Prog& p, int s) {
    const SegmentPlace at = locate_segment(p, s);
    return at.block == 0 ? p.wp0() : pair_value(at.block, at.pair);
}

// A segment starts where the one before it ended: segment 10 takes pair 9 of the previous block,
// which is why locate_segment also reports that block. Segment 0 and places that cannot be found
// start at wp0.
float segment_start(const Prog& p, int s) {
    if (s <= 0) {
        return p.wp0();
    }
    const SegmentPlace at = locate_segment(p, s);
    if (at.block == 0) {
        return p.wp0();
    }
    if (at.pair > 0) {
        return pair_value(at.block, at.pair - 1);
    }
    return at.previous == 0 ? p.wp0() : pair_value(at.previous, kSegmentsPerBlock - 1);
}

int16_t segment_kind(const Prog& p, int s) {
    const SegmentPlace at = locate_segment(p, s);
    return at.block == 0 ? int16_t{kSegTime} : pair_type(at.block, at.pair);
}

// Finds the segment that holds program time x and the time already spent in it. With a first block
// of total 100 and x = 130, that block is skipped whole and 30 is looked up in the second. A time
// exactly on a boundary belongs to the later segment, because both comparisons are strict. The
// search stops at the last segment, so a time beyond the program leaves its excess in *elapsed.
int segment_at_time(const Prog& p, float x, float* elapsed) {
    const int last = p.st->last_segment;
    int s = 0;
    int b = p.dblock_input();
    // Whole blocks first, by their totals, never past a block that ends the chain.
    while (s + kSegmentsPerBlock <= last && block_type(b) == p.family()) {
        const DataSummary sm = read_summary(b);
        if (sm.last || x < sm.total) {
            break;
        }
        x -= sm.total;
        s += kSegmentsPerBlock;
        b = sm.next;
    }
    for (; s < last; ++s) {
        const float d = segment_duration(p, s);
        if (x < d) {
            break;
        }
        x -= d;
    }
    *elapsed = std::max(0.0f, x);
    return s;
}

// The counterpart of segment_at_time: for segment 23 it adds two block totals and the durations of
// segments 20 to 22. A segment beyond the last is first brought back to last_segment.
float time_before_segment(const Prog& p, int s) {
    s = std::min<int>(s, p.st->last_segment);
    float t = 0;
    int k = 0;
    int b = p.dblock_input();
    while (k + kSegmentsPerBlock <= s && block_type(b) == p.family()) {
        const DataSummary sm = read_summary(b);
        t += sm.total;
        k += kSegmentsPerBlock;
        b = sm.next;
    }
    for (; k < s; ++k) {
        t += segment_duration(p, k);
    }
    return t;
}

// Rounds to the nearest cycle, halves upward: 1.25 at an increment of 0.5 is 2.5 cycles and gives
// 3. The negated test also catches a NaN increment, which would slip through a plain comparison
// with 0.
uint32_t round_cycles(float elapsed, float increment) {
    if (!(increment > 0.0f)) {
        return 0;
    }
    return saturate_trunc<uint32_t>(std::floor(static_cast<double>(elapsed) / increment + 0.5));
}

// Ramps from the given value to the end value in the time the segment has left: with duration 10
// and elapsed 4 the ramp lasts 6. The ramp counters start at 0 while the segment's own go on. Set
// wend, duration and elapsed first, as all three are read here.
void ramp_restart(Prog& p, float from) {
    ProgramState& st = *p.st;
    st.ramp_start = from;
    st.ramp_delta = p.wend() - from;
    st.ramp_duration = st.duration - st.elapsed;
    st.ramp_elapsed = 0;
    st.ramp_cycles = 0;
}

// Lays the ramp over the whole segment and enters it at the elapsed time, as a preset into the
// middle of a segment needs. From 20 to 60 over 10, an elapsed time of 4 gives 36. Segment,
// duration, elapsed and cycles must already be set.
void ramp_over_segment(Prog& p) {
    ProgramState& st = *p.st;
    p.set_wend(segment_end(p, st.segment));
    st.ramp_start = segment_start(p, st.segment);
    st.ramp_delta = p.wend() - st.ramp_start;
    st.ramp_duration = st.duration;
    st.ramp_elapsed = st.elapsed;
    st.ramp_cycles = st.cycles;
}

// Gross time is kept as whole units plus a count of cycles: at an increment of 0.25 the fourth
// cycle adds 1 to the total and clears the count. Adding small increments straight to a large
// float would lose them to rounding.
void gross_step(Prog& p) {
    ProgramState& st = *p.st;
    ++st.gross_count;
    if (st.gross_count >= 1.0f / p.b.increment) {
        st.gross_total += 1.0f;
        st.gross_count = 0;
    }
    // Also in the cycle that carries a whole unit over, so the gross time never stands still.
    p.set_out(3, static_cast<float>(st.gross_count) * p.b.increment + st.gross_total);
}

namespace {

// The number of cycles nearest to 0.8 of sample time: 8 at a sample time of 0.1, 4 at 0.2.
// programmer_calc counts them down before it resolves the chain.
int16_t reload_cycles(const Unit& u) { return static_cast<int16_t>(std::floor(0.8 / u.sample_time() + 0.5)); }

// The first data block decides the family: DPROGD for the digital programmer, APROGD or APRGD2 for
// the analogue one. Numbers out of range are turned down before their type is looked up.
bool usable_dblock(const Prog& p, int db) {
    if (db < 0 || db > 1950) {
        return false;
    }
    const int16_t t = block_type(db);
    return p.digital ? t == kTypeDprogd : (t == kTypeAprogd || t == kTypeAprgd2);
}

// Walks the whole chain from the connected block. The walk adds to st.total, so the total is
// cleared first. With an unusable input only the status changes, and programmer_calc resets the
// program in the same cycle.
void resolve_chain(Prog& p) {
    ProgramState& st = *p.st;
    const int db = p.dblock_input();
    if (!usable_dblock(p, db)) {
        st.chain_status = kChainInvalid;
        return;
    }
    st.data_block = static_cast<int16_t>(db);
    st.last_segment = 0;
    st.total = 0;
    int s = 0;
    st.chain_status = programmer_chain_walk(db, block_type(db), &s, &st.total);
    st.last_segment = static_cast<uint16_t>(s);
    build_program_list(p, saturate_trunc<int16_t>(p.b.page.program));
}

// The end value and the ramp of the current segment, after its place changed.
void place_segment(Prog& p) {
    ProgramState& st = *p.st;
    const SegmentPlace at = locate_segment(p, st.segment);
    if (at.block != 0) {
        st.data_block = static_cast<int16_t>(at.block);
    }
}

void program_reset(Prog& p) {
    ProgramState& st = *p.st;
    const float program = program_of(p);
    // Program reset runs in every cycle spent in kStReset, so the countdown is armed only on
    // entering reset or when the program number changes. Armed each time, it would never run out
    // and the chain would never be resolved. The test must stay ahead of set_reset(1), since it
    // reads that output.
    if (program != p.out(7) || p.dout_reset() == 0) {
        p.set_out(7, program);
        p.b.reload = reload_cycles(p.u);
    }
    p.set_reset(1);
    p.set_end(0);
    st.gross_count = 0;
    st.gross_total = 0;
    p.set_out(3, 0);
    st.elapsed = 0;
    st.segment_start_time = 0;
    p.set_trest(0);
    p.set_tnetto(0);
    st.cycles = 0;
    p.set_wend(p.wp0());
    st.setpoint = p.wp0();
    st.segment = 0;
    // A section search cut short by the reset starts afresh next time.
    p.b.search_started = 0;
}

// A stored request counts only while its input is unwired; once wired, the input alone decides.
bool input_or_request(const Prog& p, int din, int16_t value, uint8_t request) {
    return value != 0 || (request != 0 && !p.din_is_wired(din));
}

// Picks the state for this cycle by rank: reset, empty program, preset, search, then run or stop.
// state_action carries it out afterwards. Requests for reset and preset are cleared as they are
// taken, so each acts once.
int16_t next_state(Prog& p, int16_t a) {
    ProgrammerBlock& b = p.b;
    ProgramState& st = *p.st;
    // In mode 2 the function key steps the program on: it starts from reset, asks for a reset at
    // the end, and otherwise switches between run and stop.
    if (p.fkey_mode() == 2 && p.dout_fkey() == 1) {
        if ((a == kStResetRequest || a == kStReset) && p.dout_run() == 0) {
            b.run_latch = 1;
        } else if (a == kStEnd) {
            a = kStResetRequest;
        } else {
            b.run_latch = p.dout_run() == 0 ? 1 : 0;
        }
    }
    const int16_t run = p.din_is_wired(3) ? (p.din_run() != 0 ? 1 : 0) : b.run_latch;
    p.set_run(run);
    int16_t result = a;
    const int db = p.dblock_input();
    const int16_t type = block_type(db);
    if (input_or_request(p, 4, p.din_reset(), b.reset_request)) {
        b.reset_request = 0;
        result = kStResetRequest;
    } else if ((type == kTypeAprogd || type == kTypeDprogd) && pair_time(db, 0) == kOffTime) {
        result = kStResetRequest; // empty program
    } else if (usable_dblock(p, db)) {
        // With smode 1 a search needs a rising edge at the input, so an input held at 1 searches
        // once; in the other modes the level is enough.
        const bool search_edge = p.din_search() != 0 && (p.smode() != 1 || b.search_input_memory == 0);
        if (input_or_request(p, 5, p.din_preset(), b.preset_request) && st.chain_status != kChainInvalid) {
            b.preset_request = 0;
            // A preset from the input takes its value from pset; one from a write command uses the
            // value stored with that command.
            if (p.din_preset() != 0) {
                b.preset_value = p.pset();
            }
            result = kStPreset;
        } else if (!p.digital && (search_edge || b.search_request != 0) && a != kStSearch && p.dout_end() == 0 &&
                   st.chain_status != kChainInvalid) {
            // The state to return to is kept for the end of the search. The test against kStSearch
            // above keeps a search in progress from overwriting it with itself.
            st.saved_state = a;
            b.search_request = 1;
            result = kStSearch;
        } else if (run == 0) {
            result = a == kStRunning ? kStStopped : a;
        } else {
            // Reset goes through kStStart, which prepares the first segment, while a stopped
            // program goes straight back to running and keeps its place.
            result = a == kStReset ? kStStart : a == kStStopped ? kStRunning : a;
        }
    } else {
        result = kStResetRequest;
    }
    // Stored after the edge test, so the next cycle compares with this one.
    b.search_input_memory = p.din_search() != 0 ? 1 : 0;
    return result;
}

void run_time_step(Prog& p) {
    ProgramState& st = *p.st;
    gross_step(p);
    // A halt freezes net time and ramp, while the gross time above goes on counting.
    if (st.state == kStRunning && p.din_halt() == 0 && st.duration != 0) {
        ++st.cycles;
        // Time is cycles times increment rather than a running sum, so rounding errors do not pile
        // up over a long segment. The ramp has a count of its own because it may have restarted in
        // mid-segment.
        st.elapsed = static_cast<float>(st.cycles) * p.b.increment;
        p.set_tnetto(st.segment_start_time + st.elapsed);
        ++st.ramp_cycles;
        st.ramp_elapsed = static_cast<float>(st.ramp_cycles) * p.b.increment;
    }
    p.set_trest(p.rest_of(p.tnetto()));
}

// Half an increment of tolerance keeps float rounding from costing an extra cycle: with duration 1
// and increment 0.1, an elapsed time of 0.99999 already counts as complete.
bool complete(const Prog& p) { return p.st->elapsed >= p.st->duration - p.b.increment * 0.5f; }

void end_program(Prog& p) {
    ProgramState& st = *p.st;
    p.set_end(1);
    // With pend 1 the run output stays set, so the kStEnd action can reset the program and let it
    // start over.
    if (p.pend() != 1) {
        p.set_run(0);
    }
    // The segment now stands one past the last; code that needs the final segment after this must
    // use last_segment.
    ++st.segment;
    p.set_trest(0);
    p.set_tnetto(st.total);
}

// Moves to the next segment: the next data block at a multiple of ten.
void next_segment(Prog& p) {
    ProgramState& st = *p.st;
    ++st.segment;
    // Going from segment 9 to 10 follows the link to the next block. A missing block or one of
    // another type makes the chain invalid, and programmer_calc then resets the program in the
    // same cycle. In an endless program the number goes on rising beyond last_segment.
    if (st.segment % kSegmentsPerBlock == 0) {
        const int16_t next = read_summary(st.data_block).next;
        if (block_type(next) == block_type(st.data_block)) {
            st.data_block = next;
        } else {
            st.chain_status = kChainInvalid;
        }
    }
    st.elapsed = 0;
    st.cycles = 0;
    // The new segment starts at the net time reached, not at the sum of nominal durations, so net
    // time runs on without a jump.
    st.segment_start_time = p.tnetto();
    st.duration = segment_duration(p, st.segment);
    p.set_wend(segment_end(p, st.segment));
}

int16_t aprog_segment_step(Prog& p, int16_t state) {
    ProgramState& st = *p.st;
    int16_t result = kStRunning;
    const bool rgd2 = p.aprgd2_chain();
    // A preset is not judged complete in its own cycle; the next running cycle does that.
    if (complete(p) && state != kStPreset) {
        st.setpoint = segment_end(p, st.segment);
        // A wait segment holds at its end value with run cleared. Once run is set again, the state
        // is already kStWait and the test fails, so the program moves on or ends.
        if (rgd2 && is_wait(segment_kind(p, st.segment)) && (state != kStWait || p.dout_run() == 0)) {
            result = kStWait;
            p.b.run_latch = 0;
            p.set_run(0);
        } else if (st.segment >= st.last_segment && !p.endless()) {
            end_program(p);
            st.setpoint = p.wend();
            result = kStEnd;
        } else {
            next_segment(p);
            // Must follow next_segment, which sets the end value and the remaining time that the
            // new ramp is built from.
            ramp_restart(p, st.setpoint);
        }
    }
    const bool step = rgd2 && is_step(segment_kind(p, st.segment));
    // A step segment, a wmode other than 0 or a ramp without duration goes straight to the end
    // value; the last case also keeps the division below from dividing by 0.
    if (p.wmode() == 0 && st.ramp_duration != 0 && !step) {
        // The ramp never runs past its end value in the cycle that completes it.
        const float t = std::min(st.ramp_elapsed, st.ramp_duration);
        st.setpoint = st.ramp_start + st.ramp_delta * t / st.ramp_duration;
    } else {
        st.setpoint = p.wend();
    }
    return result;
}

float pattern_of_segment(const Prog& p, int s) { return segment_end(p, s); }

// Patterns switch at segment boundaries without a ramp. Unlike the analogue step, a preset to the
// end of the last segment ends the program at once, because completion is tested in that state
// too.
int16_t dprog_segment_step(Prog& p, int16_t state) {
    ProgramState& st = *p.st;
    int16_t result = kStRunning;
    if (complete(p)) {
        if (st.segment >= st.last_segment && !p.endless()) {
            end_program(p);
            // end_program has already moved the segment on, so the final pattern is fetched by
            // last_segment.
            st.setpoint = pattern_of_segment(p, st.last_segment);
            return kStEnd;
        }
        if (state != kStPreset) {
            next_segment(p);
        }
    }
    st.setpoint = p.dout_reset() == 1 ? p.wp0() : pattern_of_segment(p, st.segment);
    return result;
}

int16_t segment_step(Prog& p, int16_t state) {
    return p.digital ? dprog_segment_step(p, state) : aprog_segment_step(p, state);
}

void preset(Prog& p) {
    ProgramState& st = *p.st;
    p.set_end(0);
    p.set_reset(0);
    p.u.set_dout(p.preset_out_pin(), 1);
    const float inc = p.b.increment;
    // With pmode 1 the preset value is a program time, kept within 0 and the total; otherwise it
    // is a segment number counted from 1.
    if (p.pmode() == 1) {
        const float t = std::clamp(p.b.preset_value, 0.0f, st.total);
        p.set_tnetto(t);
        st.segment = static_cast<uint16_t>(segment_at_time(p, t, &st.elapsed));
        st.segment_start_time = t - st.elapsed;
    } else {
        const float v = p.b.preset_value;
        // With last_segment 4, a value of 3 selects segment 2 from its start and 5 selects segment
        // 4. Values below 1 select the first segment. A value of 6 goes to the end of the last
        // segment, with its whole duration elapsed.
        if (v <= static_cast<float>(st.last_segment) + 1.0f) {
            st.segment = v < 1.0f ? 0 : static_cast<uint16_t>(std::trunc(v - 1.0f));
            st.segment_start_time = time_before_segment(p, st.segment);
            p.set_tnetto(st.segment_start_time);
            st.elapsed = 0;
        } else {
            st.segment = st.last_segment;
            p.set_tnetto(st.total);
            st.elapsed = segment_duration(p, st.segment);
            st.segment_start_time = p.tnetto() - st.elapsed;
        }
    }
    // The cycle count must match the elapsed time, or the next running step would compute the
    // elapsed time from the old count. Duration follows next, because ramp_over_segment reads
    // both.
    st.cycles = round_cycles(st.elapsed, inc);
    place_segment(p);
    p.set_trest(p.rest_of(p.tnetto()));
    st.duration = segment_duration(p, st.segment);
    gross_step(p);
    ramp_over_segment(p);
}

void reset_to_input(Prog& p) {
    program_reset(p);
    p.st->data_block = p.dblock_input();
}

// Carries out the state chosen by next_state and leaves the state the next cycle starts from.
void state_action(Prog& p) {
    ProgramState& st = *p.st;
    ProgrammerBlock& b = p.b;
    switch (st.state) {
    case kStReset:
        program_reset(p);
        break;
    case kStStopped:
        p.set_run(0);
        gross_step(p);
        break;
    case kStStart:
        p.set_end(0);
        p.set_reset(0);
        if (st.chain_status == kChainValid || st.chain_status == kChainEndless) {
            if (p.digital) {
                st.segment = 0;
                st.duration = segment_duration(p, 0);
                st.setpoint = pattern_of_segment(p, 0);
            } else {
                // The analogue programmer starts with a search: the next cycle finds this request,
                // saves kStRunning and enters kStSearch. The digital one begins at segment 0
                // directly.
                b.search_request = 1;
            }
            st.state = kStRunning;
        } else {
            st.state = kStReset;
            p.set_run(0);
        }
        break;
    case kStRunning:
        run_time_step(p);
        st.state = segment_step(p, st.state);
        break;
    case kStPreset:
        preset(p);
        st.state = segment_step(p, st.state);
        break;
    case kStEnd:
        p.set_end(1);
        // With pend 1 the run latch survives the reset, so the program repeats; with pend 2 it is
        // cleared and the program stays in reset. With other values the program remains at its
        // end.
        if (p.pend() == 1) {
            reset_to_input(p);
            st.state = kStReset;
        } else {
            b.run_latch = 0;
            if (p.pend() == 2) {
                reset_to_input(p);
                st.state = kStReset;
            }
        }
        break;
    case kStSearch:
        search_step(p);
        gross_step(p);
        if (b.search_request == 0) {
            // A search begun from reset without run stops at the place it found; returning to the
            // reset state would throw that place away.
            if ((st.saved_state == kStResetRequest || st.saved_state == kStReset) && p.dout_run() == 0) {
                st.state = kStStopped;
                p.set_reset(0);
            } else {
                st.state = st.saved_state;
            }
        }
        break;
    case kStWait:
        gross_step(p);
        st.state = segment_step(p, st.state);
        break;
    default:
        // kStResetRequest ends up here. The run latch is left alone, so a program whose latch is
        // still set can start again from kStReset.
        reset_to_input(p);
        st.state = kStReset;
        p.set_run(0);
        break;
    }
}

void take_stamp(ProgramState& st) {
    const ClockFields& c = device_clock().running;
    st.stamp[0] = c.hour;
    st.stamp[1] = c.minute;
    st.stamp[2] = c.second;
    st.stamp[3] = c.day;
    st.stamp[4] = c.month;
    // Only the last two digits of the year are kept, 2031 as 31.
    st.stamp[5] = static_cast<int16_t>(c.year % 100);
    st.stamp[6] = device_clock().weekday;
}

void after_store(int block) {
    // Reads the record afresh, as it runs after programmer_calc has stored its own copy.
    Prog p(block, block_type(block) == kTypeDprog);
    if (read_programmer(block, &p.b)) {
        page_limits(p);
        write_programmer(block, p.b);
    }
}

bool online() { return state().device.run_state == kRunOnline; }

} // namespace

// ---- Entries.

void programmer_init(bool digital) {
    Prog p(current_instance(), digital);
    if (!p.u.valid() || !read_programmer(p.u.number(), &p.b)) {
        return;
    }
    p.u.make_config_live();
    ProgrammerBlock& b = p.b;
    // A warm start keeps the last completed record and marks it kStRestarted; the first cycle that
    // runs the state machine restores the saved state and calls restart_recovery.
    if (state().device.warm_start == 1 && b.initialised != 0) {
        ProgramState& st = b.records[b.toggle];
        st.saved_state = st.state;
        st.state = kStRestarted;
    } else {
        b = ProgrammerBlock{};
        b.toggle = 0;
        // program_reset writes through p.st, so the pointer must be set before the call.
        p.st = &b.records[0];
        // With turbo 0 the sample time is divided by 60: a sample time of 0.6 advances the program
        // by 0.01 per cycle, with turbo by 0.6.
        b.increment = p.u.sample_time() * (p.turbo() == 0 ? 0.016666668f : 1.0f);
        program_reset(p);
        p.st->state = kStReset;
        b.program_number = 1.0f;
        b.reload = reload_cycles(p.u);
        b.master = 0;
    }
    b.initialised = 1;
    p.u.set_aout(p.ao(9), static_cast<float>(p.u.number()));
    p.st = &b.records[b.toggle];
    page_setup(p);
    record_cascades(p);
    page_limits(p);
    write_programmer(p.u.number(), b);
    // The page record is addressed in pool words, so the byte offset of the page within the block
    // is halved.
    state().instances[p.u.number()].page_record =
        state().instances[p.u.number()].data + state().instances[p.u.number()].layout.reserved_locals +
        static_cast<uint32_t>(offsetof(ProgrammerBlock, page) / 2);
}

void programmer_calc(bool digital) {
    Prog p(current_instance(), digital);
    if (!p.u.valid() || !read_programmer(p.u.number(), &p.b)) {
        return;
    }
    ProgrammerBlock& b = p.b;
    page_requests(p);
    // The cycle works on a copy; the record last completed stays whole until the toggle flips.
    b.records[b.toggle ^ 1] = b.records[b.toggle];
    p.st = &b.records[b.toggle ^ 1];
    ProgramState& st = *p.st;
    // The chain is resolved in the cycle in which the countdown reaches 0. Until then the state
    // machine below is skipped.
    if (b.reload > 0 && --b.reload == 0) {
        resolve_chain(p);
    }
    const int db = p.dblock_input();
    if (!usable_dblock(p, db)) {
        st.chain_status = kChainInvalid;
    } else if (b.reload < 1) {
        if (st.chain_status == kChainInvalid || st.data_block == 0) {
            st.data_block = static_cast<int16_t>(db);
        }
        if (read_summary(st.data_block).changed) {
            // New data in the block of the running segment: the chain is walked again from it.
            st.duration = segment_duration(p, st.segment);
            st.last_segment = st.segment;
            // The part already run is kept: the total restarts at the running segment's start
            // time, and the walk adds the durations from there on.
            st.total = st.segment_start_time;
            bool broken = false;
            // Clears the change marks of the blocks before the running one, whose new values no
            // longer matter to this pass. The guard ends the loop if the links run in a circle
            // without meeting the running block.
            for (int k = db, guard = 0; k != st.data_block && guard <= kMaxBlockNumber; ++guard) {
                if (block_type(k) != block_type(db)) {
                    broken = true;
                    break;
                }
                DataSummary sm = read_summary(k);
                sm.changed = false;
                write_summary(k, sm);
                k = sm.next;
            }
            if (broken || block_type(st.data_block) != block_type(db)) {
                st.chain_status = kChainInvalid;
            } else {
                int s = st.segment;
                st.chain_status = programmer_chain_walk(st.data_block, block_type(db), &s, &st.total);
                st.last_segment = static_cast<uint16_t>(s);
                p.set_trest(p.rest_of(p.tnetto()));
                // If time is left, the ramp goes on from the present set-point, so new data causes
                // no jump: with elapsed 4 and a duration changed from 10 to 12, the new end value
                // is reached in 8.
                if (st.elapsed <= st.duration) {
                    p.set_wend(segment_end(p, st.segment));
                    ramp_restart(p, st.setpoint);
                }
            }
        } else {
            // Taken again in each cycle that runs the state machine, so a change of turbo acts on
            // a running program.
            b.increment = p.u.sample_time() * (p.turbo() == 0 ? 0.016666668f : 1.0f);
            if (st.state == kStRestarted) {
                st.state = st.saved_state;
                restart_recovery(p);
            }
            st.state = next_state(p, st.state);
            take_stamp(st);
            // Cleared ahead of state_action, so the preset output is on only in cycles that carry
            // out a preset.
            p.u.set_dout(p.preset_out_pin(), 0);
            state_action(p);
        }
        // Hands wp0 to the first APRGD2 block, which uses it as the start value of its first pair.
        if (block_type(db) == kTypeAprgd2) {
            DataSummary sm = read_summary(db);
            sm.start = p.wp0();
            write_summary(db, sm);
        }
    }
    // Catches a chain found invalid anywhere in this cycle. Clearing the latch keeps the program
    // from starting by itself once the chain is mended.
    if (st.chain_status == kChainInvalid) {
        program_reset(p);
        st.state = kStReset;
        p.set_run(0);
        b.run_latch = 0;
    }
    // Segments are shown counted from 1; 0 means the program is in reset.
    p.set_out(5, st.state == kStReset && st.elapsed == 0 && st.segment == 0 ? 0.0f
                                                                             : static_cast<float>(st.segment + 1));
    if (p.trest() < 0) {
        p.set_trest(0);
    }
    slave_link(p);
    p.set_out(8, p.dout_reset() == 1 ? 0.0f : std::max(0.0f, st.duration - st.elapsed));
    if (p.digital) {
        if (p.manual() == 1) {
            st.setpoint = b.manual_pattern;
        }
        // The decimal digits of the pattern are its bits, lowest first: 101 sets outputs 5 and 7
        // and clears 6 and 8 to 10. The sign and any fraction are dropped.
        double pattern = std::fabs(std::trunc(static_cast<double>(st.setpoint)));
        for (int k = 0; k < 6; ++k) {
            const double digit = std::fmod(pattern, 10.0);
            p.u.set_dout(5 + k, digit >= 1.0 ? 1 : 0);
            pattern = std::trunc(pattern / 10.0);
        }
    } else {
        // In manual mode the output keeps the value written by command 305, while the program goes
        // on computing its own set-point. The limits w0 and w100 apply in both cases.
        if (p.manual() != 1) {
            p.u.set_aout(1, st.setpoint);
        }
        float wp = p.u.aout(1);
        if (wp < p.w0()) {
            wp = p.w0();
        }
        if (wp > p.w100()) {
            wp = p.w100();
        }
        p.u.set_aout(1, wp);
    }
    page_publish(p);
    // The flip makes the working record the current one. The block must be stored before pending
    // parameters are applied, because after_store reads it back and writes it again.
    b.toggle ^= 1;
    write_programmer(p.u.number(), b);
    apply_pending_parameters(p.u, after_store);
}

namespace {

// A read is answered in the request itself, from offset 4. The length in bytes goes back through
// the pointer that write_commands receives as bad_index.
void reply(const ParameterWriteMessage* m, int16_t* length, float v) {
    auto* msg = const_cast<ParameterWriteMessage*>(m);
    msg->put<float>(4, v);
    *length = 4;
}
void reply(const ParameterWriteMessage* m, int16_t* length, int16_t v) {
    auto* msg = const_cast<ParameterWriteMessage*>(m);
    msg->put<int16_t>(4, v);
    *length = 2;
}
void reply_byte(const ParameterWriteMessage* m, int16_t* length, uint8_t v) {
    auto* msg = const_cast<ParameterWriteMessage*>(m);
    msg->bytes[4] = v;
    *length = 1;
}

// Single-value commands: 0/1 flags.
bool flag_value(const ParameterWriteMessage* m, uint8_t* out) {
    const int16_t v = m->short_value();
    if (v != 0 && v != 1) {
        return false;
    }
    *out = static_cast<uint8_t>(v);
    return true;
}

// Codes of 0 and below read, positive codes write. A code that does not fit the programmer type
// breaks out of its switch and is reported as not handled.
uint8_t write_commands(Prog& p, const ParameterWriteMessage* m, int16_t* bad_index, bool* handled) {
    ProgrammerBlock& b = p.b;
    const ProgramState& st = b.records[b.toggle];
    const int code = m->code();
    *handled = true;
    const bool dig = p.digital;
    // Reads.
    switch (code) {
    case 0: {
        if (b.initialised == 0) {
            return kWriteNotNow;
        }
        // Run, end, reset, invalid and endless take bits 0 to 4, so a running endless program
        // answers 17.
        const auto v = static_cast<uint8_t>((p.dout_run() != 0 ? 1 : 0) | (p.dout_end() != 0 ? 2 : 0) |
                                            (p.dout_reset() != 0 ? 4 : 0) | (st.chain_status == 1 ? 8 : 0) |
                                            (st.chain_status == 2 ? 16 : 0));
        reply_byte(m, bad_index, v);
        return kWriteOk;
    }
    case -1:
        if (b.initialised == 0) {
            return kWriteNotNow;
        }
        if (dig) {
            uint8_t bits = 0;
            for (int k = 0; k < 6; ++k) {
                // Outputs 5 to 10 become bits 0 to 5: with only 5 and 7 on, the answer is 5.
                bits = static_cast<uint8_t>(bits | (p.u.dout(5 + k) != 0 ? 1u << k : 0u));
            }
            reply_byte(m, bad_index, bits);
        } else {
            reply_byte(m, bad_index, static_cast<uint8_t>((p.manual() << 1) | (p.din_halt() != 0 ? 1 : 0)));
        }
        return kWriteOk;
    case -9:
        if (!dig) {
            break;
        }
        if (b.initialised == 0) {
            return kWriteNotNow;
        }
        reply_byte(m, bad_index, static_cast<uint8_t>((p.manual() << 1) | (p.din_halt() != 0 ? 1 : 0)));
        return kWriteOk;
    case -2: reply(m, bad_index, p.out(7)); return kWriteOk;
    case -3: reply(m, bad_index, p.out(2)); return kWriteOk;
    case -4: reply(m, bad_index, p.out(3)); return kWriteOk;
    case -6: reply(m, bad_index, p.out(4)); return kWriteOk;
    case -8: reply(m, bad_index, p.out(5)); return kWriteOk;
    case -11: reply(m, bad_index, p.out(8)); return kWriteOk;
    case -5:
        if (dig) break;
        reply(m, bad_index, p.u.aout(1));
        return kWriteOk;
    case -7:
        if (dig) break;
        reply(m, bad_index, p.out(6));
        return kWriteOk;
    case -300: reply(m, bad_index, b.program_number); return kWriteOk;
    case -304: reply(m, bad_index, b.preset_value); return kWriteOk;
    case -305: reply(m, bad_index, dig ? st.setpoint : p.u.aout(1)); return kWriteOk;
    case -500: reply(m, bad_index, static_cast<int16_t>(b.run_latch)); return kWriteOk;
    case -501: reply(m, bad_index, static_cast<int16_t>(b.reset_request)); return kWriteOk;
    case -502:
        if (dig) break;
        reply(m, bad_index, static_cast<int16_t>(b.search_request));
        return kWriteOk;
    case -503: reply(m, bad_index, static_cast<int16_t>(b.key_state)); return kWriteOk;
    case -504: reply(m, bad_index, p.manual()); return kWriteOk;
    default:
        break;
    }
    // Commands.
    switch (code) {
    case 300: {
        if (b.progno_source != 0) {
            return kWriteNotAllowed;
        }
        const float v = m->float_value();
        // Written as a negated range so that NaN is refused too; the other float commands do the
        // same.
        if (!(v >= 1.0f && v <= static_cast<float>(p.recmax()))) {
            return kWriteOutOfLimits;
        }
        b.program_number = v;
        return kWriteOk;
    }
    case 304: {
        if (p.din_is_wired(5)) {
            return kWriteNotAllowed;
        }
        const float v = m->float_value();
        // Only the general range is checked here; preset() fits the value to the actual program
        // when it carries out the request.
        const bool ok = p.pmode() == 1 ? v >= 0.0f && v <= 959999.0f : v >= 1.0f && v <= 999.0f;
        if (!ok) {
            return kWriteOutOfLimits;
        }
        b.preset_value = v;
        b.preset_request = 1;
        return kWriteOk;
    }
    case 305: {
        // Outside manual mode the value is acknowledged but not taken over.
        if (p.manual() != 1) {
            return kWriteOk;
        }
        const float v = m->float_value();
        if (dig) {
            if (!(v >= 0.0f && v <= 111111.0f)) {
                return kWriteOutOfLimits;
            }
            // Kept in the block because programmer_calc puts it in place of the set-point in each
            // manual cycle; the analogue value goes straight to the output instead.
            b.manual_pattern = v;
        } else {
            if (!(v >= p.w0() && v <= p.w100())) {
                return kWriteOutOfLimits;
            }
            p.u.set_aout(1, v);
        }
        return kWriteOk;
    }
    case 500:
    case 501:
    case 502: {
        if (code == 502 && dig) {
            break;
        }
        const int din = code == 500 ? 3 : code == 501 ? 4 : 6;
        // A wired input has the say over run, reset and search, so the command is refused rather
        // than stored.
        if (p.din_is_wired(din)) {
            return kWriteNotAllowed;
        }
        uint8_t v = 0;
        if (!flag_value(m, &v)) {
            return kWriteOutOfLimits;
        }
        (code == 500 ? b.run_latch : code == 501 ? b.reset_request : b.search_request) = v;
        return kWriteOk;
    }
    case 503: {
        uint8_t v = 0;
        if (!flag_value(m, &v)) {
            return kWriteOutOfLimits;
        }
        b.key_state = v;
        return kWriteOk;
    }
    case 504: {
        // Manual mode can be switched only while its release input is wired and reads 1.
        if (!p.din_is_wired(p.manfree_pin()) || p.u.din(p.manfree_pin()) != 1) {
            return kWriteNotAllowed;
        }
        uint8_t v = 0;
        if (!flag_value(m, &v)) {
            return kWriteOutOfLimits;
        }
        p.u.set_dout(p.manual_out_pin(), v);
        return kWriteOk;
    }
    default:
        break;
    }
    *handled = false;
    return kWriteUnknownCode;
}

// DPROG's power-up choice: only "Cont.Prog" and "Cont.Time"; X06..X01 continue the time only
// on a device with a real-time clock.
bool dprog_pwrup_ok(int16_t v) {
    const blockserver::BuildData& b = blockserver::build_data();
    if (b.line == 'X' && b.version <= 6) {
        return v == 0 || (v == 2 && (blockserver::state().hardware.flags & blockserver::kHardwareClock) != 0);
    }
    return v == 0 || v == 2;
}

} // namespace

uint8_t programmer_write(bool digital, const ParameterWriteMessage* m, int16_t* bad_index) {
    *bad_index = 0;
    Prog p(m->block(), digital);
    if (!p.u.valid() || !read_programmer(p.u.number(), &p.b)) {
        return kWriteUnknownCode;
    }
    const int code = m->code();
    if (code >= kCodeFloatParam && code <= kCodeAllConfig) {
        if (digital && code == kCodeShortConfig && !dprog_pwrup_ok(m->short_value())) {
            return kWriteOutOfLimits;
        }
        // The counts are checked first, so the power-up choice is read only from a message that
        // really holds the group.
        if (digital && code == kCodeAllConfig && check_message_counts(*m, 5, 0) == kWriteOk &&
            !dprog_pwrup_ok(m->group_short(0))) {
            *bad_index = 1;
            return kWriteOutOfLimits;
        }
        const uint8_t r = write_values(m, bad_index);
        // Online, programmer_calc brings the page limits up to date through after_store; offline
        // that has to happen here.
        if (r == kWriteOk && !online() && (code < kCodeShortConfig || code == kCodeAllParams)) {
            page_limits(p);
            write_programmer(p.u.number(), p.b);
        }
        return r;
    }
    bool handled = false;
    const uint8_t r = write_commands(p, m, bad_index, &handled);
    // Reads leave the block as it is, so only successful positive codes store it.
    if (handled && r == kWriteOk && code > 0) {
        write_programmer(p.u.number(), p.b);
    }
    return handled ? r : kWriteUnknownCode;
}

} // namespace zm::blocks
