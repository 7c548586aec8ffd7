/*
 * Carries a written value from the message into the block's record, which holds a pending and a
 * live copy of its parameters and configuration. write_values picks the group from the code; the
 * write then stores into the pending copy, checks the limits there and restores the old values on
 * refusal. Offline, changed parameters go live at once; online they raise a flag for the block,
 * and apply_pending_parameters_now copies and stores them. Configuration stays pending until
 * make_config_live, except on devices where writes are in use at once.
 */
#include "blockserver/blocks/frame/frame.h"

#include <array>

#include "blockserver/core/engineering_store.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

using namespace zm::blockserver;

float Unit::sample_time() const { return sample_time_of_slot(time_slot()); }

// A block's init calls this before it reads its configuration, as an accepted configuration write
// may have reached only the pending copy. Limits are not checked again here.
void Unit::make_config_live() const {
    for (int n = 1; n <= row_->float_configs; ++n) {
        set_pool_float(fc_word(n, false), fc_pending(n));
    }
    for (int n = 1; n <= row_->short_configs; ++n) {
        pool_word(sc_word(n, false)) = sc_pending(n);
    }
}

float sample_time_of_slot(int slot) {
    static constexpr std::array<float, 16> kTable = {0.1f, 0.1f, 0.2f, 0.2f, 0.4f, 0.4f, 0.4f, 0.4f,
                                                     0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f};
    // The mask keeps the index inside the table for any slot: 5 gives 0.4, while 16 wraps round to
    // entry 0.
    return kTable[static_cast<std::size_t>(slot) & 15u];
}

