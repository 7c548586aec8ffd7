/*
 * Carries out the init and calc steps of the INFO, STATUS, CALLPG and VIDLE blocks, which link the
 * engineering to the display. Each calc reads its inputs through the current unit. STATUS, CALLPG
 * and VIDLE exchange values with the shared display words, while INFO refreshes a record in the
 * data pool that its init opened. What a block must remember from one calc to the next, such as an
 * input's last state, sits in its state words.
 */
#include "blockserver/display/operator_blocks.h"

#include <cmath>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/core/build_lines.h"
#include "blockserver/core/device_clock.h"
#include "blockserver/core/device_options.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/operator_support.h"
#include "blockserver/display/status_pages.h"
#include "blockserver/display/valarm.h"

namespace zm::blockserver::display {

// The pointer leads into the shared data pool, so the caller does not own it. Word 0 stands for
// "no record", and callers must check for nullptr.
InfoRecord* info_record(int block) {
    const uint32_t word = reserved_record_word(block, kTypeInfo, sizeof(InfoRecord));
    return word ? reinterpret_cast<InfoRecord*>(&state().data_pool[word]) : nullptr;
}

bool has_callable_page(int16_t type) {
    switch (type) {
    case 24: case 27: case 90: case 91: case 93: case 96: case 97: case 98: case 99: case 109: case 180:
        return true;
    default:
        return false;
    }
}

} // namespace zm::blockserver::display

