#pragma once
// Choice walks of the slot blocks' sensor and output types: a set ordered by value whose
// previous choice stops at the first value and whose next choice stops at the last; a value
// that is not in the set gives the first (previous) or, unlike the common walk, the last
// (next).
#include <cstdint>
#include <span>

#include "blockserver/blocks/frame/choice_lists.h"

namespace zm::blocks::remote_io {

inline int position_in(std::span<const int16_t> set, int16_t v) {
    return allowed_position(set, v);
}
inline int16_t previous_in(std::span<const int16_t> set, int16_t v) {
    return previous_allowed(set, v);
}
inline int16_t next_in(std::span<const int16_t> set, int16_t v) {
    return allowed_position(set, v) < 0 ? set.back() : next_allowed(set, v);
}

} // namespace zm::blocks::remote_io
