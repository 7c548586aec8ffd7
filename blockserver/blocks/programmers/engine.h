#pragma once
// The working context of one programmer cycle: the instance, its block record and the
// program record of this cycle, with the pins of APROG or DPROG by name. The engine steps
// (engine.cpp), the search and restart recovery (search.cpp) and the page and slave link
// (page.cpp) all work on it.
#include <cstdint>

#include "blockserver/blocks/programmers/data_blocks.h"
#include "blockserver/blocks/programmers/programmer.h"

namespace zm::blocks {

struct Prog {
    Unit u;
    bool digital;
    ProgrammerBlock b;
    ProgramState* st = nullptr;

    Prog(int block, bool dig) : u(block), digital(dig) {}

    // Inputs.
    float pset() const { return u.ain(1); }
    int16_t dblock_input() const { return saturate_trunc<int16_t>(u.ain(2)); }
    float progno_input() const { return u.ain(3); }
    float xval() const { return digital ? 0.0f : u.ain(4); }
    bool xval_wired() const;
    int slave_pin() const { return digital ? 4 : 5; }
    int16_t din_hide() const { return u.din(1); }
    int16_t din_lock() const { return u.din(2); }
    int16_t din_run() const { return u.din(3); }
    int16_t din_reset() const { return u.din(4); }
    int16_t din_preset() const { return u.din(5); }
    int16_t din_search() const { return digital ? 0 : u.din(6); }
    int pshow_pin() const { return digital ? 6 : 7; }
    int16_t din_halt() const { return u.din(digital ? 7 : 8); }
    int manfree_pin() const { return digital ? 8 : 9; }
    bool din_is_wired(int n) const;

    // Outputs.
    int ao(int aprog_index) const; // APROG numbering 1..9 mapped onto this type
    float out(int aprog_index) const { return u.aout(ao(aprog_index)); }
    void set_out(int aprog_index, float v) const { u.set_aout(ao(aprog_index), v); }
    float tnetto() const { return out(2); }
    void set_tnetto(float v) const { set_out(2, v); }
    float trest() const { return out(4); }
    void set_trest(float v) const { set_out(4, v); }
    float wend() const { return digital ? 0.0f : out(6); }
    void set_wend(float v) const {
        if (!digital) {
            set_out(6, v);
        }
    }
    int16_t dout_run() const { return u.dout(1); }
    void set_run(int16_t v) const { u.set_dout(1, v); }
    int16_t dout_reset() const { return u.dout(2); }
    void set_reset(int16_t v) const { u.set_dout(2, v); }
    int16_t dout_end() const { return u.dout(3); }
    void set_end(int16_t v) const { u.set_dout(3, v); }
    int16_t dout_fkey() const { return u.dout(4); }
    void set_fkey(int16_t v) const { u.set_dout(4, v); }
    int preset_out_pin() const { return digital ? 11 : 5; }
    int manual_out_pin() const { return digital ? 12 : 6; }
    int16_t manual() const { return u.dout(manual_out_pin()); }

    // Values.
    float wp0() const { return u.fp(1); } // DPROG: D 0, the reset pattern
    float w0() const { return digital ? 0.0f : u.fp(2); }
    float w100() const { return digital ? 0.0f : u.fp(3); }
    int16_t wmode() const { return digital ? 0 : u.sp(1); }
    int16_t pmode() const { return digital ? u.sp(1) : u.sp(2); }
    int16_t tprio() const { return digital ? 0 : u.sp(3); }
    int16_t dp() const { return digital ? 0 : u.sp(4); }
    int16_t recmax() const { return digital ? u.sp(2) : u.sp(5); }
    int16_t smode() const { return digital ? 2 : u.sp(6); }
    int16_t pwrup() const { return u.sc(1); }
    int16_t pend() const { return u.sc(2); }
    int16_t turbo() const { return u.sc(3); }
    int16_t fkey_mode() const { return u.sc(4); }

    int16_t family() const { return digital ? kTypeDprogd : block_type(dblock_input()); }
    bool endless() const { return st->chain_status == kChainEndless; }
    bool aprgd2_chain() const { return !digital && block_type(st->data_block) == kTypeAprgd2; }
    float rest_of(float tnetto) const { return endless() ? kEndlessRest : st->total - tnetto; }
};

// Segment addressing along the chain that starts at the DBlock input.
struct SegmentPlace {
    int block = 0;    // data block holding the segment, 0 when the chain breaks before it
    int previous = 0; // the data block before it in the chain
    int pair = 0;
};
SegmentPlace locate_segment(const Prog& p, int s);
float segment_duration(const Prog& p, int s);
float segment_end(const Prog& p, int s);
float segment_start(const Prog& p, int s);
int16_t segment_kind(const Prog& p, int s);
// The segment at program time x (elapsed within it to *elapsed) and the time before s.
int segment_at_time(const Prog& p, float x, float* elapsed);
float time_before_segment(const Prog& p, int s);

uint32_t round_cycles(float elapsed, float increment);
void ramp_restart(Prog& p, float from);
// WEnd := the current segment's end value, and the ramp over the whole segment from its start
// value, already at elapsed and cycles (a preset, a restart that moved the program).
void ramp_over_segment(Prog& p);
void gross_step(Prog& p);

// search.cpp
void search_step(Prog& p);
void restart_recovery(Prog& p);
// Off time between the stamp and now, in the programmer's time unit; never negative.
float off_time(const Prog& p);

// page.cpp
void page_requests(Prog& p);
void page_publish(Prog& p);
void page_setup(Prog& p);
void page_limits(Prog& p);
void slave_link(Prog& p);
void record_cascades(Prog& p);
void build_program_list(Prog& p, int program);
float program_of(const Prog& p);

} // namespace zm::blocks