namespace {

bool online() { return state().device.run_state == kRunOnline; }

// Which group of values a write addresses.
enum class Group { FloatParams, ShortParams, FloatConfigs, ShortConfigs };

int group_count(const Unit& u, Group g) {
    switch (g) {
    case Group::FloatParams:
        return u.row().float_params;
    case Group::ShortParams:
        return u.row().short_params;
    case Group::FloatConfigs:
        return u.row().float_configs;
    default:
        return u.row().short_configs;
    }
}

bool is_float(Group g) { return g == Group::FloatParams || g == Group::FloatConfigs; }

// Pool word where value n of the group starts, with n counted from 1. A float also occupies the
// word after it, which is why callers step over one or two words.
uint32_t value_word(const Unit& u, Group g, int n, bool pending) {
    switch (g) {
    case Group::FloatParams:
        return u.fp_word(n, pending);
    case Group::ShortParams:
        return u.sp_word(n, pending);
    case Group::FloatConfigs:
        return u.fc_word(n, pending);
    default:
        return u.sc_word(n, pending);
    }
}

// Compares the raw words and not the float values, so a NaN equals its own copy, and 0.0 differs
// from -0.0.
bool group_differs(const Unit& u, Group g) {
    const int words = is_float(g) ? 2 : 1;
    for (int n = 1; n <= group_count(u, g); ++n) {
        for (int k = 0; k < words; ++k) {
            if (pool_word(value_word(u, g, n, true) + k) != pool_word(value_word(u, g, n, false) + k)) {
                return true;
            }
        }
    }
    return false;
}

void copy_pending_to_live(const Unit& u, Group g) {
    const int words = is_float(g) ? 2 : 1;
    for (int n = 1; n <= group_count(u, g); ++n) {
        for (int k = 0; k < words; ++k) {
            pool_word(value_word(u, g, n, false) + k) = pool_word(value_word(u, g, n, true) + k);
        }
    }
}

bool is_param(Group g) { return g == Group::FloatParams || g == Group::ShortParams; }

// The X04..X01 devices have no edit copy of their own: what a write stores is in use at
// once, configuration too; online the calc still stores the parameters as retained values.
// The record keeps the second copy equal, so the store and the PC side read either.
void take_at_once(const Unit& u, Group g, int first, int count) {
    const int words = is_float(g) ? 2 : 1;
    for (int n = first; n < first + count; ++n) {
        for (int k = 0; k < words; ++k) {
            pool_word(value_word(u, g, n, false) + k) = pool_word(value_word(u, g, n, true) + k);
        }
    }
    // The flag covers the whole group of the block, so one written value makes the calc store all
    // parameters of that kind. Configuration has no such flag.
    if (online() && is_param(g)) {
        auto& pending = g == Group::FloatParams ? state().device.param_pending : state().device.short_param_pending;
        pending[u.number()] = 1;
    }
}

// A changed parameter group goes live at once offline; online it waits for the calc.
void apply_parameter_group(const Unit& u, Group g) {
    if (online()) {
        auto& pending = g == Group::FloatParams ? state().device.param_pending : state().device.short_param_pending;
        pending[u.number()] = 1;
    } else {
        copy_pending_to_live(u, g);
    }
}

// The value must already stand in the pool at pending_word, as the limits are tested on it there.
// Catalogue records count from 0, hence n - 1.
bool check_value(const Unit& u, Group g, int n, uint32_t pending_word) {
    const auto block = static_cast<int16_t>(u.number());
    switch (g) {
    case Group::FloatParams:
        return check_float_limits(pool_float(pending_word), u.row().float_param_record(n - 1), block) != 0;
    case Group::FloatConfigs:
        return check_float_limits(pool_float(pending_word), u.row().float_config_record(n - 1), block) != 0;
    case Group::ShortParams:
        return check_short_limits(pool_word(pending_word), u.row().short_param_record(n - 1), block) != 0;
    default:
        return check_short_limits(pool_word(pending_word), u.row().short_config_record(n - 1), block) != 0;
    }
}

// Stores one value in the order save, write, check, and only then takes it over. The caller has
// already checked that n lies within the group.
uint8_t write_single(const Unit& u, Group g, int n, const ParameterWriteMessage& m) {
    const uint32_t pending = value_word(u, g, n, true);
    const uint32_t live = value_word(u, g, n, false);
    // Limit callbacks may read other pending values; this one is checked as the message has it.
    const int16_t saved[2] = {pool_word(pending), is_float(g) ? pool_word(pending + 1) : int16_t{0}};
    if (is_float(g)) {
        set_pool_float(pending, m.float_value());
    } else {
        pool_word(pending) = m.short_value();
    }
    if (!check_value(u, g, n, pending)) {
        // The old value goes back as raw words, both of them for a float, so its bit pattern is
        // unchanged.
        pool_word(pending) = saved[0];
        if (is_float(g)) {
            pool_word(pending + 1) = saved[1];
        }
        return kWriteOutOfLimits;
    }
    // This has to come before the comparison with the live copy, which take_at_once makes equal to
    // the pending one.
    if (live_values_only()) {
        take_at_once(u, g, n, 1);
        return kWriteOk;
    }
    // The written value is now the pending one, also when it equals the live value: an
    // older, different pending value must not go live later.
    if (g == Group::FloatConfigs || g == Group::ShortConfigs) {
        return kWriteOk;
    }
    // With 10 live and an older 20 pending, a write of 10 leaves 10 in both copies and raises no
    // flag; a flag already set then just copies the 10.
    const bool same = is_float(g) ? pool_float(pending) == pool_float(live) : pool_word(pending) == pool_word(live);
    if (!same) {
        apply_parameter_group(u, g);
    }
    return kWriteOk;
}

// The most values of one kind a group write takes: what its save buffers hold.
constexpr int kGroupValues = 64;

// Takes all shorts and floats of the parameters, or of the configuration, in one message: either
// all of them are stored or none.
uint8_t write_group(const Unit& u, Group shorts, Group floats, const ParameterWriteMessage& m, int16_t* bad_index) {
    const int ns = group_count(u, shorts);
    const int nf = group_count(u, floats);
    // A type with more values has no group write; its values are written one by one.
    if (ns > kGroupValues || nf > kGroupValues) {
        return kWriteUnknownCode;
    }
    // One short more than the type has is asked for; only the first ns are stored below.
    const uint8_t counts = check_message_counts(m, ns + 1, nf);
    if (counts != kWriteOk) {
        return counts;
    }
    // All values go into the pending copy first, since limits may depend on each other;
    // a refused message leaves the pending copy as it was.
    std::array<int16_t, kGroupValues> saved_shorts{};
    std::array<float, kGroupValues> saved_floats{};
    for (int n = 1; n <= ns; ++n) {
        saved_shorts[n - 1] = pool_word(value_word(u, shorts, n, true));
        pool_word(value_word(u, shorts, n, true)) = m.group_short(n - 1);
    }
    for (int n = 1; n <= nf; ++n) {
        saved_floats[n - 1] = pool_float(value_word(u, floats, n, true));
        set_pool_float(value_word(u, floats, n, true), m.group_float(n - 1));
    }
    // Position of the first refused value, shorts before floats and counted from 1, with 0 for
    // none. With three shorts, a refused second float gives 5.
    int position = 0;
    for (int n = 1; n <= ns && position == 0; ++n) {
        if (!check_value(u, shorts, n, value_word(u, shorts, n, true))) {
            position = n;
        }
    }
    for (int n = 1; n <= nf && position == 0; ++n) {
        if (!check_value(u, floats, n, value_word(u, floats, n, true))) {
            position = ns + n;
        }
    }
    if (position != 0) {
        // All values go back, also the accepted ones, because the whole message was stored before
        // the first check.
        for (int n = 1; n <= ns; ++n) {
            pool_word(value_word(u, shorts, n, true)) = saved_shorts[n - 1];
        }
        for (int n = 1; n <= nf; ++n) {
            set_pool_float(value_word(u, floats, n, true), saved_floats[n - 1]);
        }
        *bad_index = static_cast<int16_t>(position);
        return kWriteOutOfLimits;
    }
    if (live_values_only()) {
        take_at_once(u, shorts, 1, ns);
        take_at_once(u, floats, 1, nf);
        return kWriteOk;
    }
    // The shorts group tells which pair was written; a configuration pair ends here and stays
    // pending. Each parameter group is judged on its own, so changed floats do not cause the
    // shorts to be stored.
    if (shorts == Group::ShortParams) {
        for (Group g : {shorts, floats}) {
            if (group_differs(u, g)) {
                apply_parameter_group(u, g);
            }
        }
    }
    return kWriteOk;
}

} // namespace

