// Control stage: the PID in its output modes, the pulse-width output and the signallers.
#include <cmath>

#include "blockserver/blocks/controllers/stages.h"

namespace zm::blocks {
namespace {

// Off wins over a failure. In a failure the contacts go on only when the failure reaction is Ymax;
// any other reaction switches them off.
uint8_t signaller_force(const Core& c) {
    ControllerState& st = c.st;
    if (st.off) {
        st.sig_forced = 1;
        st.sig_forced_value = 0;
    } else if (st.failure) {
        st.sig_forced = 1;
        st.sig_forced_value = c.cfg.cfail() == kFailYmax;
    } else {
        st.sig_forced = 0;
    }
    return st.sig_forced;
}

// Switches with a hysteresis of xsd1 centred on zero: with xsd1 = 2 and span factor 1 it goes on
// at d = 1, off at d = -1, and holds its state in between. A reset wins over a forced value.
uint8_t signaller_1(const Core& c, float xw) {
    ControllerState& st = c.st;
    const float h = c.par.xsd1 * st.span_factor / 2;
    const float d = st.inverse ? xw : -xw;
    if (st.control_reset) {
        st.sig1 = 0;
    } else if (st.sig_forced) {
        st.sig1 = st.sig_forced_value;
    } else if (d >= h) {
        st.sig1 = 1;
    } else if (d <= -h) {
        st.sig1 = 0;
    }
    return st.sig1;
}

// The hysteresis lies on one side of the shifted point, not around it. With lw = 5, xsd2 = 2, span
// factor 1 and inverse set, it goes on at xw = -3 and off at xw = -5.
uint8_t signaller_2(const Core& c, float xw) {
    ControllerState& st = c.st;
    const float h = c.par.xsd2 * st.span_factor / 2;
    const float shift = c.par.lw * st.span_factor;
    const float d = st.inverse ? xw + shift : -xw - shift;
    if (st.control_reset) {
        st.sig2 = 0;
    } else if (st.sig_forced) {
        st.sig2 = st.sig_forced_value;
    } else if (d >= 2 * h) {
        st.sig2 = 1;
    } else if (d <= 0) {
        st.sig2 = 0;
    }
    return st.sig2;
}

// PD, PI, the pulse boost and the pulse-width output: the path of the switching functions.
void pid_with_pulses(const Core& c) {
    ControllerState& st = c.st;
    // Must run first: it sets the limits, the rounded manual output and the not_auto flag that the
    // following parts read.
    output_mode_select(c);
    const float u = pd_part(c, st.xw_pct);
    st.ypid = pi_part(c, u);
    st.pulse_value = pulse_boost(c, st.ypid);
    pulse_width_output(c, st.pulse_value);
}

// Splits the signed output into two positive ones: Ypid = -30 gives Yout1 = 0 and Yout2 = 30.
void continuous(const Core& c) {
    ControllerState& st = c.st;
    output_mode_select(c);
    const float u = pd_part(c, st.xw_pct);
    st.ypid = pi_part(c, u);
    c.out.yout1 = st.ypid > 0 ? st.ypid : 0.0f;
    c.out.yout2 = st.ypid <= 0 ? -st.ypid : 0.0f;
    c.out.y = st.ypid;
}

// The adaptive engine computes Ypid (and drives the stepping contacts itself); the output
// modes, pulse widths and the two continuous outputs stay with this stage.
void engine_output(const Core& c) {
    ControllerState& st = c.st;
    ControllerOutputs& out = c.out;
    const uint8_t cf = c.cfg.cfunc_code();
    if (cf == kStepping || cf == kSteppingYp) {
        st.tpuls = c.par.tpuls;
        stepping_mode_select(c);
        // For the stepping functions the engine drives the contacts, so the pulse-width path below
        // is left out altogether.
        st.engine->cycle(c, st.engine->data);
        out.yout1 = out.yout2 = 0;
        out.y = cf == kStepping ? 0.0f : c.in.yp;
        out.yp_fail = cf == kSteppingYp ? c.in.ypf : 0;
        return;
    }
    output_mode_select(c);
    // The limits have to be selected before the engine runs; afterwards the boost reads the Ypid
    // it left in the state.
    st.engine->cycle(c, st.engine->data);
    st.pulse_value = pulse_boost(c, st.ypid);
    pulse_width_output(c, st.pulse_value);
    out.y1 = st.heat_pulse;
    out.y2 = st.cool_pulse;
    out.yout1 = st.ypid > 0 ? st.ypid : 0.0f;
    out.yout2 = st.ypid > 0 ? 0.0f : -st.ypid;
    out.y = cf == kContYp && !c.in.ypf ? c.in.yp : st.ypid;
    out.yp_fail = cf == kContYp ? c.in.ypf : 0;
}

} // namespace

void control_stage_init(const Core& c) {
    ControllerState& st = c.st;
    const uint8_t cf = c.cfg.cfunc_code();
    if (cf == kStepping || cf == kSteppingYp) {
        // Kind 2 sends pi_part to its velocity form. The signallers leave the field as it is,
        // since they do not use the PI part.
        st.output_kind = 2;
    } else if (cf != kSignal1 && cf != kSignal2) {
        st.output_kind = 1;
    }
    st.stepping_fb = cf == kSteppingYp;
    st.inverse = c.cfg.cmode() == 0;
    st.cdiff_xw = c.cfg.cdiff() == 0;
    st.y_mode = 0;
    // A warm start keeps the last output as the base; any other start begins from Y0.
    if (st.warm_start != 1) {
        c.in.output_base = c.par.y0;
    }
    st.first_take = st.control_reset = 1;
    // Called last so that the engine finds the state of this stage already prepared.
    if (st.engine != nullptr && st.engine->init != nullptr) {
        st.engine->init(c, st.engine->data);
    }
}

void control_stage_cycle(const Core& c) {
    ControllerInputs& in = c.in;
    ControllerOutputs& out = c.out;
    ControllerParams& par = c.par;
    ControllerState& st = c.st;
    const uint8_t cf = c.cfg.cfunc_code();
    if (cf != kStepping && cf != kSteppingYp) {
        // Only the stepping functions honour a reset request from the input; for the others it is
        // dropped here.
        in.reset_request = 0;
    }
    const uint8_t manual_or_tracking = st.manual || st.tracking;
    const bool leaving = !manual_or_tracking && st.prev_manual_or_tracking;
    st.prev_manual_or_tracking = manual_or_tracking;
    st.control_reset = st.control_reset || in.reset_request;
    // Leaving manual or tracking is a falling edge and triggers the bumpless take-over in pi_part.
    // The requests are cleared once collected, so each acts for one cycle.
    st.reinit = st.reinit || in.reinit_request || st.reinit_request || leaving;
    in.reinit_request = in.reset_request = 0;
    st.reinit_request = 0;

    // A setpoint step larger than half the band, with the process not yet following,
    // starts the control memories afresh.
    const float band = st.engine != nullptr ? 100.0f / st.engine->kp : st.active.xp1;
    // With a band of 20 a step must exceed 10: a step of +15 restarts the controller only while xw
    // is below 10.
    const float dw = st.w_pct - st.prev_w_pct;
    if (st.reached && st.mode == 0 && std::fabs(dw) > band / 2 &&
        ((dw > 0 && st.xw_pct < band / 2) || (dw < 0 && st.xw_pct > -band / 2))) {
        st.control_reset = 1;
    }
    st.prev_w_pct = st.w_pct;
    // Several functions below write only some of the outputs; zeroing them all here keeps the
    // others from holding old values after a reset.
    if (st.control_reset) {
        out.y1 = out.y2 = 0;
        out.y = out.yout1 = out.yout2 = 0;
        st.ypid = 0;
        st.motor_moving = 0;
    }

    if (st.engine != nullptr && st.engine->cycle != nullptr) {
        engine_output(c);
    } else {
        switch (cf) {
        case kSignal1:
        case kSignal2:
            signaller_force(c);
            out.y1 = signaller_1(c, st.xw_pct);
            if (cf == kSignal2) {
                out.y2 = signaller_2(c, st.xw_pct);
            }
            break;
        case kTwoPoint:
        case kTwoPointDso:
            // The 2-point functions work without a dead zone and with the same band and period on
            // both sides, so this has to precede the PID call.
            par.xsh1 = par.xsh2 = 0;
            st.active.xp2 = st.active.xp1;
            st.active.tp2 = st.active.tp1;
            // The heating contact is the pulse-width output, as for the 3-point function.
            pid_with_pulses(c);
            signaller_force(c);
            out.y1 = st.heat_pulse;
            // The second contact comes from the signaller and not from the cooling pulse.
            // signaller_force has to run before it, or it would use last cycle's forcing.
            out.y2 = cf == kTwoPointDso && !st.tuning_suppress ? signaller_2(c, st.xw_pct) : 0;
            out.y = st.ypid;
            break;
        case kThreePoint:
            pid_with_pulses(c);
            out.y1 = st.heat_pulse;
            out.y2 = st.cool_pulse;
            out.y = st.ypid;
            break;
        case kContSwitch:
            pid_with_pulses(c);
            out.y1 = 0;
            out.y2 = st.cool_pulse;
            // The continuous side stays at 0 while the cooling pulse is on, so both actuators
            // never work at once.
            out.yout1 = st.ypid > 0 && !st.cool_pulse ? st.ypid : 0.0f;
            out.y = st.ypid;
            break;
        case kSwitchCont:
            pid_with_pulses(c);
            out.y1 = st.heat_pulse;
            out.y2 = 0;
            out.yout2 = st.ypid < 0 && !st.heat_pulse ? -st.ypid : 0.0f;
            out.y = st.ypid;
            break;
        case kStepping:
        case kSteppingYp:
            stepping_output_cycle(c);
            break;
        case kCont:
        case kContYp:
            // One band serves both signs of the output here; the split-range case below keeps xp1
            // and xp2 separate.
            st.active.xp2 = st.active.xp1;
            continuous(c);
            if (cf == kContYp) {
                if (!in.ypf) {
                    out.y = in.yp;
                }
                out.yp_fail = in.ypf;
            } else {
                out.yp_fail = 0;
            }
            break;
        case kSplitRange:
            continuous(c);
            out.yp_fail = 0;
            break;
        default:
            break;
        }
    }
    // These flags last one cycle and are read by the stages above, so they may be cleared only
    // after all of them have run.
    st.first_take = st.step_add = st.control_reset = st.reinit = st.setpoint_jump = 0;
    st.manual_entered = st.failure_entered = st.tracking_entered = st.y2_entered = 0;
    // The next cycle starts from this output, which lets manual operation begin without a jump.
    in.output_base = st.ypid;
}

void output_mode_select(const Core& c) {
    ControllerInputs& in = c.in;
    const ControllerParams& par = c.par;
    ControllerState& st = c.st;

    const bool inc = in.inc_key || in.inc;
    const bool dec = in.dec_key || in.dec;
    // The time adds up while a key is held and falls to 0 on release. With ts = 0.1 the step is
    // 0.1001 per cycle, 2.5 times that after 3 s and 10 times after 6 s.
    st.hold_time = inc || dec ? st.hold_time + st.ts : 0.0f;
    float step = st.ts + 0.0001f;
    if (st.hold_time > 6.0f) {
        step *= 10.0f;
    } else if (st.hold_time > 3.0f) {
        step *= 2.5f;
    }

    float upper = par.ymax;
    float lower = par.ymin;
    // Self-tuning ignores the override inputs and works with plain Ymin and Ymax.
    switch (st.tuning_owns ? 0 : c.cfg.covc()) {
    case 1:
        upper = clamp_float(in.ovc_plus, par.ymin + 1, par.ymax);
        lower = upper < par.ymin ? upper - 1 : par.ymin;
        break;
    case 2:
        lower = clamp_float(in.ovc_minus, par.ymax < par.ymin ? par.ymax - 1 : par.ymin, par.ymax - 1);
        break;
    case 3:
        upper = clamp_float(in.ovc_plus, par.ymin + 1, par.ymax);
        // The lower limit stays at least 1 below the upper. With Ymin = 0, Ymax = 100, ovc_plus =
        // 60 and ovc_minus = 80, the limits become 59 and 60.
        lower = clamp_float(in.ovc_minus, upper < par.ymin ? upper - 1 : par.ymin, upper - 1);
        break;
    default:
        break;
    }
    if (upper < lower) {
        lower = upper;
    }

    float y = 0;
    bool rate_limited = false;
    // Both keys held together cancel out.
    auto manual_output = [&](float base) {
        return base + (st.step_add ? in.output_step : 0.0f) + (inc ? step : 0.0f) - (dec ? step : 0.0f);
    };
    // Setting both limits to 0 makes the clamp below hold the output at 0, and the reset clears
    // the memories of the parts that follow in this cycle.
    auto switch_off = [&] {
        y = 0;
        upper = lower = 0;
        st.control_reset = 1;
    };
    st.not_auto = 1;
    // The order is the priority: off, tracking, Y2, manual, failure, automatic. A failure
    // therefore does not disturb an output the operator holds by hand.
    if (st.off) {
        switch_off();
    } else if (st.tracking) {
        y = in.yhm;
    } else if (st.y2mode) {
        y = par.y2;
    } else if (st.manual) {
        // The first cycle takes over the last output; later ones go on from y_mode, which is
        // stored after clamping, so a held key cannot wind it up past a limit.
        y = manual_output(st.first_take ? in.output_base : st.y_mode);
        rate_limited = !st.first_take;
    } else if (st.failure) {
        switch (c.cfg.cfail()) {
        case kFailYmin: y = lower; break;
        case kFailYmax: y = upper; break;
        case kFailY2: y = par.y2; break;
        case kFailY2Yman: {
            // As manual from the second cycle on, an output entered by the operator included.
            const bool first = st.failure_entered != 0;
            y = manual_output(first ? par.y2 : st.first_take ? in.output_base : st.y_mode);
            rate_limited = !(st.first_take || first);
            break;
        }
        default: switch_off(); break;
        }
    } else {
        st.not_auto = 0;
        y = in.output_base;
    }
    st.y_upper = upper;
    st.y_lower = lower;
    y = clamp_float(y, lower, upper);
    st.y_mode = y;
    // An entered step moves y_mode at once but the output by at most one step per cycle. Values
    // within one step of zero become exactly 0.
    float r = rate_limited ? clamp_float(y, st.y_rounded - step, st.y_rounded + step) : y;
    if (-step < r && r < step) {
        r = 0;
    }
    st.y_rounded = std::round(r * 10.0f) / 10.0f;
    st.y0w = par.y0 + in.yadd;
}

float pd_part(const Core& c, float xw) {
    const ControllerParams& par = c.par;
    ControllerState& st = c.st;
    float e = 0;
    // The dead zone is subtracted, so the deviation leaves it without a jump: with xsh1 = 0.5, xw
    // = 2 gives 1.5.
    if (xw > par.xsh1) {
        e = xw - par.xsh1;
    } else if (xw < -par.xsh2) {
        e = xw + par.xsh2;
    }
    float d = st.cdiff_xw ? e : e - st.w_pct;
    const float tv = st.active.tv;
    const float m = tv / (tv + 4 * st.ts);
    if (st.reinit && st.deviation_jump && !st.control_reset && !st.setpoint_jump) {
        d = st.d_prev;  // no derivative kick from a bumpless re-initialisation
    }
    float u = e;
    if (!st.control_reset && !st.setpoint_jump && !st.not_auto && m != 0) {
        // A filtered derivative: with tv = 4 and ts = 1, m is 0.5, so a change of 1 adds 2, which
        // then halves each cycle. tv = 0 gives m = 0 and no derivative.
        st.d_part = m * st.d_part + 4 * m * (d - st.d_prev);
        u = e + st.d_part;
    } else {
        st.d_part = 0;
    }
    if (!st.inverse) {
        u = -u;
    }
    st.d_prev = st.setpoint_jump && !st.reinit && st.cdiff_xw ? 0.0f : d;
    return u;
}

float pi_part(const Core& c, float u) {
    ControllerState& st = c.st;
    if (st.output_kind == 2) {
        return pi_part_velocity(c, u);
    }
    const ParamSet& p = st.active;
    // The reset time counts as at least five cycles, so one cycle adds at most a fifth of the
    // input.
    float k = st.ts / std::fmax(p.tn, 5 * st.ts);
    if (p.tn == 0 || st.p_only) {
        k = 0;
    }
    const bool automatic = !st.not_auto && !st.reinit;
    if (st.control_reset || k == 0) {
        st.i_sum = 0;
    } else if (automatic) {
        st.i_sum += k * st.i_input;
    } else {
        // Bumpless take-over: the integrator makes the PI output equal the present output.
        const float v = (st.reinit && !st.not_auto ? st.ypid : st.y_rounded) - st.y0w;
        const float xp = v < 0 ? p.xp2 : p.xp1;
        // Solves the output equation below for the sum. For an output of 50 with Y0 0 and xp 20
        // the gain is 5, so sum and u must add up to 10.
        st.i_sum = v / (100.0f / xp) - u;
    }
    // A value that is not finite would otherwise stay in the sum for good.
    if (!std::isfinite(st.i_sum)) {
        st.i_sum = 0;
    }
    const float s = u + st.i_sum;
    const float xp = s < 0 ? p.xp2 : p.xp1;
    float raw;
    if (st.not_auto) {
        st.ypid = raw = st.y_rounded;
    } else if (st.reinit) {
        // Using the present output as raw leaves nothing cut off, so the back-calculation below
        // adds nothing.
        raw = st.ypid;
    } else {
        raw = (100.0f / xp) * s + st.y0w;
        st.ypid = clamp_float(raw, st.y_lower, st.y_upper);
    }
    // Back-calculation: what the limits cut off winds the integrator back.
    if (st.p_only == 0) {
        // With gain 5, raw 120 and an upper limit of 100, the integrator input is lowered by 3 *
        // 20 / 5 = 12.
        st.i_input = u + 3 * (st.ypid - raw) / (100.0f / xp);
    } else {
        st.i_input = st.p_only == 1 ? -st.i_sum : 0.0f;
    }
    if (!std::isfinite(st.i_input)) {
        st.i_input = 0;
    }
    return st.ypid;
}

// Returns a change, not a position, without limiting it. With gain 2, k = 0.1 and u constant at 3
// each cycle gives 2 * (3 - 2.7) = 0.6; with k = 1 the result is simply gain times u.
float pi_part_velocity(const Core& c, float u) {
    ControllerState& st = c.st;
    const ParamSet& p = st.active;
    float k = st.ts / std::fmax(p.tn, 5 * st.ts);
    if (p.tn == 0 || st.p_only) {
        k = 1;
    }
    float result = 0;
    if (!st.control_reset) {
        result = (100.0f / p.xp1) * (u - (1 - k) * st.velocity_mem);
    }
    st.velocity_mem = u;
    return result;
}

float pulse_boost(const Core& c, float ypid) {
    ControllerState& st = c.st;
    const float f = st.active.tn != 0 ? st.active.tp1 / st.ts : 0.0f;
    if (!st.not_auto && !st.control_reset) {
        if (f == 0) {
            st.boost_sum = st.boost = 0;
        } else {
            st.boost_sum += st.boost;
            // The boosts given so far are kept in boost_sum, so only a change of Ypid is amplified
            // and a steady output gets no boost.
            st.boost = clamp_float(f * ypid - st.boost_sum, -st.y_upper, st.y_upper);
        }
    } else {
        st.boost = 0;
        // Counts the present output as already boosted, so the return to automatic does not cause
        // a burst.
        st.boost_sum = f * ypid;
    }
    const float result = clamp_float(ypid + st.boost, st.y_lower, st.y_upper);
    // Stores the boost that really got through, so the rest follows later. For Ypid from 0 to 40
    // with f = 5 and limits 0 and 100, the boosts are 60, 60, 60 and 20, together 200.
    st.boost = result - ypid;
    return result;
}

namespace {
// A pulse period in accumulator counts (0.1 % x cycle). A period from a record far beyond the
// offered 999.9 s, or no number, counts as the longest the accumulator keeps with room to spare.
int32_t pulse_counts(float period, float ts) {
    constexpr float kMost = 1.0e9f;
    const float counts = period * 1000.0f / (4 * ts);
    // The check and the clamp come before the cast, because converting NaN or an out-of-range
    // float to an integer is undefined.
    return std::isnan(counts) ? static_cast<int32_t>(kMost)
                              : static_cast<int32_t>(clamp_float(counts, -kMost, kMost));
}
} // namespace

void pulse_width_output(const Core& c, float y) {
    ControllerState& st = c.st;
    if (st.control_reset) {
        st.pulse_acc = 0;
        st.heat_pulse = st.cool_pulse = 0;
    }
    // The accumulator counts 0.1 % x cycle; a pulse removes 100 % per cycle.
    const float y10 = clamp_float(10.0f * y, -1.0e6f, 1.0e6f);
    // At 50 % the sum rises by 500 per cycle and falls by 500 while the pulse is on. The threshold
    // tp1 * 1000 / (4 * ts) then makes a full period of exactly tp1; at 25 % it is a third longer.
    st.pulse_acc += 1000 * (st.cool_pulse - st.heat_pulse) + static_cast<int32_t>(y10);
    const int32_t on = pulse_counts(st.active.tp1, st.ts);
    // Between 0 and the threshold the contact keeps its state. The cap allows one cycle's worth
    // above it, so a long full output does not prolong the pulse afterwards.
    if (st.pulse_acc >= on) {
        st.heat_pulse = 1;
        if (st.pulse_acc > on + 1000) {
            st.pulse_acc = on + 1000;
        }
    } else if (st.pulse_acc <= 0) {
        st.heat_pulse = 0;
    }
    const int32_t off = -pulse_counts(st.active.tp2, st.ts);
    // The cooling side mirrors the heating side with negative counts and its own period tp2.
    if (st.pulse_acc <= off) {
        st.cool_pulse = 1;
        if (st.pulse_acc < off - 1000) {
            st.pulse_acc = off - 1000;
        }
    } else if (st.pulse_acc >= 0) {
        st.cool_pulse = 0;
    }
}

} // namespace zm::blocks
