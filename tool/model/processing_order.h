#pragma once
// The order in which the device processes the blocks: per slice, first the blocks that
// run in every slice, then the 200, 400 and 800 ms blocks of the phase that runs in it,
// each in block-number order. The survey view steps through it one block at a time.
// Fixed position tables so that the timer's steps never allocate.
#include <array>
#include <cstdint>

namespace zm::model {

struct EngineeringTables;
class BlockTypes;

class ProcessingOrder {
public:
    static constexpr int kPositions = 2109;

    enum Mode { rebuild = 0, forward = 1, unmark = 2, backward = 3 };

    struct Step {
        int unmarked_row = -1; // the row whose mark goes, -1 none
        int marked_row = -1;   // the row now marked, -1 none
        int kind = 0;          // 0 every slice, 1 200 ms, 2 400 ms, 3 800 ms
        int slice = 0;         // 0 to 7
    };

    Step draw(const EngineeringTables& t, const BlockTypes& types, int mode);
    int marked_row() const { return marked_; }

private:
    void place_rows(const EngineeringTables& t, const BlockTypes& types);
    const std::array<std::int16_t, kPositions>& table(int kind, int slice) const;
    bool scan(int direction);

    std::array<std::int16_t, kPositions> every_{};
    std::array<std::array<std::int16_t, kPositions>, 2> ms200_{};
    std::array<std::array<std::int16_t, kPositions>, 4> ms400_{};
    std::array<std::array<std::int16_t, kPositions>, 8> ms800_{};
    int kind_ = 0, slice_ = 0, position_ = 0;
    int marked_ = -1;
};

} // namespace zm::model
