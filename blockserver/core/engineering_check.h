#pragma once
// The check that decides whether an engineering may run: input sources resolved, time
// slots chained.
#include <array>
#include <cstdint>
#include <vector>

namespace zm::blockserver {

// Connection record fields of an instance (wiring).
struct InputSource {
    int16_t block = 0;
    int16_t output = 0; // 1-based; (0, 0) = not connected
};

// Sets the time slot, the chain predecessor and the input sources of an existing
// instance. false when the slot is empty or a count does not match the type.
bool set_wiring(int block, int time_slot, int predecessor, const std::vector<InputSource>& analog,
                const std::vector<InputSource>& digital);

// 0 ok, 1 bad source, 2 empty slot, 8 a type without calculation. Points every input cell at
// its source output, or at the constant zero cells when not connected.
int check_instance(int block);

// 0 valid, else the last error found: 2 missing predecessor, 3 predecessor has a successor,
// 4 used slot without start block, 5 predecessor in another slot, 6 two start blocks,
// 7 time slot outside 1..15.
int check_time_slots();

// Both passes; 0 when the engineering may run, else 1. Sets the engineering-valid flag or
// the engineering error flag.
int check_engineering();

// The controllers (types 90, 91, 93; 30 at most) and programmers (types 24, 27; 40 at most)
// in block-number order as the last check listed them; -1 after the last.
const std::array<int16_t, 30>& controller_list();
const std::array<int16_t, 40>& programmer_list();

// The next block of a time-slot chain after check_time_slots, 0 at the end.
int successor_of(int block);

} // namespace zm::blockserver
