// The programmer's page record, its program selection and the slave link.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/blocks/programmers/engine.h"
#include "blockserver/core/build_lines.h"
#include "blockserver/core/catalogue.h"
#include "blockserver/core/input_sources.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

using namespace zm::blockserver;

namespace {
constexpr int16_t kTypeSelv2 = 39;
constexpr int16_t kTypeText = 79;

// The 16-character title of a block (its first text field).
void copy_title(int block, char* out) {
    uint32_t word = 0;
    // The field is zeroed before the lookup, so a block without a text field gives an empty title
    // and not the characters of the block shown before. A title may fill all 16 bytes, so readers
    // must not count on a terminating zero.
    std::memset(out, 0, 16);
    if (text_field_ptr(block, 1, &word) == 1) {
        std::memcpy(out, &state().data_pool[word], 16);
    }
}

// The programmer whose values the page shows: this one, or a slave the page stepped to.
int shown_block(const Prog& p) {
    // The stored number is checked on each call, so a page record still at 0, or naming a block
    // that is no programmer, falls back to this instance.
    const int shown = p.b.page.shown_block;
    return is_programmer(block_type(shown)) ? shown : p.u.number();
}

// Takes a Unit and the type instead of a Prog so that page_requests can also ask for the slave of
// another programmer, the one on show. An unwired pin gives 0, which slave_link treats as no
// slave.
int16_t slave_number(const Unit& u, bool digital) {
    const int pin = digital ? 4 : 5;
    return ain_wired(u, pin) ? saturate_trunc<int16_t>(u.ain(pin)) : int16_t{0};
}
} // namespace

float program_of(const Prog& p) {
    const float program = p.b.progno_source != 0 ? p.progno_input() : p.b.program_number;
    // X02 and X01 have no recipe bound on the program: they allow every two-digit number.
    const float top = blockserver::x_versions(1, 2) ? 99.0f : static_cast<float>(std::max<int16_t>(1, p.recmax()));
    // The fraction is cut before the bounds apply: 3.7 selects program 3, and 0.4 becomes 0 and is
    // raised to 1. The upper bound is held at 1 or more because std::clamp needs an upper limit
    // that is not below the lower one.
    return std::clamp(std::trunc(program), 1.0f, top);
}

// Follows the wiring backwards from this programmer's inputs and stores what it finds in the block
// record. build_program_list reads the selectors later, also from another programmer whose page
// shows this one.
void record_cascades(Prog& p) {
    ProgrammerBlock& b = p.b;
    // Unused entries must be 0, because build_program_list counts the selectors up to the first 0.
    std::fill(std::begin(b.selectors), std::end(b.selectors), int16_t{0});
    std::fill(std::begin(b.names), std::end(b.names), int16_t{0});
    const int n = p.u.number();
    int16_t src = 0;
    int16_t out = 0;
    int k = 0;
    // Selectors: DBlock from "Y 1" of the first, each further one at the "Select" input of the
    // one before, from its "Casc".
    if (input_source(n, 2, &src, &out) == kTypeSelv2 && out == 1) {
        // The nearest selector lands at index 0 and the far end at the last used index. The bound
        // on k protects the array and also ends the walk if the cascade is wired in a circle.
        while (k < kSelectors) {
            b.selectors[k++] = src;
            if (input_source(src, 5, &src, &out) != kTypeSelv2 || out != 2) {
                break;
            }
        }
    }
    // Names: TEXT blocks from the ProgNo input on, along their "Casc" inputs.
    k = 0;
    int16_t text = 0;
    const int type = input_source(n, 3, &text, &out);
    // The walk uses its own variables t and ty, because text and type of the first block are
    // needed again below. As with the selectors, the bound on k ends a circular cascade.
    for (int16_t t = text, ty = static_cast<int16_t>(type); ty == kTypeText && k < kNames;) {
        b.names[k++] = t;
        ty = static_cast<int16_t>(input_source(t, 2, &t, &out));
    }
    // The ProgNo input counts as the program only when it carries a number.
    b.progno_source = 0;
    if (ain_wired(p.u, 3)) {
        int16_t index_src = 0;
        // A TEXT block whose input 1 has no source does not count as a program number. The result
        // then stays 0, and program_of uses the number entered on the page.
        b.progno_source = type == kTypeText && input_source(text, 1, &index_src, &out) == 0 ? 0 : 1;
    }
}

