// Self-tuning and parameter sets: wait for rest, step the output, fit the step response for
// its steepest slope and delay time, and derive the parameters of the active set.
#include <cmath>

#include "blockserver/blocks/controllers/stages.h"

namespace zm::blocks {
namespace {

// The order counts: identification tests phase >= kDone to catch both kinds of success and the
// abort.
enum Phase : uint8_t { kIdle = 0, kWaitStart = 1, kStepped = 2, kResponse = 3, kDone = 4, kDoneEstimated = 5, kAbort = 6 };
// Chooses which drift rest_detection accepts as rest: none, only drift that does not run in the
// direction of the coming step, or any constant drift, which is then subtracted.
enum OCond : uint8_t { kGradZero = 0, kGradAgainst = 1, kGradAny = 2 };

// Returns a reference into the parameter record, so an assignment to it stores the set. An index
// past the end gives the last set, and a set_count of 0 counts as 1.
ParamSet& tuning_set(const Core& c) {
    const int n = c.par.set_count > 0 ? c.par.set_count : 1;
    return c.par.sets[c.par.tuning_set < n ? c.par.tuning_set : n - 1];
}

uint8_t bounded_set(const Core& c, uint8_t index) {
    const int n = c.par.set_count > 0 ? c.par.set_count : 1;
    return static_cast<uint8_t>(index < n ? index : n - 1);
}

void param_set_switch(const Core& c) {
    ControllerState& st = c.st;
    st.set_changed = 0;
    st.reinit = st.reinit || st.param_reload;
    switch (c.cfg.set_source()) {
    case 2: {
        const uint8_t sel = bounded_set(c, c.in.set_selection);
        if (sel != st.set_in_use) {
            // Only this source writes the retained record, from which tuning_init takes the set
            // after a restart.
            c.ret.param_set = st.set_in_use = sel;
            st.set_changed = 1;
            st.reinit = 1;
        }
        break;
    }
    case 3: {
        const uint8_t sel = bounded_set(c, c.in.parno_set);
        if (sel != st.set_in_use) {
            st.set_in_use = sel;
            st.reinit = 1;
        }
        break;
    }
    default:
        c.in.parno_set = 0;
        st.set_in_use = 0;
        break;
    }
    // Copied afresh on each call, so a change made only to st.active is lost at the next call
    // unless it was stored in par.sets.
    st.active = c.par.sets[st.set_in_use];
    if (c.in.reload_marker == st.set_in_use) {
        st.reinit = 1;
    }
    c.out.set_in_use = st.set_in_use;
}

void restart_rest_detection(ControllerState& st) { st.rest_restart = 1; }

void set_output_base(const Core& c, float y) {
    c.in.output_base = y;
    c.st.first_take = 1;
}
void set_output_step(const Core& c, float step) {
    c.in.output_step = step;
    c.st.step_add = 1;
}

// Direction and ocond are read again from the configuration because a two-sided run changes both.
// Ownership of the output is released later, in state 0, once the request is gone.
void end_tuning(const Core& c) {
    ControllerState& st = c.st;
    c.out.o_run = 0;
    st.direction = c.cfg.cmode() == 0;
    restart_rest_detection(st);
    st.ocond = c.cfg.ocond();
    st.tstate = 0;
}

void store_tuned_set(const Core& c) {
    tuning_set(c) = c.st.active;
    c.st.set_stored = c.st.set_changed = 1;
}

// States: 0 idle and start, 1 closing the actuator, 2 waiting for rest, 3 first response, 4
// settling in automatic, 5 cooling response, 6 storing, 7 error. The phase is set by
// identification, which runs later in the same cycle, so a new phase is acted on one cycle after
// it arises.
void tuning_machine(const Core& c) {
    ControllerState& st = c.st;
    ControllerRetained& ret = c.ret;
    const ControllerParams& par = c.par;
    switch (st.tstate) {
    case 0:
        if (!st.tune_requested) {
            st.tuning_owns = st.tuning_suppress = 0;
            st.phase = kIdle;
            break;
        }
        c.out.o_run = 1;
        c.out.o_err = 0;
        ret.ores_heat = ret.ores_cool = 0;
        ret.tu_heat = ret.vmax_heat = ret.tu_cool = ret.vmax_cool = 0;
        st.active = tuning_set(c);
        // Short cycle times for the experiment; 4 * ts is also the lower bound that
        // tuning_compute_params applies to its result.
        st.active.tp1 = st.active.tp2 = 4 * st.ts;
        st.control_reset = 1;
        st.saved_w = st.w_pct;
        st.ready = 0;
        // Stepping with feedback falls back to stepping without it when the feedback has failed,
        // as moves can then no longer be measured.
        st.run_kind = st.kind == 1 && c.in.ypf ? 2 : st.kind;
        if (st.run_kind == 2) {
            st.base = par.yoptm;
            // With no position to read, the closed end serves as zero: state 1 waits for it and
            // then steps by base, which makes that step an absolute position.
            set_output_step(c, -110.0f);  // drive the actuator fully closed first
        } else {
            // Reads st.manual as the operator left it, so it must come before manual is forced to
            // 1 below. In manual the present output stays the operating point, and a rest already
            // found remains valid.
            st.base = st.manual ? c.out.y : par.yoptm;
            if (!st.manual) {
                restart_rest_detection(st);
            }
            if (st.run_kind == 0) {
                set_output_base(c, st.base);
            } else {
                set_output_step(c, st.base - c.out.y);
            }
        }
        st.manual = st.tuning_owns = st.tuning_suppress = 1;
        st.phase = kIdle;
        st.tstate = st.run_kind == 2 ? 1 : 2;
        break;
    case 1:
        st.saved_w = st.w_pct;
        if (st.phase == kAbort) {
            st.tstate = 7;
        } else if (!st.step_add && !st.motor_moving) {
            set_output_step(c, st.base);
            st.tstate = 2;
        }
        break;
    case 2:
        st.saved_w = st.w_pct;
        if (st.phase == kStepped) {
            st.before = st.run_kind == 2 ? st.base : st.filt_y;
            // filt_x has the drift taken out; adding it back gives the real value at the step,
            // which becomes the set point of the settling phase.
            st.rest_value = st.filt_x + static_cast<float>(st.rest_counter) * st.slope;
            float next;
            if (st.run_kind == 0) {
                // dy is the step left after the limits: from 90 with dyopt = 20 and ymax = 100 it
                // is 10, not 20. From 97 it is 3, which identification rejects as too small.
                next = clamp_float(st.before + par.dyopt, par.ymin, par.ymax);
                set_output_base(c, next);
            } else {
                next = clamp_float(st.before + par.dyopt, 0, 100);
                set_output_step(c, next - st.before);
            }
            st.dy = next - st.before;
            // Holds filt_x and filt_y at their values before the step; filt_x is the zero line of
            // the response.
            st.freeze = 1;
            st.tstate = 3;
        } else if (st.phase == kAbort) {
            ret.ores_heat = st.outcome;
            st.tstate = 7;
        }
        break;
    case 3:
        if (st.phase == kDone) {
            // Identification works in cycles, the retained results in seconds: with ts = 0.5, tu =
            // 40 becomes 20 and vmax = 0.01 becomes 0.02.
            ret.tu_heat = st.tu * st.ts;
            ret.vmax_heat = st.vmax / st.ts;
            ret.ores_heat = st.outcome;
            tuning_compute_params(c, 0, st.tu, st.vmax);
            if (st.two_sided) {
                // Run in automatic on the new heating parameters until the process settles,
                // then identify the cooling side.
                tuning_set(c) = st.active;
                // Shortened only after the set was stored, so the heating result is kept intact
                // even if the cooling side aborts.
                st.active.tp2 = 4 * st.ts;
                st.control_reset = 1;
                st.manual = 0;
                st.saved_w = st.rest_value;
                st.direction = !st.direction;
                st.set_stored = st.set_changed = 1;
                // Already scaled to a 100 % step; tuning_accept_slope needs it to separate cooling
                // from the heating that is taken away.
                st.heat_vmax = st.vmax;
                st.ocond = kGradZero;
                restart_rest_detection(st);
                st.phase = kIdle;
                st.tstate = 4;
            } else {
                st.tstate = 6;
            }
        } else if (st.phase == kDoneEstimated || st.phase == kAbort) {
            // An estimate is not good enough for heating: the figures are recorded, but no set is
            // stored.
            ret.tu_heat = st.tu * st.ts;
            ret.vmax_heat = st.vmax / st.ts;
            ret.ores_heat = st.outcome;
            st.tstate = 7;
        }
        break;
    case 4:
        // The flag is borrowed here to mean not yet settled and holds back the cooling step in
        // identification. With w_pct = 60, x_pct must come within 6.
        st.motor_moving = std::fabs(st.w_pct - st.x_pct) > 0.1f * st.w_pct;
        st.saved_w = st.rest_value;
        if (st.phase == kStepped) {
            st.manual = 1;
            st.before = st.filt_y;
            // The cooling step goes to an absolute output, not one relative to the present: from
            // 40 with dyopt = 20 and limits that allow it, next is -20 and dy is -60.
            const float next = clamp_float(-par.dyopt, par.ymin, par.ymax);
            set_output_base(c, next);
            st.dy = next - st.before;
            st.freeze = 1;
            st.tstate = 5;
        } else if (st.phase == kAbort) {
            ret.ores_cool = st.outcome;
            st.tstate = 7;
        }
        break;
    case 5:
        if (st.phase == kDone || st.phase == kDoneEstimated || st.phase == kAbort) {
            ret.tu_cool = st.tu * st.ts;
            ret.vmax_cool = st.vmax / st.ts;
            ret.ores_cool = st.outcome;
            if (st.phase == kDone) {
                tuning_compute_params(c, 1, st.tu, st.vmax);
            } else if (st.phase == kDoneEstimated) {
                tuning_compute_params(c, 2, st.tu, st.vmax);
            } else {
                // A failed cooling side does not fail the run; the shortened tp2 is replaced and
                // the set is still stored.
                st.active.tp2 = st.active.tp1;
            }
            st.tstate = 6;
        }
        break;
    case 6:
        store_tuned_set(c);
        end_tuning(c);
        break;
    case 7:
        // The error stays and tuning keeps the output until the request is withdrawn.
        c.out.o_err = 1;
        if (!st.tune_requested) {
            end_tuning(c);
        }
        break;
    default:
        end_tuning(c);
        break;
    }
}

// Rest detection; returns the drift-corrected x% and saved w%.
void rest_detection(const Core& c, float& x, float& w) {
    ControllerState& st = c.st;
    const float y = c.out.y;
    const float cycles_per_minute = 60.0f / st.ts;
    if (st.rest_restart) {
        st.rest_restart = 0;
        st.moving = 1;
        st.rest_counter = 0;
        st.slope = 0;
        st.window_ref = st.rest_ref = x;
        st.filt_y = y;
        st.filt_x = x;
        st.freeze = 0;
    }
    if (st.ocond == kGradZero) {
        // No slope is measured in this mode; a movement of more than 0.5 simply restarts the wait
        // from the present values.
        if (st.moving) {
            st.rest_counter = 0;
            st.slope = 0;
            st.moving = 0;
            st.rest_ref = x;
            st.filt_y = y;
        }
    } else if (st.moving && st.rest_counter > static_cast<int32_t>(cycles_per_minute) / 2) {
        // Mean slope per cycle over a window of just over half a minute: at ts = 0.5 it closes at
        // 61 cycles, and a rise of 0.61 gives 0.01.
        st.slope = (x - st.window_ref) / static_cast<float>(st.rest_counter);
        st.window_ref = x;
        st.rest_counter = 0;
        if (st.ocond == kGradAgainst) {
            const float s = st.direction ? st.slope : -st.slope;
            // A drift of 0.05 % per minute or more in the direction of the step still counts as
            // moving, and another window follows.
            st.moving = s >= 0.05f / cycles_per_minute;
        } else {
            st.moving = 0;
        }
        st.rest_ref = x;
        st.filt_y = y;
    }
    // Both values shift by the same amount, so w - x is unchanged. The counter also runs on while
    // frozen, so the drift is taken out of the response too.
    const float drift = static_cast<float>(st.rest_counter) * st.slope;
    x -= drift;
    w -= drift;
    ++st.rest_counter;
    if (!st.freeze) {
        st.moving = st.moving || std::fabs(st.rest_ref - x) > 0.5f;
        // Rest needs a full minute within 0.5 of rest_ref, which is 120 cycles at ts = 0.5.
        c.out.o_stab = !st.moving && static_cast<float>(st.rest_counter) >= cycles_per_minute;
        st.filt_x = std::fabs(st.filt_x - x) > 0.5f ? x : 0.85f * st.filt_x + 0.15f * x;
        st.filt_y = 0.85f * st.filt_y + 0.15f * y;
    }
}

// The starting sample is the point (0, 0). It adds nothing to the sums, and tuning_identify counts
// it through n = t + 1.
void window_restart(ControllerState& st, float a) {
    st.a0 = a;
    st.tidx = 1;
    st.s_t = st.s_tt = st.s_y = st.s_yt = 0;
}

// A sliding least-squares line over the response; the window restarts after each 0.5 % rise.
int8_t tuning_identify(const Core& c, float a) {
    ControllerState& st = c.st;
    if (st.id_start) {
        st.id_start = 0;
        st.id_result = 0;
        st.rises = 0;
        st.samples = 0;
        st.vmax = st.tu = 0;
        window_restart(st, a);
        return 0;
    }
    ++st.samples;
    const float y = a - st.a0;
    const float t = st.tidx;
    st.s_t += t;
    st.s_tt += t * t;
    st.s_y += y;
    st.s_yt += y * t;
    const float n = t + 1;
    st.tidx = n;
    if (std::fabs(y) > 0.5f) {
        const float den = n * st.s_tt - st.s_t * st.s_t;
        const float slope = (n * st.s_yt - st.s_y * st.s_t) / den;
        const float intercept = (st.s_y * st.s_tt - st.s_t * st.s_yt) / den;
        if (slope >= st.vmax) {
            st.vmax = slope;
            // Delay time is where the fitted line crosses zero, counted in cycles from the start.
            // With samples = 13, n = 4, a0 = 0.5, slope = 0.2 and intercept = 0 it is 9.5 - 2.5 =
            // 7.
            st.tu = std::fmax(0.0f, (static_cast<float>(st.samples) + 0.5f - n) - (intercept + st.a0) / slope);
            st.rises = static_cast<uint8_t>(st.rises < 255 ? st.rises + 1 : 255);
            // Negative means the slope may still grow, -2 that at least three windows have raised
            // it. When the slope falls off, the sign turns and 1 or 2 ends the fit. The tolerance
            // narrows with the window: about 0.0046 at n = 4.
            st.id_result = st.rises < 3 ? -1 : -2;
        } else if (slope < st.vmax - 0.0183f / n) {
            st.id_result = static_cast<int8_t>(-st.id_result);
        }
        window_restart(st, a);
    } else if (static_cast<float>(st.samples) > 3600.0f / st.ts && st.rises == 0) {
        st.id_result = 4;
    }
    return st.id_result;
}

// Normalises Vmax to a 100 % step; a step into cooling is corrected by the heating slope.
bool tuning_accept_slope(ControllerState& st) {
    st.vmax = std::fabs(100.0f / st.dy * st.vmax);
    if (st.before + st.dy >= 0) {
        return true;
    }
    // Going from 40 to -20 takes away 40 of heating and adds 20 of cooling, so k = 2 and the
    // cooling slope is 3 * vmax - 2 * heat_vmax. Slopes of 0.5 and 0.2 give 1.1, which passes the
    // check against 0.4.
    const float k = st.before > 0 ? std::fabs(st.before / (st.before + st.dy)) : 0.0f;
    st.vmax = (k + 1) * st.vmax - k * st.heat_vmax;
    return st.vmax >= k * st.heat_vmax;
}

void identification(const Core& c, float x, float w) {
    ControllerState& st = c.st;
    // Withdrawing the request aborts a run in any phase.
    if (st.phase != kIdle && !st.tune_requested) {
        st.phase = kAbort;
    }
    auto fail = [&](uint8_t outcome) {
        st.phase = kAbort;
        st.outcome = outcome;
    };
    switch (st.phase) {
    case kIdle:
        st.outcome = 0;
        if (st.tune_requested) {
            st.phase = kWaitStart;
        }
        break;
    case kWaitStart: {
        // The set point must lie more than a tenth of this span ahead of the process in the step
        // direction. At rest but too close, ready is set and the wait goes on until the set point
        // is moved.
        const float band = (c.par.w100 - c.par.w0) * st.span_factor * 0.1f;
        const float s = st.direction ? 1.0f : -1.0f;
        const bool at_rest = c.out.o_stab != 0;
        if (at_rest && (w - x) * s > band && !st.motor_moving) {
            st.phase = kStepped;
            st.outcome = 0;
        }
        st.ready = at_rest && (w - x) * s <= band;
        // Fails after an hour with hardly any movement, or when the process is already past the
        // set point by more than the band.
        if ((std::fabs(st.window_ref - x) < 0.5f && static_cast<float>(st.rest_counter) > 3600.0f / st.ts) ||
            (x - w) * s > band) {
            fail(8);
        }
        break;
    }
    case kStepped:
        // tuning_machine ran earlier in this cycle and has just made the step, so dy is already
        // valid here.
        if (std::fabs(st.dy) < 5) {
            fail(7);
            break;
        }
        st.id_start = 1;
        [[fallthrough]];
    case kResponse: {
        st.phase = kResponse;
        const float r0 = st.filt_x;
        // The process moved more than 0.5 away from the set point, so the step acts the wrong way.
        if ((r0 < w && x < r0 - 0.5f) || (w <= r0 && x > r0 + 0.5f)) {
            fail(1);
            break;
        }
        const float a = std::fabs(x - r0);
        const float b = std::fabs(w - r0);
        switch (tuning_identify(c, a)) {
        case 1:
            if (tuning_accept_slope(st)) {
                // Reached with fewer than three rises. A larger tu * vmax marks the result as an
                // estimate, which tuning_machine rejects for heating and accepts for cooling.
                st.phase = st.tu * st.vmax >= 0.4f ? kDoneEstimated : kDone;
                st.outcome = 4;
            } else {
                fail(4);
            }
            break;
        case 2:
            if (tuning_accept_slope(st)) {
                st.phase = kDone;
                st.outcome = 2;
            } else {
                fail(4);
            }
            break;
        case 4:
            fail(3);
            break;
        case -2:
            // Stops before the set point is overrun: the distance left is less than the process
            // would cover in tu cycles at the steepest slope. With b = 40, tu = 50 and vmax = 0.1
            // this happens once a passes 35. Three rises are enough to use the result; with fewer
            // the run fails.
            if (b < st.tu * st.vmax + a) {
                if (tuning_accept_slope(st)) {
                    st.phase = kDone;
                    st.outcome = 6;
                } else {
                    fail(5);
                }
            }
            break;
        default:
            if (b < st.tu * st.vmax + a) {
                fail(5);
            }
            break;
        }
        break;
    }
    default:
        break;
    }
    // At the end of an experiment the output returns to where it started.
    const bool abort_wait = (st.tstate == 2 || st.tstate == 4) && st.phase == kAbort;
    // True for one cycle only, since tuning_machine leaves the state on its next call. That
    // matters for the stepping kinds, where a repeated step would add to the move.
    const bool end_response = (st.tstate == 3 || st.tstate == 5) && st.phase >= kDone;
    if (abort_wait || end_response) {
        st.manual = 1;
        if (st.run_kind == 0) {
            set_output_base(c, st.base);
        } else if (st.run_kind == 1) {
            set_output_step(c, st.base - c.out.y);
        } else {
            set_output_step(c, -110.0f);
        }
    }
}

} // namespace

void tuning_init(const Core& c) {
    ControllerState& st = c.st;
    // The retained index is bounded again, because set_count may be smaller than when it was
    // saved.
    st.set_in_use = bounded_set(c, c.ret.param_set);
    c.out.set_in_use = st.set_in_use;
    st.active = c.par.sets[st.set_in_use];
    st.reinit = 1;
    const uint8_t cf = c.cfg.cfunc_code();
    st.kind = cf == kStepping ? 2 : cf == kSteppingYp ? 1 : 0;
    st.two_sided = cf == kThreePoint || cf == kContSwitch || cf == kSwitchCont || cf == kSplitRange;
    st.stepping = cf == kStepping || cf == kSteppingYp;
    st.direction = c.cfg.cmode() == 0;
    restart_rest_detection(st);
    st.ocond = c.cfg.ocond();
    c.out.o_run = c.out.o_stab = c.out.o_err = 0;
    st.tstate = 0;
}

void tuning_cycle(const Core& c) {
    ControllerState& st = c.st;
    ControllerInputs& in = c.in;
    if (st.switching_allowed) {
        param_set_switch(c);
    }
    st.param_reload = 0;
    in.reload_marker = 255;
    // During a run, entered outputs are ignored so that they cannot disturb the experiment; the
    // flags are cleared below all the same, so they do not act later.
    if (!c.out.o_run) {
        if (in.output_value_entered) {
            set_output_base(c, in.absolute_output);
        }
        if (in.output_step_entered) {
            st.step_add = 1;
        }
    }
    in.output_value_entered = in.output_step_entered = 0;
    tuning_machine(c);
    // Local copies, as rest_detection changes them in place. The set point is the one saved by
    // tuning_machine, so a change of w_pct during the response has no effect.
    float x = st.x_pct;
    float w = st.saved_w;
    rest_detection(c, x, w);
    identification(c, x, w);
}

void tuning_compute_params(const Core& c, int type, float tu, float vmax) {
    ControllerState& st = c.st;
    ParamSet& p = st.active;
    const float ts = st.ts;
    tu = std::fmax(tu, 2.0f);
    const float v = tu * vmax;
    const float tus = tu * ts;
    // Equals 1 + 1 / tu, an allowance for the sampling: 1.5 at the floor of 2 cycles, 1.05 at 20.
    const float f = ts / tus + 1;
    const float cycle = clamp_float(tus / 4, 4 * ts, 999.9f);
    const bool has_i = p.tn != 0;
    const bool has_d = p.tv != 0;
    if (type == 0) {
        float cc = 0.04f * v + 0.6f;
        float xp;
        if (!has_i && !has_d) {
            xp = f * v;
            p.tn = p.tv = 0;
        } else if (!has_i) {
            xp = 0.5f * f * v;
            p.tn = 0;
            if (v > 10) {
                cc = 0.95f - 0.005f * v;
            }
            p.tv = clamp_float(f * cc * tus, 1, 9999);
        } else if (!has_d) {
            if (!st.stepping) {
                xp = 2.6f * f * v;
                p.tn = 6 * f * cc * tus;
            } else {
                // Weighs the delay against the motor time: tus = 60 and tm = 60 give 1.5, while a
                // slow motor ends at the lower limit of 1.
                const float q = clamp_float(tus / c.par.tm + 0.5f, 1, 2);
                xp = 0.8666666f * q * v;
                p.tn = 6 * cc * tus / q;
            }
            p.tv = 0;
        } else {
            // For example tu = 20, vmax = 0.25 and ts = 0.5 give v = 5, tus = 10, f = 1.05 and cc
            // = 0.8, hence xp = 8.925 and tn = tv = 16.8.
            xp = 1.7f * f * v;
            p.tn = 2 * f * cc * tus;
            p.tv = v > 10 ? 2 * (1.055f - 0.0055f * v) * f * tus : p.tn;
            p.tv = clamp_float(p.tv, 1, 9999);
        }
        if (p.tn != 0) {
            p.tn = clamp_float(p.tn, 1, 9999);
        }
        p.xp1 = p.xp2 = clamp_float(xp, 0.1f, 999.9f);
        p.tp1 = p.tp2 = cycle;
    } else if (type == 1) {
        // The same factors as for heating without a stepping output; tn and tv are shared by both
        // sides and stay as they are.
        const float factor = !has_i && !has_d ? 1.0f : !has_i ? 0.5f : !has_d ? 2.6f : 1.7f;
        p.xp2 = clamp_float(f * v * factor, 0.1f, 999.9f);
        p.tp2 = cycle;
    } else {
        // Without a reliable cooling slope, cooling is taken to need half the heating band.
        p.xp2 = clamp_float(p.xp1 / 2, 0.1f, 999.9f);
        p.tp2 = p.tp1;
    }
}

} // namespace zm::blocks
