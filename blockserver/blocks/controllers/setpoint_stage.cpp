// Setpoint stage: the effective setpoint Weff from the internal setpoint, W2 or the external
// setpoint, with ramps, limits, bumpless switch-over, tracking, hold and restart.
#include <cmath>

#include "blockserver/blocks/controllers/stages.h"

namespace zm::blocks {
namespace {

// Selects what the internal setpoint takes over at the switch from external to internal: nothing,
// the last Weff or the process value.
enum WTrac : uint8_t { kTrackOff = 0, kTrackSetpoint = 1, kTrackProcess = 2 };

// Turns a gradient per minute into a step per cycle: 30 per minute at ts = 0.1 s gives 0.05. A
// gradient that is off yields a step so large that the ramp clamp normally lets the target through
// in one cycle.
float ramp_step(float gradient, float ts) { return is_off(gradient) ? 32000.0f : gradient * ts / 60.0f; }

// Recomputes the steps only when flagged, then clears reached so that a finished ramp runs again
// with the new steps.
void setpoint_gradients(const Core& c) {
    if (!c.in.gradients_changed) {
        return;
    }
    ControllerState& st = c.st;
    st.w2_step = ramp_step(c.par.grw2, st.ts);
    st.down_step = ramp_step(c.par.grw_minus, st.ts);
    st.up_step = ramp_step(c.par.grw_plus, st.ts);
    c.in.gradients_changed = 0;
    st.reached = 0;
}

// Weff snaps onto T when it is close and the process value already lies at or beyond it.
void setpoint_snap(const Core& c, float t) {
    ControllerState& st = c.st;
    const float b = c.cfg.ctype() == kThreeElement ? 1.0f : c.par.a;
    const bool internal = c.out.wewi != 0;
    const float v = internal ? c.out.weff : c.in.wext;
    if (internal) {
        st.snap_done = 0;
    }
    const float x = c.out.x;  // engineering units, before the division by SFac
    // With b = 1 and t = 50, a v of 51.5 snaps while x is below 51; the lower side mirrors this.
    // When v equals t nothing happens.
    if ((v > t && v - t < 2 * b && x < t + b) || (v < t && t - v < 2 * b && x > t - b)) {
        c.out.weff = t;
        // Moves the target along with Weff, otherwise the rest of this cycle would pull Weff on
        // towards wext.
        if (t == c.in.x3 && !internal) {
            st.target = t;
        }
        // In external mode only the first of consecutive snaps reports a jump; cascade_setpoint
        // rearms this in a cycle that makes no snap attempt.
        if (!st.snap_done) {
            st.setpoint_jump = st.reinit_request = 1;
        }
        st.snap_done = 1;
    }
}

void restart_ramp(const Core& c, float x) {
    c.out.weff = x;
    c.st.reached = 0;
    c.st.setpoint_jump = c.st.reinit_request = 1;
}

// Chooses internal or external as the target source and handles the switch between them. It runs
// only while W2 is inactive, so prev_w2 here means that W2 has just been left.
void cascade_setpoint(const Core& c, float x) {
    ControllerInputs& in = c.in;
    ControllerState& st = c.st;
    ControllerOutputs& out = c.out;
    if (in.internal_cmd != c.ret.internal_switch) {
        c.ret.internal_switch = in.internal_cmd;
        if (!in.wewi) {
            st.internal_switch_changed = 1;
        }
    }
    const uint8_t internal = in.wewi || in.internal_cmd;
    out.wewi = internal;
    bool setpoint_tracked = false;
    if (internal) {
        const uint8_t wtrac = c.cfg.wtrac();
        // prev_internal still holds the last cycle's mode, so tracking copies once, on the switch
        // to internal.
        if (in.track && wtrac != kTrackOff && !st.prev_internal) {
            auto take = [&](float v) {
                c.ret.wint = in.stored_wint = in.wint = v;
                st.wint_store = 1;
            };
            if (wtrac == kTrackProcess) {
                if (!in.xf && !in.wstop) {
                    take(x);
                    st.reinit_request = 1;
                }
            } else {
                take(out.weff);
                // Weff already equals the new internal setpoint, so the restart from x below is
                // skipped and the switch is bumpless.
                setpoint_tracked = true;
            }
        }
        st.target = in.wint;
    } else {
        st.target = in.wext;
        if (st.x3_wired && in.x3 == st.prev_x3 && in.wext_changed && !in.wstop) {
            setpoint_snap(c, in.x3);
        } else {
            st.snap_done = 0;
        }
    }
    if (!in.wstop && (st.prev_w2 || (internal != st.prev_internal && !setpoint_tracked))) {
        out.weff = in.xf ? st.target : x;
        st.reached = 0;
        st.setpoint_jump = 1;
        // Requests the reinit only if a gradient is set for the direction Weff has to travel: from
        // 50 to 80 the rising one counts.
        if (in.ramp_enable && ((!is_off(c.par.grw_minus) && !(st.target > out.weff)) ||
                               (!is_off(c.par.grw_plus) && st.target > out.weff))) {
            st.reinit_request = 1;
        }
    }
}

} // namespace

// Restores setpoint and switches from the retained data and arms a one-time start from x for each
// ramp that has a gradient.
void setpoint_stage_init(const Core& c) {
    ControllerState& st = c.st;
    st.sp_first = 1;
    c.in.stored_wint = c.in.wint = c.ret.wint;
    c.in.w2_cmd = c.ret.w2_switch;
    c.in.internal_cmd = c.ret.internal_switch;
    if (!is_off(c.par.grw_plus) || !is_off(c.par.grw_minus)) {
        st.ramp_from_x = 1;
    }
    if (!is_off(c.par.grw2)) {
        st.w2_ramp_from_x = 1;
    }
    // The flag must be set first, as setpoint_gradients returns without it.
    c.in.gradients_changed = 1;
    setpoint_gradients(c);
    st.w2_carry = st.down_carry = st.up_carry = 0;
    c.out.xw_sup = 1;
}

// Runs once per cycle: takes over stored or entered setpoints, detects switch-overs, picks W2 or
// the normal target, moves Weff towards it, then updates status and the xw_sup timer.
void setpoint_stage_cycle(const Core& c) {
    ControllerInputs& in = c.in;
    ControllerOutputs& out = c.out;
    ControllerParams& par = c.par;
    ControllerState& st = c.st;
    const float x = out.x * st.inv_sfac;

    if (in.store_setpoint) {
        c.ret.wint = in.stored_wint;
        st.wint_store = 1;
        in.wint = in.stored_wint;
        in.store_setpoint = 0;
    }
    if (in.setpoint_entry == 2) {
        in.stored_wint = in.wint;
        c.ret.wint = in.wint;
        st.wint_store = 1;
        if (!out.w2_active && out.wewi) {
            st.setpoint_jump = 1;
            if (in.ramp_enable && ((!is_off(par.grw_minus) && st.target < out.weff) ||
                                   (!is_off(par.grw_plus) && out.weff < st.target))) {
                st.reinit_request = 1;
            }
        }
    }
    in.setpoint_entry = 0;
    // out.w still holds the previous cycle's setpoint here, so this must come before it is
    // overwritten.
    if (in.restart_edge || in.ramp_restart || in.wext_changed || in.wint != out.w) {
        st.reached = 0;
    }
    out.w = in.wint;
    setpoint_gradients(c);

    // Seeding the previous states from the inputs keeps the first cycle from seeing a switch-over.
    if (st.sp_first) {
        st.prev_w2 = in.ww2 || in.w2_cmd;
        st.prev_internal = in.wewi || in.internal_cmd;
        st.sp_first = 0;
    } else {
        st.prev_w2 = out.w2_active;
        st.prev_internal = out.wewi;
    }
    if (in.w2_cmd != c.ret.w2_switch) {
        c.ret.w2_switch = in.w2_cmd;
        if (!in.ww2) {
            st.w2_switch_changed = 1;
        }
    }
    const uint8_t w2_active = in.ww2 || in.w2_cmd;
    if (w2_active != st.prev_w2) {
        st.reached = 0;
        st.setpoint_jump = 1;
        if (in.ramp_enable && !is_off(par.grw2)) {
            st.reinit_request = 1;
        }
    }
    out.w2_active = w2_active;
    const bool xf_fell = st.prev_xf && !in.xf;
    const bool restart = in.restart_edge || in.ramp_restart;

    if (w2_active) {
        if ((!st.prev_w2 || st.w2_ramp_from_x || xf_fell) && !in.wstop) {
            out.weff = x;
            st.w2_ramp_from_x = 0;
            st.reached = 0;
            st.w2_carry = 0;
        }
        if (restart && !in.wstop && in.ramp_enable && !in.xf) {
            restart_ramp(c, x);
        }
        if (in.ramp_enable && !in.wstop && !st.reached) {
            const float next = clamp_float(par.w2, out.weff - st.w2_step - st.w2_carry, out.weff + st.w2_step + st.w2_carry);
            // The carry is the travel owed. At Weff 10000 floats lie about 0.00098 apart, so a
            // step of 0.0003 moves nothing for two cycles; the third moves 0.00098 and leaves
            // about -0.00008.
            st.w2_carry = st.w2_carry + st.w2_step - std::fabs(next - out.weff);
            out.weff = next;
            setpoint_snap(c, par.w2);
            st.reached = out.weff == par.w2;
        } else if (!in.ramp_enable && !in.wstop) {
            out.weff = par.w2;
        }
    } else {
        if (c.cfg.spfunc() == 1) {
            cascade_setpoint(c, x);
        } else {
            out.wewi = 1;
            st.target = in.wint;
            if (st.prev_w2 && !in.wstop) {
                out.weff = in.xf ? st.target : x;
                st.reached = 0;
                st.up_carry = st.down_carry = 0;
            }
        }
        if (xf_fell && !in.wstop) {
            out.weff = x;
            st.reached = 0;
        }
        // While wstop holds Weff, the flag stays armed and the start from x waits.
        if (st.ramp_from_x && !in.wstop) {
            st.ramp_from_x = 0;
            out.weff = x;
        }
        // Limits the target, not Weff: a start from x outside the range ramps back in.
        st.target = clamp_float(st.target, par.w0, par.w100);
        if (restart && !in.wstop && in.ramp_enable && !in.xf) {
            restart_ramp(c, x);
        }
        if (in.ramp_enable && !in.wstop && !st.reached) {
            const float weff = out.weff;
            const float next = clamp_float(st.target, weff - st.down_step - st.down_carry, weff + st.up_step + st.up_carry);
            // The carries keep slow ramps exact where a float Weff would swallow the step.
            if (st.target < next) {
                // Only the direction still under way builds up a carry; the last, partial step
                // adds none.
                st.down_carry = st.down_carry + st.down_step - std::fabs(next - weff);
            }
            if (next < st.target) {
                st.up_carry = st.up_carry + st.up_step - std::fabs(next - weff);
            }
            out.weff = next;
            if (out.wewi) {
                setpoint_snap(c, st.target);
            }
            st.reached = out.weff == st.target;
        } else if (!in.ramp_enable && !in.wstop) {
            out.weff = st.target;
        }
    }
    st.prev_xf = in.xf;
    out.setpoint_reached = st.reached;

    const bool ramp_running = in.ramp_enable && !in.wstop && !st.reached && !in.xf;
    // The bits add up: W2 active (1), internal (2) and a running ramp (8) give 11.
    out.setpoint_status = static_cast<uint8_t>((w2_active ? 1 : 0) | (out.wewi ? 2 : 0) | (in.wstop ? 4 : 0) |
                                               (ramp_running ? 8 : 0) |
                                               (in.track && c.cfg.wtrac() != kTrackOff ? 16 : 0));
    // Each change of Weff restarts the time, so a moving ramp keeps xw_sup set. At ts = 0.1 s it
    // drops in the 17th cycle, counting the one with the change.
    if (out.weff != st.prev_weff) {
        out.xw_sup = 1;
        st.xwsup_timer = 0;
    }
    st.prev_weff = out.weff;
    if (out.xw_sup) {
        st.xwsup_timer += 1000.0f * st.ts;
        if (st.xwsup_timer > 1600.0f) {
            out.xw_sup = 0;
            st.xwsup_timer = 0;
        }
    }
    // These requests last one cycle, so they are cleared only after their last use above.
    in.wext_changed = 0;
    in.restart_edge = 0;
    in.ramp_restart = 0;
    st.prev_x3 = in.x3;
}

} // namespace zm::blocks