// Lists the data blocks of one program for the programmer on show, but stores the list in this
// instance's record, whose page displays it. It changes neither program_number nor the running
// program.
void build_program_list(Prog& p, int program) {
    ProgrammerBlock& b = p.b;
    program = std::clamp(program, 1, 99);
    std::fill(std::begin(b.list), std::end(b.list), int16_t{0});
    const int shown = shown_block(p);
    ProgrammerBlock sb;
    const ProgrammerBlock* src = &b;
    if (shown != p.u.number() && read_programmer(shown, &sb)) {
        src = &sb;
    }
    const Unit su(shown);
    int16_t first = 0;
    int selectors = 0;
    while (selectors < kSelectors && src->selectors[selectors] != 0) {
        ++selectors;
    }
    // Without selectors the DBlock input itself gives the first data block, so the list is the
    // same for every program number.
    if (selectors == 0) {
        first = saturate_trunc<int16_t>(su.ain(2));
    } else {
        // The first selector is the far end of the cascade.
        const int index = (program - 2) / 3;
        // The far selector serves programs 1 to 4 on its inputs 1 to 4, and each further one adds
        // three on inputs 2 to 4. With two selectors, program 4 gives index 0, input 4 of
        // selectors[1]; program 5 gives index 1, input 6 % 3 + 2 = 2 of selectors[0].
        int input = program == 1 ? 1 : (program + 1) % 3 + 2;
        int sel = selectors - 1 - index;
        // A program beyond the cascade takes the last input of the nearest selector. With two
        // selectors program 8 gives index 2 and sel -1, so it ends at input 4 of selectors[0], the
        // same place as program 7.
        if (sel < 0) {
            sel = 0;
            input = 4;
        }
        first = saturate_trunc<int16_t>(Unit(src->selectors[sel]).ain(input));
    }
    int k = 0;
    // Stops one short of the array, so at least one 0 closes the list. A block of another type,
    // including the end of the chain, ends it as well.
    for (int16_t d = first; k < kListLength - 1 && (block_type(d) == kTypeAprogd || block_type(d) == kTypeAprgd2 ||
                                                     block_type(d) == kTypeDprogd);) {
        // A data block already listed means that the chain runs back into itself, as an endless
        // program does; without this test the list would fill up with repeats.
        if (std::find(b.list, b.list + k, d) != b.list + k) {
            break;
        }
        b.list[k++] = d;
        d = read_summary(d).next;
    }
}

// Sets the entry ranges from this instance's own wiring and parameters. When the page shows a
// slave, page_publish replaces them with the slave's ranges.
void page_limits(Prog& p) {
    ProgrammerPage& pg = p.b.page;
    if (p.din_is_wired(5)) {
        pg.preset_kind = 0;
        pg.preset_min = pg.preset_max = 0;
    } else if (p.pmode() == 1) {
        pg.preset_kind = 1;
        pg.preset_min = 0;
        pg.preset_max = 959999.0f;
    } else {
        pg.preset_kind = 2;
        pg.preset_min = 1;
        pg.preset_max = 999;
    }
    pg.program_min = 1;
    pg.program_max = p.recmax();
}

void page_setup(Prog& p) {
    ProgrammerPage& pg = p.b.page;
    pg.type = p.digital ? kTypeDprog : kTypeAprog;
    copy_title(p.u.number(), pg.title);
    pg.choice_prev = static_cast<int16_t>(p.digital ? kRuleDprogPrev : kRuleAprogPrev);
    pg.choice_next = static_cast<int16_t>(p.digital ? kRuleDprogNext : kRuleAprogNext);
    // The page must name a valid programmer before the type and title below are read from it.
    if (!is_programmer(block_type(pg.shown_block))) {
        pg.shown_block = static_cast<int16_t>(p.u.number());
    }
    pg.shown_type = block_type(pg.shown_block);
    copy_title(pg.shown_block, pg.shown_text);
}

