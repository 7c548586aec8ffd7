#pragma once
// The control algorithm shared by the controller blocks. A block keeps the six records
// below in its instance, fills the inputs from its pins and operator commands, and calls
// controller_init from its reset routine and controller_cycle from its calc. The core runs
// its stages in a fixed order: process value, operating mode, setpoint, self-tuning and
// control output. Values are engineering units or percent of the Xn0..Xn100 span; outputs
// are percent of the actuator range.
#include <cstdint>

namespace zm::blocks {

inline constexpr float kOffValue = -32000.0f;
inline constexpr int kMaxParamSets = 6;

// One parameter set. Four trailing values are kept for the block's layout; no stage reads them.
struct ParamSet {
    float xp1 = 100.0f, xp2 = 100.0f, tn = 10.0f, tv = 10.0f, tp1 = 5.0f, tp2 = 5.0f;
    float spare[4] = {};
};

struct ControllerInputs {
    uint8_t inc_key = 0, dec_key = 0;
    uint8_t manual_cmd = 0, w2_cmd = 0, internal_cmd = 0, off_cmd = 0, tracking_cmd = 0, y2_cmd = 0;
    uint8_t set_selection = 0;
    uint8_t tuning_request = 0;
    uint8_t p_only_cmd = 0;      // 1 P-only with the integrator unwound, 2 P-only holding it
    uint8_t setpoint_entry = 0;  // 0 none, 1 Wint in use written, 2 store it
    uint8_t store_setpoint = 0;
    uint8_t output_step_entered = 0, output_value_entered = 0;
    uint8_t reload_marker = 255;
    uint8_t reinit_request = 0, reset_request = 0;
    uint8_t gradients_changed = 0;
    uint8_t ramp_restart = 0;
    float absolute_output = 0.0f;
    float output_base = 0.0f;  // the output of the previous cycle; Y0 after a cold start
    float output_step = 0.0f;
    float stored_wint = 0.0f, wint = 0.0f;
    // Pins, copied every cycle.
    uint8_t inc = 0, dec = 0, xf = 0, ypf = 0, am = 0, ww2 = 0, wewi = 0, pip = 0;
    uint8_t dovc_plus = 0, dovc_minus = 0, track = 0, yy2 = 0, off = 0, smhm = 0;
    uint8_t tuning_start = 0, wstop = 0, ramp_enable = 1, restart_edge = 0;
    uint8_t parno_set = 0, wext_changed = 0;
    float x1 = 0, x2 = 0, x3 = 0, wext = 0, ovc_plus = 0, ovc_minus = 0, yp = 0, yhm = 0, yadd = 0;
};

struct ControllerOutputs {
    uint8_t y1 = 0, y2 = 0;
    uint8_t x_fail = 0, yp_fail = 0;
    uint8_t c_fail = 0, off = 0, am = 0, yy2 = 0;
    uint8_t wewi = 0, w2_active = 0, setpoint_reached = 0, setpoint_status = 0;
    uint8_t pip = 0, o_run = 0, o_stab = 0, o_err = 0, set_in_use = 0, xw_sup = 0, tracking = 0;
    uint8_t override_status = 0;  // stepping output: 0 none, 1 by d ovc+, 2 by d ovc-
    float weff = 0, x = 0, y = 0, xw = 0, w = 0, yout1 = 0, yout2 = 0;
    float x_pct = 0, w_pct = 0;
};

struct ControllerParams {
    float n0 = 0.0f, a = 1.0f;
    float w0 = 0.0f, w100 = 100.0f, w2 = 100.0f;
    float grw_plus = kOffValue, grw_minus = kOffValue, grw2 = kOffValue;  // units per minute
    float xsh = 0.2f, tpuls = 0.3f, tm = 30.0f;
    float xsd1 = 1.0f, lw = kOffValue, xsd2 = 1.0f;
    float xsh1 = 0.0f, xsh2 = 0.0f;
    float y2 = 0.0f, ymin = 0.0f, ymax = 100.0f, y0 = 0.0f, yoptm = 0.0f, dyopt = 100.0f;
    uint8_t tuning_set = 0;
    uint8_t set_count = 1;
    ParamSet sets[kMaxParamSets];
};

// Choice codes of the configuration fields.
enum CFunc : uint8_t {
    kSignal1 = 0, kSignal2 = 1, kTwoPoint = 2, kThreePoint = 3, kContSwitch = 4, kSwitchCont = 5,
    kTwoPointDso = 6, kStepping = 7, kSteppingYp = 8, kCont = 9, kSplitRange = 16, kContYp = 17,
};
enum CType : uint8_t { kStandard = 0, kRatio = 1, kThreeElement = 2 };
enum CFail : uint8_t { kFailNeutral = 0, kFailYmin = 1, kFailYmax = 2, kFailY2 = 3, kFailY2Yman = 4 };

// The configuration as the block packs it; `fields()` and `pack()` translate.
struct ControllerConfigFields {
    uint8_t cfunc = 9;  // the CFunc choice 0..11
    uint8_t ctype = 0, spfunc = 0, cmode = 0, cdiff = 0, cfail = 1, covc = 0, wtrac = 0;
    uint8_t ratio = 0, xdp = 0, omode = 0, ocond = 0, set_source = 0;
};

struct ControllerConfig {
    uint16_t word[6] = {};
    float xn0 = 0.0f, xn100 = 100.0f, sfac = 1.0f;

