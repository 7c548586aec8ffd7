// VWERT: the frame around its page record.
#include "blockserver/display/vwert.h"

#include <cstring>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/core/input_sources.h"
#include "blockserver/core/instances.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/text_block.h"

namespace zm::blockserver::display {

// Pool word 0 stands for no reserved record, so the result is null then and callers have to test
// it.
VwertRecord* vwert_record(int block) {
    const uint32_t word = reserved_record_word(block, kTypeVwert, sizeof(VwertRecord));
    return word ? reinterpret_cast<VwertRecord*>(&state().data_pool[word]) : nullptr;
}

} // namespace zm::blockserver::display

namespace zm::blocks {

namespace display = blockserver::display;
using display::VwertRecord;

namespace {

// Inputs: "X 1".."X 6", "Casc"; "hide", "lock", "d 1".."d 6", "store". Outputs: "Y 1".."Y 6",
// "Bl-no", "Line"; "z 1".."z 6", "change". Short configuration: "Disp n" 1..6, "Mode n"
// 7..12, "Dp n" 13..18.
constexpr int kCasc = 7, kStore = 9, kBlNo = 7, kLine = 8, kChange = 7;
int mode_of(const Unit& u, int n) { return u.sc(6 + n); }

// The pool holds 16-bit words, so a float spans two of them. Copying bytes avoids reading a float
// through a pointer of another type or alignment.
float pool_float(uint32_t word) {
    float f;
    std::memcpy(&f, &blockserver::state().data_pool[word], sizeof f);
    return f;
}

// Both copies get the value: the live one counts at once, and the pending one must not keep an
// older value that a later takeover would bring back.
void set_pending_and_live_float(const Unit& u, int n, float v) {
    for (bool pending : {false, true}) {
        std::memcpy(&blockserver::state().data_pool[u.fp_word(n, pending)], &v, sizeof v);
    }
}

void set_pending_and_live_short(const Unit& u, int n, int16_t v) {
    blockserver::state().data_pool[u.sp_word(n, false)] = v;
    blockserver::state().data_pool[u.sp_word(n, true)] = v;
}

// Passes the start values to the outputs and to the edit fields of the page, so the operator's
// next edit begins from the value in force. It runs at init and is also the callback for applied
// parameters. The outputs are set even without a page record.
void vwert_apply_start_values(int block) {
    const Unit u(block);
    VwertRecord* r = display::vwert_record(block);
    for (int n = 1; n <= 6; ++n) {
        u.set_aout(n, u.fp(n));
        u.set_dout(n, u.sp(n));
        if (r != nullptr) {
            r->analog_edit[n - 1].value = u.fp(n);
            r->digital_edit[n - 1].value = u.sp(n);
        }
    }
    if (r != nullptr) {
        r->head.updated = 1;
    }
}

// Word 0 means the line has no limit source, and its configured limits stay. Otherwise both limits
// are read again from the pool, because the source may change them while the page is running.
void refresh_limits(VwertRecord& r, int line) {
    if (r.limit_words[line][0] != 0) {
        r.analog_edit[line].min = pool_float(r.limit_words[line][0]);
        r.analog_edit[line].max = pool_float(r.limit_words[line][1]);
    }
}

// Builds the page record from scratch. The configuration goes live first, since modes, limits and
// start values are read from it below.
void vwert_reset(int block) {
    const Unit u(block);
    u.make_config_live();
    VwertRecord* r = display::vwert_record(block);
    if (r == nullptr) {
        return;
    }
    // The forward link is written by the block behind this one, not by this reset, so it has to be
    // saved before the record is wiped.
    const int16_t next = r->next_page;
    // Subtracting 16-bit pointers gives the index in pool words, the unit the record lookup uses
    // too.
    const uint32_t word = static_cast<uint32_t>(reinterpret_cast<int16_t*>(r) - blockserver::state().data_pool.data());
    // Clearing also sets the remembered store input to 0, so a "store" that is already on at the
    // first calculation counts as a rising edge.
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    display::open_page_record(block, word, display::kTypeVwert);
    // Set by the VWERT cascaded behind this one; kept while that one is still fed by this.
    int16_t source = 0, output = 0;
    // The link is kept only if the next block's "Casc" still comes from "Bl-no" of this very
    // block. After rewiring, the old link is dropped.
    if (next != 0 &&
        (blockserver::input_source(next, kCasc, &source, &output) & 0xFF) == display::kTypeVwert &&
        source == block && output == kBlNo) {
        r->next_page = next;
    }
    r->head.hidden = static_cast<uint8_t>(u.din(1) != 0);
    r->head.locked = static_cast<uint8_t>(u.din(2) != 0);
    for (int n = 1; n <= 6; ++n) {
        const int i = n - 1;
        r->modes[i] = static_cast<uint8_t>(mode_of(u, n));
        r->digital[i] = u.din(2 + n);
        r->analog[i] = u.ain(n);
        r->digital_edit[i].value = u.sp(n);
        r->digital_edit[i].display = static_cast<uint8_t>(u.sc(n));
        display::AnalogEdit& e = r->analog_edit[i];
        e.value = u.fp(n);
        e.display = static_cast<uint8_t>(u.sc(n));
        e.decimals = static_cast<uint8_t>(u.sc(12 + n));
        uint32_t max_word = 0, min_word = 0;
        // A non-zero result means the input's source supplies limits. Their pool words are
        // remembered for every later cycle; note that the call fills the maximum first and the
        // minimum second.
        if (blockserver::input_from_type(block, n, &max_word, &min_word) != 0) {
            r->limit_words[i][0] = min_word;
            r->limit_words[i][1] = max_word;
            refresh_limits(*r, i);
        } else {
            e.min = u.row().float_param_record(i)->min;
            e.max = u.row().float_param_record(i)->max;
        }
        display::copy_text_field(block, 2 * n, r->name[i]);
        display::copy_text_field(block, 2 * n + 1, r->unit[i]);
        if (r->modes[i] == display::kLineText) {
            int16_t found_blocks[10] = {};
            // The blocks are collected in a local array and copied, because the packed record
            // gives its own array no sure alignment.
            const int found = display::collect_text_blocks(block, n, found_blocks, 10);
            std::memcpy(r->text_blocks[i], found_blocks, sizeof found_blocks);
            e.min = 1.0f;
            // Each text block holds four entries, so the value picks an entry number: three blocks
            // found allow 1 to 12.
            e.max = static_cast<float>(4 * found);
        }
    }
    // The chain is linked from behind: this block notes its predecessor and enters itself there as
    // the next page. Without such a source the previous page stays 0.
    if ((blockserver::input_source(block, kCasc, &source, &output) & 0xFF) == display::kTypeVwert && output == kBlNo) {
        r->prev_page = source;
        if (VwertRecord* front = display::vwert_record(source)) {
            front->next_page = static_cast<int16_t>(block);
        }
    }
    u.set_aout(kLine, 0.0f);
    u.set_dout(kChange, 0);
    u.set_aout(kBlNo, static_cast<float>(block));
}

} // namespace

// The reset makes the configuration live before the start values are sent to the outputs, so the
// two calls must keep this order.
void vwert_init() {
    const int block = current_instance();
    vwert_reset(block);
    vwert_apply_start_values(block);
    block_init_done(block);
}

// Stores the written values first, then applies the side effects of button and radio lines. A
// rejected write returns its error code without touching other lines.
uint8_t vwert_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index) {
    const uint8_t result = write_values(m, bad_index);
    if (result != 0) {
        return result;
    }
    const Unit u(m->block());
    const bool online = blockserver::state().device.run_state == blockserver::kRunOnline;
    // Online, only the pending copy is zeroed and the flag leaves the takeover to the calculation.
    // Otherwise the live copy is zeroed here as well.
    auto store_zero = [&](int line) {
        blockserver::state().data_pool[u.sp_word(line, true)] = 0;
        if (online) {
            blockserver::state().device.short_param_pending[u.number()] = 1;
        } else {
            blockserver::state().data_pool[u.sp_word(line, false)] = 0;
        }
    };
    // A line switched on: a push button never keeps its pressed state, and the other lines
    // of a run of radio lines around it go off.
    auto switched_on = [&](int n) {
        if (mode_of(u, n) == display::kLinePushButton) {
            store_zero(n);
        } else if (mode_of(u, n) == display::kLineRadio) {
            for (int j = n - 1; j >= 1 && mode_of(u, j) == display::kLineRadio; --j) {
                store_zero(j);
            }
            for (int j = n + 1; j <= 6 && mode_of(u, j) == display::kLineRadio; ++j) {
                store_zero(j);
            }
        }
    };
    const int n = m->code() - 1250 + 1;
    if (n >= 1 && n <= 6 && m->short_value() != 0) {
        switched_on(n);
    } else if (m->code() == 4000) {
        // A group write carries all six lines, counted from 0 in the message.
        for (int line = 1; line <= 6; ++line) {
            if (m->group_short(line - 1) != 0) {
                switched_on(line);
            }
        }
    }
    return result;
}

