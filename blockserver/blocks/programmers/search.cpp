// The programmer's search for the actual value along its profile, and how it continues
// after a restart that kept its data.
#include <algorithm>
#include <cmath>

#include "blockserver/blocks/programmers/engine.h"
#include "blockserver/core/device_clock.h"

namespace zm::blocks {

namespace {

// Moves a program to the place in its profile that fits the actual value, or after a restart to
// the place it would have reached meanwhile. search_step either places the program once in its
// current segment, or lets section_search try one segment per call until the value is found or the
// section ends. Between calls the block keeps search_started, search_direction and search_step.
// restart_recovery works on the kept program state and, depending on pwrup, raises search_request,
// advances the program by off_time or both.
enum SearchMode : int16_t { kSearchSeg = 0, kSearchSec = 1, kSearchOff = 2 };

// In a chain each segment's own kind decides; otherwise wmode makes every segment a step or none.
bool step_segment(const Prog& p, int s) {
    if (p.aprgd2_chain()) {
        return is_step(segment_kind(p, s));
    }
    return p.wmode() == 1;
}

// Places the program in segment s at time t by the search rules; true when the actual value
// was found there.
bool search_in_segment(Prog& p, int s, float t) {
    ProgramState& st = *p.st;
    st.segment = static_cast<uint16_t>(s);
    const SegmentPlace at = locate_segment(p, s);
    if (at.block != 0) {
        st.data_block = static_cast<int16_t>(at.block);
    }
    const float wend = segment_end(p, s);
    p.set_wend(wend);
    const float start = segment_start(p, s);
    const float d = segment_duration(p, s);
    const float x = p.xval();
    const bool wired = p.xval_wired();
    const bool time_prio = p.tprio() == 1;
    bool found = false;
    // With search off the time handed in is kept and the actual value plays no part.
    if (p.smode() == kSearchOff) {
        st.elapsed = t;
        st.setpoint = start;
        found = true;
    } else if (step_segment(p, s)) {
        st.elapsed = 0;
        st.setpoint = wend;
        found = (wired && start <= x && x <= wend) || time_prio;
    } else if (time_prio) {
        // Time priority never moves the time. Unwired, the setpoint is read off the ramp: 20 to
        // 100 in 40 gives 40 at t 10.
        st.elapsed = t;
        st.setpoint = wired ? x : start + t * (d != 0 ? (wend - start) / d : 1.0f);
        found = true;
    } else if (!wired) {
        st.elapsed = 0;
        st.setpoint = start;
    } else if (wend == start) {
        st.elapsed = 0;
        st.setpoint = start;
        found = x == start;
    } else if (d != 0) {
        // The time at which the ramp passes x. From 20 to 100 in 40 the slope is 2, so x 50 gives
        // 15 and is found; x 120 gives 50 and parks the program at the end, x 10 gives -5 and
        // parks it at the start. The flat case above keeps the slope from being 0.
        const float tau = (x - start) / ((wend - start) / d);
        if (tau >= 0 && tau <= d) {
            st.elapsed = tau;
            st.setpoint = x;
            found = true;
        } else if (tau > d) {
            st.setpoint = wend;
            st.elapsed = d;
        } else {
            st.elapsed = 0;
            st.setpoint = start;
        }
    } else {
        st.elapsed = 0;
        st.setpoint = wend;
        found = start <= x && x <= wend;
    }
    st.cycles = round_cycles(st.elapsed, p.b.increment);
    st.duration = d;
    st.segment_start_time = time_before_segment(p, s);
    // The rest is derived from tnetto, so tnetto has to be set first.
    p.set_tnetto(st.segment_start_time + st.elapsed);
    p.set_trest(p.rest_of(p.tnetto()));
    ramp_restart(p, st.setpoint);
    return found;
}

// -1 falling, 0 flat, 1 rising.
int direction(const Prog& p, int s) {
    const float d = segment_end(p, s) - segment_start(p, s);
    return d > 0 ? 1 : d < 0 ? -1 : 0;
}

// Clearing search_started as well makes the next request choose its direction afresh.
void end_search(Prog& p) {
    p.b.search_request = 0;
    p.b.search_started = 0;
}

// The first call fixes the way to go and later calls keep it, so the search cannot swing back and
// forth between two segments.
void section_search(Prog& p) {
    ProgramState& st = *p.st;
    ProgrammerBlock& b = p.b;
    const int last = st.last_segment;
    int s = st.segment;
    if (b.search_started == 0) {
        b.search_started = 1;
        int dir = direction(p, s);
        if (dir == 0) {
            // A flat segment continues a section only between two neighbours that both rise or
            // both fall. At a turning point, or beside another flat one, the search ends here.
            if (s > 0 && s < last) {
                const int before = direction(p, s - 1);
                if (before == 0 || before != direction(p, s + 1)) {
                    search_in_segment(p, s, st.elapsed);
                    end_search(p);
                    return;
                }
            }
            dir = s == 0 ? (last > 0 ? direction(p, 1) : 0) : direction(p, s - 1);
        }
        b.search_direction = static_cast<int8_t>(dir);
        const float x = p.xval();
        const float end = segment_end(p, s);
        // A value short of the segment's end sends the search backwards: on a rise from 20 to 100,
        // x 10 gives step -1 and x 120 gives 1.
        const bool behind = (dir > 0 && x < end) || (dir < 0 && x > end);
        b.search_step = static_cast<int8_t>(behind ? -1 : 1);
    }
    if (search_in_segment(p, s, st.elapsed)) {
        end_search(p);
        return;
    }
    const int step = b.search_step;
    // At either end of the profile the program stays where the search has just placed it.
    if ((step < 0 && s == 0) || (step > 0 && s >= last)) {
        end_search(p);
        return;
    }
    const int next = s + step;
    const int dir = direction(p, next);
    // A flat neighbour still belongs to the section; a change of direction ends it.
    if (dir == 0 || dir == b.search_direction) {
        // The next cycle searches the neighbour.
        st.segment = static_cast<uint16_t>(next);
        st.elapsed = step > 0 ? 0.0f : segment_duration(p, next);
        return;
    }
    end_search(p);
}

} // namespace

void search_step(Prog& p) {
    const int16_t mode = p.smode();
    // A program already under way keeps its place; at tnetto 0 it still gets its start setpoint
    // below.
    if (mode == kSearchOff && p.tnetto() != 0) {
        end_search(p);
        return;
    }
    if (mode == kSearchSec && p.tprio() == 0) {
        section_search(p);
        return;
    }
    search_in_segment(p, p.st->segment, p.st->elapsed);
    end_search(p);
}

float off_time(const Prog& p) {
    using namespace zm::blockserver;
    const int16_t* stamp = p.st->stamp;
    const int year = full_year(stamp[5]);
    const ClockFields then{static_cast<int16_t>(year < 0 ? kFirstYear : year), stamp[4], stamp[3], stamp[0], stamp[1],
                           stamp[2]};
    if (!fields_valid(then)) {
        return 0.0f;
    }
    // Full date and time on both sides: an outage counts as long as it was, and a clock set
    // back counts as no time at all.
    const double now = clock_seconds(device_clock().running);
    const double before = clock_seconds(then);
    // Subtracted in double, because float holds whole seconds exactly only up to 16777216, about
    // 194 days.
    const double seconds = std::max(0.0, now - before);
    return static_cast<float>(p.turbo() == 0 ? seconds / 60.0 : seconds);
}

// pwrup 1 keeps the position and asks for a search, 2 advances a running program by the time spent
// off, and other values change nothing. Digital programs take part only in 2.
void restart_recovery(Prog& p) {
    ProgramState& st = *p.st;
    const int16_t mode = p.pwrup();
    if (p.digital && mode != 2) {
        return;
    }
    if (mode == 1) {
        if (st.state == kStRunning && p.xval_wired()) {
            p.b.search_request = 1;
        }
        return;
    }
    if (mode != 2 || st.state != kStRunning) {
        return;
    }
    const float inc = p.b.increment;
    const float target = p.tnetto() + off_time(p);
    if (p.aprgd2_chain()) {
        // A wait segment met on the way stops the advance at its end.
        float t = st.segment_start_time;
        for (int s = st.segment; s <= st.last_segment || p.endless(); ++s) {
            // A wait that begins at or before the target holds the program: with a wait from 30 to
            // 35, targets 32 and 100 both end at 35.
            if (t > target) {
                break;
            }
            const float d = segment_duration(p, s);
            if (is_wait(segment_kind(p, s))) {
                st.segment = static_cast<uint16_t>(s);
                const SegmentPlace at = locate_segment(p, s);
                st.data_block = static_cast<int16_t>(at.block);
                st.duration = d;
                st.elapsed = d;
                st.segment_start_time = t;
                p.set_tnetto(t + d);
                st.cycles = round_cycles(d, inc);
                ramp_over_segment(p);
                st.setpoint = p.wend();
                return;
            }
            t += d;
            // An endless program has no last segment, and segments of zero length never bring t
            // past the target, so the count is capped within the 16 bits of st.segment.
            if (s > 60000) {
                break;
            }
        }
    }
    // Past the end the program rests at the end of its last segment: with total 100 and a last
    // segment of 20, it starts at 80 with 20 elapsed.
    if (target > st.total && !p.endless()) {
        p.set_trest(0);
        p.set_tnetto(st.total);
        st.segment = st.last_segment;
        st.data_block = static_cast<int16_t>(locate_segment(p, st.segment).block);
        st.elapsed = segment_duration(p, st.segment);
        st.duration = st.elapsed;
        st.segment_start_time = p.tnetto() - st.elapsed;
        st.cycles = round_cycles(st.elapsed, inc);
        p.set_wend(segment_end(p, st.segment));
        st.setpoint = p.digital ? segment_end(p, st.segment) : p.wend();
        return;
    }
    p.set_tnetto(target);
    // This call also fills st.elapsed, which the start time below depends on.
    st.segment = static_cast<uint16_t>(segment_at_time(p, target, &st.elapsed));
    st.data_block = static_cast<int16_t>(locate_segment(p, st.segment).block);
    st.segment_start_time = target - st.elapsed;
    st.duration = segment_duration(p, st.segment);
    st.cycles = round_cycles(st.elapsed, inc);
    ramp_over_segment(p);
    p.set_trest(p.rest_of(target));
    if (p.digital) {
        st.setpoint = segment_end(p, st.segment);
    } else if (p.xval_wired()) {
        // The advance went by time alone, so a search then fits the new place to the actual value.
        p.b.search_request = 1;
    }
}

} // namespace zm::blocks