// Takes the page's requests and clears each flag as it does so, so that one entry acts once. It
// has to run before page_publish, which overwrites the entry values with what the page shows.
void page_requests(Prog& p) {
    ProgrammerBlock& b = p.b;
    ProgrammerPage& pg = b.page;
    if (pg.reresolve_request != 0) {
        pg.reresolve_request = 0;
        // Each request goes one step down from the programmer on show. With a master whose slave
        // has a slave of its own, the page goes from the first to the second, then the third; the
        // last has no slave, so the page returns to this instance.
        const int16_t slave = slave_number(Unit(shown_block(p)), block_type(shown_block(p)) == kTypeDprog);
        pg.shown_block = is_programmer(block_type(slave)) ? slave : static_cast<int16_t>(p.u.number());
        page_limits(p);
        pg.shown_type = block_type(pg.shown_block);
        copy_title(pg.shown_block, pg.shown_text);
    }
    // Manual value and switch go to the programmer shown; it applies them in its next cycle.
    const int shown = shown_block(p);
    ProgrammerBlock other;
    ProgrammerBlock* target = &b;
    // The step to a slave is handled above, so manual requests already go to the newly shown
    // programmer. other is a copy of its record, and the changes reach it through write_programmer
    // below.
    if (shown != p.u.number() && read_programmer(shown, &other)) {
        target = &other;
    }
    if (pg.manual_value_request != 0) {
        pg.manual_value_request = 0;
        target->forwarded_value_request = 1;
        target->forwarded_value = pg.manual_value;
    }
    if (pg.manual_switch_request != 0) {
        pg.manual_switch_request = 0;
        target->forwarded_switch_request = 1;
        target->forwarded_switch = pg.manual_switch;
    }
    if (target != &b) {
        write_programmer(shown, other);
    }
    // Serves both routes: requests from this instance's own page, set just above, and those a
    // master's page has written into this record since the last call.
    if (b.forwarded_switch_request != 0) {
        b.forwarded_switch_request = 0;
        p.u.set_dout(p.manual_out_pin(), b.forwarded_switch != 0 ? 1 : 0);
    }
    if (b.forwarded_value_request != 0) {
        b.forwarded_value_request = 0;
        // DPROG keeps the manual pattern in its record. page_publish replaces it with the setpoint
        // while manual is off, so an entered pattern lasts only in manual mode.
        if (p.digital) {
            b.manual_pattern = b.forwarded_value;
        } else {
            p.u.set_aout(1, b.forwarded_value);
        }
    }
    // The key: a switch, or a pulse at every change.
    if (p.fkey_mode() == 0) {
        p.set_fkey(b.key_state);
    } else {
        // A change from 0 to 1 gives 1 for one call, and the change back gives another such pulse.
        p.set_fkey(b.key_state != b.key_memory ? 1 : 0);
    }
    // Updated in both modes, so a change of mode does not produce a pulse from an old key state.
    b.key_memory = b.key_state;
    if (pg.preset_time_request != 0 || pg.preset_segment_request != 0) {
        // If both requests are pending the time wins and the segment entry is dropped.
        b.preset_value = pg.preset_time_request != 0 ? pg.preset_time : pg.preset_segment;
        pg.preset_time_request = pg.preset_segment_request = 0;
        b.preset_request = 1;
    }
    if (pg.program_request != 0) {
        pg.program_request = 0;
        b.program_number = pg.program_entry;
    }
    if (pg.list_request != 0) {
        pg.list_request = 0;
        build_program_list(p, saturate_trunc<int16_t>(pg.list_program));
    }
    // Stop and run only set the latch, while reset and search leave a request flag in the record.
    // Other codes, such as kCmdNothing, have no effect and are cleared below as well.
    switch (pg.command) {
    case kCmdStop: b.run_latch = 0; break;
    case kCmdRun: b.run_latch = 1; break;
    case kCmdReset: b.reset_request = 1; break;
    case kCmdSearch:
        if (!p.digital) {
            b.search_request = 1;
        }
        break;
    case kCmdSelect:
        // Only the program shown changes; the running one stays.
        pg.shown_program = pg.list_program;
        build_program_list(p, saturate_trunc<int16_t>(pg.list_program));
        break;
    default: break;
    }
    pg.command = 0;
}

