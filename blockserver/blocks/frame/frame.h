#pragma once
// What every block unit shares: the view of one instance, the standard parameter and
// configuration write, applying pending parameters in the calc, the reset helpers and
// the saturating conversions.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "blockserver/core/catalogue.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/parameter_write.h"

namespace zm::blocks {

using blockserver::ParameterWriteMessage;

inline constexpr float kOverRange = 1.5e37f;
inline constexpr double kOverRangeD = 1.5e37;

// One instance in the data pool. Indexes are 1-based, as the block documents count them.
// "Pending" is the edit copy that writes store into; "live" is what the calc uses.
// A Unit lives for one init, calc or write: it keeps the pool's address and the layout
// resolved at creation, so its accessors are plain loads and stores.
class Unit {
public:
    explicit Unit(int number) : number_(number), pool_(blockserver::state().data_pool.data()) {
        if (number >= 0 && number <= blockserver::kMaxBlockNumber) {
            const blockserver::InstanceSlot& slot = blockserver::state().instances[number];
            row_ = slot.row;
            base_ = slot.data;
            l_ = slot.layout;
        }
    }
    bool valid() const { return row_ != nullptr; }
    int number() const { return number_; }
    const blockserver::CatalogueRow& row() const { return *row_; }

    float ain(int n) const { return get_float(ain_source(n)); }
    int16_t din(int n) const { return pool_[din_source(n)]; }
    uint32_t ain_source(int n) const { return get_u32(base_ + l_.analog_inputs + 2u * (n - 1)); }
    uint32_t din_source(int n) const { return get_u32(base_ + l_.digital_inputs + 2u * (n - 1)); }
    void set_ain_source(int n, uint32_t word) const { put(base_ + l_.analog_inputs + 2u * (n - 1), word); }

    float aout(int n) const { return get_float(base_ + l_.analog_outputs + 2u * (n - 1)); }
    void set_aout(int n, float v) const { put(base_ + l_.analog_outputs + 2u * (n - 1), v); }
    int16_t dout(int n) const { return pool_[base_ + l_.digital_outputs + (n - 1)]; }
    void set_dout(int n, int16_t v) const { pool_[base_ + l_.digital_outputs + (n - 1)] = v; }

    float fp(int n) const { return get_float(fp_word(n, false)); }
    float fp_pending(int n) const { return get_float(fp_word(n, true)); }
    int16_t sp(int n) const { return pool_[sp_word(n, false)]; }
    int16_t sp_pending(int n) const { return pool_[sp_word(n, true)]; }
    float fc(int n) const { return get_float(fc_word(n, false)); }
    float fc_pending(int n) const { return get_float(fc_word(n, true)); }
    int16_t sc(int n) const { return pool_[sc_word(n, false)]; }
    int16_t sc_pending(int n) const { return pool_[sc_word(n, true)]; }

    uint32_t fp_word(int n, bool pending) const {
        return base_ + l_.float_params + 2u * (n - 1) + (pending ? 2u * row_->float_params : 0u);
    }
    uint32_t sp_word(int n, bool pending) const {
        return base_ + l_.short_params + (n - 1) + (pending ? row_->short_params : 0u);
    }
    uint32_t fc_word(int n, bool pending) const {
        return base_ + l_.float_configs + 2u * (n - 1) + (pending ? 2u * row_->float_configs : 0u);
    }
    uint32_t sc_word(int n, bool pending) const {
        return base_ + l_.short_configs + (n - 1) + (pending ? row_->short_configs : 0u);
    }
    // The block's time slot and its sample time in seconds.
    int time_slot() const { return pool_[base_ + 3]; }
    float sample_time() const;

    // Copies the pending configuration over the live configuration.
    void make_config_live() const;

private:
    // Floats and 32-bit words take two pool words, low word first.
    float get_float(uint32_t word) const {
        float f;
        std::memcpy(&f, &pool_[word], sizeof f);
        return f;
    }
    uint32_t get_u32(uint32_t word) const {
        uint32_t v;
        std::memcpy(&v, &pool_[word], sizeof v);
        return v;
    }
    template <class T> void put(uint32_t word, T v) const { std::memcpy(&pool_[word], &v, sizeof v); }

    int number_;
    int16_t* pool_;
    uint32_t base_ = 0;
    const blockserver::CatalogueRow* row_ = nullptr;
    blockserver::InstanceLayout l_{};
};

// The instance an init or calc works on.
inline int current_instance() { return blockserver::state().device.current_instance; }
inline Unit current_unit() { return Unit(current_instance()); }

// Sample time in seconds by time slot: 0.1 s for slots 0 and 1, 0.2 s for 2 and 3,
// 0.4 s for 4 to 7, 0.8 s for 8 to 15.
float sample_time_of_slot(int slot);

// The standard write of parameters and configuration values (codes 1000+n, 1250+n, 4000,
// 3000+n, 3050+n, 4010). Other codes answer 105. Offline, parameters go live at once;
// online, they wait in the pending copy for the block's next calc.
uint8_t write_values(const ParameterWriteMessage* m, int16_t* bad_index);

// At the end of a calc: pending parameters go live and are made retained. `after` runs
// once the retained write was queued (the type's second init routine, or nothing).
void apply_pending_parameters_now(const Unit& u, void (*after)(int block));
inline void apply_pending_parameters(const Unit& u, void (*after)(int block) = nullptr) {
    // Every calc asks; a write sets a mark only now and then.
    const blockserver::DeviceWords& d = blockserver::state().device;
    if (d.param_pending[u.number()] != 0 || d.short_param_pending[u.number()] != 0) {
        apply_pending_parameters_now(u, after);
    }
}

// Reset helpers and entries shared by many types.
void analog_output_reset(int block);
void digital_output_reset(int block);
void block_init_done(int block);
uint8_t reject_param_write(const ParameterWriteMessage* m, int16_t* bad_index);

// Saturating conversions: a value outside the target range goes to the nearest end, NaN
// gives 0. Truncation toward zero, as the device's integer conversions do.
template <class Int> Int saturate_trunc(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
    const double t = std::trunc(v);
    if (t <= lo) {
        return std::numeric_limits<Int>::min();
    }
    if (t >= hi) {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(t);
}

// A float result limited to the over-range marks: above +1.5e37 (or NaN when nan_high) gives
// +1.5e37, below -1.5e37 gives -1.5e37. Inline: most calcs end in it.
inline float clamp_over_range(long double v, bool nan_high) {
    if (std::isnan(v)) {
        return nan_high ? kOverRange : -kOverRange;
    }
    if (v > kOverRangeD) {
        return kOverRange;
    }
    if (v < -kOverRangeD) {
        return -kOverRange;
    }
    return static_cast<float>(v);
}

} // namespace zm::blocks