namespace zm::blocks {

namespace display = blockserver::display;

// INFO: the record's message states follow the inputs; "hide" clears them all.
void info_init() {
    const int block = current_instance();
    const uint32_t word = display::reserved_record_word(block, display::kTypeInfo, sizeof(display::InfoRecord));
    if (word != 0) {
        display::open_page_record(block, word, display::kTypeInfo, false);
        auto* r = display::info_record(block);
        // States and texts count from 0, inputs and text fields from 1. The texts are copied only
        // here; info_calc renews just the states.
        for (int n = 0; n < 12; ++n) {
            r->state[n] = 0;
            display::copy_text_field(block, n + 1, r->text[n]);
        }
    }
    block_init_done(block);
}

void info_calc() {
    const Unit u = current_unit();
    display::InfoRecord* r = display::info_record(u.number());
    if (r == nullptr) {
        return;
    }
    const bool hide = u.din(13) != 0;
    for (int n = 0; n < 12; ++n) {
        r->state[n] = hide ? 0 : static_cast<uint8_t>(u.din(n + 1));
    }
    r->head.updated = 1;
}

// STATUS. Working word 0: the colour scheme the block applied last.
namespace {

// The remembered scheme is copied out, changed by reference and stored again; without the
// write-back a changed scheme would be selected anew in each calc.
void status_colour(const Unit& u) {
    const StateWords w(u.number());
    int16_t remembered = w.word(0);
    display::DeviceDisplay& d = display::device_display();
    display::status_colour(d.screen(), remembered, u.din(6) != 0, u.din(7) != 0);
    w.set_word(0, remembered);
}

// The older lines' reset also clears the clock outputs unless the device has a real-time
// clock. (Their further state words have no counterpart in this record's one word.)
bool older_status() { return blockserver::f_line() || blockserver::x_versions(5, 9); }

void older_status_reset(const Unit& u) {
    StateWords(u.number()).set_word(0, 0);
    if ((blockserver::state().hardware.flags & blockserver::kHardwareClock) == 0) {
        for (int n = 1; n <= 6; ++n) {
            u.set_aout(n, 0.0f);
        }
    }
}

} // namespace

void status_init() {
    const Unit u = current_unit();
    if (older_status()) {
        older_status_reset(u);
    } else {
        // Zero counts as scheme 0 already applied: with inputs 6 and 7 both off the call below
        // selects nothing, while input 6 alone gives scheme 2 and selects it.
        StateWords(u.number()).set_word(0, 0);
    }
    if (!blockserver::f_line()) {
        status_colour(u);
    }
    block_init_done(u.number());
}

void status_calc() {
    const Unit u = current_unit();
    display::DisplayWords& d = display::display_words();
    // Bit numbers of the locks reported on outputs 1 to 4, where either the input or the lock
    // turns the output on. Bit 3 is skipped: lock_flags 0x10 is bit 4 and sets output 4.
    static constexpr int kLockBits[4] = {0, 1, 2, 4};
    for (int n = 0; n < 4; ++n) {
        d.page_inputs[n] = static_cast<uint8_t>(u.din(n + 1) != 0);
        u.set_dout(n + 1, static_cast<int16_t>(u.din(n + 1) != 0 || (d.lock_flags >> kLockBits[n] & 1) != 0));
    }
    // This must come before output 8 is written, so that the bit set here shows there in the same
    // calc. The block does not clear it when the input drops.
    if (u.din(5) != 0) {
        d.power_check |= 2;
    }
    if (blockserver::f_line()) {
        d.colour_flag = u.din(6) != 0 ? 1 : 0;
        d.invert_request = u.din(7) != 0 ? 1 : 0;
    } else {
        status_colour(u);
    }
    // Any float may come in, 40000 from a CONST as well as no number: held to the word.
    d.text_language = saturate_trunc<int16_t>(u.ain(1));
    u.set_dout(5, d.switch_byte);
    u.set_dout(6, static_cast<int16_t>(d.failure & 1));
    u.set_dout(7, static_cast<int16_t>(d.lock_flags >> 5 & 1));
    u.set_dout(8, static_cast<int16_t>(d.power_check >> 1 & 1));
    u.set_dout(9, static_cast<int16_t>(d.power_check >> 2 & 1));
    u.set_dout(12, static_cast<int16_t>(d.first_key_held));
    u.set_aout(7, d.language);
    u.set_aout(8, d.page_in_view);
    u.set_aout(9, d.system_error);
    const blockserver::DeviceClock& clock = blockserver::device_clock();
    if (clock.valid) {
        u.set_dout(11, 1);
        u.set_aout(1, clock.running.minute);
        u.set_aout(2, clock.running.hour);
        u.set_aout(3, clock.running.day);
        u.set_aout(4, clock.running.month);
        // Only the last two digits go out: 2024 gives 24.
        u.set_aout(5, static_cast<float>(clock.running.year % 100));
        u.set_aout(6, clock.weekday);
    }
    if (blockserver::f_line()) {
        // "dp-err": any of the fieldbus status bits; the F line has no "io-err".
        u.set_dout(10, static_cast<int16_t>((display::status_inputs().dp_status & 0x0f) != 0));
        return;
    }
    // "io-err": an option slot the device expects is not running.
    u.set_dout(13, static_cast<int16_t>(display::option_slots_ready() == 0));
}

// CALLPG. Working word 0: the last state of "d1".
void callpg_init() { block_init_done(current_instance()); }

void callpg_calc() {
    const Unit u = current_unit();
    const StateWords w(u.number());
    const int16_t d1 = u.din(1);
    // Only a rising edge calls a page; an input held on does not call it again.
    if (d1 != 0 && w.word(0) == 0) {
        const float v = std::trunc(u.ain(1));
        // The range is checked before the cast, since converting a float that int cannot hold is
        // undefined. A NaN fails both comparisons and becomes -1, while 1950.9 is truncated to
        // 1950 and passes.
        const int b = v >= 0.0f && v <= 1950.0f ? static_cast<int>(v) : -1;
        display::DisplayWords& d = display::display_words();
        if (b >= 0 && display::has_callable_page(display::block_type(b)) && b != d.page_in_view) {
            d.call_target = static_cast<int16_t>(b);
        }
    }
    // Stored even when the number was refused, so "d1" must drop and rise again before another
    // try.
    w.set_word(0, d1 != 0);
}

// VIDLE. Working words: 0 the idle counter, 1 the touch state when the clock appeared.
void vidle_init() { block_init_done(current_instance()); }

uint8_t vidle_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void vidle_calc() {
    const Unit u = current_unit();
    const StateWords w(u.number());
    display::DeviceDisplay& dd = display::device_display();
    display::DisplayWords& d = dd.words;
    // The clock state is put together afresh in each calc: counter and touch from the state words,
    // the shown flag from the display words. All three must be written back after idle_step.
    display::IdleClock clock;
    clock.counter = static_cast<uint16_t>(w.word(0));
    clock.saved_touch = static_cast<uint8_t>(w.word(1));
    clock.shown = d.idle_clock_shown;
    display::IdleInputs in;
    in.awake = u.din(1) != 0;
    in.alarm_unacknowledged = display::alarm_counters().unack;
    in.touch = d.touch;
    in.time_s = u.sp(2);
    in.device_mode = d.device_mode;
    const blockserver::DeviceClock& c = blockserver::device_clock();
    in.hour = c.running.hour;
    in.minute = c.running.minute;
    u.set_dout(1, static_cast<int16_t>(display::idle_step(clock, in, dd.kit())));
    // The counter can reach 36000 at 3600 s, beyond int16_t; it is stored as -29536, and the
    // uint16_t cast on reading restores 36000.
    w.set_word(0, static_cast<int16_t>(clock.counter));
    w.set_word(1, clock.saved_touch);
    d.idle_clock_shown = clock.shown;
    apply_pending_parameters(u);
}

} // namespace zm::blocks
