// RECIPE: five recipes of four values, stored from the inputs on a rising "store".
#include "blockserver/blocks/recipe_safety/recipe.h"

#include <cmath>

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/core/engineering_store.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
enum State { kPreviousStore = 0 };
constexpr int kRecipes = 5;
constexpr int kValues = 4;

// "Casc" hands the recipe number on to a second block for recipes 6 to 10.
void update_cascade(const Unit& u, float set_no) {
    const double rounded = std::round(static_cast<double>(set_no) - 5.0);
    u.set_aout(5, static_cast<float>(saturate_trunc<int16_t>(rounded)));
}

void pass_inputs(const Unit& u) {
    for (int i = 1; i <= kValues; ++i) {
        u.set_aout(i, u.ain(i));
    }
}

// The recipe's values take the inputs, in both copies, and are made retained; 0 when the
// retained write was queued.
int store_recipe(const Unit& u, int recipe) {
    const int first = kValues * (recipe - 1) + 1;
    for (int i = 0; i < kValues; ++i) {
        const float x = u.ain(i + 1);
        blockserver::set_pool_float(u.fp_word(first + i, false), x);
        blockserver::set_pool_float(u.fp_word(first + i, true), x);
    }
    return blockserver::store_retained_values(u.number(), first, kValues);
}
} // namespace

void recipe_init() {
    const Unit u = current_unit();
    if (!u.valid() || blockserver::state().device.warm_start == 1) {
        return;
    }
    for (int n = 1; n <= kValues + 1; ++n) {
        u.set_aout(n, 0.0f);
    }
    StateWords(u.number()).set_word(kPreviousStore, 0);
}

uint8_t recipe_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void recipe_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    const float set_no = u.ain(5);
    const double rounded = std::trunc(static_cast<double>(set_no) + 0.5);
    if (!(set_no >= 0) || rounded < 1 || rounded > kRecipes) {
        pass_inputs(u);
        update_cascade(u, set_no);
        apply_pending_parameters(u);
        return;
    }
    const int recipe = static_cast<int>(rounded);
    if (u.din(2) == 1) {
        pass_inputs(u);
    } else {
        for (int i = 1; i <= kValues; ++i) {
            u.set_aout(i, u.fp(kValues * (recipe - 1) + i));
        }
    }
    const int16_t store = u.din(1);
    update_cascade(u, set_no);
    if (store == 1 && s.word(kPreviousStore) == 0) {
        // A full write ring leaves the edge unseen, so the next cycle tries again.
        if (store_recipe(u, recipe) == 0) {
            s.set_word(kPreviousStore, 1);
        }
    } else {
        s.set_word(kPreviousStore, store);
    }
    apply_pending_parameters(u);
}

} // namespace zm::blocks
