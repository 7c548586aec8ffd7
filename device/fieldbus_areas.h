#pragma once
// A stand-in for the device's fieldbus interfaces: the serial fieldbus master and the
// Profinet PLC on the far side of the exchange areas, and the telegram services that reach
// the data ports of L1READ, L1WRIT and MBDATA through their write entries.
#include <array>
#include <cstdint>

#include "blockserver/blocks/fieldbus/exchange_areas.h"

namespace zm::device {

class FieldbusInterfaces {
public:
    // Empties both areas.
    void clear();

    // Serial fieldbus: the status byte (bit 0 bus, 1 parameter, 2 configuration, 3 data error)
    // and the 26-byte records (1..4 read by the master, 5..8 sent by it).
    void set_dp_status(uint8_t bits);
    void put_dp_record(int record, const std::array<uint8_t, blocks::kDpRecordBytes>& bytes);
    std::array<uint8_t, blocks::kDpRecordBytes> dp_record(int record) const;
    // The invalid flag of DPWRIT 11..14.
    uint8_t dp_invalid(int block) const;

    // Profinet: the PLC's output data (field 0..3: 20I, 20F, 50I, 50F) with its valid flag,
    // and its input data with the new-data flag.
    void put_pn_output(int field, const float* values, int count, bool valid);
    float pn_input(int field, int index) const;
    bool pn_new_data(int field) const;
    void set_pn_status(int8_t status);

    // Data-port access as the device's telegram services make it: a read answers the block's
    // result and puts the value (one byte or an f32) into *value; a write passes the value.
    uint8_t port_read(int block, int code, float* value, int* length = nullptr);
    uint8_t port_write(int block, int code, float value);
};

} // namespace zm::device
