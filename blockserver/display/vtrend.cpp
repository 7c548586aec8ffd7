// VTREND: the frame around the trend ring.
#include "blockserver/display/vtrend.h"

#include <cstring>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/core/input_sources.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/screen.h"

namespace zm::blockserver::display {

namespace {

// The record and its ring share one reservation, so both lookups must ask for this same size; the
// ring starts kRingWord words behind the record.
constexpr std::size_t kBytes = sizeof(VtrendRecord) + sizeof(TrendRing);
// int16_t pointers are formed to these members from byte offsets, which needs even offsets.
static_assert(sizeof(VtrendRecord) % 2 == 0 && offsetof(TrendRing, positions) % 2 == 0 &&
              offsetof(TrendRing, write_index) % 2 == 0 && offsetof(TrendRing, count) % 2 == 0);

} // namespace


VtrendRecord* vtrend_record(int block) {
    const uint32_t word = reserved_record_word(block, kTypeVtrend, kBytes);
    return word ? reinterpret_cast<VtrendRecord*>(&state().data_pool[word]) : nullptr;
}

// Follows the next_page links from one block and tells whether target is met, from itself
// included. A chain that goes round without meeting target also counts as reached, so vtrend_reset
// adds no link to it.
bool trend_cascade_reaches(int from, int target) {
    // A cascade has at most one block per number; more steps than that went round a circle.
    int block = from;
    for (int steps = 0; block != 0 && steps <= kMaxBlockNumber; ++steps) {
        if (block == target) {
            return true;
        }
        const VtrendRecord* r = vtrend_record(block);
        block = r != nullptr ? r->next_page : 0;
    }
    return block != 0;
}

TrendRing* vtrend_ring(int block) {
    const uint32_t word = reserved_record_word(block, kTypeVtrend, kBytes);
    return word ? reinterpret_cast<TrendRing*>(&state().data_pool[word + display::kRingWord]) : nullptr;
}

// The result points into the ring itself and follows its changes, so the ring must stay in place
// as long as the source is used.
TrendSource trend_source_of(const TrendRing& ring, const int16_t* zoom) {
    const char* base = reinterpret_cast<const char*>(&ring);
    auto at = [base](std::size_t offset) { return reinterpret_cast<const int16_t*>(base + offset); };
    return {at(offsetof(TrendRing, positions)), at(offsetof(TrendRing, write_index)), at(offsetof(TrendRing, count)),
            zoom};
}

} // namespace zm::blockserver::display

