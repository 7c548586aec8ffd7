// The block unit of the controller types: pins into the core's records, the retained
// operating state, the cascade and the operating page; the parameter writes and operator
// commands are in controller_writes.cpp.
#include "blockserver/blocks/controllers/controller_block.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "blockserver/core/engineering_store.h"
#include "blockserver/core/instances.h"
#include "blockserver/blocks/controllers/controller_work.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

using namespace zm::blockserver;
using namespace controller_parts;

// Runs one controller block per call: a Work object loads the block's records from the data pool,
// calc() feeds pins and page entries into controller_cycle(), spreads the results over outputs and
// page, and save() puts the records back. Parameters exist twice, live and pending; online changes
// wait behind a per-block pending flag until the end of calc(), where they are made live, stored
// and passed to the core. Linked controllers talk only through their page records, a slave reading
// and rewriting its master's page directly in the pool. controller_block_init() has to run before
// calculation, because it resets the block, registers the page record and resolves the cascade
// wiring.
const ControllerType kContrType{90, 10, 0, 8, 0, 28, 1, 13, 1, false, false};
const ControllerType kContrPlusType{91, 11, 10, 9, 8, 58, 2, 13, 2, false, true};
const ControllerType kPidmaType{93, 10, 0, 8, 0, 31, 4, 10, 4, true, false};

namespace {

// ---- Parameter copy into the core's records.

void param_fill(Work& w) {
    // Refills the core's parameter record from the live floats, after raising time values that are
    // too short for the sampling time. The raising must come before the reads, otherwise the
    // record would still get the short value.
    const Unit& u = w.u;
    const float ts = u.sample_time();
    const FloatIndex f = fidx(w.t);
    // Live and pending are checked separately. If only the live value were raised, the next
    // copy_floats_live() would bring the short one back.
    auto raise = [&](int n, float min) {
        if (u.fp(n) < min) set_fp(u, n, min, true);
        if (u.fp_pending(n) < min) set_pool_float(u.fp_word(n, true), min);
    };
    raise(f.tpuls, ts);
    ControllerParams& p = w.b.par;
    p.w0 = u.fp(1);
    p.w100 = u.fp(2);
    p.w2 = u.fp(3);
    p.grw_plus = u.fp(4);
    p.grw_minus = u.fp(5);
    p.grw2 = u.fp(6);
    p.n0 = u.fp(7);
    p.a = u.fp(8);
    p.tpuls = u.fp(10);
    p.tm = u.fp(11);
    if (w.t.pidma) {
        // Floats 25 and 26 are the tp1 and tp2 members of the engine's set and may not fall below
        // four sampling times: with ts = 0.5, an entry of 1.0 becomes 2.0.
        raise(25, 4 * ts);
        raise(26, 4 * ts);
        p.yoptm = u.fp(9);  // Tpause
        p.xsh = 0.2f;
        p.xsh1 = u.fp(12);  // thron
        p.xsh2 = u.fp(13);  // throff
        p.y2 = u.fp(14);
        p.ymin = u.fp(15);
        p.ymax = u.fp(16);
        p.y0 = u.fp(17);
        p.dyopt = u.fp(18);
        p.xsd1 = u.fp(19);  // Xlimit
        p.lw = u.fp(20);    // Tdrift
        p.xsd2 = u.fp(21);  // Tnoise
        PidmaSet& s = w.engine.set;
        s = {u.fp(22), u.fp(23), u.fp(24), u.fp(25), u.fp(26), u.fp(27), u.fp(28), u.fp(29), u.fp(30), u.fp(31)};
        p.set_count = 1;
        // The core expects proportional bands in percent, so the gain is inverted: kp = 2 gives
        // 100 / 2 = 50 for both entries.
        p.sets[0] = ParamSet{100.0f / s.kp, 100.0f / s.kp, s.tn, s.tv, s.tp1, s.tp2, {}};
        w.engine.ptype = u.sp(1);
        w.engine.drift = static_cast<uint8_t>(u.sp(2));
        w.engine.cspeed = u.sp(3);
        w.link.kp = s.kp;
        // The other types number their floats differently from 9 onwards, so the assignments below
        // must not run for this type.
        return;
    }
    p.xsh = u.fp(9);
    p.xsd1 = u.fp(12);
    p.lw = u.fp(13);
    p.xsd2 = u.fp(14);
    p.xsh1 = u.fp(15);
    p.xsh2 = u.fp(16);
    p.y2 = u.fp(17);
    p.ymin = u.fp(18);
    p.ymax = u.fp(19);
    p.y0 = u.fp(20);
    p.yoptm = u.fp(21);
    p.dyopt = u.fp(22);
    const int sets = w.t.plus ? 6 : 1;
    p.set_count = static_cast<uint8_t>(sets);
    for (int k = 0; k < sets; ++k) {
        // Each set takes six consecutive floats after the 22 general ones. Set 0 starts at 23 and
        // set 5 at 53, so the last float read is 53 + 5 = 58.
        const int first = 23 + 6 * k;
        raise(first + 4, 4 * ts);
        raise(first + 5, 4 * ts);
        p.sets[k] = ParamSet{u.fp(first), u.fp(first + 1), u.fp(first + 2), u.fp(first + 3), u.fp(first + 4),
                             u.fp(first + 5), {}};
    }
}

// Packs the live configuration into the compact form the core reads. It has to be repeated after a
// configuration change, since the core sees only the packed copy; the display choice in short 11
// is not part of it.
void build_config(Work& w) {
    const Unit& u = w.u;
    ControllerConfigFields f;
    f.cfunc = w.cfunc();
    f.ctype = static_cast<uint8_t>(w.sc_of(2));
    f.spfunc = static_cast<uint8_t>(w.sc_of(3));
    f.cmode = static_cast<uint8_t>(w.sc_of(4));
    f.cdiff = static_cast<uint8_t>(w.sc_of(5));
    f.cfail = static_cast<uint8_t>(w.sc_of(6));
    f.covc = static_cast<uint8_t>(w.sc_of(7));
    f.wtrac = static_cast<uint8_t>(w.sc_of(8));
    f.ratio = static_cast<uint8_t>(w.sc_of(9));
    f.xdp = static_cast<uint8_t>(w.sc_of(10));
    f.omode = static_cast<uint8_t>(w.sc_of(12));
    f.ocond = static_cast<uint8_t>(w.sc_of(13));
    // The source is 3 when the set number comes from the wired pin, 2 when it is chosen inside the
    // block, and 0 for types with a single set. calc() tests for 2 to set the state of the page's
    // set field.
    f.set_source = w.t.plus ? (w.ain_wired(w.t.parno_input) ? 3 : 2) : 0;
    w.b.cfg = ControllerConfig::pack(f, u.fc(1), u.fc(2), u.fc(3));
}

// Hands the marks collected by parameter writes to the core's inputs and then clears them, so that
// one write causes one reaction.
void apply_markers(Work& w) {
    ControllerBlock& b = w.b;
    b.in.reload_marker = b.set_marker;
    // The marks are merged with OR, so a request still waiting in the inputs is not lost when this
    // mark is zero.
    b.in.reinit_request = b.in.reinit_request || b.mark_reinit;
    b.in.reset_request = b.in.reset_request || b.mark_reset;
    b.in.gradients_changed = b.in.gradients_changed || b.mark_gradients;
    b.in.ramp_restart = b.in.ramp_restart || b.mark_ramp;
    // 255 stands for no set to reload; reset() starts the input with the same value.
    b.set_marker = 255;
    b.mark_reinit = b.mark_reset = b.mark_gradients = b.mark_ramp = 0;
}

} // namespace

