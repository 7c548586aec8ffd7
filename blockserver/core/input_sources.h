#pragma once
// Where an instance's analog inputs come from, for blocks that show or follow their source.
#include <cstdint>

namespace zm::blockserver {

// Analog input k (from 1) of block number: source and output receive the connected block
// and output number (0 when the block has fewer inputs or the input is open). The result is
// the source's block type (low byte), 0 when not connected.
int input_source(int number, int k, int16_t* source, int16_t* output);

// 1 when analog input k is fed by an alarm block (type 40) that watches its X ("Select" 0);
// max_word and min_word then receive the data-pool words of its "H 1" and "L 1". Else 0 and
// both 0.
int input_from_type(int number, int k, uint32_t* max_word, uint32_t* min_word);

} // namespace zm::blockserver
