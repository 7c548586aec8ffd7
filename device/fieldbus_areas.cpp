/*
 * Plays the far side of the fieldbus by reading and writing bytes in the shared areas that
 * fieldbus_areas() returns; the object holds no data of its own. Serial records are copied as raw
 * bytes, while Profinet fields go through descriptors that give offset, flag position and integer
 * or float layout. The data-port calls build a parameter message instead and hand it to the
 * addressed block's write entry.
 */
#include "device/fieldbus_areas.h"

#include <cstring>

#include "blockserver/core/instances.h"
#include "blockserver/core/parameter_write.h"

namespace zm::device {

using blocks::fieldbus_areas;

namespace {
// Finds the block by the number in the message; without an instance row or a write entry it
// answers kWriteUnknownCode and leaves *bad as the caller set it.
uint8_t call_entry(blockserver::ParameterWriteMessage& m, int16_t* bad) {
    const blockserver::CatalogueRow* row = blockserver::instance_row(m.block(), nullptr);
    if (row == nullptr || row->write_param == nullptr) {
        return blockserver::kWriteUnknownCode;
    }
    return row->write_param(&m, bad);
}

const blocks::PnField& field_of(const std::array<blocks::PnField, 4>& fields, int f) {
    return fields[static_cast<std::size_t>(f)];
}
} // namespace

void FieldbusInterfaces::clear() { blocks::clear_fieldbus_areas(); }

void FieldbusInterfaces::set_dp_status(uint8_t bits) { fieldbus_areas().dp[blocks::kDpStatusByte] = bits; }

void FieldbusInterfaces::put_dp_record(int record, const std::array<uint8_t, blocks::kDpRecordBytes>& bytes) {
    std::memcpy(&fieldbus_areas().dp[static_cast<std::size_t>(blocks::dp_record_offset(record))], bytes.data(),
                bytes.size());
}

std::array<uint8_t, blocks::kDpRecordBytes> FieldbusInterfaces::dp_record(int record) const {
    std::array<uint8_t, blocks::kDpRecordBytes> out{};
    std::memcpy(out.data(), &fieldbus_areas().dp[static_cast<std::size_t>(blocks::dp_record_offset(record))],
                out.size());
    return out;
}

uint8_t FieldbusInterfaces::dp_invalid(int block) const {
    // One flag byte per block, counted from 11: block 13 reads kDpInvalidFlags + 2.
    return fieldbus_areas().dp[static_cast<std::size_t>(blocks::kDpInvalidFlags + block - 11)];
}

void FieldbusInterfaces::put_pn_output(int field, const float* values, int count, bool valid) {
    const blocks::PnField& f = field_of(blocks::kPnOutputFields, field);
    uint8_t* area = fieldbus_areas().pn.data();
    // Values beyond the field's size are dropped; a shorter count leaves the remaining elements as
    // they were. Integer elements lose their fraction: 7.9 at index 3 is stored as 7 at offset +
    // 6.
    for (int i = 0; i < count && i < f.count; ++i) {
        if (f.integer) {
            const auto v = static_cast<int16_t>(values[i]);
            std::memcpy(&area[f.offset + 2 * i], &v, sizeof v);
        } else {
            std::memcpy(&area[f.offset + 4 * i], &values[i], sizeof(float));
        }
    }
    area[f.flag] = valid ? 1 : 0;
}

float FieldbusInterfaces::pn_input(int field, int index) const {
    const blocks::PnField& f = field_of(blocks::kPnInputFields, field);
    const uint8_t* area = fieldbus_areas().pn.data();
    if (f.integer) {
        int16_t v;
        std::memcpy(&v, &area[f.offset + 2 * index], sizeof v);
        return static_cast<float>(v);
    }
    float v;
    std::memcpy(&v, &area[f.offset + 4 * index], sizeof v);
    return v;
}

bool FieldbusInterfaces::pn_new_data(int field) const {
    return fieldbus_areas().pn[static_cast<std::size_t>(field_of(blocks::kPnInputFields, field).flag)] != 0;
}

void FieldbusInterfaces::set_pn_status(int8_t status) {
    fieldbus_areas().pn[blocks::kPnStatusByte] = static_cast<uint8_t>(status);
}

uint8_t FieldbusInterfaces::port_read(int block, int code, float* value, int* length) {
    blockserver::ParameterWriteMessage m;
    m.put<int16_t>(0, static_cast<int16_t>(block));
    m.put<int16_t>(2, static_cast<int16_t>(code));
    // The entry's second argument serves as the answer's length here: 1 takes the single byte at
    // message byte 4, anything else, including the 0 left when no entry is found, takes the float.
    // *value is written whatever the result.
    int16_t bad = 0;
    const uint8_t result = call_entry(m, &bad);
    if (length != nullptr) {
        *length = bad;
    }
    *value = bad == 1 ? static_cast<float>(m.bytes[4]) : m.float_value();
    return result;
}

uint8_t FieldbusInterfaces::port_write(int block, int code, float value) {
    blockserver::ParameterWriteMessage m =
        blockserver::ParameterWriteMessage::single_float(static_cast<int16_t>(block), static_cast<int16_t>(code), value);
    int16_t bad = 0;
    return call_entry(m, &bad);
}

} // namespace zm::device
