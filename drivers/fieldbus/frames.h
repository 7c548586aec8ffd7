#pragma once
// Modbus frames: the CRC, the RTU and MBAP requests, and the checks of answers as they
// arrive. Pure functions over byte buffers, so the transports stay small and every check
// is tested and fuzzed without a line.
#include <cstddef>
#include <cstdint>

namespace zm::fieldbus {

// The largest RTU request (address, PDU of 253 bytes, CRC) and MBAP request (7-byte
// header and PDU).
inline constexpr int max_rtu_request = 256;
inline constexpr int max_mbap_request = 260;

std::uint16_t crc16(const std::uint8_t* data, std::size_t length);

struct Request {
    std::uint8_t slave = 0;
    std::uint8_t function = 0;
    std::uint16_t start = 0;
    std::uint16_t count = 0;
    const std::uint8_t* data = nullptr; // values as they go on the wire; null for a read
    // Function 23 only.
    std::uint16_t write_start = 0;
    std::uint16_t write_count = 0;
    bool block = false;
};

// An answer that echoes the request (writes) has 3 data bytes behind the function's first
// data byte; reads and function 23 carry a byte count.
inline bool answer_echoes(const Request& r) { return r.data != nullptr && !r.block; }

// The PDU (function code on); 0 when the request cannot be framed within the Modbus
// limits (byte count above 246, data missing where needed).
int build_pdu(const Request& r, std::uint8_t* out, int capacity);
// Address, PDU, CRC (low byte first); 0 when it cannot be framed.
int build_rtu_request(const Request& r, std::uint8_t* out, int capacity);
// MBAP header (transaction id, protocol 0, length), unit id, PDU; 0 when it cannot be framed.
int build_mbap_request(const Request& r, std::uint16_t transaction_id, std::uint8_t* out, int capacity);

// Checks an RTU answer byte by byte as it arrives, ending at the CRC's high byte. The CRC
// is kept as the bytes come, so nothing is read twice.
class RtuAnswerCheck {
public:
    enum class Step { more, done, wrong_slave, wrong_function };

    RtuAnswerCheck(std::uint8_t slave, std::uint8_t function, bool echoes)
        : slave_(slave), function_(function), echoes_(echoes) {}

    // The byte at the next position. After `wrong_function` the caller either starts over
    // or calls accept_exception() and goes on feeding.
    Step feed(std::uint8_t byte);
    // The answer is an exception answer: one byte (the exception code), then the CRC.
    void accept_exception();
    // 0, -200 - code for an exception answer, or -102 for a wrong CRC; valid after `done`.
    int result() const { return result_; }
    int position() const { return position_; }

private:
    std::uint8_t slave_, function_;
    bool echoes_;
    bool exception_ = false;
    int position_ = 0;
    int expected_ = 0; // data bytes behind byte 3 (exception: 0, the code is byte 3)
    int data_seen_ = 0;
    std::uint16_t crc_ = 0xFFFF;
    std::uint8_t crc_low_ = 0;
    int result_ = 0;
};

// Checks a Modbus TCP answer held in a buffer as received so far.
struct MbapCheck {
    enum class Step { more, done, stale, failed };
    Step step = Step::more;
    int result = 0;     // done: 0 or -200 - code; failed: -110 or -111
    int frame_end = 0;  // done: bytes of the answer, header included; stale: bytes to drop
};
MbapCheck check_mbap_answer(const std::uint8_t* buffer, int length, std::uint16_t transaction_id,
                            std::uint8_t slave, std::uint8_t function, bool echoes);

// Big-endian numbers on the wire.
inline std::uint16_t get_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
inline void put_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
float get_float(const std::uint8_t* p);
void put_float(std::uint8_t* p, float v);

} // namespace zm::fieldbus