namespace controller_parts {

// Copies the whole row, not just the changed entries, so several pending writes become live
// together.
void copy_floats_live(const Unit& u) {
    for (int n = 1; n <= u.row().float_params; ++n) {
        set_pool_float(u.fp_word(n, false), u.fp_pending(n));
    }
}
// The opposite direction: pending values are overwritten from the live ones, which discards writes
// that have not been applied.
void copy_floats_pending(const Unit& u) {
    for (int n = 1; n <= u.row().float_params; ++n) {
        set_pool_float(u.fp_word(n, true), u.fp(n));
    }
}
void copy_shorts_live(const Unit& u) {
    for (int n = 1; n <= u.row().short_params; ++n) {
        pool_word(u.sp_word(n, false)) = u.sp_pending(n);
    }
}
void copy_shorts_pending(const Unit& u) {
    for (int n = 1; n <= u.row().short_params; ++n) {
        pool_word(u.sp_word(n, true)) = u.sp(n);
    }
}
// Only the pending side is rewritten; the live configuration and the packed copy made by
// build_config() stay as they are.
void copy_config_pending(const Unit& u) {
    for (int n = 1; n <= u.row().float_configs; ++n) {
        set_pool_float(u.fc_word(n, true), u.fc(n));
    }
    for (int n = 1; n <= u.row().short_configs; ++n) {
        pool_word(u.sc_word(n, true)) = u.sc(n);
    }
}

// Online, the change is only flagged here. calc() makes it live after the core's cycle, so one
// cycle does not mix old and new parameters. Offline there is no cycle to wait for, and the record
// is refilled at once.
void apply_floats(Work& w) {
    if (online()) {
        state().device.param_pending[w.u.number()] = 1;
    } else {
        copy_floats_live(w.u);
        apply_markers(w);
        param_fill(w);
    }
}
// Works like apply_floats() with its own flag, so calc() can store shorts and floats independently
// and retry just the one that failed.
void apply_short(Work& w) {
    if (online()) {
        state().device.short_param_pending[w.u.number()] = 1;
    } else {
        copy_shorts_live(w.u);
        param_fill(w);
    }
}

} // namespace controller_parts

