// Three-point stepping output: open and close pulses for a motor actuator from the PI
// increments, with a model of the motor position, counted moves outside automatic and the
// digital overrides.
#include <cmath>

#include "blockserver/blocks/controllers/stages.h"
#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {
namespace {

// Outside automatic, stepping_pulses ORs these four inputs into the pulses, so a mode that clears
// them here cannot be moved by hand.
void clear_keys(ControllerInputs& in) { in.inc_key = in.dec_key = in.inc = in.dec = 0; }

// A move to an absolute position needs the feedback; without it the memories start afresh.
void move_to(const Core& c, float value, bool request) {
    if (c.st.stepping_fb && !c.in.ypf) {
        c.st.move_amount = value - c.in.yp;
        c.st.move_request = request;
    } else {
        c.st.control_reset = 1;
    }
}

} // namespace

// The first true condition wins: off, tracking, Y2, manual, failure, then automatic, so a failure
// has no effect while manual is set. The result leaves through not_auto, control_reset,
// move_amount and move_request, which stepping_pulses reads in the same cycle.
void stepping_mode_select(const Core& c) {
    ControllerInputs& in = c.in;
    ControllerState& st = c.st;
    st.not_auto = 1;
    if (st.off) {
        st.control_reset = 1;
        clear_keys(in);
    } else if (st.tracking) {
        move_to(c, in.yhm, st.tracking_entered);
        clear_keys(in);
    } else if (st.y2mode) {
        move_to(c, c.par.y2, st.y2_entered);
        clear_keys(in);
    } else if (st.manual) {
        if (st.manual_entered) {
            st.control_reset = 1;
            st.move_amount = 0;
            st.move_request = 0;
        } else {
            st.move_amount = in.output_step;
            st.move_request = st.step_add;
        }
    } else if (st.failure) {
        switch (c.cfg.cfail()) {
        case kFailYmin:
            // 110 % is more than the full travel, so the end is reached from any starting
            // position. The request is set only on entry, so the move is counted once.
            st.move_amount = -110;
            st.move_request = st.failure_entered;
            clear_keys(in);
            break;
        case kFailYmax:
            st.move_amount = 110;
            st.move_request = st.failure_entered;
            clear_keys(in);
            break;
        case kFailY2:
            move_to(c, c.par.y2, st.failure_entered);
            clear_keys(in);
            break;
        case kFailY2Yman:
            // Only the entry cycle moves to Y2 and clears the keys; after it the actuator can be
            // stepped as in manual.
            if (st.failure_entered) {
                move_to(c, c.par.y2, true);
                clear_keys(in);
            } else {
                st.move_amount = in.output_step;
                st.move_request = st.step_add;
            }
            break;
        default:
            st.control_reset = 1;
            clear_keys(in);
            break;
        }
    } else {
        st.not_auto = 0;
    }
}