void slave_link(Prog& p) {
    ProgrammerBlock& b = p.b;
    const int16_t slave = slave_number(p.u, p.digital);
    if (slave != 0 && slave != p.u.number()) {
        ProgrammerBlock sb;
        if (read_programmer(slave, &sb)) {
            // Passes on the top of the chain, not the direct predecessor. If A drives B and B
            // drives C, B gets A as master and C gets A too, once B has learned its own.
            sb.master = b.master != 0 ? b.master : static_cast<int16_t>(p.u.number());
            write_programmer(slave, sb);
            if (b.master == 0) {
                b.chain_head = 0;
            }
        }
    }
    // The flag becomes 0 only for a programmer that has a slave and no master of its own; one
    // without a slave, or with a master, gets 1.
    if (slave == 0 || b.master != 0) {
        b.chain_head = 1;
    }
}

void page_publish(Prog& p) {
    ProgrammerBlock& b = p.b;
    ProgrammerPage& pg = b.page;
    const ProgramState& st = *p.st;
    pg.hidden = static_cast<uint8_t>(p.din_hide() != 0);
    pg.locked = static_cast<uint8_t>(p.din_lock() != 0);
    pg.updated = 1;
    pg.manual = static_cast<uint8_t>(p.manual() != 0);
    if (!p.digital) {
        pg.wp = p.u.aout(1);
        pg.w0 = p.w0();
        pg.w100 = p.w100();
        pg.dp = p.dp();
        pg.segment_start = st.segment == 0 ? p.wp0() : segment_start(p, st.segment);
        pg.segment_end = segment_end(p, st.segment);
        pg.xval = p.xval_wired() ? p.xval() : -32000.0f;
        pg.manual_min = p.w0();
        pg.manual_max = p.w100();
    } else {
        // Following the setpoint while manual is off lets manual mode start from the pattern last
        // in force.
        if (p.manual() == 0) {
            b.manual_pattern = st.setpoint;
        }
        pg.manual_pattern = b.manual_pattern;
        pg.manual_min = 0;
        pg.manual_max = -31002.0f;
    }
    pg.trest = p.trest();
    pg.tnetto = p.tnetto();
    pg.segres = st.state == kStPreset && p.pmode() == 0 ? -32000.0f : p.out(8);
    // Segments count from 0 inside and from 1 on the page. With last_segment 4, segment 2 shows as
    // 3, and a segment of 5, past the end, is held at 5.
    pg.segment = static_cast<int16_t>(std::min<int>(st.segment + 1, st.last_segment + 1));
    pg.program = p.out(7);
    pg.progno_fixed = static_cast<uint8_t>(b.progno_source != 0 || st.state != kStReset);
    // The order decides when several conditions hold: an invalid chain hides everything else, and
    // the end is shown even if the run output is still set.
    pg.status = st.chain_status == kChainInvalid ? 6
                : p.dout_end() != 0             ? 3
                : st.state == kStSearch         ? 4
                : p.dout_run() != 0             ? 2
                                                : 1;
    // DPROG of X09..X05 tells its state in its own codes and its net time in three digits.
    const blockserver::BuildData& build = blockserver::build_data();
    if (p.digital && build.line == 'X' && build.version >= 5 && build.version <= 9) {
        pg.tnetto = std::min(pg.tnetto, 999.0f);
        pg.status = st.chain_status != kChainValid && st.chain_status != kChainEndless ? 6
                    : st.state == kStReset                                            ? 3
                    : p.dout_end() != 0                                               ? 5
                    : st.state == kStStopped                                          ? 2
                                                                                      : 1;
    }
    // Manual operation needs the release input both wired and at 1; an unwired input counts as not
    // released.
    pg.manual_not_allowed = static_cast<uint8_t>(!(p.din_is_wired(p.manfree_pin()) && p.u.din(p.manfree_pin()) == 1));
    pg.run_display = p.dout_end() != 0 ? 2 : p.din_halt() == 1 ? 1 : 0;
    // A page that stepped to a slave shows the slave's values.
    ProgrammerBlock other;
    const int shown = shown_block(p);
    // Runs after this instance's own values are set, so that the slave's replace them. They come
    // from the slave's last publish. Hidden, locked and the title stay this instance's own, and
    // b.manual_pattern is untouched since only the page copy changes.
    if (shown != p.u.number() && read_programmer(shown, &other)) {
        const ProgrammerPage& o = other.page;
        pg.manual = o.manual;
        pg.progno_fixed = o.progno_fixed;
        pg.manual_not_allowed = o.manual_not_allowed;
        pg.preset_kind = o.preset_kind;
        pg.wp = o.wp, pg.w0 = o.w0, pg.w100 = o.w100, pg.dp = o.dp;
        pg.segment = o.segment;
        pg.segment_start = o.segment_start, pg.segment_end = o.segment_end;
        pg.trest = o.trest, pg.tnetto = o.tnetto, pg.segres = o.segres, pg.xval = o.xval;
        pg.program = o.program;
        pg.status = o.status;
        pg.run_display = o.run_display;
        pg.preset_min = o.preset_min, pg.preset_max = o.preset_max;
        pg.program_min = o.program_min, pg.program_max = o.program_max;
        pg.manual_min = o.manual_min, pg.manual_max = o.manual_max;
        pg.manual_pattern = o.manual_pattern;
    }
    // The page's entries start from what the page shows (the requests were taken at the start
    // of this calc): the net time for a preset time, the segment, the program, the setpoint
    // or pattern and the manual switch.
    pg.preset_time = pg.tnetto;
    pg.preset_segment = pg.segment;
    pg.program_entry = pg.program;
    pg.manual_value = p.digital ? pg.manual_pattern : pg.wp;
    pg.manual_switch = pg.manual;
}

