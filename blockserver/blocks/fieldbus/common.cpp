/*
 * Turns (block, number) pairs and link inputs into checked references to other blocks. A resolved
 * Target can be stored in state words and loaded again, so its value is read straight from the
 * data pool without another lookup. Links between blocks form chains through one state word per
 * block, and a link that would close a loop is refused.
 */
#include "blockserver/blocks/fieldbus/common.h"

#include <cmath>

#include "blockserver/core/server_state.h"

namespace zm::blocks::fieldbus {

Target resolve_target(int block, int number) {
    Target t;
    if (block < 1 || block > blockserver::kMaxBlockNumber || number == 0) {
        return t;
    }
    const Unit u(block);
    if (!u.valid()) {
        return t;
    }
    t.block = static_cast<int16_t>(block);
    const int shorts = u.row().short_params;
    const int floats = u.row().float_params;
    // Numbers count the short parameters first, then the floats: with 3 shorts and 2 floats,
    // number 4 is float 1, while 6 matches neither and leaves kind none.
    if (number >= 1 && number <= shorts) {
        t.code = static_cast<int16_t>(blockserver::kCodeShortParam + number - 1);
        t.kind = kKindShort;
        t.word = u.sp_word(number, false);
    } else if (number > shorts && number <= shorts + floats) {
        t.code = static_cast<int16_t>(blockserver::kCodeFloatParam + number - shorts - 1);
        t.kind = kKindFloat;
        t.word = u.fp_word(number - shorts, false);
    }
    return t;
}

void store_target(const StateWords& s, int w, const Target& t) {
    s.set_word(w, t.block);
    s.set_word(w + 1, t.code);
    s.set_word(w + 2, t.kind);
    s.set_u32(w + 3, t.word);
}

Target load_target(const StateWords& s, int w) {
    return Target{s.word(w), s.word(w + 1), s.word(w + 2), s.u32(w + 3)};
}

float target_value(const Target& t) {
    const int16_t* pool = blockserver::state().data_pool.data();
    if (t.kind == kKindShort) {
        return static_cast<float>(pool[t.word]);
    }
    if (t.kind == kKindFloat) {
        float f;
        // A float spans two 16-bit pool words, so it is copied out bytewise rather than read
        // through a cast pointer.
        std::memcpy(&f, &pool[t.word], sizeof f);
        return f;
    }
    return 0.0f;
}

blockserver::WriteEntry target_entry(const Target& t) {
    if (t.block < 1 || t.block > blockserver::kMaxBlockNumber) {
        return nullptr;
    }
    const Unit u(t.block);
    return u.valid() ? u.row().write_param : nullptr;
}

int linked_block(float value, int type) {
    // NaN would pass both range comparisons below, as they are false for it, and reach the integer
    // cast.
    if (!std::isfinite(value)) {
        return 0;
    }
    const double n = std::trunc(static_cast<double>(value));
    if (n < 1 || n > blockserver::kMaxBlockNumber) {
        return 0;
    }
    // An input of 12.9 names block 12, and 0.9 truncates to 0 and names none.
    return block_type_of(static_cast<int>(n)) == type ? static_cast<int>(n) : 0;
}

int block_type_of(int block) {
    const blockserver::ServerState& s = blockserver::state();
    if (block < 1 || block > blockserver::kMaxBlockNumber || s.instances[block].data == 0) {
        return 0;
    }
    return s.data_pool[s.instances[block].data + 2];
}

int16_t round_to_i16(float v) {
    return saturate_trunc<int16_t>(std::round(static_cast<double>(v)));
}

} // namespace zm::blocks::fieldbus

#include "blockserver/blocks/fieldbus/pn_chain.h"

namespace zm::blocks::fieldbus {

void pn_make_link(const Unit& u, int input, int type) {
    if (!ain_wired(u, input)) {
        return;
    }
    const int next = linked_block(u.ain(input), type);
    // Each block has at most one successor, so a walk from `next` either ends or comes back
    // to this block within as many steps as there are blocks.
    int b = next;
    for (int steps = 0; b != 0 && steps <= blockserver::kMaxBlockNumber; ++steps) {
        if (b == u.number()) {
            // Linking would close a loop, so the link word keeps its earlier value; a block naming
            // itself ends here on the first step.
            return;
        }
        b = pn_link(b);
    }
    // A next of 0 is stored too, which ends the chain at this block.
    StateWords(u.number()).set_word(kPnLink, static_cast<int16_t>(next));
}

} // namespace zm::blocks::fieldbus