namespace zm::blocks {

namespace display = blockserver::display;
using display::kTrendPoints;
using display::TrendRing;
using display::VtrendRecord;

namespace {

// Inputs: "X 1"; "hide", "disabl", "reset", "sample". Outputs: "X-125", "Bl-no"; "ready".
constexpr float kUnitSeconds[3] = {1.0f, 60.0f, 3600.0f};

bool sample_wired(const Unit& u) { return u.din_source(4) != blockserver::kNullDigitalSource; }

// Keeps the two timing values, which only vtrend_reset works out. If the reset input zeroed the
// interval, vtrend_calc would go over from timed sampling to sampling by edges.
void clear_ring(TrendRing& ring) {
    const float interval = ring.interval, sample_time = ring.sample_time;
    std::memset(static_cast<void*>(&ring), 0, sizeof ring);
    ring.interval = interval;
    ring.sample_time = sample_time;
}

void take_sample(TrendRing& ring, float x, float x0, float x100) {
    const int w = ring.write_index;
    ring.samples[w] = x;
    ring.positions[w] = static_cast<int16_t>(display::per_mille_of_range(x, x0, x100));
    ring.last_written = static_cast<int16_t>(w);
    if (ring.count < kTrendPoints) {
        // Until the ring is full it is filled from cell 0 without holes, so the cell just written
        // gives the count. Once full, write_index points at the oldest sample.
        ring.count = static_cast<int16_t>(w + 1);
    }
    ring.write_index = static_cast<int16_t>((w + 1) % kTrendPoints);
}

// A warm restart keeps the samples and marks the gap: a point above the scale, then one
// below it.
void mark_restart(TrendRing& ring) {
    const int w = ring.write_index;
    ring.samples[w] = 999999.0f;
    ring.positions[w] = 1001;
    const int next = (w + 1) % kTrendPoints;
    // The two marks take two cells of the ring, so in a full ring they replace the two oldest
    // samples.
    ring.samples[next] = -29999.0f;
    ring.positions[next] = -1;
    ring.count = static_cast<int16_t>(ring.count + 2 > kTrendPoints ? kTrendPoints : ring.count + 2);
    ring.write_index = static_cast<int16_t>((next + 1) % kTrendPoints);
    ring.last_written = ring.write_index;
}

void vtrend_reset(int block) {
    const Unit u(block);
    u.make_config_live();
    VtrendRecord* r = display::vtrend_record(block);
    TrendRing* ring = display::vtrend_ring(block);
    if (r == nullptr || ring == nullptr) {
        return;
    }
    // The link forward is written by the block this one feeds, whose reset may have run earlier,
    // so it is carried over the call that opens the record.
    const int16_t next = r->next_page;
    const uint32_t next_record = r->next_record;
    const uint32_t word = static_cast<uint32_t>(reinterpret_cast<int16_t*>(r) - blockserver::state().data_pool.data());
    display::open_page_record(block, word, display::kTypeVtrend);
    r->next_page = next;
    r->next_record = next_record;
    // The cascade: a link this block no longer feeds is dropped; the VTREND feeding this one
    // shows this one as its next page.
    int16_t source = 0, output = 0;
    // The link stays only if input 1 of the next block still comes from output 1 of this one.
    if (r->next_page != 0 &&
        ((blockserver::input_source(r->next_page, 1, &source, &output) & 0xFF) != display::kTypeVtrend ||
         source != block || output != 1)) {
        r->next_page = 0;
        r->next_record = 0;
    }
    // The link is set in the feeder's record, not in this one. If A feeds B and B feeds A, the
    // second reset finds its source already reachable and sets no link; a block that feeds itself
    // is caught at the first step.
    if ((blockserver::input_source(block, 1, &source, &output) & 0xFF) == display::kTypeVtrend && output == 1 &&
        !display::trend_cascade_reaches(block, source)) {
        if (VtrendRecord* feeder = display::vtrend_record(source)) {
            feeder->next_page = static_cast<int16_t>(block);
            feeder->next_record = word;
        }
    }
    if (blockserver::state().device.warm_start == 1) {
        mark_restart(*ring);
        u.set_dout(1, static_cast<int16_t>(ring->count >= kTrendPoints));
        u.set_aout(1, ring->samples[ring->write_index]);
    } else {
        clear_ring(*ring);
        u.set_dout(1, 0);
        u.set_aout(1, 0.0f);
    }
    ring->ticks = 0;
    ring->sample_time = u.sample_time();
    // A unit outside 0..2 is taken as seconds, which also keeps the index within kUnitSeconds.
    const int unit = u.sc(1) >= 0 && u.sc(1) <= 2 ? u.sc(1) : 0;
    const bool wired = sample_wired(u);
    // 5 with unit 1 gives 300 seconds. With the sample input wired the interval is 0, which makes
    // vtrend_calc sample on that input's edges.
    ring->interval = wired ? 0.0f : u.fc(1) * kUnitSeconds[unit];
    r->head.hidden = static_cast<uint8_t>(u.din(1) != 0);
    r->disable = static_cast<uint8_t>(u.din(2) != 0);
    r->reset = static_cast<uint8_t>(u.din(3) != 0);
    display::copy_text_field(block, 2, r->unit);
    r->value = u.ain(1);
    r->x0 = u.fc(2);
    r->x100 = u.fc(3);
    r->decimals = static_cast<uint8_t>(u.sc(2));
    // Pool positions count 16-bit words, so the byte offset is halved. The samples word is the
    // start of the ring, which holds only while samples is its first member.
    r->positions_word = word + display::kRingWord + offsetof(TrendRing, positions) / 2;
    r->samples_word = word + display::kRingWord;
    r->capacity = kTrendPoints;
    r->count = ring->count;
    r->last_written = ring->last_written;
    r->sample = wired ? 0.0f : u.fc(1);
    // 0 stands for sampling by the input, 1..3 for seconds, minutes and hours.
    r->unit_code = static_cast<uint8_t>(wired ? 0 : unit + 1);
    std::memset(r->page_fields, 0, sizeof r->page_fields);
    u.set_aout(2, static_cast<float>(block));
}

} // namespace

void vtrend_init() {
    vtrend_reset(current_instance());
    block_init_done(current_instance());
}

void vtrend_calc() {
    const Unit u = current_unit();
    VtrendRecord* r = display::vtrend_record(u.number());
    TrendRing* ring = display::vtrend_ring(u.number());
    if (r == nullptr || ring == nullptr) {
        return;
    }
    r->head.hidden = static_cast<uint8_t>(u.din(1) != 0);
    if (r->head.hidden != 0) {
        r->page_fields[0] = 0; // a hidden page forgets where it was scrolled to
    }
    r->disable = static_cast<uint8_t>(u.din(2) != 0);
    r->reset = static_cast<uint8_t>(u.din(3) != 0);
    const bool sample_in = u.din(4) != 0;
    // Reset goes before disable, and the ring is cleared on each calc while it lasts.
    if (r->reset != 0) {
        clear_ring(*ring);
        u.set_aout(1, 0.0f);
    } else if (r->disable != 0) {
        r->head.updated = 0;
    } else {
        r->head.updated = 1;
        // Read before a new sample is stored: this is the cell to be overwritten next, which in a
        // full ring holds the oldest sample and after a clear stays 0 until the ring has filled.
        u.set_aout(1, ring->samples[ring->write_index]);
        r->value = u.ain(1);
        bool take = false;
        if (ring->interval > 0.0f) {
            ++ring->ticks;
            // With a sample time of 0.4 and an interval of 1.0 the third calc takes the sample, at
            // 1.2; the excess is not carried into the next interval.
            if (ring->interval <= static_cast<float>(ring->ticks) * ring->sample_time) {
                take = true;
                ring->ticks = 0;
            }
        } else {
            take = sample_in && ring->last_sample == 0;
        }
        if (take) {
            take_sample(*ring, r->value, r->x0, r->x100);
        }
    }
    // Stored after the branches because clear_ring zeroes it, and also while disabled, so an input
    // that rose during that time is not taken as an edge afterwards.
    ring->last_sample = static_cast<uint8_t>(sample_in);
    r->count = ring->count;
    r->last_written = ring->last_written;
    u.set_dout(1, static_cast<int16_t>(ring->count >= kTrendPoints));
}

uint8_t vtrend_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index) {
    *bad_index = 0;
    const int code = m->code();
    if (code <= -4180 && code >= -4189) {
        const TrendRing* ring = display::vtrend_ring(m->block());
        if (ring == nullptr) {
            return 105;
        }
        // The read-out answers in the message itself, as a group of 1 short and 25 floats.
        auto* out = const_cast<blockserver::ParameterWriteMessage*>(m);
        // The codes count downwards: -4180 is chunk 0 and -4183 is chunk 3, which starts at byte
        // 300 of the ring. The answer fills the message up to byte 111, so its buffer must be that
        // long.
        const int chunk = -4180 - code;
        out->bytes[4] = 2;
        out->bytes[5] = 25;
        out->put<int16_t>(8, display::kTypeVtrend);
        out->put<int16_t>(10, ring->write_index);
        std::memcpy(&out->bytes[12], reinterpret_cast<const char*>(ring) + 4 * 25 * chunk, 100);
        return 0;
    }
    const Unit u(m->block());
    const uint8_t result = write_values(m, bad_index);
    // Seconds and minutes take no sample time below 0.2.
    if (result == 0 && (code == 3000 || code == 4010) && u.sc_pending(1) != 2 && u.fc_pending(1) < 0.2f) {
        const float floor = 0.2f;
        std::memcpy(&blockserver::state().data_pool[u.fc_word(1, true)], &floor, sizeof floor);
    }
    return result;
}

} // namespace zm::blocks
