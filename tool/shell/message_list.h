#pragma once
// The connection errors that a version change collects: block-number pairs, at most 49.
#include <array>
#include <cstdint>

namespace zm::editor {

class MessageList {
public:
    static constexpr int kCapacity = 98;

    void clear() { count_ = 0; }
    // Beyond the 49th pair nothing is kept.
    void add_pair(std::int32_t source, std::int32_t destination);
    int count() const { return count_; }
    std::int32_t at(int i) const { return values_[static_cast<std::size_t>(i)]; }

private:
    std::int32_t count_ = 0;
    std::array<std::int32_t, kCapacity> values_{};
};

// States of the message window.
enum class MessageWindowState { not_created = 0, shown = 1, hidden = 2 };

} // namespace zm::editor
