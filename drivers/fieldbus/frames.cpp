/*
 * Builds Modbus requests from a Request and judges answers against the slave and function that
 * were asked. build_pdu lays out the part both transports share; build_rtu_request and
 * build_mbap_request put their own address or header in front and pass on its 0 as a refusal. For
 * answers, RtuAnswerCheck takes one byte per call and carries its state between calls, while
 * check_mbap_answer keeps no state and judges the buffer from its start on every call.
 */
#include "drivers/fieldbus/frames.h"

#include <cstring>

namespace zm::fieldbus {

namespace {

// Largest PDU: 253 bytes, so at most 246 data bytes behind function, start, count and
// byte count, and 242 behind the five words of function 23.
constexpr int max_pdu = 253;

// Folds one byte into the reflected CRC-16 with polynomial 0xA001. It stands apart from crc16 so
// that RtuAnswerCheck can carry the sum from byte to byte.
std::uint16_t crc_step(std::uint16_t crc, std::uint8_t byte) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    return crc;
}

bool single_write(const Request& r) { return (r.function == 5 || r.function == 6) && r.data != nullptr; }

} // namespace

std::uint16_t crc16(const std::uint8_t* data, std::size_t length) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) crc = crc_step(crc, data[i]);
    return crc;
}

int build_pdu(const Request& r, std::uint8_t* out, int capacity) {
    std::uint8_t pdu[max_pdu];
    int n = 0;
    pdu[n++] = r.function;
    if (r.block) {
        const int bytes = r.write_count * 2;
        // The check must come before the copy, as the local buffer ends at max_pdu: 121 registers
        // give 242 bytes and pass, 122 give 244 and are refused. Null data is accepted only with a
        // write_count of 0.
        if (bytes > max_pdu - 10 || (bytes > 0 && r.data == nullptr)) return 0;
        put_u16(pdu + 1, r.start);
        put_u16(pdu + 3, r.count);
        put_u16(pdu + 5, r.write_start);
        put_u16(pdu + 7, r.write_count);
        pdu[9] = static_cast<std::uint8_t>(bytes);
        n = 10;
        if (bytes > 0) std::memcpy(pdu + n, r.data, static_cast<std::size_t>(bytes));
        n += bytes;
    } else {
        put_u16(pdu + 1, r.start);
        n = 3;
        if (single_write(r)) {
            // Functions 5 and 6 carry the value where the count would be.
            pdu[n++] = r.data[0];
            pdu[n++] = r.data[1];
        } else {
            put_u16(pdu + n, r.count);
            n += 2;
            if (r.data != nullptr) {
                // Function 15 packs eight coils to a byte, rounded up: 10 coils take (10 + 7) / 8
                // = 2 bytes. Other functions send two bytes per register.
                const int bytes = r.function == 15 ? (r.count + 7) / 8 : r.count * 2;
                if (bytes > max_pdu - 6) return 0;
                pdu[n++] = static_cast<std::uint8_t>(bytes);
                std::memcpy(pdu + n, r.data, static_cast<std::size_t>(bytes));
                n += bytes;
            }
        }
    }
    // `out` is written only after this check, so a refused request leaves it as it was.
    if (n > capacity) return 0;
    std::memcpy(out, pdu, static_cast<std::size_t>(n));
    return n;
}

int build_rtu_request(const Request& r, std::uint8_t* out, int capacity) {
    if (capacity < 4) return 0;
    // Offset 1 leaves room for the address, and the capacity is cut by the address and the two CRC
    // bytes. A 5-byte read PDU becomes an 8-byte frame.
    const int pdu = build_pdu(r, out + 1, capacity - 3);
    if (pdu == 0) return 0;
    out[0] = r.slave;
    const std::uint16_t crc = crc16(out, static_cast<std::size_t>(pdu + 1));
    out[pdu + 1] = static_cast<std::uint8_t>(crc);
    out[pdu + 2] = static_cast<std::uint8_t>(crc >> 8);
    return pdu + 3;
}

