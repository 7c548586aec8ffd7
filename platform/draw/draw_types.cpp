/*
 * Clips one rectangle to another; a miss or a mere shared edge gives all zeros, so empty results
 * compare equal.
 */
#include "platform/draw/draw_types.h"

#include <algorithm>

namespace zm::platform {

Rect intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.empty()) {
        return {};
    }
    return r;
}

} // namespace zm::platform