namespace {

// ---- The operating page.

void bargraph_mode(Work& w, int disp) {
    ControllerPage& pg = w.b.page;
    const uint8_t cf = w.cfunc();
    // The lists are opposite in sense: for the pidma type the named functions are one-sided and
    // the rest two-sided, for the other types the named ones are two-sided. output_view_range()
    // holds the same test, so both must change together.
    const bool two_sided = w.t.pidma ? !(cf == 2 || cf == 9 || cf == 7 || cf == 8 || cf == 11)
                                     : (cf == 3 || cf == 4 || cf == 5 || cf == 10);
    const auto xdp = static_cast<uint8_t>(w.sc_of(10));
    // This also drops the limit flags in the upper nibble; publish_page() works them out again at
    // the end of the calculation.
    pg.display_flags = 0;
    pg.bar_value = pg.bar2_value = 0;
    if (disp == 1) {
        // The low nibble identifies the bar mode: 5, 3 or 9. cascade() and publish_page() both
        // recognise the mode by these values, so they must be changed in all three places.
        pg.display_flags = 5;
        pg.bar_low = -10;
        pg.bar_high = 10;
        pg.bar2_low = -29999;
        pg.bar2_high = 999999;
        pg.bar_decimals = xdp;
    } else if (disp == 2) {
        pg.display_flags = 3;
        pg.bar_low = pg.bar2_low = w.u.fc(1);
        pg.bar_high = pg.bar2_high = w.u.fc(2);
        pg.bar_decimals = xdp;
    } else {
        pg.display_flags = 9;
        pg.bar_low = pg.bar2_low = two_sided ? -100.0f : 0.0f;
        pg.bar_high = pg.bar2_high = 100;
        pg.bar_decimals = 1;
    }
}

void output_view_range(Work& w) {
    const uint8_t cf = w.cfunc();
    const bool two_sided = w.t.pidma ? !(cf == 2 || cf == 9 || cf == 7 || cf == 8 || cf == 11)
                                     : (cf == 3 || cf == 4 || cf == 5 || cf == 10);
    w.b.page.output_view.min = two_sided ? -100.0f : 0.0f;
    w.b.page.output_view.max = 100;
}

void copy_text(char* dst, const Unit& u, int n) {
    // Copies a fixed 16 bytes, so the destination needs at least that much room. Without a text
    // field the destination keeps its content.
    uint32_t word = 0;
    if (text_field_ptr(u.number(), n, &word) != 0) {
        std::memcpy(static_cast<void*>(dst), &pool_word(word), 16);
    }
}

// Builds the page from configuration, live parameters and retained values. It must follow the
// clearing of the block in reset(), which would wipe it, and it reads the unit's floats because
// param_fill() has not run yet.
void page_setup(Work& w) {
    ControllerPage& pg = w.b.page;
    const Unit& u = w.u;
    pg.hidden = static_cast<uint8_t>(w.din(kHide) != 0);
    pg.locked = static_cast<uint8_t>(w.din(kLock) != 0);
    // Stays 0 until publish_page() has delivered the first calculated values.
    pg.updated = 0;
    pg.toggle = w.ret.manual;
    pg.type = w.t.type;
    copy_text(pg.title, u, 1);
    copy_text(pg.unit, u, 2);
    const auto xdp = static_cast<uint8_t>(w.sc_of(10));
    pg.x_view = {0, u.fc(1), u.fc(2), xdp, 0, 0};
    pg.w_view = {0, u.fp(1), u.fp(2), xdp, 0, 0};
    pg.w_entry = {w.ret.wint, u.fp(1), u.fp(2), xdp, 0, 0};
    pg.w2_view = pg.w_view;
    pg.w2_entry = {u.fp(3), u.fp(1), u.fp(2), xdp, 1, 0};
    bargraph_mode(w, w.sc_of(11));
    pg.sp_switch = {0, kRuleSetpointSwitchPrev, kRuleSetpointSwitchNext, 0, 0};
    // The cascade selector is the operator's only on a linked slave, whose calc sets its mode
    // byte; until then (and on any other controller) it is shown, not edited.
    pg.auto_manual = {static_cast<int16_t>(w.ret.manual), kRuleAutoManualPrev, kRuleAutoManualNext, 2, 0};
    pg.tuning = w.t.pidma  ? PageChoice{2, kRulePidmaTuningPrev, kRulePidmaTuningNext, 0, 0}
                : w.t.plus ? PageChoice{2, kRuleContrPlusTuningPrev, kRuleContrPlusTuningNext, 0, 0}
                           : PageChoice{2, kRuleContrTuningPrev, kRuleContrTuningNext, 0, 0};
    pg.heat_outcome = w.ret.ores_heat;
    pg.cool_outcome = w.ret.ores_cool;
    pg.heat_tu = w.ret.tu_heat;
    pg.heat_vmax = w.ret.vmax_heat;
    pg.cool_tu = w.ret.tu_cool;
    pg.cool_vmax = w.ret.vmax_cool;
    output_view_range(w);
    if (w.t.plus) {
        const bool wired = w.ain_wired(w.t.parno_input);
        // Sets are counted from 0 internally and from 1 on the page, so a retained 2 is shown as
        // 3. A wired pin already counts from 1 and is only limited.
        int set = wired ? static_cast<int>(clamp_float(u.ain(w.t.parno_input), 1, 6)) : w.ret.param_set + 1;
        set = std::clamp(set, 1, 6);
        pg.set_field = {static_cast<int16_t>(set), 1, 6, static_cast<uint8_t>(wired), 1};
        pg.popt_field = {u.sp(1), 1, 6, 0, 0};
    }
}

// Condenses the core's outputs into the page's status bits. Bits 0x10 and 0x20 are more than
// display: mirror_options() and cascade() read them back to decide which setpoint is active.
uint16_t status_word(const Work& w) {
    const ControllerOutputs& o = w.b.out;
    const ControllerState& st = w.b.st;
    uint16_t s = 0;
    if (o.setpoint_status & 8) s |= 0x01;
    if (o.am) s |= 0x02;
    if (o.setpoint_status & 4) s |= 0x04;
    if (o.w2_active) s |= 0x10;
    // The bit is set only for setpoint function 1 with wewi at 0. A clear bit is read elsewhere as
    // internal setpoint.
    if (w.sc_of(3) == 1 && !o.wewi) s |= 0x20;
    if (o.x_fail) s |= 0x40;
    if (o.yy2) s |= 0x80;
    if (o.tracking) s |= 0x100;
    if (o.yp_fail) s |= 0x200;
    if (o.off) s |= 0x400;
    if (o.o_run) s |= 0x800;
    if (st.phase == 2 || o.o_err) s |= 0x1000;
    return s;
}

// Returns a copy, so changes to it reach the other controller only through write_page().
ControllerPage read_page(uint32_t word) {
    ControllerPage p;
    std::memcpy(static_cast<void*>(&p), &pool_word(word), sizeof p);
    return p;
}
void write_page(uint32_t word, const ControllerPage& p) { std::memcpy(&pool_word(word), static_cast<const void*>(&p), sizeof p); }

// ---- Reset.

void reduce_covc(Work& w) {
    const Unit& u = w.u;
    const int n = w.sc_index(7);
    const bool plus = w.ain_wired(5);
    const bool minus = w.ain_wired(6);
    for (bool pending : {false, true}) {
        int16_t v = pending ? u.sc_pending(n) : u.sc(n);
        if (is_stepping_choice(w.cfunc(pending))) {
            // Stepping functions have no combined override, so 3 falls back to none here and does
            // not reach the wiring test for 3 below.
            if (v >= 3) v = 0;
        }
        if (v == 3) {
            // A combined override shrinks to the side that is wired: 3 with only the minus input
            // gives 2, with only the plus input 1, with neither 0.
            v = plus && minus ? 3 : minus ? 2 : plus ? 1 : 0;
        } else if ((v == 1 && !plus) || (v == 2 && !minus)) {
            v = 0;
        }
        pool_word(u.sc_word(n, pending)) = v;
    }
}

// Prepares the block's records for a start. Only a start other than warm clears them; the retained
// state in w.ret is a separate record and supplies manual flag, setpoint and parameter set in both
// cases.
void reset(Work& w) {
    const Unit& u = w.u;
    u.make_config_live();
    if (state().device.warm_start != 1) {
        w.b = ControllerBlock{};
    }
    // Registering the page record is what makes is_controller() accept the block, and
    // controller_check_inputs() depends on that.
    state().instances[u.number()].page_record = w.page_word();
    w.b.st.ts = u.sample_time();
    w.b.st.warm_start = state().device.warm_start == 1;
    reduce_covc(w);
    build_config(w);
    page_setup(w);
    ControllerInputs& in = w.b.in;
    in.parno_set = 0;
    in.manual_cmd = w.ret.manual;
    in.set_selection = 0;
    w.ret.param_set = w.t.plus ? w.ret.param_set : 0;
    in.reload_marker = 255;
    // Remembered here because copy_pins() leaves wewi alone when neither input is wired. The 1 set
    // below then stays in force and keeps the setpoint internal.
    w.b.wext_or_wewi_wired = w.ain_wired(4) || w.din_wired(kWewi);
    if (!w.b.wext_or_wewi_wired) {
        in.wewi = 1;
    }
    w.b.st.x3_wired = w.ain_wired(3);
    if (w.t.plus && !w.ain_wired(w.t.parno_input)) {
        // Without a wired set number the retained choice survives the restart, replacing the 0 set
        // above.
        in.set_selection = w.ret.param_set;
    }
    in.wint = in.stored_wint = w.ret.wint;
    if (state().device.warm_start != 1) {
        for (int n = 1; n <= 7; ++n) {
            u.set_aout(n, 0.0f);
        }
        // Output 2 is carried across the clearing loop so that a cold start does not change it.
        const int16_t y2 = u.dout(2);
        for (int n = 1; n <= u.row().digital_outputs; ++n) {
            u.set_dout(n, 0);
        }
        u.set_dout(2, y2);
        u.set_dout(7, 1);
    }
    // Publishes the block's own number for a slave's cascade input. It comes after the clearing
    // loop, and the cyclic outputs 1 to 7 do not touch it.
    u.set_aout(w.t.blno_output, static_cast<float>(u.number()));
}


// ---- The calculation.

// The setpoint-switch options of the page in `w`, mirrored into its link flags.
void mirror_options(Work& w, uint8_t flags[5]) {
    ControllerPage& pg = w.b.page;
    const bool internal = (pg.status & 0x20) == 0;
    const bool w2 = (pg.status & 0x10) != 0;
    uint8_t master_flags[5] = {1, 0, 0, 0, 0};
    // A null pointer tells the option routine that there is no master; otherwise it gets the
    // master's options as last mirrored into the master's link word.
    const uint8_t* mf = nullptr;
    if ((pg.link & kLinkSlave) != 0 && pg.master != 0) {
        const uint16_t ml = read_page(pg.master).link;
        master_flags[1] = (ml & kLinkExternal) != 0;
        master_flags[2] = (ml & kLinkInternal) != 0;
        master_flags[3] = (ml & kLinkToW2) != 0;
        master_flags[4] = (ml & kLinkToW) != 0;
        mf = master_flags;
    }
    setpoint_switch_options(static_cast<uint8_t>(w.sc_of(3)), w.u.sp(w.t.w_block), internal, w2,
                            static_cast<uint8_t>(pg.link & 0xFF), mf, flags);
    // The old option bits are cleared first, since the new flags could only add bits. A slave of
    // this controller reads these bits as its master's options.
    pg.link &= static_cast<uint16_t>(~(kLinkExternal | kLinkInternal | kLinkToW2 | kLinkToW));
    pg.link |= static_cast<uint16_t>((flags[1] ? kLinkExternal : 0) | (flags[2] ? kLinkInternal : 0) |
                                     (flags[3] ? kLinkToW2 : 0) | (flags[4] ? kLinkToW : 0));
}

// Exchanges entries and display state between linked pages. It runs at the start of calc(), so
// entries passed to the master are gone before the slave's own handling would act on them, and it
// judges by the status of the previous cycle.
void cascade(Work& w) {
    ControllerPage& pg = w.b.page;
    if ((pg.link & kLinkSlave) != 0 && pg.master != 0) {
        ControllerPage master = read_page(pg.master);
        master.link |= kLinkMaster;
        const int16_t wb = w.u.sp(w.t.w_block);
        pg.auto_manual.state = wb == 0 || wb == 1 ? 1 : 0;
        // The cascade is closed only while the external setpoint is active and the second one is
        // not: status 0x20 is closed, 0x00 and 0x30 are open.
        const bool open = (pg.status & 0x20) == 0 || (pg.status & 0x10) != 0;
        pg.link = static_cast<uint16_t>((pg.link & ~(kLinkOpen | kLinkClosed)) | (open ? kLinkOpen : kLinkClosed));
        if (!open) {
            // While the slave's page is shown, the master's bargraph shows what the slave's would.
            if ((pg.link & kLinkShown) != 0) {
                const int16_t disp = w.sc_of(11);
                master.link |= disp == 1 ? kLinkBarXw : disp == 2 ? kLinkBarXeff : 0;
            }
            // The entry moves to the master together with its done flag. Clearing the flag here
            // keeps the slave from switching its own setpoint as well.
            if (pg.sp_switch.done) {
                master.sp_switch.value = pg.sp_switch.value;
                master.sp_switch.done = 1;
                pg.sp_switch.done = 0;
            }
            if (pg.w_entry.done) {
                master.w_entry.value = pg.w_entry.value;
                master.w_entry.done = 1;
                pg.w_entry.done = 0;
            }
        }
        // On a linked slave this selector opens or closes the cascade: 0 withdraws the internal
        // and second setpoint commands, any other value requests the internal setpoint. Clearing
        // done stops calc() from taking it for an auto/manual entry.
        if (pg.auto_manual.done) {
            if (pg.auto_manual.value == 0) {
                w.b.in.internal_cmd = w.b.in.w2_cmd = 0;
            } else {
                w.b.in.internal_cmd = 1;
            }
            pg.auto_manual.done = 0;
        }
        // The whole page is written back, not single fields, so nothing else may change the
        // master's page between the read above and this line.
        write_page(pg.master, master);
    }
    // Only the top of a chain does this; a controller that is itself a slave takes its state from
    // the branch above.
    if ((pg.link & kLinkMaster) != 0 && (pg.link & kLinkSlave) == 0) {
        uint8_t flags[5];
        mirror_options(w, flags);
        // A shown slave's request goes before the block's own display choice. Since the request
        // bits are deleted after use, the bar returns to the configured mode once the slave stops
        // renewing them.
        const int want = (pg.link & kLinkBarXw) != 0 ? 1 : (pg.link & kLinkBarXeff) != 0 ? 2 : w.sc_of(11);
        const int shown = (pg.display_flags & 0x0F) == 5 ? 1 : (pg.display_flags & 0x0F) == 3 ? 2 : 0;
        if (want != shown) {
            bargraph_mode(w, want);
        }
        pg.link &= static_cast<uint16_t>(~(kLinkBarXw | kLinkBarXeff));  // served
        // A closed slave reads this bit in calc() to set the state of its setpoint switch by the
        // master's blocking parameter.
        if (w.u.sp(w.t.w_block) == 0) {
            pg.link |= kLinkBlockAll;
        } else {
            pg.link &= static_cast<uint16_t>(~kLinkBlockAll);
        }
    }
}

// Moves the pins into the core's inputs and detects edges against the values of the previous
// calculation. The edge memory for the start pins is renewed only at the end of calc().
void copy_pins(Work& w) {
    const Unit& u = w.u;
    ControllerInputs& in = w.b.in;
    auto pin = [&](Din d) { return static_cast<uint8_t>(w.din(d) != 0); };
    in.x1 = u.ain(1);
    in.x2 = u.ain(2);
    in.x3 = u.ain(3);
    // The comparison has to come before the next line overwrites the remembered value.
    in.wext_changed = u.ain(4) != w.b.prev_wext;
    in.wext = w.b.prev_wext = u.ain(4);
    in.ovc_plus = u.ain(5);
    in.ovc_minus = u.ain(6);
    in.yp = u.ain(7);
    in.yhm = u.ain(8);
    in.yadd = u.ain(9);
    in.inc = pin(kInc);
    in.dec = pin(kDec);
    in.xf = pin(kXf);
    in.ypf = pin(kYpf);
    in.am = pin(kAm);
    in.ww2 = pin(kWw2);
    if (w.b.wext_or_wewi_wired) {
        in.wewi = pin(kWewi);
    }
    in.pip = pin(kPip);
    in.dovc_plus = pin(kDovcP);
    in.dovc_minus = pin(kDovcM);
    in.track = pin(kTrack);
    in.yy2 = pin(kYy2);
    in.off = pin(kOff);
    in.smhm = pin(kSmhm);
    in.wstop = pin(kWstop);
    const int groff = w.din(kGroff);
    // 0 enables the ramp and 1 disables it; with any other pin value the last state is kept.
    in.ramp_enable = groff == 0 ? 1 : groff == 1 ? 0 : in.ramp_enable;
    const uint8_t ostart = pin(kOstart);
    // The latch follows edges, not the level. When calc() drops it after tuning while the pin is
    // still high, tuning starts again only after the pin has gone low and high.
    if (ostart && !w.b.prev_ostart) {
        w.b.ostart_latch = 1;
    } else if (!ostart && w.b.prev_ostart) {
        w.b.ostart_latch = 0;
        in.tuning_request = 0;
    }
    const uint8_t rstart = pin(kRstart);
    in.restart_edge = rstart && !w.b.prev_rstart;
}

// Brings the page up to date with the finished cycle. It must follow controller_cycle() and the
// update of the limit state, as nearly all values come from the core's outputs.
void publish_page(Work& w) {
    ControllerPage& pg = w.b.page;
    const ControllerOutputs& o = w.b.out;
    const Unit& u = w.u;
    pg.hidden = static_cast<uint8_t>(w.din(kHide) != 0);
    pg.locked = static_cast<uint8_t>(w.din(kLock) != 0);
    pg.o_hide = static_cast<uint8_t>(w.din(kOhide) != 0);
    pg.status = static_cast<int16_t>(status_word(w));
    // Keeps the bar mode and drops last cycle's limit flags, which are decided afresh below.
    pg.display_flags &= 0x0F;
    const uint8_t cf = w.cfunc();
    const int covc = w.b.cfg.covc();
    if (is_stepping_choice(cf)) {
        if (o.override_status == 2) pg.display_flags |= 0x10;
        if (o.override_status == 1) pg.display_flags |= 0x20;
    } else if (covc == 3) {
        // The flag means limited by the override, not by the ordinary limit. With ymax = 100 and
        // y_upper = 80, an output of 80 sets it, while an output at 100 does not.
        if (o.y == w.b.st.y_upper && o.y < w.b.par.ymax - 0.1f) pg.display_flags |= 0x10;
        if (o.y == w.b.st.y_lower && o.y > w.b.par.ymin + 0.1f) pg.display_flags |= 0x20;
    } else if (covc != 0) {
        if (o.y == u.ain(5) || o.y == w.b.par.ymin + 1) pg.display_flags |= 0x10;
        if (o.y == u.ain(6) || o.y == w.b.par.ymax - 1) pg.display_flags |= 0x20;
    }
    pg.x_view.value = o.x;
    pg.w_view.value = o.weff;
    // A closed cascade's setpoint is the master's: the slave's entry shows it, and an entry
    // made there goes to the master (cascade()).
    ControllerPage master{};
    const bool closed = (pg.link & kLinkSlave) != 0 && (pg.link & kLinkClosed) != 0 && pg.master != 0;
    if (closed)
        master = read_page(pg.master);
    pg.w_entry.value = closed ? master.w_entry.value : w.b.in.wint;
    pg.w2_view.value = o.weff;
    pg.updated = 1;
    // For the two signalling functions of the non-pidma types the page shows 0 as output value and
    // bar.
    const bool signaller = !w.t.pidma && (cf == 0 || cf == 1);
    pg.output_view.value = cf == 7 || signaller ? 0.0f : cf == 11 ? o.yout1 : o.y;
    pg.output_view.state = static_cast<uint8_t>(o.am ? 0 : 1);
    pg.output_keys_only = static_cast<uint8_t>(is_stepping_choice(cf));
    pg.y = o.y;
    const int kind = pg.display_flags & 0x0F;
    if (kind == 9) {
        pg.bar_value = pg.bar2_value = signaller ? 0.0f : o.y;
    } else if (kind == 5) {
        pg.bar_value = -w.b.st.xw_pct;
        pg.bar2_value = o.xw;
    } else {
        pg.bar_value = pg.bar2_value = o.x;
    }
    if (w.t.pidma) {
        const PidmaEngine& e = w.engine;
        // Shows 9 when a requested tuning has ended with an error and is no longer running;
        // otherwise the engine's own display code is used.
        pg.tuning.value = o.o_run == 0 && o.o_err == 1 && w.b.st.tune_requested ? 9 : e.display;
        pg.heat_outcome = e.outcome;
        // For this type the page fields of the heating and cooling results are reused for the
        // engine's parameters and its phase time.
        pg.heat_tu = e.set.kp;
        pg.heat_vmax = e.set.tn;
        pg.cool_tu = std::trunc(e.phase_time);  // whole seconds
        pg.cool_vmax = e.set.tv;
    } else {
        pg.tuning.value = w.b.st.tstate;
        pg.heat_outcome = w.ret.ores_heat;
        pg.cool_outcome = w.ret.ores_cool;
        pg.heat_tu = w.ret.tu_heat;
        pg.heat_vmax = w.ret.vmax_heat;
        pg.cool_tu = w.ret.tu_cool;
        pg.cool_vmax = w.ret.vmax_cool;
    }
}

void set_outputs(Work& w) {
    const Unit& u = w.u;
    const ControllerOutputs& o = w.b.out;
    // The order fixes the pin numbers: the first entry goes to output 1, the last to output 7.
    const uint8_t common[7] = {o.y1, o.y2, o.c_fail, o.off, o.am, o.yy2, o.wewi};
    for (int n = 0; n < 7; ++n) {
        u.set_dout(n + 1, common[n]);
    }
    // This type has no outputs for pip and o_stab, so the later ones move up: xw_sup is on 10 here
    // and on 12 for the others.
    if (w.t.pidma) {
        u.set_dout(8, o.o_run);
        u.set_dout(9, o.o_err);
        u.set_dout(10, o.xw_sup);
    } else {
        u.set_dout(8, o.pip);
        u.set_dout(9, o.o_run);
        u.set_dout(10, o.o_stab);
        u.set_dout(11, o.o_err);
        u.set_dout(12, o.xw_sup);
    }
    const float a[7] = {o.weff, o.x, o.y, o.xw, o.w, o.yout1, o.yout2};
    for (int n = 0; n < 7; ++n) {
        u.set_aout(n + 1, a[n]);
    }
}

// Takes over a set the core has finished tuning. The values go into the unit's floats as well,
// because param_fill() rebuilds the core's record from there and would otherwise undo the result.
void tuned_set_stored(Work& w) {
    const Unit& u = w.u;
    ControllerBlock& b = w.b;
    if (w.t.pidma) {
        const PidmaSet& s = w.engine.set;
        const float v[8] = {s.kp, s.tn, s.tv, s.tp1, s.tp2, s.vd, s.bw_p, s.cw_d};
        for (int i = 0; i < 8; ++i) {
            set_fp(u, 22 + i, v[i], true);
        }
    } else {
        // The target set comes from the 1-based short parameter and may differ from the set that
        // was tuned. A value of 3 gives index 2, whose floats start at 23 + 12 = 35.
        const int set = w.t.plus ? std::clamp<int>(u.sp(1), 1, 6) - 1 : 0;
        const ParamSet& s = b.par.sets[b.par.tuning_set];
        const float v[6] = {s.xp1, s.xp2, s.tn, s.tv, s.tp1, s.tp2};
        for (int i = 0; i < 6; ++i) {
            set_fp(u, 23 + 6 * set + i, v[i], true);
        }
        b.par.sets[set] = s;
        if (b.st.tstate != 4) {
            b.ostart_latch = 0;
            b.in.tuning_request = 0;
            b.in.am = 0;
        }
    }
    // Flag and shadow are cleared together. calc() has already copied one to the other, so
    // clearing just one would look like an operator change in the next cycle.
    b.page.toggle = 0;
    b.manual_shadow = 0;
    b.page.auto_manual.value = 0;
    // Set before calc() reaches its pending-parameter step, so the tuned values are made live and
    // stored in the same cycle.
    state().device.param_pending[u.number()] = 1;
}

// One cycle in fixed order: cascade, pins, page entries, core, outputs, page, then pending
// parameters and retained state. Page entries are signalled by done flags, which are cleared once
// used so that an entry acts once.
void calc(Work& w) {
    ControllerBlock& b = w.b;
    ControllerPage& pg = b.page;
    const Unit& u = w.u;
    const ControllerType& t = w.t;
    // With a wrongly wired cascade input the block does not calculate at all, and outputs and page
    // keep their last values.
    if ((pg.link & kLinkBadWiring) != 0) {
        return;
    }
    cascade(w);
    // Cleared only after cascade() has used it, so it has to be set again between cycles for as
    // long as the page is displayed.
    pg.link &= static_cast<uint16_t>(~kLinkShown);
    // An output entered on the page is the operator's absolute output, as over the line.
    if (pg.output_view.done) {
        const FloatIndex f = fidx(t);
        b.in.absolute_output = clamp_float(pg.output_view.value, u.fp_pending(f.ymin), u.fp_pending(f.ymax));
        b.in.output_value_entered = 1;
        pg.output_view.done = 0;
    }
    if (b.in.output_value_entered) {
        b.in.output_base = b.in.absolute_output;
    }
    // Operator lock: the a/m pin may switch to manual once, the page may not switch back.
    if (w.din(kOplock) == 0) {
        // Releasing the lock rearms the single switch to manual. The test below needs last cycle's
        // pin in b.in.am to see the rising edge, so this part must stay ahead of copy_pins().
        b.lock_memory = 0;
    } else if (w.din(kAm) != 0 && b.in.am == 0 && b.lock_memory == 0) {
        b.lock_memory = 1;
        b.manual_shadow = 0;
        pg.toggle = 0;
        b.in.manual_cmd = 0;
    }
    copy_pins(w);
    if (t.plus) {
        const float parno = u.ain(t.parno_input);
        b.in.parno_set = static_cast<uint8_t>(static_cast<int>(clamp_float(parno, 1, 6)) - 1);
        if (!w.ain_wired(t.parno_input) && pg.set_field.done) {
            b.in.set_selection = static_cast<uint8_t>(std::clamp<int>(pg.set_field.value, 1, 6) - 1);
        }
    }
    // The page's manual flag and selector act when they change; with oplock the selector wins.
    if (w.din(kOplock) == 0) {
        // Comparing with the shadow finds real changes only; an unchanged flag does not override a
        // manual command that came from elsewhere.
        if (pg.toggle != b.manual_shadow) {
            b.in.manual_cmd = pg.toggle;
            pg.auto_manual.value = pg.toggle;
        }
    } else if (pg.auto_manual.done) {
        b.in.manual_cmd = static_cast<uint8_t>(pg.auto_manual.value != 0);
        pg.toggle = b.in.manual_cmd;
    }
    pg.auto_manual.done = 0;
    if (pg.w_entry.done) {
        b.in.setpoint_entry = 2;
        b.in.wint = pg.w_entry.value;
        pg.w_entry.done = 0;
    }
    // Setpoint switch from the page.
    if ((pg.link & kLinkClosed) != 0 && pg.master != 0) {
        pg.sp_switch.state = static_cast<uint8_t>((read_page(pg.master).link & kLinkBlockAll) != 0);
    } else {
        const int16_t wb = u.sp(t.w_block);
        pg.sp_switch.state = static_cast<uint8_t>(wb == 0 || (wb == 2 && w.sc_of(3) != 1));
    }
    if (pg.sp_switch.done) {
        switch (pg.sp_switch.value) {
        case 1: b.in.internal_cmd = 0; break;
        case 2: b.in.internal_cmd = 1; break;
        case 3: b.in.w2_cmd = 1; break;
        case 4: b.in.w2_cmd = 0; break;
        default: break;
        }
        pg.sp_switch.done = 0;
    }
    // The key requests are handed over for one cycle and then withdrawn, so a key acts further
    // only if it is requested again.
    b.in.inc_key = pg.inc_request;
    b.in.dec_key = pg.dec_request;
    pg.inc_request = pg.dec_request = 0;
    if (pg.tuning.done) {
        b.page_tuning = pg.tuning.value == 10 ? 1 : 0;
        pg.tuning.done = 0;
    }
    // The request is renewed only when one of its sources changes. tuning_start still holds last
    // cycle's latch here, which is why it is updated after this test.
    if (b.page_tuning != b.prev_page_tuning || b.ostart_latch != b.in.tuning_start) {
        b.in.tuning_request = b.page_tuning || b.ostart_latch;
    }
    b.in.tuning_start = b.ostart_latch;

    // The core receives the input record as writable, so the manual command and tuning request are
    // evaluated again below rather than assumed unchanged.
    controller_cycle(&b.in, &b.out, &b.par, &b.cfg, &b.st, &w.ret);

    // With no manual command the page returns to automatic, unless the core reports manual
    // although the pin is 0. In that case the page is set to manual to match.
    if (b.in.manual_cmd == 0) {
        if (pg.auto_manual.value == 1) {
            pg.auto_manual.value = 0;
            pg.toggle = 0;
        }
        if (b.in.am == 0 && b.out.am) {
            pg.toggle = 1;
            pg.auto_manual.value = 1;
        }
    }
    // Taken after the corrections above, so the block's own changes to the flag do not count as
    // operator input next cycle.
    b.manual_shadow = pg.toggle;
    // Once the request is gone both sources are reset as well; a new start then shows up as a
    // change again.
    if (b.in.tuning_request == 0) {
        b.page_tuning = 0;
        b.ostart_latch = 0;
    }
    set_outputs(w);
    if (t.plus) {
        u.set_aout(t.parno_output, static_cast<float>(b.out.set_in_use + 1));
        pg.set_field.value = static_cast<int16_t>(b.out.set_in_use + 1);
        pg.set_field.min = 1;
        pg.set_field.max = 6;
        pg.set_field.state = static_cast<uint8_t>(b.cfg.set_source() == 2 ? 0 : 1);
        if (!b.in.reinit_request) {
            pg.set_field.done = 0;
        }
        if (pg.popt_field.done) {
            // Both copies are written, because a later copy_shorts_live() would otherwise bring
            // back the old pending value.
            pool_word(u.sp_word(1, false)) = pool_word(u.sp_word(1, true)) = pg.popt_field.value;
            pg.popt_field.done = 0;
        } else {
            pg.popt_field.value = u.sp(1);
        }
    }
    publish_page(w);
    if (b.st.set_stored) {
        tuned_set_stored(w);
        b.st.set_stored = 0;
    }
    if (t.pidma) {
        // page_setup() fills the page's outcome from the retained state, so the engine's result is
        // copied there.
        w.ret.ores_heat = static_cast<uint8_t>(w.engine.outcome);
    }
    DeviceWords& d = state().device;
    const int block = u.number();
    if (d.param_pending[block] != 0) {
        copy_floats_live(u);
        apply_markers(w);
        // The flag is cleared only when storing returns 0; after a failure the step is repeated in
        // the next cycle.
        if (store_retained_values(block, 1, t.float_params) == 0) {
            d.param_pending[block] = 0;
            // If shorts are waiting too, the refill is left to the step below, so the core gets
            // both changes at once.
            if (d.short_param_pending[block] == 0) {
                param_fill(w);
            }
        }
    }
    if (d.short_param_pending[block] != 0) {
        copy_shorts_live(u);
        if (store_retained_bytes(block, 1, t.short_params) == 0) {
            d.short_param_pending[block] = 0;
            param_fill(w);
        }
    }
    ControllerState& st = b.st;
    const bool changed = st.ret_off_changed || st.ret_y2_changed || st.ret_manual_changed || st.wint_store ||
                         st.internal_switch_changed || st.w2_switch_changed || st.set_changed ||
                         b.store_request || w.engine.retained_change;
    // Storing is attempted only after a change, and the change flags survive a failure so that the
    // next cycle tries again.
    if (changed && store_retained_state_words(block, 1, 21) == 0) {
        st.ret_off_changed = st.ret_tracking_changed = st.ret_y2_changed = st.ret_manual_changed = 0;
        st.wint_store = st.internal_switch_changed = st.w2_switch_changed = st.set_changed = 0;
        b.store_request = 0;
        w.engine.retained_change = 0;
    }
    b.prev_ostart = static_cast<uint8_t>(w.din(kOstart) != 0);
    b.prev_rstart = static_cast<uint8_t>(w.din(kRstart) != 0);
    b.prev_page_tuning = b.page_tuning;
}

} // namespace