void vwert_calc() {
    const Unit u = current_unit();
    VwertRecord* r = display::vwert_record(u.number());
    if (r == nullptr) {
        return;
    }
    blockserver::DeviceWords& d = blockserver::state().device;
    r->head.hidden = static_cast<uint8_t>(u.din(1) != 0);
    r->head.locked = static_cast<uint8_t>(u.din(2) != 0);
    r->head.updated = 1;
    for (int i = 0; i < 6; ++i) {
        r->digital[i] = u.din(3 + i);
        r->analog[i] = u.ain(1 + i);
        refresh_limits(*r, i);
    }
    // Both outputs are cleared before the edits are looked at, so they report an edit for one
    // cycle only.
    u.set_aout(kLine, 0.0f);
    u.set_dout(kChange, 0);
    for (int n = 1; n <= 6; ++n) {
        display::DigitalEdit& e = r->digital_edit[n - 1];
        if (e.done == 0) {
            continue;
        }
        // Clearing the flag makes each edit count once.
        e.done = 0;
        set_pending_and_live_short(u, n, e.value);
        d.short_param_pending[u.number()] = 1;
        u.set_dout(kChange, 1);
        // A radio line going off is a side effect of another going on. If 2 goes on and 4 off in
        // one cycle, "Line" stays 2 instead of ending at 4.
        if (!(r->modes[n - 1] == display::kLineRadio && e.value == 0)) {
            u.set_aout(kLine, static_cast<float>(n));
        }
    }
    for (int n = 1; n <= 6; ++n) {
        display::AnalogEdit& e = r->analog_edit[n - 1];
        if (e.done == 0) {
            continue;
        }
        e.done = 0;
        set_pending_and_live_float(u, n, e.value);
        d.param_pending[u.number()] = 1;
        u.set_dout(kChange, 1);
        // With several edits in one cycle the last one written stays: analog edits come after
        // digital ones, higher lines after lower.
        u.set_aout(kLine, static_cast<float>(n));
    }
    const uint8_t store = static_cast<uint8_t>(u.din(kStore) != 0);
    // Only the rising edge stores, so an input held on doesn't overwrite later edits in each
    // cycle.
    if (store != 0 && r->last_store == 0) {
        for (int n = 1; n <= 6; ++n) {
            // Unchanged values are skipped, so they raise no pending flag.
            if (u.din(2 + n) != u.sp(n)) {
                set_pending_and_live_short(u, n, u.din(2 + n));
                d.short_param_pending[u.number()] = 1;
            }
            if (u.ain(n) != u.fp(n)) {
                set_pending_and_live_float(u, n, u.ain(n));
                d.param_pending[u.number()] = 1;
            }
        }
    }
    r->last_store = store;
    // Comes last so that edits and stores of this cycle are already flagged when pending
    // parameters are applied.
    apply_pending_parameters(u, vwert_apply_start_values);
}

} // namespace zm::blocks
