// QM_AO: an analog-output module of four channels: the block scales each input into the
// module's range for its output type and hands the raw value to the node.
#include "blockserver/blocks/can_remote_io/qm_ao.h"

#include <algorithm>

#include "blockserver/blocks/can_remote_io/choices.h"
#include "blockserver/blocks/can_remote_io/slot_common.h"
#include "blockserver/core/build_lines.h"

namespace zm::blocks {

namespace {

using namespace remote_io;

// Scales four block inputs from their x0..x100 range into raw 16-bit values and writes these into
// the slot record's output bytes. The output type of a channel selects its raw range, and jobs
// sends the same type to the module together with the fail direction. kType passes these functions
// to slot_reset and slot_calc. At restart an output type that does not fit the module type is
// replaced, while the choice functions offer types by the pending module type.
constexpr int16_t kUnipolar[] = {10, 20, 21};
constexpr int16_t kBipolar[] = {11, 20, 21};
constexpr int16_t kDefaultType = 20;

// X07 and X06 offer by module type alone, the same on every channel; module type 2 has both
// voltage ranges.
constexpr int16_t kBoth[] = {10, 11, 20, 21};

// Outside X06 and X07 the channel pair matters: "MTyp" 1 is bipolar on channels 3 and 4 only,
// "MTyp" 2 on all four. In X06 and X07 "MTyp" 1 is bipolar on every channel.
std::span<const int16_t> output_set(bool second_pair, int mtyp) {
    if (blockserver::x_versions(6, 7)) {
        return mtyp == 2   ? std::span<const int16_t>(kBoth)
               : mtyp == 1 ? std::span<const int16_t>(kBipolar)
                           : std::span<const int16_t>(kUnipolar);
    }
    const bool bipolar = second_pair ? (mtyp == 1 || mtyp == 2) : mtyp == 2;
    return bipolar ? std::span<const int16_t>(kBipolar) : std::span<const int16_t>(kUnipolar);
}

int pending_mtyp(int16_t block) {
    const Unit u(block);
    const int m = u.valid() ? u.sc_pending(1) : 0;
    return m >= 0 && m <= 2 ? m : 0;
}

// Short parameters run in pairs from 2: output type, then fail direction. Channel 3 has 6 and 7.
int otyp(const Unit& u, int n) {
    return u.sc(2 + 2 * (n - 1));
}
int fail_of(const Unit& u, int n) {
    return u.sc(3 + 2 * (n - 1));
}

int expected(const Unit& u, int) {
    static constexpr int kCodes[3] = {5, 133, 69};
    const int m = u.sc(1);
    return m >= 0 && m <= 2 ? kCodes[m] : -1;
}

// Gives four jobs in each case. Type 20 with fail direction 1 is sent as 0x8014, but as 0x0014 to
// a version 0 coupler, which gets no fail direction.
int jobs(const Unit& u, int version, ModuleJob* out) {
    for (int n = 1; n <= 4; ++n) {
        const int high = version != 0 && fail_of(u, n) == 1 ? 0x80 : 0;
        out[n - 1] = ModuleJob{0x6310, n, 2, static_cast<uint32_t>(otyp(u, n) | (high << 8))};
    }
    return 4;
}

// Span, offset and range of the raw value by output type.
void raw_range(int type, long double* span, long double* offset, long double* lo, long double* hi) {
    *offset = 0.0L;
    *lo = 0.0L;
    // The raw value is the input's fraction of x0..x100 times span plus offset, so half scale
    // gives 0 for type 11 and 5000 for type 10. Type 20 takes the default branch.
    switch (type) {
    case 10:
        *span = 10000.0L;
        *hi = 10000.0L;
        break;
    case 11:
        *span = 20000.0L;
        *offset = -10000.0L;
        *lo = -10000.0L;
        *hi = 10000.0L;
        break;
    case 21:
        *span = 16000.0L;
        *hi = 16000.0L;
        break;
    default:
        *span = 20000.0L;
        *hi = 20000.0L;
        break;
    }
}

void exchange(const Unit& u, uint8_t* s) {
    for (int n = 1; n <= 4; ++n) {
        long double span = 0.0L;
        long double offset = 0.0L;
        long double lo = 0.0L;
        long double hi = 0.0L;
        raw_range(otyp(u, n), &span, &offset, &lo, &hi);
        const long double x0 = u.fc(1 + 2 * (n - 1));
        const long double x100 = u.fc(2 + 2 * (n - 1));
        // Channel n reads analog input n + 1. With type 21, x0 = 0 and x100 = 200, an input of 50
        // gives 4000.
        const long double v = (static_cast<long double>(u.ain(1 + n)) - x0) * span / (x100 - x0) + offset;
        // The clamp keeps an input beyond x0..x100 at the end of the range: 12000 becomes 10000
        // for type 10.
        const auto raw = saturate_trunc<int16_t>(static_cast<double>(std::clamp(v, lo, hi)));
        uint8_t* at = s + slot::kOutputs + 2 * (n - 1);
        if (raw16(at) != raw) {
            put_u16(at, static_cast<uint16_t>(raw));
        }
        u.set_dout(3 + n, s[slot::kOutputStatus + (n - 1)] != 0 ? 1 : 0);
    }
}

// No accepts function is given, so this type names no substitute modules.
constexpr SlotType kType{expected, nullptr, jobs, exchange, true};

} // namespace

void qm_ao_init() {
    const Unit u = current_unit();
    if (slot_reset(u, kType)) {
        // An output type the module does not offer becomes 0...20mA.
        for (int n = 1; n <= 4; ++n) {
            // Checks against the working module type and corrects the working parameter, for an
            // attached block only.
            if (position_in(output_set(n >= 3, u.sc(1)), static_cast<int16_t>(otyp(u, n))) < 0) {
                blockserver::pool_word(u.sc_word(2 + 2 * (n - 1), false)) = kDefaultType;
            }
        }
    }
    block_init_done(u.number());
}

uint8_t qm_ao_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void qm_ao_calc() {
    const Unit u = current_unit();
    slot_calc(u, kType);
    apply_pending_parameters(u);
}

// Steps to the previous choice: on a bipolar set 20 gives 11, and 11 stays.
int16_t qm_ao_otyp1_and_otyp2_first(int16_t block, int16_t value) {
    return previous_in(output_set(false, pending_mtyp(block)), value);
}
int16_t qm_ao_otyp1_and_otyp2_next(int16_t block, int16_t value) {
    return next_in(output_set(false, pending_mtyp(block)), value);
}
int16_t qm_ao_otyp3_and_otyp4_first(int16_t block, int16_t value) {
    return previous_in(output_set(true, pending_mtyp(block)), value);
}
// A value outside the set gives its last type, 21.
int16_t qm_ao_otyp3_and_otyp4_next(int16_t block, int16_t value) {
    return next_in(output_set(true, pending_mtyp(block)), value);
}

} // namespace zm::blocks
