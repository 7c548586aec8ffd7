// CHAR: function generator over up to eleven points, as configuration.
#include "blockserver/blocks/functions/char.h"

#include <algorithm>
#include <cmath>

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/blocks/functions/common.h"
#include "blockserver/core/catalogue.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {

// Configuration alternates x(k), y(k); "Seg" is the one short value. The state holds the
// slope of each segment, derived at init.
float x_of(const Unit& u, int k) {
    return u.fc(2 * k - 1);
}
float y_of(const Unit& u, int k) {
    return u.fc(2 * k);
}
// "Seg" as the points can carry it: a record that reached the block unchecked may hold any
// count, and a count past the points would read other values as points.
constexpr int kMostSegments = 10;
int segments(const Unit& u) {
    return std::clamp<int>(u.sc(1), 1, kMostSegments);
}
float slope(const StateWords& s, int k) {
    return s.f32(2 * (k - 1));
}

// The X09..X05 builds keep the points apart by the fixed gap alone.
long double x_gap(float x) {
    const blockserver::BuildData& b = blockserver::build_data();
    return b.line == 'X' && b.version >= 5 ? 0.0009L : point_tolerance(x);
}

float x_min(int16_t block, int k) {
    const Unit u(block);
    if (!u.valid() || (k > 2 && u.sc_pending(1) < k - 1)) {
        return kRangeLow;
    }
    const float prev = u.fc_pending(2 * k - 3);
    return static_cast<float>(prev + x_gap(prev));
}

float x_max(int16_t block, int k) {
    const Unit u(block);
    if (!u.valid() || (k > 1 && u.sc_pending(1) < k)) {
        return kRangeHigh;
    }
    const float next = u.fc_pending(2 * k + 1);
    return static_cast<float>(next - x_gap(next));
}

// The least point above `prev` with the fixed gap; where the gap vanishes in single
// precision, the next float up, so no two points are equal and no slope is infinite.
float point_above(float prev) {
    const float p = static_cast<float>(static_cast<double>(prev) + 0.0009);
    return p > prev ? p : std::nextafter(prev, kRangeHigh * 2);
}

// A new segment count pulls the pending points inside the range, rising.
void fit_points_to_segments(const Unit& u, int n) {
    auto set_x = [&](int k, float v) { blockserver::set_pool_float(u.fc_word(2 * k - 1, true), v); };
    auto x = [&](int k) { return u.fc_pending(2 * k - 1); };
    if (x(1) > kRangeHigh - static_cast<float>(n)) {
        set_x(1, kRangeHigh - static_cast<float>(n));
    }
    for (int k = 2; k <= n; ++k) {
        const float cap = kRangeHigh - static_cast<float>(n - k + 1);
        if (x(k) > cap) {
            set_x(k, cap);
        }
        if (x(k) < point_above(x(k - 1))) {
            set_x(k, point_above(x(k - 1)));
        }
    }
    if (x(n + 1) < point_above(x(n))) {
        set_x(n + 1, point_above(x(n)));
    }
}

} // namespace

void char_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    u.make_config_live();
    const StateWords s(u.number());
    const int n = segments(u);
    for (int k = 1; k <= n; ++k) {
        s.set_f32(2 * (k - 1), (y_of(u, k + 1) - y_of(u, k)) / (x_of(u, k + 1) - x_of(u, k)));
    }
    analog_output_reset(u.number());
    block_init_done(u.number());
}

uint8_t char_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    *bad_index = 0;
    const Unit u(m->block());
    if (!u.valid() || m->code() != blockserver::kCodeShortConfig) {
        return write_values(m, bad_index);
    }
    const int16_t n = m->short_value();
    if (blockserver::check_short_limits(n, u.row().short_config_record(0), m->block()) == 0) {
        return blockserver::kWriteOutOfLimits;
    }
    blockserver::pool_word(u.sc_word(1, true)) = n;
    fit_points_to_segments(u, n);
    return blockserver::kWriteOk;
}

void char_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    const int n = segments(u);
    const float x = u.ain(1);
    int a = 1;
    for (int k = n; k >= 1; --k) {
        if (x >= x_of(u, k)) {
            a = k;
            break;
        }
    }
    if (a == 1 && x <= x_of(u, 1)) {
        u.set_aout(1, y_of(u, 1));
    } else if (a == n && x > x_of(u, n + 1)) {
        u.set_aout(1, y_of(u, n + 1));
    } else {
        u.set_aout(1, (x - x_of(u, a)) * slope(s, a) + y_of(u, a));
    }
}

float char_x1_max(int16_t block) {
    return x_max(block, 1);
}
float char_x2_max(int16_t block) {
    return x_max(block, 2);
}
float char_x3_max(int16_t block) {
    return x_max(block, 3);
}
float char_x4_max(int16_t block) {
    return x_max(block, 4);
}
float char_x5_max(int16_t block) {
    return x_max(block, 5);
}
float char_x6_max(int16_t block) {
    return x_max(block, 6);
}
float char_x7_max(int16_t block) {
    return x_max(block, 7);
}
float char_x8_max(int16_t block) {
    return x_max(block, 8);
}
float char_x9_max(int16_t block) {
    return x_max(block, 9);
}
float char_x10_max(int16_t block) {
    return x_max(block, 10);
}
float char_x2_min(int16_t block) {
    return x_min(block, 2);
}
float char_x3_min(int16_t block) {
    return x_min(block, 3);
}
float char_x4_min(int16_t block) {
    return x_min(block, 4);
}
float char_x5_min(int16_t block) {
    return x_min(block, 5);
}
float char_x6_min(int16_t block) {
    return x_min(block, 6);
}
float char_x7_min(int16_t block) {
    return x_min(block, 7);
}
float char_x8_min(int16_t block) {
    return x_min(block, 8);
}
float char_x9_min(int16_t block) {
    return x_min(block, 9);
}
float char_x10_min(int16_t block) {
    return x_min(block, 10);
}
float char_x11_min(int16_t block) {
    return x_min(block, 11);
}

} // namespace zm::blocks
