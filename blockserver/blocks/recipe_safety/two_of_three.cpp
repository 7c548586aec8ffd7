// 2OF3: two-out-of-three selection with a weighted mean of the agreeing inputs.
#include "blockserver/blocks/recipe_safety/two_of_three.h"

#include <bit>
#include <cmath>
#include <initializer_list>

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/core/catalogue.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
enum State { kWiredMask = 0 };
// Value input i (0..2) is analog input 2i+1, its weight the input after it.
int value_pin(int i) { return 2 * i + 1; }
int weight_pin(int i) { return 2 * i + 2; }

struct Inputs {
    long double x[3];
    long double w[3];
    long double diff;
    bool differs(int i, int j) const { return std::fabs(x[i] - x[j]) > diff; }
};

// The weighted mean of the inputs in `used` (bits 0..2), and their total weight as "Casc".
// Weights that cancel out give the over-range mark rather than a division by zero.
void weighted_mean(const Unit& u, const Inputs& in, unsigned used) {
    long double sum = 0;
    long double weights = 0;
    for (int i = 0; i < 3; ++i) {
        if ((used & (1u << i)) != 0) {
            sum += in.w[i] * in.x[i];
            weights += in.w[i];
        }
    }
    u.set_aout(2, clamp_over_range(weights, true));
    u.set_aout(1, weights == 0 ? kOverRange : clamp_over_range(sum / weights, true));
}

void pass_one(const Unit& u, const Inputs& in, int i) {
    u.set_aout(1, static_cast<float>(in.x[i]));
    u.set_aout(2, static_cast<float>(in.w[i]));
}

int first_of(unsigned set) { return std::countr_zero(set); }

// "off": one input goes through unchanged, preferring input 1 while it agrees with another.
void pass_single(const Unit& u, const Inputs& in, unsigned good, unsigned failed) {
    u.set_dout(2, 1);
    if (good == 0) {
        u.set_aout(1, failed != 0 ? kOverRange : 0.0f);
        return;
    }
    if (good != 0b111) {
        pass_one(u, in, first_of(good));
        return;
    }
    if (!in.differs(0, 1) || !in.differs(0, 2)) {
        pass_one(u, in, 0);
    } else {
        pass_one(u, in, in.differs(1, 2) ? 0 : 1);
    }
}

void vote(const Unit& u, const Inputs& in, unsigned good) {
    switch (std::popcount(good)) {
    case 1:
        pass_one(u, in, first_of(good));
        break;
    case 2: {
        const int i = first_of(good);
        const int j = first_of(good & (good - 1));
        weighted_mean(u, in, good);
        if (in.differs(i, j)) {
            u.set_dout(1, 1);
            u.set_dout(2, 1);
        }
        break;
    }
    case 3: {
        const bool d01 = in.differs(0, 1);
        const bool d02 = in.differs(0, 2);
        const bool d12 = in.differs(1, 2);
        const int differing = d01 + d02 + d12;
        if (differing == 3) {
            weighted_mean(u, in, 0b111);
            u.set_dout(1, 1);
            u.set_dout(2, 1);
        } else if (differing == 2) {
            // The input in both differing pairs is the odd one out.
            const int odd = !d12 ? 0 : (!d02 ? 1 : 2);
            weighted_mean(u, in, 0b111 & ~(1u << odd));
            u.set_dout(1, 1);
        } else {
            weighted_mean(u, in, 0b111);
        }
        break;
    }
    default:
        break;
    }
}
// X03..X01 vote without a wired mask: a failed input only loses its weight, and where no
// majority is left input 1 goes through.
bool older_vote() {
    const blockserver::BuildData& b = blockserver::build_data();
    return b.line == 'X' && b.version <= 3;
}

// Input 1 with its weight input as read, even when a failure took that weight out.
void older_pass_first(const Unit& u) {
    u.set_aout(1, u.ain(value_pin(0)));
    u.set_aout(2, u.ain(weight_pin(0)));
    u.set_dout(2, 1);
}

