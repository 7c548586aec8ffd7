#pragma once
// What the logic blocks share.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

// OR and EXOR: "z 1" := 0 and "not z1" := 1 unless warm.
void gate_reset(int block);
// AND and AND_2: unwired inputs read 1, so they leave the gate open; then the outputs as
// gate_reset sets them ("not z1" where the gate has it).
void and_gate_reset(int block, int inputs, bool inverted_output);
// "z 1" and, where the gate has it, "not z1".
inline void set_gate(const Unit& u, int16_t z, bool inverted_output) {
    u.set_dout(1, z);
    if (inverted_output) {
        u.set_dout(2, z == 0 ? 1 : 0);
    }
}

} // namespace zm::blocks
