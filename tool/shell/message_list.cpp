/*
 * Stores pairs flat, source at an even index and destination after it, so count_ grows by two.
 */
#include "tool/shell/message_list.h"

namespace zm::editor {

void MessageList::add_pair(std::int32_t source, std::int32_t destination) {
    if (count_ > kCapacity - 1) {
        return;
    }
    values_[static_cast<std::size_t>(count_)] = source;
    values_[static_cast<std::size_t>(count_) + 1] = destination;
    count_ += 2;
}

} // namespace zm::editor
