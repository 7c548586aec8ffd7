/*
 * Moves a single mark through the blocks. Rows are filed by position into one table per kind and
 * phase, and a walk over position, then kind, then slice finds the next entry. The walk's place
 * and the mark are kept between calls, and the tables hold row indexes, so draw needs a rebuild
 * first and again after rows, block numbers or sample codes change.
 */
#include "tool/model/processing_order.h"

#include "tool/model/block_types.h"
#include "tool/model/tables.h"
#include "tool/model/time_slices.h"

namespace zm::model {

namespace {
// Fixed blocks with a resource id from here on come after everything else.
constexpr int kLateResource = 100;
// Resource 100 lands at position 2099 and 109 at 2108, the last one; higher ids get no place.
constexpr int kLateBase = 1999;
constexpr int kLowNumbers = 20;
constexpr int kLowShift = 10;
} // namespace

void ProcessingOrder::place_rows(const EngineeringTables& t, const BlockTypes& types) {
    every_.fill(0);
    for (auto* group : {&ms200_[0], &ms200_[1]}) {
        group->fill(0);
    }
    for (auto& g : ms400_) {
        g.fill(0);
    }
    for (auto& g : ms800_) {
        g.fill(0);
    }
    // The walk starts over, but marked_ stays, as draw still has to report the old row as
    // unmarked.
    kind_ = slice_ = position_ = 0;
    for (int r = 0; r < t.block_count; ++r) {
        const block_row& b = t.row(r);
        const int type = types.get_block_type_of_index(b.type_index);
        if (type < 0 || type >= kTypeSlots) {
            continue;
        }
        // Stored plus one because 0 means an empty position; scan takes the one off again.
        const auto entry = static_cast<std::int16_t>(r + 1);
        const int resource = types.resource_id(type);
        std::array<std::int16_t, kPositions>* target = nullptr;
        int position = b.block_number;
        if (resource != 0) {
            target = &every_;
            if (resource >= kLateResource) {
                position = resource + kLateBase;
            }
        } else {
            if (position <= kLowNumbers) {
                position += kLowShift;
            }
            if (!is_valid_sample_code(b.sample_code)) {
                continue;
            }
            // Code 34 gives group 3 and phase 3: ms400_[3], which table() reads in slices 3 and 7.
            // The indexing relies on the check above, since a last digit of 0 would make p -1.
            const int g = b.sample_code / 10;
            const int p = b.sample_code % 10 - 1;
            target = g == 1 ? &every_ : g == 2 ? &ms200_[static_cast<std::size_t>(p % 2)]
                                  : g == 3 ? &ms400_[static_cast<std::size_t>(p % 4)]
                                           : &ms800_[static_cast<std::size_t>(p % 8)];
        }
        if (position >= 0 && position < kPositions) {
            (*target)[static_cast<std::size_t>(position)] = entry;
        }
    }
}

const std::array<std::int16_t, ProcessingOrder::kPositions>& ProcessingOrder::table(int kind, int slice) const {
    switch (kind) {
    case 1: return ms200_[static_cast<std::size_t>(slice % 2)];
    case 2: return ms400_[static_cast<std::size_t>(slice % 4)];
    case 3: return ms800_[static_cast<std::size_t>(slice)];
    default: return every_;
    }
}

bool ProcessingOrder::scan(int direction) {
    // Position, then kind, then slice; two laps without an entry end the scan.
    auto move = [&](int& laps) {
        position_ += direction;
        if (position_ >= 0 && position_ < kPositions) {
            return;
        }
        position_ = direction > 0 ? 0 : kPositions - 1;
        kind_ += direction;
        if (kind_ >= 0 && kind_ <= 3) {
            return;
        }
        kind_ = direction > 0 ? 0 : 3;
        slice_ += direction;
        if (slice_ >= 0 && slice_ < 8) {
            return;
        }
        slice_ = direction > 0 ? 0 : 7;
        ++laps;
    };
    // A walk that starts midway ends its first lap early; the second one covers what lay behind
    // the start.
    int laps = 0;
    while (laps < 2) {
        const int entry = table(kind_, slice_)[static_cast<std::size_t>(position_)];
        if (entry != 0) {
            marked_ = entry - 1;
            move(laps);
            return true;
        }
        move(laps);
    }
    return false;
}

ProcessingOrder::Step ProcessingOrder::draw(const EngineeringTables& t, const BlockTypes& types, int mode) {
    if (mode == rebuild) {
        place_rows(t, types);
    }
    Step step;
    step.unmarked_row = marked_;
    // Cleared before the scan, so that unmark and a scan without a hit both leave no row marked.
    marked_ = -1;
    if (mode != unmark) {
        scan(mode == backward ? -1 : 1);
    }
    step.marked_row = marked_;
    step.kind = kind_;
    step.slice = slice_;
    return step;
}

} // namespace zm::model