// ---- Entries.

void controller_block_init(const ControllerType& t) {
    Work w(current_instance(), t);
    if (!w.load()) {
        return;
    }
    if (t.pidma) {
        // Must precede param_fill(), which writes the engine's parameter set.
        w.engine = PidmaEngine{};
    }
    reset(w);
    param_fill(w);
    if (t.pidma) {
        // The links point into the local Work object and hold only during this call.
        w.b.st.engine = &w.link;
        w.link.init = pidma_engine_init;
        w.link.cycle = pidma_engine_cycle;
        w.link.data = &w.engine;
        w.link.kp = w.engine.set.kp;
    }
    controller_init(&w.b.in, &w.b.out, &w.b.par, &w.b.cfg, &w.b.st, &w.ret);
    // Saving comes first because the wiring check edits the page directly in the pool; a later
    // save would overwrite its link bits and master address.
    w.save();
    controller_check_inputs(w.u.number());
}

void controller_block_calc(const ControllerType& t) {
    Work w(current_instance(), t);
    if (!w.load()) {
        return;
    }
    calc(w);
    w.save();
}

// Applies one write message to the block and returns its result code. A block that cannot be
// loaded is answered with kWriteUnknownCode.
uint8_t controller_block_write(const ControllerType& t, const ParameterWriteMessage* m, int16_t* bad_index) {
    *bad_index = 0;
    Work w(m->block(), t);
    if (!w.load()) {
        return kWriteUnknownCode;
    }
    const uint8_t r = write(w, m, bad_index);
    // Offline the configuration takes effect at once, so the core's packed copy is rebuilt after a
    // write with a positive code.
    if (m->code() > 0 && !online()) {
        w.u.make_config_live();
        build_config(w);
    }
    w.save();
    return r;
}