// Value codes run upwards from the start code of their group, so the start code itself is value 1.
// The two group codes count only for a type that has such values. bad_index stays 0 except when a
// group write is refused for its limits, so a refused single value is not marked there.
uint8_t write_values(const ParameterWriteMessage* m, int16_t* bad_index) {
    *bad_index = 0;
    const Unit u(m->block());
    if (!u.valid()) {
        return kWriteUnknownCode;
    }
    const CatalogueRow& r = u.row();
    const int code = m->code();
    if (code >= kCodeFloatParam && code < kCodeFloatParam + r.float_params) {
        return write_single(u, Group::FloatParams, code - kCodeFloatParam + 1, *m);
    }
    if (code >= kCodeShortParam && code < kCodeShortParam + r.short_params) {
        return write_single(u, Group::ShortParams, code - kCodeShortParam + 1, *m);
    }
    if (code >= kCodeShortConfig && code < kCodeShortConfig + r.short_configs) {
        return write_single(u, Group::ShortConfigs, code - kCodeShortConfig + 1, *m);
    }
    if (code >= kCodeFloatConfig && code < kCodeFloatConfig + r.float_configs) {
        return write_single(u, Group::FloatConfigs, code - kCodeFloatConfig + 1, *m);
    }
    if (code == kCodeAllParams && r.short_params + r.float_params > 0) {
        return write_group(u, Group::ShortParams, Group::FloatParams, *m, bad_index);
    }
    if (code == kCodeAllConfig && r.short_configs + r.float_configs > 0) {
        return write_group(u, Group::ShortConfigs, Group::FloatConfigs, *m, bad_index);
    }
    return kWriteUnknownCode;
}

// Run from a block's calc, this finishes what online writes left waiting. Floats and shorts have
// separate flags, so after can be called twice in one run, once for each group.
void apply_pending_parameters_now(const Unit& u, void (*after)(int block)) {
    DeviceWords& d = state().device;
    const int b = u.number();
    // Where writes went live at once there is nothing to copy, only to store.
    const bool copy = !live_values_only();
    if (d.param_pending[b] != 0) {
        if (copy) {
            copy_pending_to_live(u, Group::FloatParams);
        }
        // A non-zero return leaves the flag set, so the next call copies and stores again. The new
        // values are already live by then; only the storing and the call of after are late.
        if (store_retained_values(b, 1, u.row().float_params) == 0) {
            d.param_pending[b] = 0;
            (after != nullptr ? after : block_init_done)(b);
        }
    }
    if (d.short_param_pending[b] != 0) {
        if (copy) {
            copy_pending_to_live(u, Group::ShortParams);
        }
        if (store_retained_bytes(b, 1, u.row().short_params) == 0) {
            d.short_param_pending[b] = 0;
            (after != nullptr ? after : block_init_done)(b);
        }
    }
}

// Puts the null source's value on output 1 alone. A warm start leaves the output as it was, and a
// type without analogue outputs is passed over, since output 1 would not exist.
void analog_output_reset(int block) {
    const Unit u(block);
    if (u.valid() && state().device.warm_start != 1 && u.row().analog_outputs > 0) {
        u.set_aout(1, pool_float(kNullAnalogSource));
    }
}

// The digital counterpart, with the same conditions.
void digital_output_reset(int block) {
    const Unit u(block);
    if (u.valid() && state().device.warm_start != 1 && u.row().digital_outputs > 0) {
        u.set_dout(1, pool_word(kNullDigitalSource));
    }
}

// Stands in when apply_pending_parameters_now is given no callback, so it has nothing to do.
void block_init_done(int /*block*/) {}

// For blocks that take no parameter writes: each code is answered as unknown, and the message is
// not looked at.
uint8_t reject_param_write(const ParameterWriteMessage* /*m*/, int16_t* bad_index) {
    *bad_index = 0;
    return kWriteUnknownCode;
}

} // namespace zm::blocks