namespace {

// What the command field may offer for a block at this moment; the defaults offer nothing.
struct Possible {
    bool reset = false, stop = false, run = false, search = false, select = false;
};

Possible possible(int16_t block, bool digital) {
    Possible c;
    Prog p(block, digital);
    // A block that cannot be read offers no command, and the choice then comes down to code 8 or
    // stays where it is.
    if (!p.u.valid() || !read_programmer(block, &p.b)) {
        return c;
    }
    const ProgramState& st = p.b.records[p.b.toggle];
    p.st = &p.b.records[p.b.toggle];
    const bool valid = st.chain_status != kChainInvalid;
    const bool locked = p.din_lock() == 1;
    c.reset = !p.din_is_wired(4);
    // Stop and run exclude each other, and a wired run input or an invalid chain rules out both.
    // At the program end the state is no longer kStRunning, so the run latch tells which of the
    // two to offer.
    if (valid && !p.din_is_wired(3)) {
        const bool runs = p.dout_end() != 0 ? p.b.run_latch != 0 : st.state == kStRunning;
        c.stop = runs;
        c.run = !runs;
    }
    c.search = valid && !digital && !p.din_is_wired(6) && p.xval_wired() && p.smode() != 2 && p.dout_end() == 0;
    // The lock comes before select is worked out, so a locked programmer can still offer the
    // program selection.
    if (locked) {
        c.reset = c.stop = c.run = c.search = false;
    }
    c.select = valid && p.din_is_wired(p.pshow_pin()) && p.u.din(p.pshow_pin()) == 1;
    return c;
}

// Returns the first code in the given order that is possible now, so the callers express the
// direction of a step by the order alone.
int16_t first_of(const Possible& c, std::initializer_list<int16_t> order, int16_t otherwise) {
    for (int16_t code : order) {
        if ((code == 1 && c.stop) || (code == 2 && c.run) || (code == 3 && c.reset) || (code == 4 && c.search) ||
            (code == 9 && c.select)) {
            return code;
        }
    }
    return otherwise;
}

int16_t eight_plus(const Possible& c) { return static_cast<int16_t>(8 + (c.select ? 1 : 0)); }

} // namespace

