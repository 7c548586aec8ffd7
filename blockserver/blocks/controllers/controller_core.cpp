// The core's entry points, the process value and the percent scaling.
#include "blockserver/blocks/controllers/controller_core.h"

#include <cmath>

#include "blockserver/blocks/controllers/stages.h"

namespace zm::blocks {

// Packs the configuration, picks setpoint-switch choices and runs one controller through its reset
// and its cycle. Init derives the scaling first, then initialises the stages. A cycle computes the
// process value, lets the mode and setpoint stages settle the effective setpoint, scales both to
// percent, then tunes and drives the output. The stages share the caller's records through a Core
// of references, so what one stage writes the next one reads, and init must precede the first
// cycle.
ControllerConfig ControllerConfig::pack(const ControllerConfigFields& f, float xn0, float xn100, float sfac) {
    ControllerConfig c;
    const uint8_t code = f.cfunc == 10 ? uint8_t{kSplitRange} : f.cfunc == 11 ? uint8_t{kContYp} : f.cfunc;
    // Masking to four bits keeps an oversized field out of its neighbours: code 9, ctype 1 and
    // spfunc 1 give 0x0911.
    c.word[0] = static_cast<uint16_t>(code << 8 | (f.ctype & 15) << 4 | (f.spfunc & 15));
    c.word[1] = static_cast<uint16_t>((f.cmode & 15) << 12 | (f.cdiff & 15) << 8 | (f.cfail & 15) << 4);
    c.word[2] = static_cast<uint16_t>((f.covc & 15) << 4);
    c.word[3] = static_cast<uint16_t>((f.wtrac & 15) << 12);
    c.word[4] = static_cast<uint16_t>((f.ratio & 15) << 12 | (f.xdp & 15));
    c.word[5] = static_cast<uint16_t>((f.omode & 15) << 12 | (f.ocond & 15) << 4 | (f.set_source & 15));
    c.xn0 = xn0;
    c.xn100 = xn100;
    c.sfac = sfac;
    return c;
}

float span_factor_of(float xn0, float xn100) {
    const float f = 100.0f / (xn100 - xn0);
    return std::isfinite(f) ? f : 1.0f;
}

void setpoint_switch_options(uint8_t spfunc, int16_t w_block, bool internal_active, bool w2_active,
                             uint8_t link_bits, const uint8_t* master_flags, uint8_t flags[5]) {
    flags[0] = 1;
    flags[1] = flags[2] = flags[3] = flags[4] = 0;
    if (spfunc == 1 && (w_block == 2 || w_block == 3)) {
        // Offers only the side not in use: with internal active, choice 1 (external) is set.
        flags[internal_active ? 1 : 2] = 1;
    }
    if (w_block == 1 || w_block == 3) {
        flags[w2_active ? 4 : 3] = 1;
    }
    // The master's flags replace the block's own rather than adding to them; with a null master
    // the block's own flags stay.
    if ((link_bits & 1) != 0 && master_flags != nullptr) {
        flags[1] = master_flags[1];
        flags[2] = master_flags[2];
        if ((link_bits & 8) != 0) {
            flags[3] = master_flags[3];
            flags[4] = master_flags[4];
        }
    }
}

int16_t setpoint_switch_prev_choice(const uint8_t flags[5], int16_t value) {
    if (value <= 0) {
        return 0;
    }
    if (value > 4 && flags[4]) {
        return 4;
    }
    // Searches downwards without wrapping: with 2 and 4 offered, value 4 yields 2 and value 2
    // yields 0.
    for (int v = (value > 4 ? 4 : value - 1); v > 0; --v) {
        if (flags[v]) {
            return static_cast<int16_t>(v);
        }
    }
    return 0;
}

int16_t setpoint_switch_next_choice(const uint8_t flags[5], int16_t value) {
    int highest = 0;
    for (int v = 1; v <= 4; ++v) {
        if (flags[v]) {
            highest = v;
        }
    }
    // At or past the highest offered choice the selector stays there, and with none offered it
    // returns 0.
    if (value >= highest) {
        return static_cast<int16_t>(highest);
    }
    for (int v = value < 0 ? 0 : value + 1; v <= 4; ++v) {
        if (flags[v]) {
            return static_cast<int16_t>(v);
        }
    }
    return static_cast<int16_t>(highest);
}

void process_value_stage(const Core& c) {
    const ControllerInputs& in = c.in;
    ControllerState& st = c.st;
    float x = in.x1;
    st.ratio_divisor = 1.0f;
    switch (c.cfg.ctype()) {
    case kRatio: {
        float divisor = in.x2;
        float num = in.x1 + c.par.n0;
        if (c.cfg.ratio() == 1) {
            divisor = in.x1 + in.x2;
        } else if (c.cfg.ratio() == 2) {
            num = in.x2 - in.x1 + c.par.n0;
        }
        // Divisors within 1e-6 of zero, of either sign, become +1e-6, which keeps the division
        // finite.
        if (std::fabs(divisor) < 1e-6f) {
            divisor = 1e-6f;
        }
        // Kept because the percent scaling of the cycle multiplies by it.
        st.ratio_divisor = divisor;
        x = num / divisor;
        break;
    }
    case kThreeElement:
        x = (in.x2 - in.x3) * c.par.a + in.x1;
        break;
    default:
        break;
    }
    c.out.x = clamp_float(x, -29999.0f, 999999.0f);
}

void controller_init(ControllerInputs* in, ControllerOutputs* out, ControllerParams* par,
                     const ControllerConfig* cfg, ControllerState* st, ControllerRetained* ret) {
    const Core c{*in, *out, *par, *cfg, *st, *ret};
    st->span_factor = span_factor_of(cfg->xn0, cfg->xn100);
    st->xn0 = cfg->xn0;
    if (cfg->ctype() == kRatio) {
        st->sfac = cfg->sfac;
        st->inv_sfac = 1.0f / cfg->sfac;
    } else {
        st->sfac = st->inv_sfac = 1.0f;
    }
    mode_stage_init(c);
    setpoint_stage_init(c);
    // The engine link must therefore be set before init, as it decides whether the built-in tuning
    // is prepared.
    if (st->engine == nullptr) {
        tuning_init(c);
    }
    control_stage_init(c);
}

void controller_cycle(ControllerInputs* in, ControllerOutputs* out, ControllerParams* par,
                      const ControllerConfig* cfg, ControllerState* st, ControllerRetained* ret) {
    const Core c{*in, *out, *par, *cfg, *st, *ret};
    process_value_stage(c);
    mode_stage_cycle(c);
    setpoint_stage_cycle(c);
    const float x = out->x;
    st->x_pct = (x - st->xn0) * st->span_factor * st->ratio_divisor;
    st->w_pct = (st->sfac * out->weff - st->xn0) * st->span_factor * st->ratio_divisor;
    out->x_pct = st->x_pct;
    out->w_pct = st->w_pct;
    const float xw = st->w_pct - st->x_pct;
    // Compares with the previous cycle's deviation, so xw_pct may be overwritten only after this
    // test.
    st->deviation_jump = std::fabs(st->xw_pct - xw) > 0.25f;
    if (st->engine == nullptr) {
        tuning_cycle(c);
    } else {
        // The engine has no tuning stage to take the operator's absolute output; it is taken
        // the same way, and dropped while the engine tunes.
        if (in->output_value_entered && !out->o_run) {
            in->output_base = in->absolute_output;
            st->first_take = 1;
        }
        in->output_value_entered = 0;
    }
    out->xw = x - st->sfac * out->weff;
    st->xw_pct = xw;
    control_stage_cycle(c);
    // Converted only after the control stage has run on process units. With sfac 2, x 3 and weff
    // 1, xw goes from 1 to 0.5 and x from 3 to 1.5.
    out->xw = out->xw / st->sfac;
    out->x = x / st->sfac;
}

} // namespace zm::blocks