// Works out anew whether the cascade input is connected to a controller and where that master's
// page lies. Other link bits are kept.
void controller_check_inputs(int block) {
    if (!is_controller(block)) {
        return;
    }
    const InstanceSlot& s = state().instances[block];
    const int casc = state().data_pool[s.data + 2] == 91 ? 11 : 10;
    const uint32_t page_word = s.page_record;
    ControllerPage pg = read_page(page_word);
    pg.link &= static_cast<uint16_t>(~(kLinkSlave | kLinkBadWiring));
    pg.master = 0;
    // The wiring record: number, type, slot, predecessor, analog count, then the sources.
    const int16_t* c = &state().connection_pool[s.connection];
    // Each analog input has a pair of source block and source output after five header words. For
    // input 10 that is c[23] and c[24], for input 11 c[25] and c[26].
    const int src = c[5 + 2 * (casc - 1)];
    const int out = c[6 + 2 * (casc - 1)];
    if (src != 0 || out != 0) {
        const bool in_range = src >= 1 && src <= kMaxBlockNumber;
        const InstanceSlot* m = in_range ? &state().instances[src] : nullptr;
        const int16_t mtype = m != nullptr && m->row != nullptr ? state().data_pool[m->data + 2] : 0;
        // A cascade is accepted only from the output on which the master publishes its block
        // number: 8, or 9 for type 91. Any other connection counts as bad wiring and stops calc().
        const bool link = ((mtype == 90 || mtype == 93) && out == 8) || (mtype == 91 && out == 9);
        if (link) {
            // The master's record sits at a fixed place in its instance, also before its
            // own reset has run.
            pg.link |= kLinkSlave;
            // Pool addresses count 16-bit words, so the byte offset of the page is halved.
            pg.master = m->data + m->layout.reserved_locals + offsetof(ControllerBlock, page) / 2;
        } else {
            pg.link |= kLinkBadWiring;
        }
    }
    write_page(page_word, pg);
}

