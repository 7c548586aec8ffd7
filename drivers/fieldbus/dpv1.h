#pragma once
// How a Modbus request becomes a DPV1 access of a slot and index, and how the DPV1 data
// come back as a Modbus RTU answer. Pure functions, shared by the board and DP-library
// paths and the OPC items.
#include <cstdint>
#include <string>

#include "drivers/fieldbus/frames.h"

namespace zm::fieldbus {

inline constexpr int dpv1_message_size = 288;
inline constexpr int dpv1_max_registers = 120;
inline constexpr int max_profibus_slave = 125;

// Byte-order modes: 0 none, 1 the two bytes of each register swapped, 2 the four bytes of
// each 32-bit value reversed.
int dpv1_byte_order_mode(std::uint16_t reg, bool with_selector);
// Applies a mode in place (its own inverse); only formats above 1 swap.
void dpv1_swap(std::uint8_t* data, int length, int mode, int format);

struct Dpv1Access {
    std::uint8_t slot = 0;
    std::uint8_t index = 0;
    int mode = 1;
    // Index 250: the register number goes before the data of a write.
    bool register_prefix = false;
    // Index 251: a read first writes the register and byte count (the pre-telegram).
    bool pre_telegram = false;
    std::uint8_t length = 0; // bytes of the read or write, prefix included
    std::uint8_t data[256] = {};
    std::uint8_t pre[3] = {};
};

// The access a request makes: by selector (1..255) or, without one, by the register
// number; a write's data are swapped by the mode for the line's format.
Dpv1Access dpv1_access(const Request& request, int selector, int format);

// The Modbus answer made from DPV1 data: echo for functions 6 and 16, else byte count,
// data (swapped back by the mode, cut to the answer area) and CRC. 0, or -107 when the
// answer area is too small for the answer's frame.
int modbus_answer_from_dpv1(const Request& request, const std::uint8_t* data, int length, int mode, int format,
                            std::uint8_t* answer, int answer_size, int* out_length);

// The 288-byte board message of a DPV1 request (function 1 read, 2 write).
void build_dpv1_message(std::uint8_t* message, std::uint8_t number, int command, int slave, int slot, int index,
                        const std::uint8_t* data, int length, int function);

// The OPC item of an access: "<prefix>Slave%03dS%03dData%d,%d"; with "DP2:" in the prefix
// and no selector the length is 240.
std::string opc_item_name(const std::string& prefix, int slave, int slot, int index, int length, bool with_selector);

} // namespace zm::fieldbus
