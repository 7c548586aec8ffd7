// APROG: the analog programmer on the shared engine.
#include "blockserver/blocks/programmers/aprog.h"

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/blocks/programmers/programmer.h"

namespace zm::blocks {

// The false given to init, calc and write selects the analog variant of the shared engine, so the
// three must agree.
void aprog_init() { programmer_init(false); }
void aprog_calc() { programmer_calc(false); }
uint8_t aprog_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return programmer_write(false, m, bad_index);
}
// Parameter 2 is W0 and parameter 3 is W100.
float aprog_wp0_and_w100_min(int16_t block) { return pending_float_param(block, 2, -29999.0f); }
float aprog_wp0_and_w0_max(int16_t block) { return pending_float_param(block, 3, 999999.0f); }
// The last argument sets the direction: false steps back, true steps forward.
int16_t aprog_choice_rule_1(int16_t block, int16_t code) { return programmer_choice(block, code, false); }
int16_t aprog_choice_rule_2(int16_t block, int16_t code) { return programmer_choice(block, code, true); }

} // namespace zm::blocks
