// DPROG: the digital programmer on the shared engine: patterns in place of set-points, no
// search, no ramps and no wait segments.
#include "blockserver/blocks/programmers/dprog.h"

#include "blockserver/blocks/programmers/programmer.h"

namespace zm::blocks {

void dprog_init() { programmer_init(true); }
void dprog_calc() { programmer_calc(true); }
uint8_t dprog_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return programmer_write(true, m, bad_index);
}
int16_t dprog_choice_rule_1(int16_t block, int16_t code) { return programmer_choice(block, code, false); }
int16_t dprog_choice_rule_2(int16_t block, int16_t code) { return programmer_choice(block, code, true); }

} // namespace zm::blocks