    static ControllerConfig pack(const ControllerConfigFields& f, float xn0 = 0.0f, float xn100 = 100.0f,
                                 float sfac = 1.0f);
    // CFunc 10 and 11 are coded 16 and 17; the rest pass unchanged.
    uint8_t cfunc_code() const { return static_cast<uint8_t>(word[0] >> 8); }
    uint8_t ctype() const { return (word[0] >> 4) & 15; }
    uint8_t spfunc() const { return word[0] & 15; }
    uint8_t cmode() const { return (word[1] >> 12) & 15; }
    uint8_t cdiff() const { return (word[1] >> 8) & 15; }
    uint8_t cfail() const { return (word[1] >> 4) & 15; }
    uint8_t covc() const { return (word[2] >> 4) & 15; }
    uint8_t wtrac() const { return (word[3] >> 12) & 15; }
    uint8_t ratio() const { return (word[4] >> 12) & 15; }
    uint8_t omode() const { return (word[5] >> 12) & 15; }
    uint8_t ocond() const { return (word[5] >> 4) & 15; }
    uint8_t set_source() const { return word[5] & 15; }
};

struct ControllerState;
struct Core;

// The link to an adaptive engine that takes over tuning and the PID calculation. `cycle`
// sets Ypid (and, for the stepping functions, the contacts); the control stage does the rest.
struct AdaptiveEngine {
    void (*init)(const Core& c, void* data) = nullptr;
    void (*cycle)(const Core& c, void* data) = nullptr;
    float kp = 1.0f;  // proportional gain of the engine's set, for the setpoint-step test
    void* data = nullptr;
};

struct ControllerState {
    // Set by the block before controller_init.
    float ts = 0.1f;
    uint8_t warm_start = 0;
    AdaptiveEngine* engine = nullptr;

    // Shared one-cycle flags.
    uint8_t first_take = 0, step_add = 0, control_reset = 0, reinit = 0, setpoint_jump = 0;
    uint8_t tuning_owns = 0, tuning_suppress = 0;
    // Scaling.
    float x_pct = 0, w_pct = 0, xw_pct = 0;
    float ratio_divisor = 1.0f, sfac = 1.0f, inv_sfac = 1.0f, span_factor = 1.0f, xn0 = 0.0f;
    uint8_t deviation_jump = 0;
    ParamSet active;

    // Operating mode.
    uint8_t mode = 0, exit_target = 0;
    uint8_t off = 0, tracking = 0, y2mode = 0, manual = 0, failure = 0, tune_requested = 0, p_only = 0;
    uint8_t manual_entered = 0, failure_entered = 0, tracking_entered = 0, y2_entered = 0;
    uint8_t switching_allowed = 0, param_reload = 0;
    uint8_t ret_off_changed = 0, ret_tracking_changed = 0, ret_y2_changed = 0, ret_manual_changed = 0;

    // Setpoint.
    float target = 0;
    float w2_step = 0, down_step = 0, up_step = 0, w2_carry = 0, down_carry = 0, up_carry = 0;
    float prev_weff = 0, xwsup_timer = 0, prev_x3 = 0;
    uint8_t x3_wired = 0;  // set by the block
    uint8_t sp_first = 0, ramp_from_x = 0, w2_ramp_from_x = 0, prev_w2 = 0, prev_internal = 0, prev_xf = 0;
    uint8_t snap_done = 0, reached = 0, reinit_request = 0;
    uint8_t wint_store = 0, internal_switch_changed = 0, w2_switch_changed = 0;

