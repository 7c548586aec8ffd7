// PNREAD: ten values of the block program as Profinet input data of the PLC.
#include "blockserver/blocks/fieldbus/pnread.h"

#include "blockserver/blocks/fieldbus/pn_chain.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

using namespace fieldbus;

namespace {
constexpr int kLinkInput = 11; // "PNR_x"
constexpr int kLinkOutput = 1;
constexpr int kStateWords = 70;
// Per slot: the source's kind and pool word.
constexpr int kSources = kPnLink + 1;
constexpr int kLinked = kSources + 3 * kPnValues;

int source_word(int n) { return kSources + 3 * (n - 1); }
} // namespace

// Resolved again on every init, also a warm one: the state is only what the next calc rebuilds.
void pnread_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    u.make_config_live();
    const StateWords s(u.number());
    s.clear(0, kStateWords);
    u.set_aout(kLinkOutput, static_cast<float>(u.number()));
    for (int n = 1; n <= kPnValues; ++n) {
        const int w = source_word(n);
        if (ain_wired(u, n)) {
            s.set_word(w, kKindFloat);
            s.set_u32(w + 1, u.ain_source(n));
        } else {
            const Target t = resolve_target(u.sc(2 * n - 1), u.sc(2 * n));
            s.set_word(w, t.kind);
            s.set_u32(w + 1, t.word);
        }
    }
}

void pnread_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    if (s.word(kLinked) == 0) {
        s.set_word(kLinked, 1);
        pn_make_link(u, kLinkInput, kPnreadType);
    }
    for (int n = 1; n <= kPnValues; ++n) {
        const int w = source_word(n);
        set_pn_value(u.number(), n, target_value(Target{0, 0, s.word(w), s.u32(w + 1)}));
    }
}

uint8_t pnread_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

} // namespace zm::blocks
