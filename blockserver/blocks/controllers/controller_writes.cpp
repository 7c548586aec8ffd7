// The controller block's parameter writes: the limit rules, the read codes, the operator
// commands, and the writes of single values, groups and parameter sets.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "blockserver/blocks/controllers/controller_work.h"
#include "blockserver/core/engineering_store.h"

namespace zm::blocks::controller_parts {

// ---- Limit rules.

float ymin_min_of(const ControllerType& t, uint8_t cf) {
    (void)t;
    // Lowest Ymin that fix_config accepts for a function code: -100 for codes 3 and 4, -105 for 5,
    // 7, 8 and 10, and 0 for the rest, which so get no negative output range.
    switch (cf) {
    case 3: case 4: return -100.0f;
    case 5: case 7: case 8: case 10: return -105.0f;
    default: return 0.0f;
    }
}
// The two families differ for codes 0, 1 and 6: a PIDMA controller may go up to 105 there, the
// others stop at 100.
float ymax_max_of(const ControllerType& t, uint8_t cf) {
    if (t.pidma) {
        return cf == 2 || cf == 3 || cf == 5 ? 100.0f : 105.0f;
    }
    return cf == 0 || cf == 1 || cf == 2 || cf == 3 || cf == 5 || cf == 6 ? 100.0f : 105.0f;
}

namespace {

// Brings pending values that depend on the function code back into a valid combination. It
// corrects silently instead of rejecting, so it runs after the values have passed their own
// limits: from write for short configuration 1 and from write_group_config for the whole group.
void fix_config(Work& w) {
    const Unit& u = w.u;
    const int16_t block = static_cast<int16_t>(u.number());
    const int cfail = w.sc_index(6);
    const int covc = w.sc_index(7);
    // The highest allowed value depends on the controller type and the block number, so it is
    // asked for here. A selection above it falls back to 1 for short configuration 6 and to 0 for
    // number 7.
    if (u.sc_pending(cfail) > controller_cfail_max(w.t, block)) {
        pool_word(u.sc_word(cfail, true)) = 1;
    }
    if (u.sc_pending(covc) > controller_covc_max(w.t, block)) {
        pool_word(u.sc_word(covc, true)) = 0;
    }
    const FloatIndex f = fidx(w.t);
    const uint8_t cf = w.cfunc(true);
    const float ymin = u.fp_pending(f.ymin);
    const float ymax = u.fp_pending(f.ymax);
    // The pair is replaced as a whole as soon as one end is wrong or the ends are crossed. Example
    // for a non-PIDMA type: code 2 with Ymin -100 and Ymax 100 fails because -100 is below 0, and
    // the range becomes 0 to 100.
    if (ymin < ymin_min_of(w.t, cf) || ymax > ymax_max_of(w.t, cf) || ymin > ymax) {
        float lo = 0;
        if (w.t.pidma) {
            lo = cf == 2 || cf == 9 || cf == 11 ? 0.0f : -100.0f;
        } else if (cf == 3 || cf == 4 || cf == 5 || cf == 7 || cf == 8 || cf == 10) {
            lo = -100;
        }
        set_fp(u, f.ymin, lo, false);
        set_fp(u, f.ymax, 100, false);
        apply_floats(w);
    }
}

bool short_in_range(int16_t v, const ShortLimitRecord* r, int16_t block) {
    const int16_t lo = r->min_fn != nullptr ? r->min_fn(block) : r->min;
    const int16_t hi = r->max_fn != nullptr ? r->max_fn(block) : r->max;
    return v >= lo && v <= hi;
}

// Markers of a changed float parameter n.
void mark_float(Work& w, int n, bool block_write) {
    ControllerBlock& b = w.b;
    const ControllerType& t = w.t;
    // Numbers 1 to 6 are common to both families. A single write marks the gradients for each of
    // them, a block write just for 4 to 6; number 3 marks the ramp either way.
    if (n <= 6) {
        if (n >= 4 || !block_write) {
            b.mark_gradients = 1;
        }
        if (n == 3) {
            b.mark_ramp = 1;
        }
        return;
    }
    if (t.pidma) {
        // Numbers 9 to 11 ask for a reset, 12, 13 and everything from 22 for a reinit; 7, 8 and 14
        // to 21 set no marker.
        if (n >= 9 && n <= 11) {
            b.mark_reset = 1;
        } else if (n == 12 || n == 13 || n >= 22) {
            b.mark_reinit = 1;
            // These values replace a tuning result by hand. With tuned cleared, the engine's
            // publish no longer stores its old result over them when cspeed changes.
            if (n == 22 || n == 23 || n == 24 || n == 27 || n == 28 || n == 29) {
                w.engine.tuned = 0;
            }
        }
        return;
    }
    if (n >= 9 && n <= 11) {
        b.mark_reset = 1;
    } else if (n >= 12 && n <= 16) {
        b.mark_reinit = 1;
    } else if (n >= 23) {
        // Six numbers make up one set, counted from 23: 23 to 28 give index 0, 29 to 34 give 1,
        // and 35 gives (35 - 23) / 6 = 2.
        b.set_marker = static_cast<uint8_t>((n - 23) / 6);
        b.mark_reinit = 1;
    }
}

// ---- Read codes: the value goes into the message, its length into the bad-index word.

template <class T> uint8_t answer(const ParameterWriteMessage* m, int16_t* len, T v, int16_t bytes) {
    auto* msg = const_cast<ParameterWriteMessage*>(m);
    msg->put<T>(4, v);
    *len = bytes;
    return kWriteOk;
}

// Serves the codes from 0 downwards for write, which hands over its bad-index pointer as len. An
// unknown code leaves message and length untouched, so the caller has to look at the return value
// first.
uint8_t read_code(Work& w, const ParameterWriteMessage* m, int16_t* len) {
    const ControllerOutputs& o = w.b.out;
    const ControllerInputs& in = w.b.in;
    const Unit& u = w.u;
    const int code = m->code();
    const auto byte = [&](uint8_t v) { return answer<uint8_t>(m, len, v, 1); };
    const auto f32 = [&](float v) { return answer<float>(m, len, v, 4); };
    const auto i16 = [&](int v) { return answer<int16_t>(m, len, static_cast<int16_t>(v), 2); };
    switch (code) {
    case 0:
        // Packs one flag per bit, y1 lowest and c_fail in bit 5. With y1 and am set the byte is 1
        // | 1 << 2 = 5. Each flag must be 0 or 1, or it would spill into its neighbours.
        return byte(static_cast<uint8_t>(o.y1 | o.y2 << 1 | o.am << 2 | o.yy2 << 3 | o.off << 4 | o.c_fail << 5));
    case -1:
        return byte(static_cast<uint8_t>((w.t.pidma ? 0 : o.pip << 4) | o.c_fail << 5));
    case -2: return f32(o.weff);
    case -3: return f32(o.x);
    case -4: return f32(o.y);
    case -5: return f32(o.xw);
    case -6: return f32(u.ain(1));
    case -7: return f32(u.ain(2));
    case -8: return f32(u.ain(3));
    case -9: return byte(static_cast<uint8_t>((w.b.page.display_flags >> 4 & 1) << 2 |
                                              (w.b.page.display_flags >> 5 & 1) << 1));
    case -10: return answer<uint8_t>(m, len, o.setpoint_status, 4);
    case -11: return f32(u.ain(7));
    case -13: return f32(u.ain(5));
    case -14: return f32(u.ain(6));
    case -15: return f32(u.ain(4));
    case -18:
        return byte(static_cast<uint8_t>((w.t.pidma ? 0 : o.o_stab) | o.o_run << 1 | o.o_err << 2));
    case -309: return f32(w.ret.wint);
    case -310: return f32(in.wint);
    case -313: return f32(in.output_step);
    case -314: return f32(in.output_base);
    case -319: return f32(w.ret.tu_heat);
    case -320: return f32(w.ret.vmax_heat);
    case -321: return f32(w.b.further[0]);
    case -322: return f32(w.ret.ores_heat);
    case -323: return f32(w.ret.tu_cool);
    case -324: return f32(w.ret.vmax_cool);
    case -325: return f32(w.b.further[1]);
    case -326: return f32(w.ret.ores_cool);
    case -500: return i16(o.yy2);
    case -501: return w.t.pidma ? kWriteUnknownCode : i16(o.pip);
    case -502: return i16(w.ret.manual);
    case -503: return i16(o.o_run);
    case -504: return i16(o.wewi);
    case -505: return i16(o.w2_active);
    case -507: return i16(o.off);
    case -20: return w.t.plus ? f32(u.sp_pending(1)) : kWriteUnknownCode;
    case -318: return w.t.plus ? f32(u.aout(w.t.parno_output)) : kWriteUnknownCode;
    default: return kWriteUnknownCode;
    }
}

// Operator commands 500..507: 0 or 1.
uint8_t command(Work& w, int code, int16_t v) {
    if (v != 0 && v != 1) {
        return kWriteOutOfLimits;
    }
    ControllerInputs& in = w.b.in;
    ControllerRetained& r = w.ret;
    // Keeps the retained copy equal to the command and asks for a store just on a real change, so
    // repeating a command does not cause repeated stores.
    auto follow = [&](uint8_t& retained) {
        if (retained != v) {
            retained = static_cast<uint8_t>(v);
            w.b.store_request = 1;
        }
    };
    const auto b = static_cast<uint8_t>(v);
    switch (code) {
    case 500: in.y2_cmd = b; follow(r.y2); break;
    case 501: in.p_only_cmd = b; break;
    case 502:
        in.manual_cmd = b;
        follow(r.manual);
        w.b.manual_shadow = b;
        w.b.page.auto_manual.value = b;
        w.b.page.toggle = b;
        if (v == 1 && w.din(kOplock) != 0) {
            w.b.lock_memory = 1;
        }
        break;
    case 503: in.tuning_request = b; break;
    case 504: in.internal_cmd = b; follow(r.internal_switch); break;
    case 505: in.w2_cmd = b; follow(r.w2_switch); break;
    case 507: in.off_cmd = b; follow(r.off); break;
    default: return kWriteUnknownCode;
    }
    return kWriteOk;
}

// A group write of parameters (or configuration): its values go pending, then the position of
// the first one outside its limits is answered, shorts before floats (0: all within).
int store_group_pending(const Unit& u, const ParameterWriteMessage& m, bool config, int shorts, int floats) {
    // Everything is stored before anything is checked, so after a non-zero answer the pending area
    // holds the rejected message and the caller has to restore it. Word numbers start at 1,
    // message positions at 0.
    for (int n = 1; n <= shorts; ++n) {
        pool_word(config ? u.sc_word(n, true) : u.sp_word(n, true)) = m.group_short(n - 1);
    }
    for (int n = 1; n <= floats; ++n) {
        set_pool_float(config ? u.fc_word(n, true) : u.fp_word(n, true), m.group_float(n - 1));
    }
    const auto block = static_cast<int16_t>(u.number());
    for (int n = 1; n <= shorts; ++n) {
        const int16_t v = config ? u.sc_pending(n) : u.sp_pending(n);
        if (!short_in_range(v, config ? u.row().short_config_record(n - 1) : u.row().short_param_record(n - 1),
                            block)) {
            return n;
        }
    }
    for (int n = 1; n <= floats; ++n) {
        const float v = config ? u.fc_pending(n) : u.fp_pending(n);
        if (check_float_limits(v, config ? u.row().float_config_record(n - 1) : u.row().float_param_record(n - 1),
                               block) == 0) {
            // Floats are counted on after the shorts: with 4 shorts, a bad second float answers 6.
            return shorts + n;
        }
    }
    return 0;
}

// Checks the counts, stores and checks the values, then sets markers and applies. Changes are
// found by comparing pending with current values, so that has to happen before apply_floats and
// apply_short.
uint8_t write_group_params(Work& w, const ParameterWriteMessage* m, int16_t* bad) {
    const Unit& u = w.u;
    const ControllerType& t = w.t;
    const int ns = t.short_params;
    const uint8_t counts = check_message_counts(*m, ns + 1, 22);
    if (counts != kWriteOk) {
        return counts;
    }
    const int position = store_group_pending(u, *m, false, ns, 22);
    if (position != 0) {
        copy_floats_pending(u);
        copy_shorts_pending(u);
        *bad = static_cast<int16_t>(position);
        return kWriteOutOfLimits;
    }
    bool floats_changed = false;
    for (int n = 1; n <= 22; ++n) {
        if (u.fp_pending(n) != u.fp(n)) {
            floats_changed = true;
            if (!t.pidma || (n != 1 && n != 2)) {
                mark_float(w, n, true);
            }
        }
    }
    bool shorts_changed = false;
    for (int n = 1; n <= ns; ++n) {
        shorts_changed = shorts_changed || u.sp_pending(n) != u.sp(n);
    }
    if (floats_changed) {
        apply_floats(w);
    }
    if (shorts_changed) {
        apply_short(w);
    }
    return kWriteOk;
}

// A block write of one parameter set (4001.. for CONTR+ sets 1..6).
uint8_t write_set(Work& w, const ParameterWriteMessage* m, int16_t* bad, int set) {
    const Unit& u = w.u;
    const int count = w.t.pidma ? 9 : 6;
    const uint8_t counts = check_message_counts(*m, 1, count);
    if (counts != kWriteOk) {
        return counts;
    }
    // PIDMA has one set of 9 floats, 23 to 31. Otherwise set 2, for example, starts at 23 + 6 * 2
    // = 35 and ends at 40.
    const int first = w.t.pidma ? 23 : 23 + 6 * set;
    // All values are checked straight from the message before the first is stored, so a rejected
    // set leaves the pending values alone and nothing has to be restored.
    for (int i = 0; i < count; ++i) {
        const FloatLimitRecord* r = u.row().float_param_record(first + i - 1);
        const float v = m->group_float(i);
        // Written as a negated range test so that a NaN, for which both comparisons are false, is
        // rejected as well.
        if (!(v >= r->min && v <= r->max)) {
            // 255 lies outside the set indexes 0 to 5 and says that no set was changed; an
            // unchanged write below uses the same value.
            w.b.set_marker = 255;
            *bad = static_cast<int16_t>(i + 1);
            return kWriteOutOfLimits;
        }
    }
    bool changed = false;
    for (int i = 0; i < count; ++i) {
        const int n = first + i;
        const float v = m->group_float(i);
        if (v != u.fp(n)) {
            changed = true;
            if (w.t.pidma && (n == 23 || n == 24 || n == 27 || n == 28 || n == 29)) {
                w.engine.tuned = 0;
            }
        }
        set_pool_float(u.fp_word(n, true), v);
    }
    if (!changed) {
        w.b.set_marker = 255;
        return kWriteOk;
    }
    w.b.set_marker = static_cast<uint8_t>(set);
    w.b.mark_reinit = 1;
    apply_floats(w);
    return kWriteOk;
}

uint8_t write_group_config(Work& w, const ParameterWriteMessage* m, int16_t* bad) {
    const Unit& u = w.u;
    const int ns = w.t.short_configs;
    const uint8_t counts = check_message_counts(*m, ns + 1, 3);
    if (counts != kWriteOk) {
        return counts;
    }
    const int position = store_group_pending(u, *m, true, ns, 3);
    if (position != 0) {
        copy_config_pending(u);
        *bad = static_cast<int16_t>(position);
        return kWriteOutOfLimits;
    }
    // Each value has passed its own limits, but the group may combine a new function code with
    // values that do not fit it. The sender still gets kWriteOk when fix_config changes such a
    // value.
    fix_config(w);
    return kWriteOk;
}

} // namespace

// Sorts a message by its code. The pointer bad has two uses: for codes up to 0 it receives the
// answer's length, for group and set writes the position of the first bad value. Single writes
// leave it untouched.
uint8_t write(Work& w, const ParameterWriteMessage* m, int16_t* bad) {
    const Unit& u = w.u;
    const ControllerType& t = w.t;
    const int code = m->code();
    const auto block = static_cast<int16_t>(u.number());
    if (code <= 0) {
        return read_code(w, m, bad);
    }
    const FloatIndex f = fidx(t);
    const float fv = m->float_value();
    if (code == 309 || code == 310) {
        if (!(fv >= u.fp_pending(1) && fv <= u.fp_pending(2))) {
            return kWriteOutOfLimits;
        }
        // 309 changes the retained setpoint and asks for a store if the value is new; 310 goes to
        // the input alone and raises its entry flag even for an equal value.
        if (code == 309) {
            if (w.ret.wint != fv) {
                w.ret.wint = fv;
                w.b.in.stored_wint = fv;
                w.b.store_request = 1;
            }
        } else {
            w.b.in.wint = fv;
            w.b.in.setpoint_entry = 1;
        }
        return kWriteOk;
    }
    if (code == 313) {
        const float span = u.fp_pending(f.ymax) - u.fp_pending(f.ymin);
        if (!(fv >= -span && fv <= span)) {
            return kWriteOutOfLimits;
        }
        w.b.in.output_step = fv;
        w.b.in.output_step_entered = 1;
        return kWriteOk;
    }
    if (code == 314) {
        if (!(fv >= u.fp_pending(f.ymin) && fv <= u.fp_pending(f.ymax))) {
            return kWriteOutOfLimits;
        }
        w.b.in.absolute_output = fv;
        w.b.in.output_value_entered = 1;
        return kWriteOk;
    }
    if (code == 318 && t.plus) {
        if (!(fv >= 1 && fv <= 6)) {
            return kWriteOutOfLimits;
        }
        // With the selection input wired, the pin decides: the write is answered with kWriteOk but
        // changes nothing.
        if (!w.ain_wired(t.parno_input)) {
            // The message counts sets from 1, the index from 0, and a fraction is dropped: 3.7
            // becomes 3 and selects index 2.
            const auto set = static_cast<uint8_t>(static_cast<int>(fv) - 1);
            w.b.in.set_selection = set;
            w.b.page.set_field.value = static_cast<int16_t>(set + 1);  // what a pending re-apply takes
            if (w.ret.param_set != set) {
                w.ret.param_set = set;
                w.b.store_request = 1;
            }
        }
        return kWriteOk;
    }
    if (code >= 500 && code <= 507 && code != 506) {
        if (code == 501 && t.pidma) {
            return kWriteUnknownCode;
        }
        return command(w, code, m->short_value());
    }
    if (code >= kCodeFloatParam && code < kCodeFloatParam + t.float_params) {
        const int n = code - kCodeFloatParam + 1;
        const FloatLimitRecord* r = u.row().float_param_record(n - 1);
        // The old pending value is kept, because the new one is stored before it is checked and
        // has to be undone on rejection.
        const float saved = u.fp_pending(n);
        set_pool_float(u.fp_word(n, true), fv);
        if (check_float_limits(fv, r, block) == 0) {
            set_pool_float(u.fp_word(n, true), saved);
            return kWriteOutOfLimits;
        }
        if (fv == u.fp(n)) {
            return kWriteOk;
        }
        if (t.plus && n >= 23) {
            w.b.set_marker = static_cast<uint8_t>((n - 23) / 6);
            w.b.mark_reinit = 1;
        } else {
            mark_float(w, n, false);
        }
        apply_floats(w);
        return kWriteOk;
    }
    if (code >= kCodeShortParam && code < kCodeShortParam + t.short_params) {
        const int n = code - kCodeShortParam + 1;
        const int16_t v = m->short_value();
        if (!short_in_range(v, u.row().short_param_record(n - 1), block)) {
            return kWriteOutOfLimits;
        }
        pool_word(u.sp_word(n, true)) = v;
        apply_short(w);
        return kWriteOk;
    }
    if (code >= kCodeShortConfig && code < kCodeShortConfig + t.short_configs) {
        const int n = code - kCodeShortConfig + 1;
        const int16_t v = m->short_value();
        const int16_t saved = u.sc_pending(n);
        pool_word(u.sc_word(n, true)) = v;
        if (!short_in_range(v, u.row().short_config_record(n - 1), block)) {
            pool_word(u.sc_word(n, true)) = saved;
            return kWriteOutOfLimits;
        }
        if (n == 1) {
            fix_config(w);
        }
        return kWriteOk;
    }
    if (code >= kCodeFloatConfig && code < kCodeFloatConfig + 3) {
        const int n = code - kCodeFloatConfig + 1;
        const float saved = u.fc_pending(n);
        set_pool_float(u.fc_word(n, true), fv);
        if (check_float_limits(fv, u.row().float_config_record(n - 1), block) == 0) {
            set_pool_float(u.fc_word(n, true), saved);
            return kWriteOutOfLimits;
        }
        return kWriteOk;
    }
    if (code == kCodeAllParams) {
        return write_group_params(w, m, bad);
    }
    // 4001 addresses set index 0 on every type, 4002 to 4006 the indexes 1 to 5 on plus types.
    if (code == 4001 || (t.plus && code > 4001 && code <= 4006)) {
        return write_set(w, m, bad, code - 4001);
    }
    if (code == kCodeAllConfig) {
        return write_group_config(w, m, bad);
    }
    return kWriteUnknownCode;
}

} // namespace zm::blocks::controller_parts
