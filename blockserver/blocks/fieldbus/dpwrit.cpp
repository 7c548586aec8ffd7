// DPWRIT: the serial fieldbus master's record on the block's outputs.
#include "blockserver/blocks/fieldbus/dpwrit.h"

#include "blockserver/blocks/fieldbus/exchange_areas.h"
#include "blockserver/core/interface_buffers.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
constexpr int kAnalog = 6;
constexpr int kBits = 16;
constexpr int kErrorOutputs = 4;
// Output 21, behind the 16 data bits and the 4 error outputs.
constexpr int kValidOutput = kBits + kErrorOutputs + 1;
constexpr int kFirstBlock = 11;
// DPWRIT 11..14 use records 5..8.
constexpr int kRecordShift = 6;

// NaN fails both comparisons and so counts as out of range.
bool in_range(float v) { return v >= -29999.0f && v <= 999999.0f; }
} // namespace

void dpwrit_init() {
    const Unit u = current_unit();
    if (!u.valid() || blockserver::state().device.warm_start == 1) {
        return;
    }
    for (int n = 1; n <= kAnalog; ++n) {
        u.set_aout(n, 0.0f);
    }
    for (int n = 1; n <= kValidOutput; ++n) {
        u.set_dout(n, 0);
    }
    // Blocks 11 to 14 use bytes 2 to 5, directly below the first record at byte 6.
    fieldbus_areas().dp[kDpInvalidFlags + u.number() - kFirstBlock] = 0;
}

void dpwrit_calc() {
    const Unit u = current_unit();
    FieldbusAreas& a = fieldbus_areas();
    // Block 11 reads record 5, at offset 6 + 4 * 26 = 110.
    const uint8_t* record = &a.dp[dp_record_offset(u.number() - kRecordShift)];
    for (int b = 0; b < kBits; ++b) {
        u.set_dout(b + 1, static_cast<int16_t>((record[b / 8] >> (b % 8)) & 1u));
    }
    // One value out of range clears the valid output for the whole record, yet the other values
    // are still taken over.
    int16_t valid = 1;
    for (int n = 1; n <= kAnalog; ++n) {
        float v;
        blockserver::float_from_be_bytes(&v, &record[2 + 4 * (n - 1)]);
        if (in_range(v)) {
            u.set_aout(n, v);
        } else {
            valid = 0; // the output keeps its last good value
        }
    }
    u.set_dout(kValidOutput, valid);
    // The flag in the shared area is the inverse of the valid output: 1 means a value was rejected
    // in this cycle.
    a.dp[kDpInvalidFlags + u.number() - kFirstBlock] = valid == 0 ? 1 : 0;
    const uint8_t status = a.dp[kDpStatusByte];
    for (int n = 1; n <= kErrorOutputs; ++n) {
        u.set_dout(kBits + n, static_cast<int16_t>((status >> (n - 1)) & 1u));
    }
}

} // namespace zm::blocks
