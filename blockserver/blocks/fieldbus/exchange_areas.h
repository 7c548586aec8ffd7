#pragma once
// The two areas the fieldbus blocks share with the device's interfaces: the serial fieldbus
// area (status byte, invalid flags and eight 26-byte records with big-endian floats) and the
// Profinet area (the PLC's input and output fields, packed, in the device's byte order).
// Outside the block server the interfaces fill and read them; the device runtime's stand-in
// does so for tests.
#include <array>
#include <cstdint>

namespace zm::blocks {

inline constexpr int kDpRecordBytes = 26;
inline constexpr int kDpRecords = 8;
inline constexpr int kDpStatusByte = 1;
inline constexpr int kDpInvalidFlags = 2; // one byte per DPWRIT 11..14
inline constexpr int kDpFirstRecord = 6;
inline constexpr int kDpAreaBytes = kDpFirstRecord + kDpRecords * kDpRecordBytes;

// Byte offset of record r (1..8): 1..4 belong to DPREAD 1..4, 5..8 to DPWRIT 11..14.
constexpr int dp_record_offset(int r) { return kDpFirstRecord + (r - 1) * kDpRecordBytes; }

// The Profinet fields in area order: input data 20I, 20F, 50I, 50F, then output data the same.
struct PnField {
    int offset; // first value
    int count;  // values
    bool integer;
    int flag;   // new-data flag (inputs) or valid flag (outputs)
};
inline constexpr std::array<PnField, 4> kPnInputFields{{
    {0, 20, true, 40}, {41, 20, false, 121}, {122, 50, true, 222}, {223, 50, false, 423}}};
inline constexpr std::array<PnField, 4> kPnOutputFields{{
    {424, 20, true, 464}, {465, 20, false, 545}, {546, 50, true, 646}, {647, 50, false, 847}}};
inline constexpr int kPnStatusByte = 848;
inline constexpr int kPnAreaBytes = 849;

struct FieldbusAreas {
    std::array<uint8_t, kDpAreaBytes> dp{};
    std::array<uint8_t, kPnAreaBytes> pn{};
    // Set by PNSERV when a 50-value float field is wired; read by the Profinet interface.
    int16_t pn_module_flag = 0;
};

FieldbusAreas& fieldbus_areas();
void clear_fieldbus_areas();

} // namespace zm::blocks
