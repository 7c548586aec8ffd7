// QM_AI and QM_AI+: an analog-input module of four channels. The module measures and
// filters; the block configures sensor, unit, fail direction and filter per input and
// scales the raw values. QM_AI+ adds a two-point correction per input.
#include "blockserver/blocks/can_remote_io/qm_ai.h"

#include "blockserver/blocks/can_remote_io/choices.h"
#include "blockserver/blocks/can_remote_io/slot_common.h"

namespace zm::blocks {

namespace {

using namespace remote_io;

constexpr int16_t kCurrent[] = {51, 52};
constexpr int16_t kVoltage[] = {40, 41};
constexpr int16_t kVoltage3[] = {42};
constexpr int16_t kThermo[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
constexpr int16_t kThermoPt[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 30};
constexpr int16_t kNone[] = {0};

// The sensor set of an input by "MTyp" 0..8: which inputs (1 and 2, or 3 and 4) and, for
// QM_AI+, the first or the second input of "MTyp" 8.
enum class Inputs { first_pair, second_pair, plus_first, plus_second };

std::span<const int16_t> sensor_set(Inputs inputs, int mtyp) {
    const bool second = inputs == Inputs::second_pair;
    switch (mtyp) {
    case 0:
    case 3:
        return kCurrent;
    case 1:
    case 4:
        return kVoltage;
    case 2:
    case 5:
        return second ? std::span<const int16_t>(kVoltage) : std::span<const int16_t>(kCurrent);
    case 6:
        return kThermoPt;
    case 7:
        return second ? std::span<const int16_t>(kNone) : std::span<const int16_t>(kThermo);
    case 8:
        if (inputs == Inputs::plus_first) {
            return kVoltage3;
        }
        return inputs == Inputs::plus_second ? std::span<const int16_t>(kThermo)
                                             : std::span<const int16_t>(kNone);
    default:
        return kCurrent;
    }
}

Inputs inputs_of(bool plus, int n) {
    if (n >= 3) {
        return Inputs::second_pair;
    }
    if (!plus) {
        return Inputs::first_pair;
    }
    return n == 1 ? Inputs::plus_first : Inputs::plus_second;
}

int pending_mtyp(int16_t block, int highest) {
    const Unit u(block);
    const int m = u.valid() ? u.sc_pending(1) : 0;
    return m >= 0 && m <= highest ? m : 0;
}

int sensor(const Unit& u, int n) {
    return u.sc(2 + 3 * (n - 1));
}
int unit_of(const Unit& u, int n) {
    return u.sc(3 + 3 * (n - 1));
}
int fail_of(const Unit& u, int n) {
    return u.sc(4 + 3 * (n - 1));
}

template <bool Plus> int expected(const Unit& u, int version) {
    static constexpr int kCodes[9] = {4, 68, 132, 11, 75, 139, 8, 14, 15};
    const int m = u.sc(1);
    if (m < 0 || m > (Plus ? 8 : 7)) {
        return -1;
    }
    const int code = kCodes[m];
    // The temperature modules of the older kind run only with older couplers.
    if (version >= 20 && (code == 8 || code == 14 || code == 15)) {
        return -1;
    }
    return code;
}

bool accepts(int expected, int code) {
    return (expected == 4 && code == 11) || (expected == 11 && code == 4);
}

template <bool Plus> int jobs(const Unit& u, int version, ModuleJob* out) {
    int count = 0;
    for (int n = 1; n <= 4; ++n) {
        const int code = sensor(u, n);
        if (code == 0) {
            continue; // the input does not exist on this module
        }
        const int high = version == 0 ? (code >= 31 ? 0x40 : 0) : (fail_of(u, n) == 1 ? 0x20 : 0);
        out[count++] = ModuleJob{0x6110, n, 2, static_cast<uint32_t>(code | (high << 8))};
        if (code < 40) {
            out[count++] = ModuleJob{0x6131, n, 2, static_cast<uint32_t>(0x3010 + 0x10 * unit_of(u, n))};
        }
        out[count++] = ModuleJob{0x5100, n, 1, filter_byte(u.fc(1 + 3 * (n - 1)))};
        if (Plus) {
            out[count++] = ModuleJob{0x7124, n, 2, 0, version < 2};
        }
    }
    return count;
}

template <bool Plus> void exchange(const Unit& u, uint8_t* s) {
    for (int n = 1; n <= 4; ++n) {
        const int16_t raw = raw16(s + slot::kInputs + 2 * (n - 1));
        float value = analog_input_value(sensor(u, n), unit_of(u, n), raw, u.fc(2 + 3 * (n - 1)),
                                         u.fc(3 + 3 * (n - 1)));
        const uint8_t fail = s[24 + (n - 1)];
        if (Plus && fail == 0) {
            const int p = 4 * (n - 1);
            value = corrected(value, u.fp(p + 1), u.fp(p + 2), u.fp(p + 3), u.fp(p + 4));
        }
        u.set_aout(n, value);
        u.set_dout(3 + n, fail != 0 ? 1 : 0);
    }
    u.set_dout(8, s[28] != 0 ? 1 : 0);
}

constexpr SlotType kAi{expected<false>, accepts, jobs<false>, exchange<false>, false};
constexpr SlotType kAiPlus{expected<true>, accepts, jobs<true>, exchange<true>, false};

// A sensor type the module does not offer becomes the last one it offers (the first
// thermocouple where it offers thermocouples only).
void settle_sensors(const Unit& u, bool plus) {
    for (int n = 1; n <= 4; ++n) {
        const std::span<const int16_t> set = sensor_set(inputs_of(plus, n), u.sc(1));
        if (position_in(set, static_cast<int16_t>(sensor(u, n))) < 0) {
            blockserver::pool_word(u.sc_word(2 + 3 * (n - 1), false)) =
                set.data() == kThermo ? set.front() : set.back();
        }
    }
}

} // namespace

void qm_ai_init() {
    const Unit u = current_unit();
    if (slot_reset(u, kAi)) {
        settle_sensors(u, false);
    }
    block_init_done(u.number());
}

uint8_t qm_ai_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void qm_ai_calc() {
    const Unit u = current_unit();
    slot_calc(u, kAi);
    apply_pending_parameters(u);
}

void qm_aiplus_init() {
    const Unit u = current_unit();
    if (slot_reset(u, kAiPlus)) {
        settle_sensors(u, true);
    }
    block_init_done(u.number());
}

uint8_t qm_aiplus_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void qm_aiplus_calc() {
    const Unit u = current_unit();
    slot_calc(u, kAiPlus);
    apply_pending_parameters(u);
}

int16_t qm_ai_styp1_and_styp2_first(int16_t block, int16_t value) {
    return previous_in(sensor_set(Inputs::first_pair, pending_mtyp(block, 7)), value);
}
int16_t qm_ai_styp1_and_styp2_next(int16_t block, int16_t value) {
    return next_in(sensor_set(Inputs::first_pair, pending_mtyp(block, 7)), value);
}
int16_t qm_ai_styp3_and_styp4_first(int16_t block, int16_t value) {
    return previous_in(sensor_set(Inputs::second_pair, pending_mtyp(block, 7)), value);
}
int16_t qm_ai_styp3_and_styp4_next(int16_t block, int16_t value) {
    return next_in(sensor_set(Inputs::second_pair, pending_mtyp(block, 7)), value);
}
int16_t qm_aiplus_styp1_first(int16_t block, int16_t value) {
    return previous_in(sensor_set(Inputs::plus_first, pending_mtyp(block, 8)), value);
}
int16_t qm_aiplus_styp1_next(int16_t block, int16_t value) {
    return next_in(sensor_set(Inputs::plus_first, pending_mtyp(block, 8)), value);
}
int16_t qm_aiplus_styp2_first(int16_t block, int16_t value) {
    return previous_in(sensor_set(Inputs::plus_second, pending_mtyp(block, 8)), value);
}
int16_t qm_aiplus_styp2_next(int16_t block, int16_t value) {
    return next_in(sensor_set(Inputs::plus_second, pending_mtyp(block, 8)), value);
}
int16_t qm_aiplus_styp3_and_styp4_first(int16_t block, int16_t value) {
    return previous_in(sensor_set(Inputs::second_pair, pending_mtyp(block, 8)), value);
}
int16_t qm_aiplus_styp3_and_styp4_next(int16_t block, int16_t value) {
    return next_in(sensor_set(Inputs::second_pair, pending_mtyp(block, 8)), value);
}

} // namespace zm::blocks
