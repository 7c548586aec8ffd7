// DPREAD: values into the serial fieldbus record the master reads.
#include "blockserver/blocks/fieldbus/dpread.h"

#include "blockserver/blocks/fieldbus/exchange_areas.h"
#include "blockserver/core/interface_buffers.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
constexpr int kAnalog = 6;
constexpr int kErrorOutputs = 4;
} // namespace

void dpread_init() {
    const Unit u = current_unit();
    // A warm start leaves the error outputs as they were.
    if (!u.valid() || blockserver::state().device.warm_start == 1) {
        return;
    }
    for (int n = 1; n <= kErrorOutputs; ++n) {
        u.set_dout(n, 0);
    }
}

void dpread_calc() {
    const Unit u = current_unit();
    FieldbusAreas& a = fieldbus_areas();
    // Block 2 gets offset 6 + 26 = 32.
    uint8_t* record = &a.dp[dp_record_offset(u.number())];
    for (int byte = 0; byte < 2; ++byte) {
        uint8_t bits = 0;
        for (int b = 0; b < 8; ++b) {
            // Input 1 lands in bit 0 of the first byte and input 9 in bit 0 of the second; a
            // nonzero input counts as 1.
            bits |= static_cast<uint8_t>((u.din(8 * byte + b + 1) != 0 ? 1u : 0u) << b);
        }
        record[byte] = bits;
    }
    for (int n = 1; n <= kAnalog; ++n) {
        uint32_t bits;
        const float v = u.ain(n);
        std::memcpy(&bits, &v, sizeof bits);
        // The floats follow the two bit bytes, so input 6 fills bytes 22 to 25, the end of the
        // 26-byte record.
        uint8_t* out = &record[2 + 4 * (n - 1)];
        for (int i = 0; i < 4; ++i) {
            out[i] = static_cast<uint8_t>(bits >> (24 - 8 * i)); // most significant byte first
        }
    }
    const uint8_t status = a.dp[kDpStatusByte];
    for (int n = 1; n <= kErrorOutputs; ++n) {
        // Status bits 0 to 3 appear on outputs 1 to 4.
        u.set_dout(n, static_cast<int16_t>((status >> (n - 1)) & 1u));
    }
}

} // namespace zm::blocks
