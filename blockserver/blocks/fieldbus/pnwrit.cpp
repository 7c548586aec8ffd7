// PNWRIT: ten values of the PLC's Profinet output data, on outputs and into parameters.
#include "blockserver/blocks/fieldbus/pnwrit.h"

#include <cmath>

#include "blockserver/blocks/fieldbus/pn_chain.h"
#include "blockserver/core/rings.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

using namespace fieldbus;

namespace {
constexpr int kLinkInput = 1; // "PNW_x"
constexpr int kValidInput = 1;
constexpr int kLinkOutput = kPnValues + 1;
constexpr int kValidOutput = kPnValues + 1;
constexpr int kStateWords = 158;

constexpr int kDataValid = kPnLink + 1; // i32, set by PNSERV
constexpr int kSlots = kDataValid + 2;
constexpr int kSlotWords = 9;
// Within a slot: the target (five words), the job's result and pending words, the last value sent.
constexpr int kResult = kTargetWords;
constexpr int kPending = kResult + 1;
constexpr int kLastSent = kPending + 1;
// The slots take words 23 to 112 and this flag word 113, all within what init clears, so each init
// makes the next calc link again.
constexpr int kLinked = kSlots + kSlotWords * kPnValues;

int slot(int n) { return kSlots + kSlotWords * (n - 1); }

// The value in the form the target keeps, for the change test.
float as_sent(const Target& t, float v) {
    return t.kind == kKindShort ? static_cast<float>(saturate_trunc<int16_t>(v)) : v;
}

// Seeds the last sent values from the targets, so that after an init a value is written only when
// it differs from what its target holds.
void take_current_values(const StateWords& s) {
    for (int n = 1; n <= kPnValues; ++n) {
        const Target t = load_target(s, slot(n));
        if (t.block != 0) {
            s.set_f32(slot(n) + kLastSent, target_value(t));
        }
    }
}

void queue_job(const StateWords& s, int n, const Target& t, float v) {
    uint8_t payload[4] = {};
    if (t.kind == kKindShort) {
        const int16_t i = round_to_i16(v);
        std::memcpy(payload, &i, sizeof i);
    } else {
        std::memcpy(payload, &v, sizeof v);
    }
    // The job gets the address of the slot's result word, so its outcome lands in the state. A
    // non-zero return keeps the slot pending, and the next calc queues again with the value of
    // that moment.
    const int full = blockserver::queue_param_job(t.block, t.code, payload, sizeof payload, target_entry(t),
                                                  s.at(slot(n) + kResult));
    s.set_word(slot(n) + kPending, static_cast<int16_t>(full));
}
} // namespace

// Resolved on every init, also a warm one.
void pnwrit_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    // The target references are configuration, so the pending copy has to be taken over before
    // they are resolved below.
    u.make_config_live();
    const StateWords s(u.number());
    s.clear(0, kStateWords);
    u.set_aout(kLinkOutput, static_cast<float>(u.number()));
    u.set_dout(kValidOutput, 0);
    for (int n = 1; n <= kPnValues; ++n) {
        store_target(s, slot(n), resolve_target(u.sc(2 * n - 1), u.sc(2 * n)));
    }
}

void pnwrit_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    if (s.word(kLinked) == 0) {
        s.set_word(kLinked, 1);
        // The input carries the block number that a PNWRIT puts out in its init, so it is read
        // here and not in this block's own init.
        pn_make_link(u, kLinkInput, kPnwritType);
        take_current_values(s);
    }
    const int32_t data_valid = s.i32(kDataValid);
    const float first = pn_value(u.number(), 1);
    const int16_t id = u.sp(1);
    // An id of 7 accepts a first value of 7.9, which truncates to 7; an id of 0 switches the
    // comparison off. A NaN or infinite first value matches no other id.
    const bool valid = data_valid != 0 && (!din_wired(u, kValidInput) || u.din(kValidInput) != 0) &&
                       (id == 0 || (std::isfinite(first) && id == saturate_trunc<int32_t>(first)));
    for (int n = 1; n <= kPnValues; ++n) {
        const int w = slot(n);
        const Target t = load_target(s, w);
        if (valid && t.block != 0 && s.word(w + kPending) == 0) {
            const float v = pn_value(u.number(), n);
            if (as_sent(t, v) != s.f32(w + kLastSent)) {
                s.set_f32(w + kLastSent, as_sent(t, v));
                s.set_word(w + kPending, 1);
            }
        } else if (valid) {
            // With no target, or with a job not yet accepted, there is no result to report, so an
            // earlier one is cleared.
            s.set_word(w + kResult, 0);
        }
        if (t.block != 0 && s.word(w + kPending) != 0) {
            queue_job(s, n, t, pn_value(u.number(), n));
        }
        u.set_aout(n, valid ? pn_value(u.number(), n) : 0.0f);
        // A non-zero result takes away only this value's own validity; its analogue output still
        // shows the value.
        u.set_dout(n, valid && s.word(w + kResult) == 0 ? 1 : 0);
    }
    u.set_dout(kValidOutput, valid && data_valid != 0 ? 1 : 0);
    apply_pending_parameters(u);
}

uint8_t pnwrit_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

} // namespace zm::blocks