// Gives the switch options by block number, for callers that hold no Work object. For a block that
// is no controller only flags[0] is set.
void setpoint_switch_options(int16_t block, uint8_t flags[5]) {
    flags[0] = 1;
    flags[1] = flags[2] = flags[3] = flags[4] = 0;
    if (!is_controller(block)) {
        return;
    }
    const int16_t type = read_page(state().instances[block].page_record).type;
    Work w(block, type == 91 ? kContrPlusType : type == 93 ? kPidmaType : kContrType);
    if (!w.load()) {
        return;
    }
    mirror_options(w, flags);
    // Only the page is written back, since mirror_options() changes nothing but its link bits.
    write_page(w.page_word(), w.b.page);
}

int16_t setpoint_switch_prev_choice(int16_t block, int16_t value) {
    uint8_t flags[5];
    setpoint_switch_options(block, flags);
    return setpoint_switch_prev_choice(flags, value);
}

int16_t setpoint_switch_next_choice(int16_t block, int16_t value) {
    uint8_t flags[5];
    setpoint_switch_options(block, flags);
    return setpoint_switch_next_choice(flags, value);
}

// A block counts as a controller only after its reset has registered a page record; before that,
// and for an empty slot or a number out of range, the answer is false.
bool is_controller(int block) {
    if (block < 0 || block > kMaxBlockNumber) {
        return false;
    }
    const InstanceSlot& s = state().instances[block];
    const int16_t type = s.row != nullptr ? state().data_pool[s.data + 2] : 0;
    return s.page_record != 0 && (type == 90 || type == 91 || type == 93);
}