int16_t older_dprog_choice(int16_t code, bool next, bool stop, bool run, bool reset) {
    // stop: the run input is free and the program runs (or has ended); run: free and halted.
    auto any = [&]() -> int16_t { return stop ? 1 : run ? 2 : reset ? 3 : 8; };
    if (next) {
        switch (code) {
        case 2: return stop ? 1 : reset ? 3 : 8;
        case 3:
        case 8: return 8;
        case 1: return run ? 2 : reset ? 3 : 8;
        case 6: return reset ? 3 : 8;
        default: return any();
        }
    }
    // Backwards from 8 the order is reset, then stop or run. With stop and reset free, the steps
    // are 8, 3, 1, and 1 then stays.
    switch (code) {
    case 3: return stop ? 1 : run ? 2 : 3;
    case 8: return reset ? 3 : stop ? 1 : run ? 2 : 8;
    case 6: return reset ? 3 : 8;
    default: return any();
    }
}

// Works on a fresh copy of the block's record and changes nothing, so it may be asked for either
// direction at any time.
int16_t programmer_choice(int16_t block, int16_t code, bool next) {
    const bool digital = block_type(block) == kTypeDprog;
    Possible c = possible(block, digital);
    if (digital) {
        c.search = false;
        // X02 and X01 offer no program selection and walk the field their own way.
        const blockserver::BuildData& b = blockserver::build_data();
        if (b.line == 'X' && b.version <= 2) {
            return older_dprog_choice(code, next, c.stop, c.run, c.reset);
        }
    }
    // The field runs in the order stop or run, reset, search, select, nothing (1 or 2, 3, 4, 9,
    // 8), skipping what is not possible. With run, reset and search free, 8 steps back to 4, 3 and
    // 2, where it stays.
    if (!next) {
        switch (code) {
        case 3: return first_of(c, {1, 2}, 3);
        case 4:
            // Search is no DPROG command, so code 4 is treated like an unknown code and gets the
            // first possible one.
            if (digital) break;
            return first_of(c, {3, 1, 2}, 4);
        case 6: return c.reset ? int16_t{3} : int16_t{8};
        case 8: return first_of(c, {9, 4, 3, 1, 2}, 8);
        case 9: return first_of(c, {4, 3, 1, 2}, 9);
        default: break;
        }
        return first_of(c, {1, 2, 3, 4}, eight_plus(c));
    }
    auto from_reset = [&]() { return first_of(c, {3, 4}, eight_plus(c)); };
    switch (code) {
    // From stop the next code is run if that is what is possible now, as after the program halted
    // while the field still showed stop; otherwise it moves on to reset.
    case 1: return c.run ? int16_t{2} : from_reset();
    case 2: return c.stop ? int16_t{1} : from_reset();
    case 3: return digital ? int16_t{8} : first_of(c, {4}, eight_plus(c));
    case 4:
        if (digital) break;
        return eight_plus(c);
    case 6: return c.reset ? int16_t{3} : int16_t{8};
    case 8:
    case 9: return 8;
    default: break;
    }
    // An unknown code enters at the front of the order: stop, run, then reset and the rest.
    if (c.stop) {
        return 1;
    }
    return c.run ? int16_t{2} : from_reset();
}

} // namespace zm::blocks
