// TIME2: pulse delay on the real-time clock: after a start edge, a delay, then a duration on.
#include "blockserver/blocks/timers/time2.h"

#include <algorithm>

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/blocks/timers/common.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
// State: delay and duration (s), the time stamp of the running phase, previous start, and
// whether the output phase runs.
enum State { kDelay = 0, kDuration = 2, kStamp = 4, kPreviousStart = 6, kRunning = 7 };
// Until the clock first runs after a cold start no cycle may run: "end" shows 0, and the
// block then waits for a start edge like any other time.
constexpr int16_t kAwaitingClock = -1;
enum Digital { kDisable = 1, kReset = 2, kStartInput = 3 };
enum Output { kZ = 1, kEnd = 2 };

// Days, hours and minutes from `first` on, each inside its range (a record that reached the
// block unchecked may carry any value, which would wrap the seconds).
uint32_t seconds_of(const Unit& u, int first) {
    const auto part = [&](int n, int most) {
        return static_cast<uint32_t>(std::clamp<int>(u.sp(n), 0, most));
    };
    return part(first, 255) * 86400u + part(first + 1, 23) * 3600u + part(first + 2, 59) * 60u;
}
} // namespace

void time2_set_times(int block) {
    const Unit u(block);
    if (u.valid()) {
        const StateWords s(block);
        s.set_u32(kDelay, seconds_of(u, 1));
        s.set_u32(kDuration, seconds_of(u, 4));
    }
}

void time2_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    set_clock_in_use(true);
    if (blockserver::state().device.warm_start != 1) {
        const StateWords s(u.number());
        const bool clock_runs = device_clock().valid;
        s.set_u32(kStamp, 0);
        s.set_word(kPreviousStart, 0);
        s.set_word(kRunning, clock_runs ? 0 : kAwaitingClock);
        u.set_dout(kZ, 0);
        u.set_dout(kEnd, clock_runs ? 1 : 0);
    }
    time2_set_times(u.number());
}

uint8_t time2_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void time2_calc() {
    const Unit u = current_unit();
    uint32_t now = 0;
    if (clock_cycle(u, &now)) {
        const StateWords s(u.number());
        const int16_t start = u.din(kStartInput);
        if (s.word(kRunning) == kAwaitingClock) {
            s.set_word(kRunning, 0);
            u.set_dout(kEnd, 1);
        }
        if (u.din(kReset) == 1) {
            u.set_dout(kEnd, 1);
            s.set_word(kRunning, 0);
            s.set_word(kPreviousStart, 0);
        } else if (u.dout(kEnd) == 0) {
            if (s.word(kRunning) == 0) {
                if (now >= s.u32(kStamp) + s.u32(kDelay)) {
                    s.set_word(kRunning, 1);
                    s.set_u32(kStamp, now);
                }
            } else if (now >= s.u32(kStamp) + s.u32(kDuration)) {
                s.set_word(kRunning, 0);
                s.set_word(kPreviousStart, start);
                u.set_dout(kEnd, 1);
            }
        } else {
            if (start != 0 && s.word(kPreviousStart) == 0) {
                u.set_dout(kEnd, 0);
                s.set_u32(kStamp, now);
            }
            s.set_word(kPreviousStart, start);
        }
        u.set_dout(kZ, u.din(kDisable) == 1 ? 0 : s.word(kRunning) == 1 ? 1 : 0);
    }
    apply_pending_parameters(u, time2_set_times);
}

} // namespace zm::blocks