bool controller_block(int block, ControllerBlock* b) {
    const InstanceSlot& s = state().instances[block];
    if (!is_controller(block)) {
        return false;
    }
    std::memcpy(static_cast<void*>(b), &pool_word(s.data + s.layout.reserved_locals), sizeof *b);
    // The copied pointer refers to a Work object that belongs to another call, so it must not be
    // followed from this snapshot.
    b->st.engine = nullptr;
    return true;
}

bool controller_page(int block, ControllerPage* page) {
    if (!is_controller(block)) {
        return false;
    }
    *page = read_page(state().instances[block].page_record);
    return true;
}

bool controller_engine(int block, PidmaEngine* e) {
    const InstanceSlot& s = state().instances[block];
    if (!is_controller(block) || state().data_pool[s.data + 2] != 93) {
        return false;
    }
    // The engine's record lies directly behind the controller block in the pool; the block's size
    // is halved to get words.
    std::memcpy(static_cast<void*>(e), &pool_word(s.data + s.layout.reserved_locals + sizeof(ControllerBlock) / 2), sizeof *e);
    return true;
}

// The limit follows the pending controller function, so a function not yet live already counts.
// Without a valid unit the result is -105.
float controller_ymin_min(const ControllerType& t, int16_t block) {
    const Work w(block, t);
    return w.u.valid() ? ymin_min_of(t, w.cfunc(true)) : -105.0f;
}
float controller_ymax_max(const ControllerType& t, int16_t block) {
    const Work w(block, t);
    return w.u.valid() ? ymax_max_of(t, w.cfunc(true)) : 105.0f;
}
int16_t controller_cfail_max(const ControllerType& t, int16_t block) {
    const Work w(block, t);
    const uint8_t cf = w.u.valid() ? w.cfunc(true) : 9;
    // Stepping functions, and functions 0 and 1 of the non-pidma types, allow choices up to 2; the
    // rest allow up to 4.
    return static_cast<int16_t>(is_stepping_choice(cf) || (!t.pidma && cf <= 1) ? 2 : 4);
}
int16_t controller_covc_max(const ControllerType& t, int16_t block) {
    const Work w(block, t);
    const uint8_t cf = w.u.valid() ? w.cfunc(true) : 9;
    // Matches reduce_covc(), which does not let a stepping function keep the combined override 3.
    return static_cast<int16_t>(is_stepping_choice(cf) ? 2 : 3);
}

} // namespace zm::blocks
