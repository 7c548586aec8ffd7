#pragma once
// What the dynamic blocks share: the first-order filter coefficients of LAG and FILTER and
// the ring of DELAY and DELAY2.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/blocks/frame/state_words.h"

namespace zm::blocks {

// LAG and FILTER keep c1 = T / (T + ts) and c2 = ts / (T + ts) in their first four state words.
void first_order_coefficients(int block);
// Y1 := 0.0 unless warm, then the coefficients.
void first_order_reset(int block);
inline float first_order_step(const StateWords& s, float x, float y) {
    return x * s.f32(2) + y * s.f32(0);
}

// The dead-time ring: 256 values behind a write and a read index, both in the state words.
class DelayRing {
public:
    static constexpr int kSize = 256;
    DelayRing(const StateWords& s, int write_word, int ring_word)
        : s_(s), write_(write_word), ring_(ring_word) {}

    int write_index() const { return s_.word(write_); }
    int read_index() const { return s_.word(write_ + 1); }
    // The read index n entries behind the write index.
    void set_lag(int n) const;
    void clear() const;
    void fill(float v) const;
    // Writes x, then reads the value n entries old; both indexes advance.
    float step(float x) const;

private:
    const StateWords& s_;
    int write_;
    int ring_;
};

// One cycle of DELAY and DELAY2 (inputs X1, Preset; reset, preset): reset clears the ring
// once, preset shows the Preset input and, when it falls, fills the ring with it; otherwise
// the ring steps when `advance`. The previous reset and preset sit at `edges` and edges + 1.
void dead_time_cycle(const Unit& u, const StateWords& s, const DelayRing& ring, int edges, bool advance);
// The init of DELAY and DELAY2: start values unless warm (indexes, edge memories and ring
// cleared, Y1 := 0.0), then the read index from the delay.
void dead_time_init(int state_words, void (*set_delay)(int block));

} // namespace zm::blocks
