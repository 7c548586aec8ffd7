/*
 * Translates between Modbus requests and DPV1 accesses, without keeping state between calls.
 * dpv1_access picks slot, index and byte-order mode and prepares the write data;
 * modbus_answer_from_dpv1 later needs that same mode and the same format to restore the register
 * order of a read. The remaining two functions put an access into its outer form, a board message
 * or an OPC item name.
 */
#include "drivers/fieldbus/dpv1.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "drivers/fieldbus/codes.h"

namespace zm::fieldbus {

int dpv1_byte_order_mode(std::uint16_t reg, bool with_selector) {
    if (with_selector) {
        // The order of the tests matters: 8191 and the other mode 0 registers must be caught
        // before the wider ranges below claim them.
        if ((reg >= 360 && reg <= 369) || (reg >= 900 && reg <= 919) || reg == 8191) return 0;
        if (reg > 16383 || (reg >= 100 && reg <= 199)) return 2;
        return 1;
    }
    if ((reg >= 900 && reg <= 949) || reg == 8191) return 0;
    return reg >= 32768 ? 2 : 1;
}

void dpv1_swap(std::uint8_t* data, int length, int mode, int format) {
    if (format <= 1) return;
    if (mode == 1) {
        // A unit cut off by the length is left as it is: with 6 bytes, mode 2 reverses the first
        // four and leaves the last two alone.
        for (int i = 0; i + 1 < length; i += 2) std::swap(data[i], data[i + 1]);
    } else if (mode == 2) {
        for (int i = 0; i + 3 < length; i += 4) {
            std::swap(data[i], data[i + 3]);
            std::swap(data[i + 1], data[i + 2]);
        }
    }
}

namespace {

bool is_write(const Request& r) { return r.function == 6 || r.function == 16; }

int data_bytes(const Request& r) { return r.function == 6 ? 2 : 2 * r.count; }

// A register number as a 16-bit register goes: big-endian, swapped for the formats above 1.
void put_register(std::uint8_t* at, std::uint16_t reg, int format) {
    put_u16(at, reg);
    dpv1_swap(at, 2, 1, format);
}

} // namespace

Dpv1Access dpv1_access(const Request& r, int selector, int format) {
    Dpv1Access a;
    const bool write = is_write(r);
    a.mode = dpv1_byte_order_mode(r.start, selector != 0);
    // Without a selector the register number itself is the address: 0x0A05 is slot 10, index 5.
    // Index 255 is not used directly; 0x05FF becomes slot 0x85, index 1.
    if (selector == 0) {
        a.slot = static_cast<std::uint8_t>(r.start >> 8);
        a.index = static_cast<std::uint8_t>(r.start);
        if (a.index == 255) {
            a.slot |= 0x80;
            a.index = 1;
        }
    } else {
        a.slot = static_cast<std::uint8_t>(selector);
        a.index = static_cast<std::uint8_t>(r.start);
        // Registers from 250 up go through a fixed index, with the register number sent as data.
        // For selector 3 and register 300, a read of two registers uses index 251 and the
        // pre-telegram 01 2C 04, while a write uses index 250 and puts 01 2C before its data (2C
        // 01 in formats above 1).
        if (selector < 200 && r.start >= 250) {
            a.index = write ? 250 : 251;
            a.register_prefix = write;
            a.pre_telegram = !write;
        }
    }
    // At most 240 data bytes, so even with the 2-byte prefix the total of 242 fits both the data
    // array and the one-byte length.
    const int n = std::clamp(data_bytes(r), 0, 2 * dpv1_max_registers);
    int at = 0;
    if (a.register_prefix) {
        put_register(a.data, r.start, format);
        at = 2;
    }
    if (write && r.data != nullptr) {
        std::memcpy(a.data + at, r.data, static_cast<std::size_t>(n));
        // The swap starts behind the prefix, which put_register has already ordered as a 16-bit
        // value; the data may need mode 2 or none.
        dpv1_swap(a.data + at, n, a.mode, format);
    }
    a.length = static_cast<std::uint8_t>(at + n);
    if (a.pre_telegram) {
        put_register(a.pre, r.start, format);
        a.pre[2] = static_cast<std::uint8_t>(n);
    }
    return a;
}

int modbus_answer_from_dpv1(const Request& r, const std::uint8_t* data, int length, int mode, int format,
                            std::uint8_t* answer, int answer_size, int* out_length) {
    *out_length = 0;
    // A write's answer is made from the request alone, as a Modbus device would echo it: the value
    // for function 6, the register count for function 16. The DPV1 data are not looked at.
    if (r.function == 6 || r.function == 16) {
        if (answer_size < 9) return answer_too_long;
        answer[0] = r.slave;
        answer[1] = r.function;
        put_u16(answer + 2, r.start);
        if (r.function == 6) {
            answer[4] = r.data != nullptr ? r.data[0] : 0;
            answer[5] = r.data != nullptr ? r.data[1] : 0;
        } else {
            put_u16(answer + 4, r.count);
        }
        const std::uint16_t crc = crc16(answer, 6);
        // Modbus RTU sends the CRC low byte first, unlike the big-endian registers before it.
        answer[6] = static_cast<std::uint8_t>(crc);
        answer[7] = static_cast<std::uint8_t>(crc >> 8);
        *out_length = 8;
        return ok;
    }
    if (answer_size < 6) return answer_too_long;
    // The data are cut to the answer area, and the count byte says what is there, so the
    // CRC always lands inside it.
    const int n = std::clamp(length, 0, std::min(255, answer_size - 5));
    answer[0] = r.slave;
    answer[1] = r.function;
    answer[2] = static_cast<std::uint8_t>(n);
    if (n > 0) std::memcpy(answer + 3, data, static_cast<std::size_t>(n));
    dpv1_swap(answer + 3, n, mode, format);
    const std::uint16_t crc = crc16(answer, static_cast<std::size_t>(n + 3));
    answer[n + 3] = static_cast<std::uint8_t>(crc);
    answer[n + 4] = static_cast<std::uint8_t>(crc >> 8);
    *out_length = n + 5;
    return ok;
}

void build_dpv1_message(std::uint8_t* m, std::uint8_t number, int command, int slave, int slot, int index,
                        const std::uint8_t* data, int length, int function) {
    std::memset(m, 0, dpv1_message_size);
    // Keeps the copy inside the message behind its 16 header bytes. The one-byte length in m[2] is
    // narrower: it holds 8 + length up to a length of 247, which the 242 bytes of dpv1_access
    // respect.
    length = std::clamp(length, 0, dpv1_message_size - 16);
    m[0] = 3;
    m[1] = 16;
    m[2] = static_cast<std::uint8_t>(8 + length);
    m[3] = number;
    m[6] = static_cast<std::uint8_t>(command);
    m[8] = static_cast<std::uint8_t>(slave);
    m[10] = static_cast<std::uint8_t>(slot);
    m[11] = static_cast<std::uint8_t>(slot >> 8);
    m[12] = static_cast<std::uint8_t>(index);
    m[13] = static_cast<std::uint8_t>(length);
    m[14] = 10;
    m[15] = static_cast<std::uint8_t>(function);
    // A read passes its length without data; the payload then stays zero from the memset.
    if (data != nullptr && length > 0) std::memcpy(m + 16, data, static_cast<std::size_t>(length));
}

std::string opc_item_name(const std::string& prefix, int slave, int slot, int index, int length, bool with_selector) {
    char text[320];
    if (prefix.find("DP2:") != std::string::npos && !with_selector) length = 240;
    // The prefix is cut to 255 characters to leave room for the numbers. Prefix "DP:[CP 5611]",
    // slave 5, slot 10, index 5 and length 4 give "DP:[CP 5611]Slave005S010Data5,4".
    std::snprintf(text, sizeof text, "%sSlave%03dS%03dData%d,%d", prefix.substr(0, 255).c_str(), slave, slot, index,
                  length);
    return text;
}

} // namespace zm::fieldbus
