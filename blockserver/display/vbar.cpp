// VBAR: the frame around its page record.
#include "blockserver/display/vbar.h"

#include <cstring>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/core/input_sources.h"
#include "blockserver/display/display_state.h"

namespace zm::blockserver::display {

VbarRecord* vbar_record(int block) {
    const uint32_t word = reserved_record_word(block, kTypeVbar, sizeof(VbarRecord));
    return word ? reinterpret_cast<VbarRecord*>(&state().data_pool[word]) : nullptr;
}

} // namespace zm::blockserver::display

namespace zm::blocks {

namespace display = blockserver::display;
using display::VbarRecord;

namespace {

// Inputs: "X 1", "X 2", "Bar1", "Bar2", "Mark11", "Mark12", "Mark21", "Mark22"; "hide",
// "lock", "store". Outputs "Y 1", "Y 2", "Bl-no". Float configuration: "X3 0", "X3 100",
// "X3 mid", "X4 0", "X4 100", "X4 mid"; short: "Disp 1", "Disp 2", "Dp 1", "Dp 2", "Typ".
float pool_float(uint32_t word) {
    // A float covers two 16-bit pool words; copying its bytes avoids reading it through a pointer
    // of the wrong type.
    float f;
    std::memcpy(&f, &blockserver::state().data_pool[word], sizeof f);
    return f;
}

// Runs at init and again as the callback of apply_pending_parameters, so the outputs and the
// values offered for editing both follow the live parameters.
void vbar_apply_start_values(int block) {
    const Unit u(block);
    VbarRecord* r = display::vbar_record(block);
    for (int n = 1; n <= 2; ++n) {
        u.set_aout(n, u.fp(n));
        if (r != nullptr) {
            r->edit[n - 1].value = u.fp(n);
        }
    }
    if (r != nullptr) {
        r->head.updated = 1;
    }
}

void refresh(const Unit& u, VbarRecord& r) {
    r.head.hidden = static_cast<uint8_t>(u.din(1) != 0);
    r.head.locked = static_cast<uint8_t>(u.din(2) != 0);
    for (int i = 0; i < 2; ++i) {
        r.values[i].value = u.ain(1 + i);
        r.bars[i].value = u.ain(3 + i);
        // Word 0 means the input gave no limits, and the fixed ones set by vbar_reset stay.
        // Otherwise the limits are read again on each refresh, so they follow their source.
        if (r.limit_words[i][0] != 0) {
            r.edit[i].min = pool_float(r.limit_words[i][0]);
            r.edit[i].max = pool_float(r.limit_words[i][1]);
        }
    }
    for (int m = 0; m < 4; ++m) {
        // A mark without a source keeps the kNoMark that vbar_reset put there.
        if (u.ain_source(5 + m) != blockserver::kNullAnalogSource) {
            r.marks[m] = u.ain(5 + m);
        }
    }
}

void vbar_reset(int block) {
    const Unit u(block);
    u.make_config_live();
    VbarRecord* r = display::vbar_record(block);
    if (r == nullptr) {
        return;
    }
    const uint32_t word = static_cast<uint32_t>(reinterpret_cast<int16_t*>(r) - blockserver::state().data_pool.data());
    // Clears the head too, so open_page_record has to come after it.
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    display::open_page_record(block, word, display::kTypeVbar);
    for (int t = 0; t < 4; ++t) {
        display::copy_text_field(block, 2 + t, r->texts[t]);
        // Short names: the blanks that end the first six characters go.
        for (int p = 5; p >= 1 && r->texts[t][p] == ' '; --p) {
            r->texts[t][p] = 0;
        }
    }
    for (int i = 0; i < 2; ++i) {
        display::BarValue& v = r->values[i];
        v.min = -29999.0f;
        v.max = 999999.0f;
        v.decimals = static_cast<uint8_t>(u.sc(3 + i));
        v.display = static_cast<uint8_t>(u.sc(1 + i));
        display::BarScale& bar = r->bars[i];
        // Three floats per bar: bar 0 takes parameters 1, 2 and 3, bar 1 takes 4, 5 and 6.
        bar.low = u.fc(1 + 3 * i);
        bar.high = u.fc(2 + 3 * i);
        bar.kind = 3;
        r->middle[i] = u.fc(3 + 3 * i);
        display::AnalogEdit& e = r->edit[i];
        e.value = u.fp(1 + i);
        e.decimals = v.decimals;
        e.display = v.display;
        uint32_t max_word = 0, min_word = 0;
        // The call hands back the maximum's word first, while limit_words keeps the minimum first.
        if (blockserver::input_from_type(block, 1 + i, &max_word, &min_word) != 0) {
            r->limit_words[i][0] = min_word;
            r->limit_words[i][1] = max_word;
        } else {
            // float_param_record counts from 0, unlike fp and fc, which count from 1.
            e.min = u.row().float_param_record(i)->min;
            e.max = u.row().float_param_record(i)->max;
        }
    }
    r->position = static_cast<uint8_t>(u.sc(5));
    // Has to come before refresh, which overwrites only the marks that are wired.
    for (int m = 0; m < 4; ++m) {
        r->marks[m] = display::kNoMark;
    }
    refresh(u, *r);
    r->head.updated = 0;
    u.set_aout(3, static_cast<float>(block));
}

} // namespace

void vbar_init() {
    const int block = current_instance();
    vbar_reset(block);
    vbar_apply_start_values(block);
    block_init_done(block);
}

uint8_t vbar_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void vbar_calc() {
    const Unit u = current_unit();
    VbarRecord* r = display::vbar_record(u.number());
    if (r == nullptr) {
        return;
    }
    refresh(u, *r);
    r->head.updated = 1;
    blockserver::DeviceWords& d = blockserver::state().device;
    // Writes the value to both the live and the pending copy, so that neither holds an older start
    // value, and flags the block for the apply at the end of this calc.
    auto take = [&](int n, float v) {
        for (bool pending : {false, true}) {
            std::memcpy(&blockserver::state().data_pool[u.fp_word(n, pending)], &v, sizeof v);
        }
        d.param_pending[u.number()] = 1;
    };
    const uint8_t store = static_cast<uint8_t>(u.din(3) != 0);
    // Acts on the rising edge only: a store input that stays at 1 takes the inputs once. Inputs
    // equal to their parameter are passed over, so they cause no parameter change.
    if (store != 0 && r->last_store == 0) {
        for (int n = 1; n <= 2; ++n) {
            if (u.ain(n) != u.fp(n)) {
                take(n, u.ain(n));
            }
        }
    }
    r->last_store = store;
    // Page entries come after the store, so when both fall in the same calc the operator's value
    // is the one that stays. Clearing done makes each entry count once.
    for (int n = 1; n <= 2; ++n) {
        display::AnalogEdit& e = r->edit[n - 1];
        if (e.done != 0) {
            e.done = 0;
            take(n, e.value);
        }
    }
    apply_pending_parameters(u, vbar_apply_start_values);
}

} // namespace zm::blocks
