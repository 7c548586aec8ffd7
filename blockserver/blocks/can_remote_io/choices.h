#pragma once
// Choice walks of the slot blocks' sensor and output types: a set ordered by value whose
// previous choice stops at the first value and whose next choice stops at the last; a value
// that is not in the set gives the first (previous) or the last (next).
#include <cstdint>
#include <span>

namespace zm::blocks::remote_io {

inline int position_in(std::span<const int16_t> set, int16_t v) {
    for (std::size_t i = 0; i < set.size(); ++i) {
        if (set[i] == v) {
            return static_cast<int>(i);
        }
    }
    return -1;
}
inline int16_t previous_in(std::span<const int16_t> set, int16_t v) {
    const int i = position_in(set, v);
    return i > 0 ? set[static_cast<std::size_t>(i) - 1] : set.front();
}
inline int16_t next_in(std::span<const int16_t> set, int16_t v) {
    const int i = position_in(set, v);
    if (i < 0) {
        return set.back();
    }
    return static_cast<std::size_t>(i) + 1 < set.size() ? set[static_cast<std::size_t>(i) + 1] : v;
}

} // namespace zm::blocks::remote_io
