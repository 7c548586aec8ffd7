#pragma once
// Choice callbacks over a fixed ascending list of allowed codes: the previous and the next
// allowed code, the last one answering itself; a code that is not listed gives the first.
#include <cstddef>
#include <cstdint>
#include <span>

namespace zm::blocks {

inline int allowed_position(std::span<const int16_t> list, int16_t v) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == v) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

inline bool allowed_code(std::span<const int16_t> list, int16_t v) { return allowed_position(list, v) >= 0; }

inline int16_t previous_allowed(std::span<const int16_t> list, int16_t v) {
    const int i = allowed_position(list, v);
    return i > 0 ? list[static_cast<std::size_t>(i) - 1] : list.front();
}

inline int16_t next_allowed(std::span<const int16_t> list, int16_t v) {
    const int i = allowed_position(list, v);
    if (i < 0) {
        return list.front();
    }
    return static_cast<std::size_t>(i) + 1 < list.size() ? list[static_cast<std::size_t>(i) + 1] : v;
}

} // namespace zm::blocks
