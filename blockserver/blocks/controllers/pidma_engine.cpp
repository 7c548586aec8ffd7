// The PIDMA adaptive engine: control law and the pulse-response self-tuning.
#include "blockserver/blocks/controllers/pidma_engine.h"

#include <algorithm>
#include <cmath>

#include "blockserver/blocks/controllers/stages.h"
#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {
namespace {

// The order counts: step stops the stepping integral for all states above kCheck.
enum State : int32_t { kIdle = 1, kCheck = 2, kPulse = 3, kModel = 4, kRule = 5, kApply = 6, kError = 8 };
enum Structure : int32_t { kP = 4, kPD = 5, kPI = 6, kPID = 7 };

// Rule tables: PI static, PI integral, PID static, PID integral; one row per CSpeed.
constexpr float kRules[4][3][13] = {
    {{0.41071f, -3.9672f, 22.937f, -35.847f, 20.778f, 0.34044f, 1.675f, -3.0768f, 5.7897f, -3.7928f, 0, 0.8f, 0},
     {0.32199f, -4.1097f, 26.399f, -41.351f, 23.047f, 0.30482f, -1.0167f, 10.328f, -15.289f, 6.4194f, 0, 0.8f, 0},
     {0.28158f, -1.4656f, 11.879f, -16.92f, 10.397f, 0.24423f, 2.7278f, -8.1765f, 14.094f, -8.6601f, 0, 0.8f, 0}},
    {{0.44206f, -0.20027f, 1.1301f, -1.4172f, 1.184f, 4.2858f, -0.12626f, 0.48793f, -0.52231f, 0.1575f, 0, 0.4f, 0},
     {0.48385f, 0.12644f, -0.056234f, 0.21254f, 0.54521f, 3.6846f, 0.21681f, -0.84411f, 1.3946f, -0.75969f, 0,
      0.35f, 0},
     {0.53788f, -0.15448f, 1.0666f, -1.4112f, 1.3573f, 3.4047f, 0.026631f, -0.13368f, 0.40747f, -0.34532f, 0, 0.3f,
      0}},
    {{0.51782f, -3.6155f, 21.496f, -31.578f, 16.671f, 0.40386f, 1.3965f, -1.8948f, 2.8729f, -2.3113f, 2, 0.3f, 0.202f},
     {0.42871f, -2.4274f, 17.126f, -23.311f, 11.776f, 0.39898f, -0.50608f, 6.01f, -8.4416f, 2.4547f, 4, 0, 0.2229f},
     {0.43882f, -1.9978f, 14.195f, -19.057f, 10.53f, 0.30555f, 3.6707f, -12.49f, 20.654f, -12.986f, 8, 0, 0.2355f}},
    {{0.39032f, 1.2472f, -0.16404f, -2.1899f, 3.4223f, 3.8314f, -3.0383f, 7.0358f, -5.8216f, 1.0268f, 2, 0, 0.202f},
     {0.37339f, 5.3763f, -15.944f, 21.858f, -8.4492f, 4.442f, -6.5756f, 19.431f, -22.186f, 8.0837f, 4, 0, 0.22229f},
     {0.70028f, 1.5417f, -5.0322f, 10.316f, -4.2884f, 2.2215f, -1.1895f, 3.3026f, -2.0923f, -1.015f, 8, 0, 0.2355f}},
};

// The limits of the parameters a tuning result is stored into: Kp, Tn, Tv, VD, bW_p, cW_d.
constexpr float kResultMin[6] = {0.001f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
constexpr float kResultMax[6] = {999999.0f, 999999.0f, 999999.0f, 999999.0f, 1.0f, 1.0f};

// An exact 0 switches a part off: Tn 0 removes the integral, Tv 0 the derivative, so Tn 0 with Tv
// 5 gives kPD.
int32_t structure_of(float tn, float tv) {
    if (tn == 0) {
        return tv == 0 ? kP : kPD;
    }
    return tv == 0 ? kPI : kPID;
}

bool stepping_kind(const PidmaEngine& e) { return e.output_kind == 4 || e.output_kind == 3; }

// Just notes the code and the error state. step turns them into the visible error and restores the
// output, so pulse_phase returns right after calling this.
void fail(PidmaEngine& e, int32_t code) {
    e.pending = code;
    e.state = kError;
}

void inputs(const Core& c, PidmaEngine& e) {
    const ControllerState& st = c.st;
    const uint8_t cf = c.cfg.cfunc_code();
    e.output_kind = cf == kStepping ? 4 : cf == kSteppingYp ? 3 : 1;
    e.y0w = stepping_kind(e) ? 0.0f : st.y0w;
    e.w = c.out.weff;
    e.x = c.out.x;
    const float position = e.step.pos * 100.0f;
    // ya starts as the output of the last cycle, ym as the one to follow outside automatic. step
    // compares ya with its own result to lead the integral.
    e.ya = e.out;
    e.ym = st.y_rounded;
    if (cf == kStepping) {
        if (st.not_auto) {
            e.ya = position;
        }
        e.ym = position;
    } else if (cf == kSteppingYp) {
        if (st.not_auto && !st.tune_requested) {
            e.ya = c.in.yp;
        }
        if (st.manual) {
            e.ym = c.in.yp;
        }
    }
    // Frozen while tuning is requested: the value from before the request tells step whether the
    // run starts from manual.
    if (!st.tune_requested) {
        e.not_auto = st.not_auto;
    }
    e.hold_i = e.step.pulse_running && cf == kStepping;
    if (st.tune_requested && !e.request) {
        e.o_err = 0;  // a new run starts without the old error
    }
    e.request = st.tune_requested;
    e.abort = !e.request && e.running;
    e.direct = c.cfg.cmode() == 1;
}

void load(const Core& c, PidmaEngine& e) {
    ControllerState& st = c.st;
    st.reinit_request = st.reinit_request || e.set_stored;
    e.set_stored = 0;
    if (st.control_reset || st.reinit_request || st.reinit || e.params_changed) {
        e.structure = structure_of(e.set.tn, e.set.tv);
        e.kp = e.set.kp;
        e.tn = e.set.tn;
        e.tv = e.set.tv;
        e.vd = e.set.vd;
        e.bw_p = e.set.bw_p;
        e.cw_d = e.set.cw_d;
        e.tsat = e.set.tsat;
        e.params_changed = 1;
    }
    // The core's pulse outputs read the cycle times and Tn of its active set.
    st.active.tp1 = e.set.tp1;
    st.active.tp2 = e.set.tp2;
    st.active.tn = e.set.tn;
    st.active.tv = e.set.tv;
    // Kp and proportional band are reciprocal in percent: Kp 4 gives 25.
    st.active.xp1 = st.active.xp2 = 100.0f / e.set.kp;
    if (stepping_kind(e)) {
        e.upper = c.par.ymax;
        e.lower = c.par.ymin;
    } else {
        e.upper = st.y_upper;
        e.lower = st.y_lower;
    }
    e.xsh = e.set.xsh;
    e.structure = structure_of(e.set.tn, e.set.tv);
    // Tdrift, Tnoise and Xlimit ride in the fields of Xsd1, LW and Xsd2.
    e.xlimit = c.par.xsd1;
    e.tdrift = c.par.lw;
    e.tnoise = c.par.xsd2;
    e.dyopt = c.par.dyopt;
}

void coefficients(PidmaEngine& e) {
    const float ts = e.ts;
    const int32_t s = e.structure;
    e.k_p = 1;
    e.k_i = s == kPI || s == kPID ? 1.0f : 0.0f;
    e.k_d = s == kPD || s == kPID ? 1.0f : 0.0f;
    // The deviation is w - x. With direct action the output has to rise with x, so kpg, ki and kd
    // get the opposite sign.
    e.sign = e.direct ? -1.0f : 1.0f;
    e.kpg = e.sign * e.k_p * e.kp;
    e.ki = e.tn > 0 ? e.k_i * e.sign * e.kp / e.tn : 0.0f;
    const float tn_aw = e.tn > 0 ? e.tn : 5 * ts;
    // Rate at which the integral is led back when the output is limited. A Tsat shorter than one
    // cycle is not used; then 2 / Tn applies, 0.2 for Tn 10.
    e.kaw = e.tsat >= ts ? e.k_i / e.tsat : 2 * e.k_i / tn_aw;
    e.ktr = e.k_i / (2.6f * ts);
    // Half the cycle time, because step integrates by trapezoids and adds the last and the new
    // value.
    e.kt = e.k_i * ts / 2;
    // Without a usable Tv or VD the derivative is off, which also avoids dividing by 0. Otherwise
    // VD 5, Ts 1 and Tv 10 give a filter factor of exp(-0.5), about 0.61.
    if (e.tv <= 0 || e.vd <= 0) {
        e.a = 0;
        e.kd = 0;
    } else {
        e.a = std::exp(-e.vd * ts / e.tv);
        e.kd = e.vd * e.sign * e.k_d * e.kp;
    }
    if (e.k_i == 0) {
        e.i = 0;
    }
}

void reset(PidmaEngine& e) {
    e.state = kIdle;
    coefficients(e);
    e.params_changed = 0;
    e.i = e.u_prev = e.prev_v = 0;
    e.wf = e.xf = e.yp = 0;
    e.prev_kpg = e.kpg;
    e.prev_bw = e.bw_p;
    e.prev_structure = e.structure;
    e.prev_cspeed_model = e.cspeed;
    // A first-order filter of 30 cycles for the slope. model_phase later subtracts the delay that
    // two of them add.
    e.fa = std::exp(-1.0f / 30.0f);
    e.tf = 30 * e.ts;
    e.running = e.error = e.identified = e.change = 0;
    e.phase = e.pending = 0;
    for (float& r : e.result) {
        r = 0;
    }
    e.out = e.output = e.remaining = 0;
}

// Least-squares line of the drift regression over k = 0..Nt.
void drift_line(PidmaEngine& e) {
    // The sums over k have closed forms, so just s_g and s_kg are collected. For Nt 15 there are
    // 16 points, sk is 120 and skk 1240, and den is 16 * 1240 - 120 * 120 = 5440.
    const double n = e.nt + 1.0;
    const double sk = e.nt * n / 2;
    const double skk = e.nt * n * (2.0 * e.nt + 1) / 6;
    const double den = n * skk - sk * sk;
    const double b = den != 0 ? (n * e.s_kg - sk * e.s_g) / den : 0.0;
    e.intercept = static_cast<float>((e.s_g - b * sk) / n);
    e.drift_slope = static_cast<float>(b / e.ts);
    e.predicted = e.intercept + e.drift_slope * (e.tdrift + e.tnoise);
}

// f1 has to be updated before f2 follows it. On a steady ramp f2 lags f1 by about tf times the
// slope, so their difference divided by tf gives the filtered slope.
void slope_filters(PidmaEngine& e) {
    e.f1 = e.fa * e.f1 + (1 - e.fa) * e.x;
    e.f2 = e.fa * e.f2 + (1 - e.fa) * e.f1;
    e.slope = (e.f1 - e.f2) / e.tf;
}

bool outside(const PidmaEngine& e, float v) { return v > e.upper || v < e.lower; }

// Observes drift and noise before the pulse. From manual, the output stands still and x is
// watched; from automatic, control goes on and its own output is the signal.
void check_phase(PidmaEngine& e) {
    e.phase = -1;
    if (e.first) {
        e.first = 0;
        // The times come from a stored set and may be any float: the counts hold their ends.
        e.nd = saturate_trunc<int32_t>(e.tdrift / e.ts);
        // At least 15 cycles are observed. With Ts 1 and both times 5, the sum 10 is raised to 15,
        // and nd, being 5, becomes 10, which leaves the last cycles for measuring the noise.
        e.nt = std::max(saturate_trunc<int32_t>((e.tdrift + e.tnoise) / e.ts), 15);
        if (e.nd <= 10 || e.nd >= e.nt) {
            e.nd = 10;
        }
        e.k = 0;
        e.s_kg = e.s_g = 0;
        e.f1 = e.f2 = e.x;
        e.remaining = -1;
    }
    if (!e.manual_start) {
        e.output = e.yp;
    }
    const float g = e.manual_start ? e.x : e.yp;
    e.s_kg += static_cast<double>(e.k) * g;
    e.s_g += g;
    e.k += 1;
    slope_filters(e);
    if (e.k == e.nd) {
        e.xmin = e.xmax = e.x;
        e.smin = e.smax = e.slope;
    } else if (e.k > e.nd) {
        e.xmin = std::min(e.xmin, e.x);
        e.xmax = std::max(e.xmax, e.x);
        e.smin = std::min(e.smin, e.slope);
        e.smax = std::max(e.smax, e.slope);
    }
    // k has already been advanced, so the evaluation runs with the points 0 to nt in the sums, as
    // drift_line expects.
    if (e.k <= e.nt) {
        return;
    }
    e.noise = (e.xmax - e.xmin) / 2;
    e.slope_noise = (e.smax - e.smin) / 2;
    drift_line(e);
    // The limit must be at least five times the noise: noise 0.3 with a limit of 1 fails, as 1.5
    // is more than 1. Kind 4 goes on without the output range test that the other kinds have to
    // pass.
    if (e.noise * 5 > e.xlimit) {
        fail(e, 1);
    } else if (e.output_kind == 4) {
        e.state = kPulse;
    } else if (e.manual_start ? outside(e, e.output + e.dyopt) : outside(e, e.predicted + e.dyopt)) {
        fail(e, 2);
    } else {
        e.state = kPulse;
    }
    e.first = 1;
}

void fit_sums_line(PidmaEngine& e, double* slope, double* intercept) {
    const double n = e.fit_n;
    const double den = n * e.f_tt - e.f_t * e.f_t;
    *slope = den != 0 ? (n * e.f_ty - e.f_t * e.f_y) / den : 0.0;
    *intercept = n > 0 ? (e.f_y - *slope * e.f_t) / n : 0.0;
}

void tail_line(PidmaEngine& e, double* slope) {
    double b = 0;
    double a = 0;
    fit_sums_line(e, &b, &a);
    e.tau = b < 0 ? static_cast<float>(-1.0 / b) : 1.0f;
    e.amp = static_cast<float>(std::exp(a));
    *slope = b;
}

// Runs once per cycle through three parts: waiting until x answers the pulse, searching the peak,
// and fitting the decaying tail. Flags hand over from part to part, and the tail's end moves the
// state to kModel.
void pulse_phase(PidmaEngine& e) {
    if (e.first) {
        e.first = 0;
        e.k = 0;
        // From manual the drift line predicts x and the output is the given one; from automatic it
        // predicts the output, and x itself is the baseline.
        e.baseline = e.manual_start ? e.predicted : e.x;
        e.base = e.manual_start ? e.output : e.predicted;
        e.saved = e.base;
        e.output = e.base + e.dyopt;
        e.m0 = e.m1 = e.m2 = 0;
        e.f_t = e.f_tt = e.f_y = e.f_ty = 0;
        e.fit_n = 0;
        e.r_prev = e.t_prev = 0;
        e.rmax = e.rmin = 0;
        e.waiting = 1;
        e.searching = e.fitting = 0;
        e.phase = -2;
        e.remaining = -1;
        e.tp = 0;
    }
    const float t = static_cast<float>(e.k) * e.ts;
    float r = e.x - e.baseline;
    if (e.drift && e.manual_start) {
        r -= t * e.drift_slope;
    }
    // Direct action with an upward pulse, or the reverse with a downward one, drives x down; the
    // sign is turned so the expected answer is positive.
    if ((e.direct && e.dyopt >= 0) || (!e.direct && e.dyopt <= 0)) {
        r = -r;
    }
    if (e.ptype == 2) {
        slope_filters(e);
        r = e.slope;
    }
    // Trapezoid sums of r, t * r and t * t * r. The common factor Ts / 2 is left out here and
    // applied in model_phase.
    e.m0 += static_cast<double>(r) + e.r_prev;
    e.m1 += static_cast<double>(t) * r + static_cast<double>(e.t_prev) * e.r_prev;
    e.m2 += static_cast<double>(t) * t * r + static_cast<double>(e.t_prev) * e.t_prev * e.r_prev;
    e.r_prev = r;
    e.t_prev = t;
    if (e.drift && !e.manual_start) {
        e.output += e.ts * e.drift_slope;
        if (e.output_kind != 4 && outside(e, e.output)) {
            fail(e, 6);
            return;
        }
    }
    if (e.waiting) {
        // The pulse ends as soon as the answer exceeds the limit, so its length tp depends on the
        // process. An equally large answer the wrong way is error 12.
        if (r > e.xlimit) {
            e.output -= e.dyopt;
            e.tp = t;
            if (e.manual_start && !e.drift && e.xlimit < t * std::fabs(e.drift_slope)) {
                fail(e, 3);
                return;
            }
            e.waiting = 0;
            e.searching = 1;
            e.phase = -3;
        } else if (r < -e.xlimit) {
            fail(e, 12);
            return;
        }
    } else if (e.searching) {
        e.rmin = std::min(e.rmin, r);
        if (r > e.rmax) {
            e.rmax = r;
            e.t_max = t;
        }
        // Three times the distance from the centroid m1 / m0 to now. With the centroid at 20 and t
        // 50 it is 90, which makes hold 18 for Ts 1.
        e.c3 = e.m0 != 0 ? static_cast<float>(3 * (t * e.m0 - e.m1) / e.m0) : 0.0f;
        e.hold = std::max(0.2f * e.c3, 10 * e.ts);
        e.remaining = 3 * e.hold + 1.2f * e.c3;
        const float since = t - e.t_max;
        // The peak counts as passed below 80 percent of it once hold is over, after three holds
        // without a higher value, or at once below 60 percent. A short dip from noise therefore
        // does not end the search.
        if ((since > e.hold && r < 0.8f * e.rmax) || since > 3 * e.hold || r < 0.6f * e.rmax) {
            if (e.ptype == 2 && e.rmax < 5 * e.slope_noise) {
                fail(e, 4);
                return;
            }
            if (e.rmin < -0.25f * e.rmax) {
                fail(e, 8);
                return;
            }
            e.searching = 0;
            e.fitting = 1;
            e.phase = -4;
            const float d = std::max(0.6f * e.c3, 10 * e.ts);
            e.te = t + d;
            e.te_latest = t + 2 * d;
            e.remaining = 2 * d;
        } else if (t > 100 * e.tp) {
            fail(e, 5);
            return;
        }
    } else if (e.fitting) {
        // Values near 0 are left out: noise dominates their logarithm, and for 0 or less there is
        // none.
        if (r > 0.2f * e.rmax) {
            const double lr = std::log(static_cast<double>(r));
            e.f_t += t;
            e.f_tt += static_cast<double>(t) * t;
            e.f_y += lr;
            e.f_ty += t * lr;
            e.fit_n += 1;
        }
        double b = 0;
        if (e.fit_n > 10) {
            tail_line(e, &b);
        }
        if ((t >= e.te && r < 0.6f * e.rmax) || r <= 0.2f * e.rmax || t > e.te_latest) {
            e.te = t;
            e.phase = 0;
            e.remaining = 0;
            e.fitting = 0;
            if (e.fit_n > 10) {
                tail_line(e, &b);
            }
            if (e.fit_n <= 10 || b >= 0) {
                fail(e, 9);
                return;
            }
            e.state = kModel;
            e.first = 1;
        }
    }
    if (e.remaining != -1) {
        e.remaining = std::max(e.remaining - e.ts, 0.0f);
    }
    e.k += 1;
}

void model_phase(PidmaEngine& e) {
    const double ts = e.ts;
    double m0 = e.m0 * ts / 2;
    double m1 = e.m1 * ts / 2;
    double m2 = e.m2 * ts / 2;
    const double tau = e.tau;
    const double te = e.te;
    // Area of the tail from te to infinity in closed form, with the matching terms for m1 and m2
    // below. The measurement stops at te, so without them the moments would come out too small.
    const double h = e.amp * tau * std::exp(-te / tau);
    m0 += h;
    m1 += h * (te + tau);
    m2 += h * (2 * tau * (te + tau) + te * te);
    const double tp = e.tp;
    const double k = m0 / (std::fabs(e.dyopt) * tp);
    // The pulse's own share is removed: a rectangle of length tp has its centre at tp / 2 and a
    // variance of tp * tp / 12. For tp 12 these are 6 and 12.
    double tm = m1 / m0 - tp / 2;
    double v = m2 / m0 - (m1 / m0) * (m1 / m0) - tp * tp / 12;
    e.model_k = static_cast<float>(k);
    e.model_tm = static_cast<float>(tm);
    e.model_v = static_cast<float>(v);
    bool valid = k > 0 && tm > 0 && v > 0 && v < 1.2 * tm * tm;
    // The two slope filters each add tf to the mean time and tf * tf to the variance, so both are
    // taken out, and the rest must still be positive.
    if (valid && e.ptype == 2) {
        tm -= 2 * e.tf;
        v -= 2.0 * e.tf * e.tf;
        valid = tm > 0 && v > 0;
    }
    if (!valid || !std::isfinite(k)) {
        fail(e, 10);
        return;
    }
    e.model_tm = static_cast<float>(tm);
    e.model_v = static_cast<float>(v);
    // Spread relative to the mean time: v 25 and tm 10 give 0.5. The clamp keeps the input of the
    // rule polynomials within 0.1 to 0.95.
    e.q = std::clamp(static_cast<float>(std::sqrt(v) / tm), 0.1f, 0.95f);
    e.state = kRule;
}

void rule_phase(PidmaEngine& e) {
    const bool pid = e.structure == kPID;
    const int table = (pid ? 2 : 0) + (e.ptype == 2 ? 1 : 0);
    const float* c = kRules[table][std::clamp(e.cspeed, 1, 3) - 1];
    const float q = e.q;
    const float z = e.ptype == 2 ? e.model_tm : 1.0f;
    const float g = std::exp(c[1] * q + c[2] * q * q + c[3] * q * q * q + c[4] * q * q * q * q);
    const float n = std::exp(c[6] * q + c[7] * q * q + c[8] * q * q * q + c[9] * q * q * q * q);
    e.rec[0] = c[0] * g / (z * e.model_k);
    e.rec[1] = c[5] * e.model_tm * n;
    e.rec[2] = pid ? c[12] * e.rec[1] : 0.0f;
    e.rec[3] = c[10];
    e.rec[4] = c[11];
    e.rec[5] = 0;
    // The model stays available, so step can run the rules again for another structure or speed
    // without a new pulse.
    e.identified = 1;
    e.change = 1;
    e.prev_structure = e.structure;
    e.prev_cspeed_model = e.cspeed;
    e.state = kApply;
}

// One engine cycle. Requests are handled first, then the control law, then the tuning phase,
// because check_phase needs the fresh yp; limiting the output comes last.
void step(PidmaEngine& e) {
    if (e.params_changed) {
        if (e.state == kIdle) {
            coefficients(e);
        }
        e.params_changed = 0;
    }
    // A rising request starts a run when the structure has an I part and the pulse fits.
    if (e.request && !e.prev_request && e.state == kIdle) {
        const bool has_i = e.structure == kPI || e.structure == kPID;
        // From manual the output is known, so the pulse is tested against the limits now; in
        // automatic that waits for the prediction in check_phase.
        if (has_i && (!e.not_auto || !outside(e, e.ym + e.dyopt))) {
            e.manual_start = e.not_auto;
            e.running = 1;
            e.first = 1;
            e.error = 0;
            e.phase = e.pending = 0;
            e.state = kCheck;
        } else {
            fail(e, has_i ? 2 : 7);
        }
        e.saved = e.output;
    }
    e.prev_request = e.request;
    if (e.abort && !e.prev_abort) {
        if (e.state == kIdle) {
            e.error = 0;
            e.phase = e.pending = 0;
        } else {
            fail(e, 11);
        }
    }
    e.prev_abort = e.abort;
    if (e.identified && e.state == kIdle &&
        (e.structure != e.prev_structure || e.cspeed != e.prev_cspeed_model)) {
        e.state = kRule;
    }

    // Control law.
    const float wf = e.a * e.wf + (1 - e.a) * e.w;
    const float xf = e.a * e.xf + (1 - e.a) * e.x;
    e.e = e.w - e.x;
    float ei = std::fabs(e.e) < e.xsh || e.hold_i ? 0.0f : e.e;
    if (e.output_kind == 4) {
        const float v = e.ki * ei;
        e.dI = e.not_auto || e.state > kCheck ? 0.0f : (v + e.prev_v) * e.kt;
        e.prev_v = v;
        // Stepping without feedback passes its integral part on as the increment dI; ei is zeroed
        // so that it is not integrated a second time in e.i.
        ei = 0;
    }
    // Leads the integral towards the output in use: outside automatic with ktr, so that switching
    // back causes no jump, in automatic with kaw against windup at the limits.
    float u = (e.ya - e.yp) * (e.not_auto ? e.ktr : e.kaw);
    u += e.ki * ei;
    // When the gain or the setpoint weight changes, the jump of the P part goes into the integral
    // with the opposite sign: P from 10 to 15 takes 5 off the integral, and the sum stays.
    const float p_old = e.prev_kpg * (e.prev_bw * e.w - e.x);
    const float p = e.kpg * (e.bw_p * e.w - e.x);
    e.prev_kpg = e.kpg;
    e.prev_bw = e.bw_p;
    e.i = e.k_i > 0 ? (u + e.u_prev) * e.kt + e.i + p_old - p : 0.0f;
    e.u_prev = u;
    const float d = e.kd * (e.cw_d * (e.w - e.wf) - (e.x - e.xf));
    e.wf = wf;
    e.xf = xf;
    e.yp = p + d + e.i + e.y0w;

    switch (e.state) {
    case kIdle:
        e.output = e.not_auto ? e.ym : e.yp;
        break;
    case kCheck:
        check_phase(e);
        break;
    case kPulse:
        pulse_phase(e);
        break;
    case kModel:
        model_phase(e);
        break;
    default:
        break;
    }
    // Outside the switch, so that model, rules and apply finish in one cycle.
    if (e.state == kRule) {
        rule_phase(e);
    }
    if (e.state == kApply) {
        e.running = 0;
        e.state = kIdle;
    }
    if (e.state == kError) {
        e.running = 0;
        e.error = 1;
        e.phase = e.pending;
        e.remaining = 0;
        e.output = e.saved;
        e.state = kIdle;
    }

    if (e.output_kind == 4) {
        e.out = e.output;
        e.dY = e.dI;
    } else {
        const float limited = clamp_float(e.output, e.lower, e.upper);
        if (limited != e.output && e.running) {
            fail(e, 6);  // handled, and the output restored, by the next cycle's step
        }
        e.output = limited;
        e.out = limited;
        e.dY = limited - e.prev_limited;
    }
    e.prev_limited = e.output;
    if (e.change) {
        for (int n = 0; n < 6; ++n) {
            e.result[n] = e.rec[n];
        }
        e.change = 0;
    }
}

void publish(const Core& c, PidmaEngine& e) {
    ControllerState& st = c.st;
    st.ypid = e.out;
    c.out.o_run = e.running;
    // Arms the evaluation: the request has to be gone once before another result is taken, so a
    // run is not stored again while its request lasts.
    if (!e.request) {
        e.armed = 1;
    }
    if (e.armed && (e.request || (e.abort && e.result[0] == 100)) && !e.running) {
        if (!e.error) {
            pidma_engine_store_results(e);
            c.out.am = 0;
            st.manual = 0;
        }
        e.armed = 0;
        e.o_err = e.error;
        e.retained_change = 1;
    }
    if (e.tuned && e.cspeed != e.prev_cspeed) {
        pidma_engine_store_results(e);
    }
    e.prev_cspeed = static_cast<int16_t>(e.cspeed);
    c.out.o_err = e.o_err;
    if (e.phase <= 0) {
        // Phases 0 to -4 show as 12 to 16. A positive phase is an error code and goes to outcome,
        // which reads 13 during a run and 0 after a good one.
        e.display = static_cast<int16_t>(12 - e.phase);
        e.outcome = 13;
        if (e.phase == -3 || e.phase == -4) {
            e.phase_time = e.remaining;
        } else if (e.phase < 0) {
            e.phase_time += e.ts;
        } else {
            e.phase_time = 0;
            e.outcome = 0;
        }
    } else {
        e.display = 12;
        e.phase_time = 0;
        e.outcome = static_cast<int16_t>(e.phase);
    }
    st.set_stored = st.set_stored || e.set_stored;
}

// The switching thresholds of the stepping modules from the deviation and the set.
bool thresholds(const Core& c, PidmaEngine& e) {
    SteppingModule& m = e.step;
    const float ts = c.st.ts;
    const float a = std::fabs(c.st.w_pct - c.st.x_pct);
    const float xp = 100.0f / e.kp;
    // Within 20 percent of the proportional band other thresholds apply than outside. Kp 5 has a
    // band of 20 and a limit of 4. With a deviation of 10, Tpuls 1, Tm 60 and Xsh 0, g_e is 1, g
    // 2.2, p 5.5 and q 0.5.
    const float lim = 0.2f * xp;
    float g_e;
    if (a > lim) {
        g_e = xp > 10 ? 1.0f : 0.1f * xp;
        g_e = std::max(g_e, xp * m.tpuls / m.tm);
    } else {
        g_e = (m.tpuls - ts / 2) * xp / m.tm;
    }
    float g = 2 * g_e + 0.2f;
    if (g < e.kp * e.xsh) {
        g = e.kp * e.xsh;
        g_e = 0;
    }
    const uint8_t side = a <= lim ? 1 : 2;
    bool changed = false;
    if (m.side == 0 || m.side != side || c.st.control_reset || c.st.reinit) {
        float p = e.kp * g / 2;
        const float q = p - g_e * e.kp;
        if (p < 1) {
            p = 1;
        }
        m.p = p / 100;
        m.q = q / 100;
        changed = true;
    }
    m.side = side;
    return changed;
}

void stepping_parameters(const Core& c, PidmaEngine& e) {
    SteppingModule& m = e.step;
    const bool changed = thresholds(c, e);
    m.tpause = c.par.yoptm;  // Tpause rides in the field of YOptm
    if (c.st.control_reset || c.st.reinit || changed) {
        m.tm = c.par.tm;
        m.tpuls = c.par.tpuls > 0 ? c.par.tpuls : m.ts;
        m.p_only = e.set.tn == 0;
        m.tsat = e.set.tsat;
        m.recompute = 1;
    }
}

void stepping_inputs(const Core& c, PidmaEngine& e) {
    SteppingModule& m = e.step;
    // The engine works in percent, the module in fractions of full travel: 55 becomes 0.55.
    m.y = e.out * 0.01f;
    m.dy = e.dY * 0.01f;
    m.yp = c.in.yp * 0.01f;
    m.y0 = c.par.y0;
    m.inc = c.in.inc_key || c.in.inc;
    m.dec = c.in.dec_key || c.in.dec;
    m.step = c.in.output_step;
    m.step_entered = c.in.output_step_entered;
    m.manual = c.st.not_auto && !e.running;
}

} // namespace

void pidma_engine_store_results(PidmaEngine& e) {
    // Rounded to 0.001, then held within the limits of the parameters they are stored into,
    // so a stored set always passes the block's own checks.
    float v[6];
    for (int n = 0; n < 6; ++n) {
        // Example: 1.23456 becomes 1234.56 + 0.5, cut to 1235, and is stored as 1.235.
        const float r = std::trunc(e.result[n] * 1000.0f + 0.5f) * 0.001f;
        v[n] = clamp_float(r, kResultMin[n], kResultMax[n]);
    }
    e.set.kp = e.kp = v[0];
    e.set.tn = e.tn = v[1];
    e.set.tv = e.tv = v[2];
    e.set.vd = e.vd = v[3];
    e.set.bw_p = e.bw_p = v[4];
    e.set.cw_d = e.cw_d = v[5];
    e.tuned = 1;
    e.set_stored = 1;
}

void stepping_module_timing(SteppingModule& m, bool with_feedback) {
    // Stored times may be any float: each count holds the end of its word.
    m.n_on = std::max(saturate_trunc<int32_t>(m.tpuls / m.ts + 0.5f), 1);
    m.n_off = std::max(saturate_trunc<int32_t>(m.tpause / m.ts + 0.5f), 1);
    // Longest run in cycles, full travel plus 10 percent: Tm 60 and Ts 1 give 66.
    m.nf = saturate_trunc<int32_t>(1.1f * m.tm / m.ts);
    if (with_feedback) {
        // With feedback off_thr is compared with a fraction of travel, without it with a count of
        // cycles, hence the factor Tm / Ts below. Neither goes below half a cycle's travel.
        m.off_thr = std::max(m.ts / (2 * m.tm), m.q);
    } else {
        m.off_thr = m.tm * std::max(m.ts / (2 * m.tm), m.q) / m.ts;
        m.on_thr_min = std::max(m.off_thr, m.p * m.tm / m.ts);
    }
    m.recompute = 0;
}

namespace {

void manual_requests(SteppingModule& m) {
    if (!m.manual) {
        return;
    }
    m.open_req = m.inc && !m.dec;
    m.close_req = m.dec && !m.inc;
    if (m.step_entered && !m.prev_entered) {
        // A travel time below 0 from a stored set gives no range to step in.
        const int64_t most = std::max<int64_t>(m.nf, 0);
        const int64_t count = int64_t{m.manual_count} + saturate_trunc<int32_t>(m.tm * m.step / m.ts);
        m.manual_count = static_cast<int32_t>(std::clamp<int64_t>(count, -most, most));
    }
    if (m.manual_count > 0) {
        m.open_req = 1;
        m.close_req = 0;
        m.manual_count -= 1;
    } else if (m.manual_count < 0) {
        m.close_req = 1;
        m.open_req = 0;
        m.manual_count += 1;
    }
}

// States 0 and 2 are ready, 3 and 4 run the minimum pulse for opening and closing, 6 and 5 extend
// it while the request lasts, and 1 is the pause. A reversal passes through the pause, so both
// outputs are not on together.
void pulse_machine(SteppingModule& m) {
    switch (m.pulse_state) {
    case 0:
    case 2:
        if (m.open_req) {
            m.pulse_state = 3;
            m.open_running = 1;
            m.counter = 0;
        } else if (m.close_req) {
            m.pulse_state = 4;
            m.close_running = 1;
            m.counter = 0;
        }
        break;
    case 3:
        if (++m.counter >= m.n_on) {
            m.pulse_state = 6;
        }
        break;
    case 6:
        if (m.close_req || !m.open_req) {
            m.pulse_state = 1;
            m.open_running = 0;
            m.counter = 0;
        }
        break;
    case 4:
        if (++m.counter >= m.n_on) {
            m.pulse_state = 5;
        }
        break;
    case 5:
        if (m.open_req || !m.close_req) {
            m.pulse_state = 1;
            m.close_running = 0;
            m.counter = 0;
        }
        break;
    case 1:
        if (++m.counter >= m.n_off) {
            m.pulse_state = 2;
        }
        break;
    default:
        m.pulse_state = 0;
        break;
    }
}

void accumulate(SteppingModule& m, float d) {
    // Turns the wanted travel into running cycles: d 0.05 with Tm 60 and Ts 1 needs 3.
    m.need = std::fabs(d) * m.tm / m.ts;
    m.on_thr = std::max(m.on_thr_min, m.need);
    const float nf = static_cast<float>(m.nf);
    float& same = d > 0 ? m.open_acc : m.close_acc;
    float& other = d > 0 ? m.close_acc : m.open_acc;
    const bool along = d > 0 ? m.direction_open : !m.direction_open;
    if (d != 0) {
        if (along) {
            same = std::min(same + m.need, nf);
        } else {
            // A change of direction first uses up the opposite count, and just the rest crosses
            // over. With 2 cycles left to close and 3 needed to open, closing becomes 0 and
            // opening 1.
            other = std::min(other - m.need, nf);
            if (other < 0) {
                same = std::min(-other, nf);
                other = 0;
                m.direction_open = d > 0;
            }
        }
    }
    if (m.open_acc > m.on_thr) {
        m.open_req = 1;
        m.opening = 1;
    } else if (m.close_acc > m.on_thr) {
        m.close_req = 1;
        m.closing = 1;
    } else {
        // Starting takes more than on_thr, stopping less than off_thr; the gap keeps the motor
        // from chattering.
        if (m.opening && m.open_acc < m.off_thr) {
            m.open_req = 0;
            m.opening = 0;
        }
        if (m.closing && m.close_acc < m.off_thr) {
            m.close_req = 0;
            m.closing = 0;
        }
    }
}

} // namespace

void stepping_module_cycle(SteppingModule& m, bool with_feedback) {
    if (m.recompute) {
        stepping_module_timing(m, with_feedback);
    }
    if (with_feedback) {
        if (m.init) {
            m.open_req = m.close_req = 0;
            m.prev_y = m.y;
            m.prev_yp = m.yp;
            m.init = 0;
        }
        m.dyn_thr = std::max(std::min(std::fabs(m.y - m.prev_y), std::fabs(m.yp - m.prev_yp)), m.p);
        m.prev_y = m.y;
        m.prev_yp = m.yp;
        const float d = m.y - m.yp;
        if (d > m.dyn_thr) {
            m.open_req = m.opening = 1;
        } else if (d < -m.dyn_thr) {
            m.close_req = m.closing = 1;
        } else {
            if (m.opening && d < m.off_thr) {
                m.open_req = m.opening = 0;
            }
            if (m.closing && d > -m.off_thr) {
                m.close_req = m.closing = 0;
            }
        }
        manual_requests(m);
        m.prev_entered = m.step_entered;
        pulse_machine(m);
        m.y1 = m.open_running;
        m.y2 = m.close_running;
        return;
    }
    if (m.init) {
        m.open_req = m.close_req = 0;
        m.prev_y = m.y;
        m.init = 0;
    }
    float d = m.y - m.prev_y + (m.pulse_running ? 0.0f : m.dy);
    m.prev_y = m.y;
    if (m.p_only) {
        d += m.pos_error;
        if (d > m.p) {
            m.open_req = m.opening = 1;
        }
        if (d < -m.p) {
            m.close_req = m.closing = 1;
        }
        if (m.opening && d < m.q) {
            m.open_req = m.opening = 0;
        }
        if (m.closing && d > -m.q) {
            m.close_req = m.closing = 0;
        }
    } else {
        accumulate(m, d);
    }
    manual_requests(m);
    m.prev_entered = m.step_entered;
    pulse_machine(m);
    // Each running cycle pays one cycle off the count; manual operation drops what is left.
    if (m.manual) {
        m.open_acc = m.close_acc = 0;
    } else if (m.open_running) {
        m.open_acc -= 1;
    } else if (m.close_running) {
        m.close_acc -= 1;
    }
    // Without feedback the position is modelled: full travel takes Tm, and the end stops hold it
    // within 0 and 1.
    const float v = m.open_running ? 1 / m.tm : m.close_running ? -1 / m.tm : 0.0f;
    m.pos = m.manual ? 0.0f : clamp_float(m.pos + (v + m.prev_speed) * m.ts / 2, 0.0f, 1.0f);
    m.prev_speed = v;
    // Y0 is a percentage like the engine's output; the module works in fractions.
    m.pos_error = (m.y0 * 0.01f + m.y - m.pos) / m.tsat;
    m.y1 = m.open_running;
    m.y2 = m.close_running;
    m.pulse_running = m.y1 || m.y2;
}

void pidma_engine_init(const Core& c, void* data) {
    PidmaEngine& e = *static_cast<PidmaEngine*>(data);
    e.ts = c.st.ts;
    e.direct = c.cfg.cmode() == 1;
    const uint8_t cf = c.cfg.cfunc_code();
    e.output_kind = cf == kStepping ? 4 : cf == kSteppingYp ? 3 : 1;
    // load comes before reset, which works out the coefficients from the set that load has copied.
    load(c, e);
    e.params_changed = 1;
    reset(e);
    e.armed = 0;
    e.display = 12;
    if (stepping_kind(e)) {
        SteppingModule& m = e.step;
        m = SteppingModule{};
        m.ts = e.ts;
        m.recompute = 1;
        m.init = 1;
        stepping_parameters(c, e);
        m.dyn_thr = m.p;
    }
}

void pidma_engine_cycle(const Core& c, void* data) {
    PidmaEngine& e = *static_cast<PidmaEngine*>(data);
    // inputs reads the output and position of the last cycle, so it runs before step; the stepping
    // module comes last because it needs the new out and dY.
    inputs(c, e);
    load(c, e);
    step(e);
    publish(c, e);
    if (stepping_kind(e)) {
        stepping_inputs(c, e);
        stepping_parameters(c, e);
        stepping_module_cycle(e.step, e.output_kind == 3);
        c.out.y1 = e.step.y1;
        c.out.y2 = e.step.y2;
    }
}

} // namespace zm::blocks
