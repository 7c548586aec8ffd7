// EXTR: the three inputs sorted, with their input numbers; unwired inputs do not count.
#include "blockserver/blocks/selection/extr.h"

#include "blockserver/blocks/frame/state_words.h"
#include <utility>

#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
struct Ranked {
    float value;
    float number;
};

bool valid(float v) {
    return v < kOverRange && v > -kOverRange;
}

void set_outputs(const Unit& u, Ranked max, Ranked mid, Ranked min) {
    u.set_aout(1, max.value);
    u.set_aout(2, mid.value);
    u.set_aout(3, min.value);
    u.set_aout(4, max.number);
    u.set_aout(5, mid.number);
    u.set_aout(6, min.number);
}
} // namespace

void extr_init() {
    const Unit u = current_unit();
    if (!u.valid() || blockserver::state().device.warm_start == 1) {
        return;
    }
    set_outputs(u, {0, 1}, {0, 1}, {0, 1});
}

void extr_calc() {
    const Unit u = current_unit();
    Ranked r[3];
    for (int i = 0; i < 3; ++i) {
        r[i] = {ain_wired(u, i + 1) ? u.ain(i + 1) : kOverRange, static_cast<float>(i + 1)};
    }
    // Descending; at equal values the lower input number stays ahead.
    auto order = [&](int i, int j) {
        if (!(r[i].value >= r[j].value)) {
            std::swap(r[i], r[j]);
        }
    };
    order(0, 1);
    order(1, 2);
    order(0, 1);
    // Invalid values gather where they sort; take the valid ones in their order.
    Ranked good[3];
    int n = 0;
    for (const Ranked& x : r) {
        if (valid(x.value)) {
            good[n++] = x;
        }
    }
    switch (n) {
    case 0:
        set_outputs(u, {kOverRange, 0}, {kOverRange, 0}, {kOverRange, 0});
        break;
    case 1:
        set_outputs(u, good[0], good[0], good[0]);
        break;
    case 2:
        set_outputs(u, good[0], good[0], good[1]);
        break;
    default:
        set_outputs(u, good[0], good[1], good[2]);
        break;
    }
}

} // namespace zm::blocks
