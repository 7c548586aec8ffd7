// MBDATA: sixteen parameters of other blocks behind the Modbus registers.
#include "blockserver/blocks/fieldbus/mbdata.h"

#include "blockserver/blocks/fieldbus/common.h"

namespace zm::blocks {

using namespace fieldbus;

namespace {
constexpr int kSlots = 16;
constexpr int kCodeSlot = 300;

int slot_word(int n) { return kTargetWords * (n - 1); }
} // namespace

// The pairs are resolved on every init, also a warm one: the targets may have changed.
void mbdata_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    u.make_config_live();
    const StateWords s(u.number());
    for (int n = 1; n <= kSlots; ++n) {
        store_target(s, slot_word(n), resolve_target(u.sc(2 * n - 1), u.sc(2 * n)));
    }
}

void mbdata_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    for (int n = 1; n <= kSlots; ++n) {
        u.set_aout(n, target_value(load_target(s, slot_word(n))));
    }
}

uint8_t mbdata_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    *bad_index = 0;
    const Unit u(m->block());
    if (!u.valid()) {
        return blockserver::kWriteUnknownCode;
    }
    const int code = m->code();
    if (code >= kCodeSlot && code < kCodeSlot + kSlots) {
        const Target t = load_target(StateWords(u.number()), slot_word(code - kCodeSlot + 1));
        const blockserver::WriteEntry entry = target_entry(t);
        if (entry == nullptr) {
            return blockserver::kWriteNotAllowed;
        }
        // The target sees its own block and code; the caller's message stays as it was.
        ParameterWriteMessage forwarded = *m;
        forwarded.put<int16_t>(0, t.block);
        forwarded.put<int16_t>(2, t.code);
        if (t.kind == kKindShort) {
            forwarded.put<int16_t>(4, saturate_trunc<int16_t>(m->float_value()));
        }
        return entry(&forwarded, bad_index);
    }
    if (code <= -kCodeSlot && code > -kCodeSlot - kSlots) {
        const Target t = load_target(StateWords(u.number()), slot_word(-code - kCodeSlot + 1));
        auto* out = const_cast<ParameterWriteMessage*>(m); // the telegram service's own message
        out->put<float>(4, target_value(t));
        *bad_index = 4;
        return blockserver::kWriteOk;
    }
    return write_values(m, bad_index);
}

} // namespace zm::blocks
