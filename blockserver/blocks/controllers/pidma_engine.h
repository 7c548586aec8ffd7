#pragma once
// The adaptive engine of the PIDMA controller: an ideal-form PID in engineering units with
// setpoint weighting, an integral neutral zone and back-calculation anti-windup, and a
// self-tuning that identifies the process from the moments of a pulse response. For the
// stepping functions it drives its own stepping modules. It hangs on the core's engine link.
#include <cstdint>

#include "blockserver/blocks/controllers/controller_core.h"

namespace zm::blocks {

// The engine's parameter set, in the block's parameter order.
struct PidmaSet {
    float kp = 1.0f, tn = 40.0f, tv = 10.0f, tp1 = 5.0f, tp2 = 5.0f, vd = 4.0f, bw_p = 1.0f, cw_d = 0.0f,
          tsat = 10.0f, xsh = 0.0f;
};

// One stepping module; the fields of both kinds share one record (positions are fractions).
struct SteppingModule {
    float ts = 0.1f, y = 0, dy = 0, yp = 0;
    uint8_t inc = 0, dec = 0, step_entered = 0, prev_entered = 0, manual = 0, recompute = 1, init = 1;
    uint8_t open_req = 0, close_req = 0, opening = 0, closing = 0, open_running = 0, close_running = 0;
    uint8_t y1 = 0, y2 = 0, p_only = 0, pulse_running = 0, direction_open = 1, side = 0;
    float step = 0;
    float p = 0, q = 0, tpuls = 0.3f, tpause = 0.1f, tm = 30.0f, y0 = 0, tsat = 10.0f;
    int32_t n_on = 1, n_off = 1, nf = 1, pulse_state = 0, counter = 0, manual_count = 0;
    float prev_y = 0, prev_yp = 0, open_acc = 0, close_acc = 0, need = 0;
    float on_thr = 0, on_thr_min = 0, off_thr = 0, pos = 0, prev_speed = 0, pos_error = 0, dyn_thr = 0;
};

struct PidmaEngine {
    // Inputs.
    float y0w = 0, w = 0, x = 0, ya = 0, ym = 0, ts = 0.1f;
    uint8_t not_auto = 0, hold_i = 0, request = 0, prev_request = 0, abort = 0, prev_abort = 0, direct = 0;
    int32_t output_kind = 1;
    // Parameters.
    PidmaSet set;  // the block's set (what the block copies in and takes back after tuning)
    float kp = 1, tn = 40, tv = 10, vd = 4, bw_p = 1, cw_d = 0, tsat = 10, xsh = 0;
    float upper = 100, lower = 0, tdrift = 30, tnoise = 30, dyopt = 20, xlimit = 10;
    int32_t structure = 7, ptype = 1, cspeed = 1;
    uint8_t drift = 0, params_changed = 0;
    // Coefficients.
    float k_p = 1, k_i = 1, k_d = 1, sign = 1, kpg = 0, ki = 0, kaw = 0, ktr = 0, kt = 0, a = 0, kd = 0;
    // Control memories.
    float prev_kpg = 0, prev_bw = 0, wf = 0, xf = 0, i = 0, u_prev = 0, yp = 0, prev_limited = 0, prev_v = 0;
    float dI = 0, out = 0, ypid = 0, dY = 0, e = 0;
    // Tuning.
    int32_t state = 1, phase = 0, pending = 0, prev_structure = 7, prev_cspeed_model = 1;
    uint8_t running = 0, error = 0, manual_start = 0, first = 0, identified = 0, change = 0;
    uint8_t waiting = 0, searching = 0, fitting = 0;
    float remaining = 0, saved = 0, output = 0;
    int32_t k = 0, nd = 0, nt = 0, fit_n = 0;
    float fa = 0, tf = 0, f1 = 0, f2 = 0, slope = 0;
    double s_kg = 0, s_g = 0;
    float xmin = 0, xmax = 0, smin = 0, smax = 0, noise = 0, slope_noise = 0, drift_slope = 0, intercept = 0;
    float predicted = 0, baseline = 0, base = 0, tp = 0, r_prev = 0, t_prev = 0, rmax = 0, t_max = 0, rmin = 0;
    double m0 = 0, m1 = 0, m2 = 0, f_t = 0, f_tt = 0, f_y = 0, f_ty = 0;
    float c3 = 0, hold = 0, te = 0, te_latest = 0, tau = 1, amp = 0;
    float model_k = 0, model_tm = 0, model_v = 0, q = 0;
    float result[6] = {};  // Kp, Tn, Tv, VD, bW_p, cW_d recommendations
    float rec[6] = {};
    // Block-level fields.
    int32_t armed = 0, set_stored = 0, tuned = 0;
    int16_t display = 12, outcome = 0, prev_cspeed = 1;
    float phase_time = 0;
    uint8_t o_err = 0, retained_change = 0;
    SteppingModule step;
};

// The entries the core's engine link calls.
void pidma_engine_init(const Core& c, void* engine);
void pidma_engine_cycle(const Core& c, void* engine);

// Parts exposed for tests.
void pidma_engine_store_results(PidmaEngine& e);  // the tuned set, rounded and within its limits
void stepping_module_cycle(SteppingModule& m, bool with_feedback);
void stepping_module_timing(SteppingModule& m, bool with_feedback);

} // namespace zm::blocks