    // Control output.
    uint8_t output_kind = 0, stepping_fb = 0, inverse = 1, cdiff_xw = 1, not_auto = 0;
    float y_mode = 0, y_upper = 100, y_lower = 0, y_rounded = 0, y0w = 0, hold_time = 0;
    float d_prev = 0, d_part = 0;
    float i_sum = 0, i_input = 0;
    float ypid = 0, pulse_value = 0, boost_sum = 0, boost = 0;
    int32_t pulse_acc = 0;
    uint8_t heat_pulse = 0, cool_pulse = 0;
    uint8_t sig1 = 0, sig2 = 0, sig_forced = 0, sig_forced_value = 0;
    float prev_w_pct = 0;
    uint8_t prev_manual_or_tracking = 0;
    float velocity_mem = 0;

    // Stepping output.
    float tpuls = 0, xsh = 0, pd_out = 0, pos_err = 0, on_thr = 0, off_thr = 0, ext = 0, ext_thr = 0;
    int32_t pulse_counter = 0;
    uint8_t move_request = 0;
    float move_amount = 0;
    uint8_t open = 0, close = 0, prev_not_auto = 0, override_inactive = 1, motor_moving = 0;

    // Self-tuning and parameter sets.
    uint8_t tstate = 0, phase = 0, outcome = 0;
    uint8_t kind = 0, run_kind = 0, two_sided = 0, stepping = 0, direction = 1, ocond = 0;
    uint8_t rest_restart = 0, moving = 0, freeze = 0, ready = 0;
    int32_t rest_counter = 0;
    float slope = 0, window_ref = 0, rest_ref = 0, filt_x = 0, filt_y = 0;
    float base = 0, before = 0, dy = 0, saved_w = 0, rest_value = 0, heat_vmax = 0;
    int8_t id_result = 0;
    uint8_t rises = 0, id_start = 0;
    int32_t samples = 0;
    float a0 = 0, tidx = 0, s_t = 0, s_tt = 0, s_y = 0, s_yt = 0, vmax = 0, tu = 0;
    uint8_t set_stored = 0, set_changed = 0, set_in_use = 0;
};

struct ControllerRetained {
    uint8_t off = 0, tracking = 0, y2 = 0, manual = 0;
    uint8_t internal_switch = 0, w2_switch = 0;
    uint8_t param_set = 0;
    uint8_t ores_heat = 0, ores_cool = 0;
    float wint = 0;
    float tu_heat = 0, vmax_heat = 0, tu_cool = 0, vmax_cool = 0;
};

void controller_init(ControllerInputs* in, ControllerOutputs* out, ControllerParams* par,
                     const ControllerConfig* cfg, ControllerState* st, ControllerRetained* ret);
void controller_cycle(ControllerInputs* in, ControllerOutputs* out, ControllerParams* par,
                      const ControllerConfig* cfg, ControllerState* st, ControllerRetained* ret);

// min when v < min, else max when v > max, else v; NaN gives min.
inline float clamp_float(float v, float min, float max) {
    if (!(v >= min)) {
        return min;
    }
    return v > max ? max : v;
}

// The operating page's setpoint-switch selector: 0 no change, 1 external, 2 internal, 3 W2,
// 4 W. `flags[v]` is 1 where v is offered. W Block: 0 blocks all, 1 blocks the external /
// internal switch, 2 blocks W2, 3 none. A linked cascade slave (link bit 0) takes the
// internal / external flags from its master, and with link bit 3 also the W2 flags.
void setpoint_switch_options(uint8_t spfunc, int16_t w_block, bool internal_active, bool w2_active,
                             uint8_t link_bits, const uint8_t* master_flags, uint8_t flags[5]);
int16_t setpoint_switch_prev_choice(const uint8_t flags[5], int16_t value);
int16_t setpoint_switch_next_choice(const uint8_t flags[5], int16_t value);

// 100 / (Xn100 - Xn0); a span that is empty (or not a number) counts as 100 units, so
// percent equals units and nothing downstream becomes infinite.
float span_factor_of(float xn0, float xn100);

} // namespace zm::blocks