int build_mbap_request(const Request& r, std::uint16_t transaction_id, std::uint8_t* out, int capacity) {
    if (capacity < 8) return 0;
    const int pdu = build_pdu(r, out + 7, capacity - 7);
    if (pdu == 0) return 0;
    put_u16(out, transaction_id);
    put_u16(out + 2, 0);
    // The length field counts the unit id with the PDU: a 5-byte PDU is announced as 6, in a frame
    // of 12 bytes.
    put_u16(out + 4, static_cast<std::uint16_t>(pdu + 1));
    out[6] = r.slave;
    return pdu + 7;
}

RtuAnswerCheck::Step RtuAnswerCheck::feed(std::uint8_t byte) {
    ++position_;
    if (position_ == 1) {
        crc_ = crc_step(crc_, byte);
        return byte == slave_ ? Step::more : Step::wrong_slave;
    }
    if (position_ == 2) {
        crc_ = crc_step(crc_, byte);
        // The byte is already in the CRC and the position, so after accept_exception() the next
        // byte fed is taken as the exception code.
        return byte == function_ ? Step::more : Step::wrong_function;
    }
    if (position_ == 3) {
        crc_ = crc_step(crc_, byte);
        if (exception_) {
            // An exception answer has its code here and the CRC right behind it.
            result_ = -200 - byte;
            expected_ = 0;
        } else {
            expected_ = echoes_ ? 3 : byte;
        }
        data_seen_ = 0;
        return Step::more;
    }
    if (data_seen_ < expected_) {
        ++data_seen_;
        crc_ = crc_step(crc_, byte);
        return Step::more;
    }
    // With a byte count of 4 the data sits at positions 4 to 7 and the CRC's low byte at 8. The
    // CRC bytes stay out of crc_.
    if (position_ == 3 + expected_ + 1) {
        crc_low_ = byte;
        return Step::more;
    }
    if (static_cast<std::uint16_t>(byte << 8 | crc_low_) != crc_) result_ = -102;
    return Step::done;
}

void RtuAnswerCheck::accept_exception() {
    exception_ = true;
    result_ = -200;
}

MbapCheck check_mbap_answer(const std::uint8_t* b, int length, std::uint16_t transaction_id, std::uint8_t slave,
                            std::uint8_t function, bool echoes) {
    MbapCheck c;
    if (length < 6) return c;
    // The length field counts from byte 6 on, so the frame end can lie beyond the bytes received
    // so far.
    const int frame = 6 + get_u16(b + 4);
    if (get_u16(b) != transaction_id || get_u16(b + 2) != 0) {
        c.step = MbapCheck::Step::stale;
        c.frame_end = frame;
        return c;
    }
    if (length < 8) return c;
    if (b[6] != slave) {
        c.step = MbapCheck::Step::failed;
        c.result = -110;
        return c;
    }
    // An exception answer returns the function with its top bit set: 3 comes back as 0x83.
    const bool exception = b[7] == (function | 0x80);
    if (b[7] != function && !exception) {
        c.step = MbapCheck::Step::failed;
        c.result = -111;
        return c;
    }
    if (length < 9) return c;
    if (exception) {
        c.step = MbapCheck::Step::done;
        c.result = -200 - b[8];
        c.frame_end = 9;
        return c;
    }
    // A read of two registers has b[8] = 4 and ends at 13; an echoed write ends at 12.
    const int end = 9 + (echoes ? 3 : b[8]);
    if (length < end) return c;
    c.step = MbapCheck::Step::done;
    c.frame_end = end;
    return c;
}

float get_float(const std::uint8_t* p) {
    const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
                               static_cast<std::uint32_t>(p[2]) << 8 | p[3];
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

void put_float(std::uint8_t* p, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    p[0] = static_cast<std::uint8_t>(bits >> 24);
    p[1] = static_cast<std::uint8_t>(bits >> 16);
    p[2] = static_cast<std::uint8_t>(bits >> 8);
    p[3] = static_cast<std::uint8_t>(bits);
}

} // namespace zm::fieldbus
