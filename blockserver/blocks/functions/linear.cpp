// LINEAR: piecewise-linear characteristic over up to eleven points, as parameters.
#include "blockserver/blocks/functions/linear.h"

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/blocks/functions/common.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {

constexpr float kUnused = -32000.0f; // a point set to the off value ends the characteristic
constexpr int kPoints = 11;
constexpr int kSegmentCount = 0; // state word

// Parameters alternate x(k), y(k).
float x_of(const Unit& u, int k) {
    return u.fp(2 * k - 1);
}
float y_of(const Unit& u, int k) {
    return u.fp(2 * k);
}
float pending_x(int16_t block, int k) {
    return Unit(block).fp_pending(2 * k - 1);
}

// Least x(k): just above the previous used point; free when that point is unused.
float x_min(int16_t block, int k) {
    if (!Unit(block).valid()) {
        return kRangeLow;
    }
    const float prev = pending_x(block, k - 1);
    if (k > 2 && prev == kUnused) {
        return kRangeLow;
    }
    return static_cast<float>(prev + point_tolerance(prev));
}

// Largest x(k): just below the next point; free when that point is unused.
float x_max(int16_t block, int k) {
    if (!Unit(block).valid()) {
        return kRangeHigh;
    }
    const float next = pending_x(block, k + 1);
    if (next == kUnused) {
        return kRangeHigh;
    }
    return static_cast<float>(next - point_tolerance(next));
}

} // namespace

void linear_count_segments(int block) {
    const Unit u(block);
    if (!u.valid()) {
        return;
    }
    int used = 0;
    while (used < kPoints && x_of(u, used + 1) != kUnused) {
        ++used;
    }
    StateWords(block).set_word(kSegmentCount, static_cast<int16_t>(used < 2 ? 0 : used - 1));
}

void linear_init() {
    analog_output_reset(current_instance());
    linear_count_segments(current_instance());
}

uint8_t linear_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void linear_calc() {
    const Unit u = current_unit();
    // While new points wait to be stored the output stays as it is.
    if (blockserver::state().device.param_pending[u.number()] == 0) {
        const int n = StateWords(u.number()).word(kSegmentCount);
        const float x = u.ain(1);
        const bool cascaded = u.ain_source(2) != blockserver::kNullAnalogSource;
        if (n <= 0) {
            u.set_aout(1, cascaded ? u.ain(2) : x);
        } else if (x < x_of(u, 1)) {
            u.set_aout(1, cascaded ? u.ain(2) : y_of(u, 1));
        } else if (x > x_of(u, n + 1)) {
            u.set_aout(1, y_of(u, n + 1));
        } else {
            // The largest segment i whose start lies below x (1 when x is the first point).
            int lo = 1;
            int hi = n;
            while (lo < hi) {
                const int mid = (lo + hi + 1) / 2;
                if (x_of(u, mid) < x) {
                    lo = mid;
                } else {
                    hi = mid - 1;
                }
            }
            float dx = x_of(u, lo + 1) - x_of(u, lo);
            if (dx == 0.0f) {
                dx = 0.001f;
            }
            u.set_aout(1, (x - x_of(u, lo)) * ((y_of(u, lo + 1) - y_of(u, lo)) / dx) + y_of(u, lo));
        }
    }
    apply_pending_parameters(u, linear_count_segments);
}

float linear_x1_max(int16_t block) {
    return x_max(block, 1);
}
float linear_x2_max(int16_t block) {
    return x_max(block, 2);
}
float linear_x3_max(int16_t block) {
    return x_max(block, 3);
}
float linear_x4_max(int16_t block) {
    return x_max(block, 4);
}
float linear_x5_max(int16_t block) {
    return x_max(block, 5);
}
float linear_x6_max(int16_t block) {
    return x_max(block, 6);
}
float linear_x7_max(int16_t block) {
    return x_max(block, 7);
}
float linear_x8_max(int16_t block) {
    return x_max(block, 8);
}
float linear_x9_max(int16_t block) {
    return x_max(block, 9);
}
float linear_x10_max(int16_t block) {
    return x_max(block, 10);
}
float linear_x2_min(int16_t block) {
    return x_min(block, 2);
}
float linear_x3_min(int16_t block) {
    return x_min(block, 3);
}
float linear_x4_min(int16_t block) {
    return x_min(block, 4);
}
float linear_x5_min(int16_t block) {
    return x_min(block, 5);
}
float linear_x6_min(int16_t block) {
    return x_min(block, 6);
}
float linear_x7_min(int16_t block) {
    return x_min(block, 7);
}
float linear_x8_min(int16_t block) {
    return x_min(block, 8);
}
float linear_x9_min(int16_t block) {
    return x_min(block, 9);
}
float linear_x10_min(int16_t block) {
    return x_min(block, 10);
}
float linear_x11_min(int16_t block) {
    return x_min(block, 11);
}

} // namespace zm::blocks