void older_calc(const Unit& u) {
    Inputs in{};
    for (int i = 0; i < 3; ++i) {
        in.x[i] = u.ain(value_pin(i));
        in.w[i] = u.ain(weight_pin(i));
    }
    in.diff = u.fp(1);
    u.set_dout(1, 0);
    u.set_dout(2, 0);
    if (u.din(4) == 1) {
        older_pass_first(u);
        return;
    }
    unsigned failed = 0;
    for (int i = 0; i < 3; ++i) {
        if (u.din(i + 1) != 0) {
            failed |= 1u << i;
            in.w[i] = 0;
            u.set_dout(1, 1);
        }
    }
    switch (std::popcount(failed)) {
    case 0: {
        const unsigned apart = (in.differs(0, 1) ? 1u : 0u) | (in.differs(0, 2) ? 2u : 0u) |
                               (in.differs(1, 2) ? 4u : 0u);
        // The input in both differing pairs is dropped; with every pair apart none agrees.
        if (apart == 7) {
            u.set_dout(1, 1);
            older_pass_first(u);
            return;
        }
        if (apart == 3 || apart == 5 || apart == 6) {
            in.w[apart == 3 ? 0 : apart == 5 ? 1 : 2] = 0;
            u.set_dout(1, 1);
        }
        weighted_mean(u, in, 0b111);
        return;
    }
    case 1: {
        const int i = first_of(~failed & 0b111u);
        const int j = first_of(~failed & 0b111u & ~(1u << i));
        if (in.differs(i, j)) {
            older_pass_first(u);
        } else {
            weighted_mean(u, in, 0b111);
        }
        return;
    }
    default:
        older_pass_first(u);
        return;
    }
}
} // namespace

void two_of_three_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    if (blockserver::state().device.warm_start != 1) {
        u.set_aout(1, 0.0f);
        u.set_aout(2, 0.0f);
        u.set_dout(1, 0);
        u.set_dout(2, 0);
    }
    if (older_vote()) {
        for (int i = 0; i < 3; ++i) {
            if (!ain_wired(u, weight_pin(i))) {
                u.set_ain_source(weight_pin(i), blockserver::kOneAnalogSource);
            }
        }
        return;
    }
    int16_t mask = 0;
    for (int i = 0; i < 3; ++i) {
        if (ain_wired(u, value_pin(i))) {
            mask = static_cast<int16_t>(mask | (1 << i));
            // A value without a weight counts once.
            if (!ain_wired(u, weight_pin(i))) {
                u.set_ain_source(weight_pin(i), blockserver::kOneAnalogSource);
            }
        }
    }
    StateWords(u.number()).set_word(kWiredMask, mask);
}

uint8_t two_of_three_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void two_of_three_calc() {
    const Unit u = current_unit();
    if (older_vote()) {
        older_calc(u);
        apply_pending_parameters(u);
        return;
    }
    const auto wired = static_cast<unsigned>(StateWords(u.number()).word(kWiredMask)) & 0b111u;
    Inputs in{};
    unsigned failed = 0;
    for (int i = 0; i < 3; ++i) {
        in.x[i] = u.ain(value_pin(i));
        in.w[i] = u.ain(weight_pin(i));
        if ((wired & (1u << i)) != 0 && u.din(i + 1) != 0) {
            failed |= 1u << i;
        }
    }
    in.diff = u.fp(1);
    const unsigned good = wired & ~failed;
    u.set_aout(1, 0.0f);
    u.set_aout(2, 0.0f);
    u.set_dout(1, 0);
    u.set_dout(2, 0);
    if (u.din(4) == 1) {
        pass_single(u, in, good, failed);
    } else {
        u.set_dout(1, failed != 0 ? 1 : 0);
        u.set_dout(2, std::popcount(failed) >= 2 ? 1 : 0);
        if (failed != 0 && failed == wired) {
            u.set_aout(1, kOverRange);
        }
        vote(u, in, good);
    }
    apply_pending_parameters(u);
}

} // namespace zm::blocks
