#pragma once
// A block's working state: the reserved words of its instance record, addressed by word
// offset from the group's first word. Floats and 32-bit counters take two words, low word
// first, as everywhere in the pool.
#include <array>
#include <cstdint>
#include <cstring>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

class StateWords {
public:
    // Only for a block that exists: the slot's layout gives the group's place, and the word
    // before the group its size.
    explicit StateWords(int block)
        : block_(static_cast<int16_t>(block)), pool_(blockserver::state().data_pool.data()),
          base_(blockserver::state().instances[block].data +
                blockserver::state().instances[block].layout.reserved_locals),
          size_(pool_[base_ - 1]) {}

    // Words outside the group are refused: a read gives 0, a write is dropped, and the server
    // state counts the try, so a count taken from a record never reaches the next instance.
    int16_t word(int w) const { return inside(w, 1) ? pool_[base_ + w] : int16_t{0}; }
    void set_word(int w, int16_t v) const {
        if (inside(w, 1)) {
            pool_[base_ + w] = v;
        }
    }
    float f32(int w) const { return get<float>(w); }
    void set_f32(int w, float v) const { put(w, v); }
    uint32_t u32(int w) const { return get<uint32_t>(w); }
    void set_u32(int w, uint32_t v) const { put(w, v); }
    int32_t i32(int w) const { return get<int32_t>(w); }
    void set_i32(int w, int32_t v) const { put(w, v); }
    // Pool word of state word w, for callers that fill `words` words at once; a stretch
    // outside the group gets a zeroed stand-in of its size instead.
    int16_t* at(int w, int words = 1) const {
        if (inside(w, words)) {
            return &pool_[base_ + w];
        }
        // No caller fills more than the stand-in holds: each passes a fixed stretch of its state.
        std::array<int16_t, blockserver::kStateStandInWords>& stand_in = blockserver::state().state_stand_in;
        stand_in.fill(0);
        return stand_in.data();
    }
    void clear(int first, int words) const {
        if (inside(first, words)) {
            std::memset(&pool_[base_ + first], 0, sizeof(int16_t) * static_cast<std::size_t>(words));
        }
    }

private:
    bool inside(int w, int words) const {
        if (w >= 0 && words >= 0 && w + words <= size_) {
            return true;
        }
        blockserver::ServerState& s = blockserver::state();
        ++s.state_refusals;
        s.state_refusal_block = block_;
        return false;
    }
    template <class T> T get(int w) const {
        T v{};
        if (inside(w, sizeof v / 2)) {
            std::memcpy(&v, &pool_[base_ + w], sizeof v);
        }
        return v;
    }
    template <class T> void put(int w, T v) const {
        if (inside(w, sizeof v / 2)) {
            std::memcpy(&pool_[base_ + w], &v, sizeof v);
        }
    }

    int16_t block_;
    int16_t* pool_;
    uint32_t base_;
    int size_;
};

// Points digital input n at another cell; reset routines use it for unwired inputs that
// must read 1.
inline void set_din_source(const Unit& u, int n, uint32_t cell) {
    const blockserver::InstanceSlot& slot = blockserver::state().instances[u.number()];
    std::memcpy(&blockserver::state().data_pool[slot.data + slot.layout.digital_inputs + 2u * (n - 1)], &cell,
                sizeof cell);
}

// A limit that is another value's pending copy: float parameter n of the block being
// written, or `fallback` where there is no such block.
inline float pending_float_param(int16_t block, int n, float fallback) {
    const Unit u(block);
    return u.valid() ? u.fp_pending(n) : fallback;
}

inline bool ain_wired(const Unit& u, int n) {
    return u.ain_source(n) != blockserver::kNullAnalogSource;
}
inline bool din_wired(const Unit& u, int n) {
    return u.din_source(n) != blockserver::kNullDigitalSource;
}

} // namespace zm::blocks