// Returns the open pulse in the low byte and the close pulse in the high byte.
namespace {

unsigned stepping_pulses(const Core& c, float increment) {
    ControllerInputs& in = c.in;
    ControllerState& st = c.st;
    const float xp1 = st.active.xp1;
    // With tm = 60 and ts = 0.1, a is 6; with xp1 = 10, g is then 60. The thresholds, w and
    // pos_err below are all in cycles.
    const float a = c.par.tm / (st.ts * 100.0f);  // cycles per % of travel
    const float g = (100.0f / xp1) * a;          // cycles per % deviation
    if (st.control_reset) {
        st.open = st.close = 0;
        if (!st.not_auto) {
            st.pos_err = 0;
        } else {
            st.pulse_counter = st.move_request ? saturate_trunc<int32_t>(a * st.move_amount) : 0;
        }
    } else if (!st.not_auto) {
        if (st.prev_not_auto) {
            st.open = st.close = 0;
            // On return to automatic the remainder starts at minus this increment. The two cancel
            // in w, so the switch itself gives no pulse, unless the limit below cuts the remainder
            // or P-only clears it.
            st.pos_err = -a * increment;
        }
        float dz;
        float hys;
        if (st.p_only) {
            dz = st.xsh;
            hys = 0.06f * st.xsh + 0.08f;
            st.pos_err = 0;
        } else if (std::fabs(st.xw_pct) <= 0.2f * xp1) {
            if (is_off(st.tpuls)) {
                dz = st.xsh;
                hys = 0.06f * dz + 0.08f;
            } else {
                // g * m comes to tpuls / ts - 0.5 cycles, and this hysteresis sets the pulse
                // length, since each open cycle takes 1 off pos_err. With tpuls = 1 and ts = 0.1
                // it is 9.5, so a pulse lasts about 10 cycles.
                const float m = (st.tpuls - st.ts / 2) * xp1 / c.par.tm;
                dz = std::fmax(st.xsh, 2 * m + 0.02f);
                hys = m;
            }
        } else {
            // Beyond a fifth of xp1 the zone follows xp1: with tpuls off, xp1 = 5 gives h = 0.5
            // and dz = 1.2. A larger xsh replaces both values, so xsh = 3 gives dz = 3 and hys =
            // 0.26.
            float h = xp1 <= 10 ? 0.1f * xp1 : 1.0f;
            if (!is_off(st.tpuls)) {
                h = std::fmax(h, st.tpuls * xp1 / c.par.tm);
            }
            dz = 2 * h + 0.2f;
            hys = h;
            if (st.xsh > dz) {
                dz = st.xsh;
                hys = 0.06f * st.xsh + 0.08f;
            }
        }
        st.on_thr = g * dz / 2;
        st.off_thr = st.on_thr - g * hys;
        // With on_thr 0.4 and off_thr 0.1, ext is 0.6 and the thresholds become 1 and 0.7. An
        // increment of 0.5 then counts as 1.1 and opens, while one of 0.1 or less is not extended.
        if (st.on_thr < 1) {
            // A step shorter than one cycle is stretched to one cycle.
            st.ext = 1 - st.on_thr;
            st.ext_thr = st.off_thr;
            st.on_thr = 1;
            st.off_thr = st.ext + st.ext_thr;
        } else {
            st.ext = st.ext_thr = 0;
        }
        // Bounds the carried remainder by the present PD output in cycles, so that one built up
        // earlier is cut back when that output falls.
        const float limit = std::fabs(st.pd_out) * g + st.ext;
        const float v = a * increment;
        float w = 0;
        if (v > st.ext_thr) {
            w = v + st.ext;
        } else if (v < -st.ext_thr) {
            w = v - st.ext;
        }
        if (!st.p_only) {
            st.pos_err = clamp_float(st.pos_err, -limit, limit);
        }
        w += st.pos_err;
        // Between off_thr and on_thr a running pulse holds but no new one starts. A reversal takes
        // two cycles: the first only drops the opposite pulse, so open and close are never on
        // together.
        if (w > st.on_thr) {
            if (!st.close) {
                st.open = 1;
            }
            st.close = 0;
        } else if (w < -st.on_thr) {
            if (!st.open) {
                st.close = 1;
            }
            st.open = 0;
        } else if (w < -st.off_thr) {
            st.open = 0;
        } else if (w <= st.off_thr) {
            st.open = st.close = 0;
        } else {
            st.close = 0;
        }
        // Keeps the travel asked for but not yet put out: v = 0.3 adds 0.3 without a pulse and
        // takes 0.7 off during an open pulse.
        st.pos_err += v + st.close - st.open;
    } else {
        if (!st.prev_not_auto) {
            st.pulse_counter = 0;
        }
        if (st.move_request) {
            // Tm and the move may be any float: the counts hold the ends of their words, and
            // the sum is taken before it is limited.
            const int64_t most = saturate_trunc<int32_t>(a * 110);
            // At a = 6 the limit is 660 cycles, so two quick steps of +60 % ask for 720 and are
            // held at 660.
            const int64_t counter = int64_t{st.pulse_counter} + saturate_trunc<int32_t>(a * st.move_amount);
            st.pulse_counter = static_cast<int32_t>(counter > most ? most : counter < -most ? -most : counter);
        }
        if (st.pulse_counter == 0) {
            st.open = st.close = 0;
        } else if (st.pulse_counter < 0) {
            // The sign of the counter is the direction. If the opposite pulse is still on, this
            // cycle only ends it and leaves the count alone, which gives a pause of one cycle
            // before the reversal.
            if (!st.open) {
                st.close = 1;
                ++st.pulse_counter;
            }
            st.open = 0;
        } else {
            if (!st.close) {
                st.open = 1;
                --st.pulse_counter;
            }
            st.close = 0;
        }
        // Open is decided first, so with both keys held and an empty counter the actuator opens. A
        // running counted move keeps its direction against the opposite key.
        st.open = !st.close && (st.open || in.inc_key || in.inc);
        st.close = !st.open && (st.close || in.dec_key || in.dec);
    }
    st.prev_not_auto = st.not_auto;
    return static_cast<unsigned>(st.close) << 8 | st.open;
}

void stepping_override(const Core& c, unsigned pulses) {
    const ControllerInputs& in = c.in;
    ControllerState& st = c.st;
    ControllerOutputs& out = c.out;
    if (st.control_reset) {
        st.override_inactive = 1;
    }
    const bool open = (pulses & 0xff) != 0;
    const bool close = (pulses >> 8) != 0;
    // While tuning owns the output the override is off, so the steps of the experiment reach the
    // outputs unchanged.
    switch (st.tuning_owns ? 0 : c.cfg.covc()) {
    case 1:
        // The override starts only while no close pulse is on. It ends only when the input has
        // gone and the controller itself asks to close. Case 2 mirrors this for opening.
        if (st.override_inactive && !close && in.dovc_minus) {
            st.override_inactive = 0;
            out.override_status = 2;
        } else if (!st.override_inactive && !in.dovc_minus && close) {
            st.override_inactive = 1;
            out.override_status = 0;
        }
        break;
    case 2:
        if (st.override_inactive && !open && in.dovc_plus) {
            st.override_inactive = 0;
            out.override_status = 1;
        } else if (!st.override_inactive && !in.dovc_plus && open) {
            st.override_inactive = 1;
            out.override_status = 0;
        }
        break;
    default:
        st.override_inactive = 1;
        out.override_status = 0;
        break;
    }
    if (!st.override_inactive) {
        out.y1 = in.dovc_plus && !in.dovc_minus;
        out.y2 = in.dovc_minus;
    } else {
        out.y1 = open;
        out.y2 = close;
    }
}

} // namespace

void stepping_output_cycle(const Core& c) {
    ControllerState& st = c.st;
    ControllerOutputs& out = c.out;
    c.par.xsh1 = c.par.xsh2 = 0;
    st.tpuls = c.par.tpuls;
    st.xsh = c.par.xsh;
    // The order matters: stepping_pulses needs the mode and move chosen here, and bounds its
    // remainder by the pd_out computed next.
    stepping_mode_select(c);
    st.pd_out = pd_part(c, st.xw_pct);
    st.ypid = pi_part_velocity(c, st.pd_out);
    stepping_override(c, stepping_pulses(c, st.ypid));
    if (!st.p_only) {
        st.ypid = 0;  // the increment is consumed
    }
    const bool feedback = c.cfg.cfunc_code() == kSteppingYp;
    out.y = feedback ? c.in.yp : 0.0f;
    if (feedback) {
        out.yp_fail = c.in.ypf;
    }
    // Taken from the outputs after the override. The tuning waits for this flag to clear before it
    // goes on to its next step.
    st.motor_moving = st.not_auto && (st.step_add || out.y1 || out.y2);
    // A request lasts one cycle. Mode branches that only reset do not write it, so an old one
    // would load its move again.
    st.move_request = 0;
}

} // namespace zm::blocks
