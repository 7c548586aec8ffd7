#pragma once
// The head every operating-page record starts with, and the list of blocks whose pages the
// device offers. A block's record lies in the data pool at the word its instance slot names.
#include <array>
#include <cstdint>

#include "blockserver/core/server_state.h"

namespace zm::blockserver::display {

struct OppageHead {
    uint8_t hidden;  // nonzero: not offered, and a page showing it is left
    uint8_t locked;  // nonzero: no field can be selected or edited
    uint8_t updated; // 1 after each calc of the block
    uint8_t toggle;  // flipped by key 1 on the page
    int16_t type;
    char title[16];
};
static_assert(sizeof(OppageHead) == 22);

inline constexpr int16_t kTypeNeverListed = 19; // calibrated remote inputs: their own list

// The record of a block, nullptr when the block or its record does not exist.
OppageHead* oppage_head(int block);

// Blocks 100..1949, then the alarm blocks 41..46, that have a record (the calibrated remote
// inputs excepted). Every such record is watched (its hidden byte remembered); only those
// not hidden are listed.
struct OperatingPageList {
    std::array<int16_t, kMaxBlockNumber + 1> blocks{};
    int count = 0;
    std::array<uint32_t, kMaxBlockNumber + 1> watch{}; // record words, 0 ends the list
    std::array<uint8_t, kMaxBlockNumber + 1> watched_hidden{};
    int watch_count = 0;
};
void build_operating_page_list(OperatingPageList& list);

} // namespace zm::blockserver::display
