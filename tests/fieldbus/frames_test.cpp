// Frames, answer checks, the inter-frame silence and the controller's numbers: pure parts
// of the Modbus driver, checked against the published examples.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/fieldbus/controller.h"
#include "drivers/fieldbus/frames.h"
#include "drivers/fieldbus/serial.h"
#include "modbus_peers.h"

using namespace zm::fieldbus;
using zm::fieldbus::test::Bytes;
using zm::fieldbus::test::with_crc;

namespace {

// A request the builder refuses has length 0 and comes back as empty Bytes, which the limit tests
// rely on.
Bytes rtu(const Request& r) {
    std::uint8_t out[max_rtu_request];
    const int n = build_rtu_request(r, out, sizeof out);
    return Bytes(out, out + n);
}

// Narrows plain ints to the field widths; the block fields keep their defaults, and a test that
// needs them sets them afterwards.
Request req(int slave, int function, int start, int count, const std::uint8_t* data = nullptr) {
    Request r;
    r.slave = static_cast<std::uint8_t>(slave);
    r.function = static_cast<std::uint8_t>(function);
    r.start = static_cast<std::uint16_t>(start);
    r.count = static_cast<std::uint16_t>(count);
    r.data = data;
    return r;
}

// Feeds an answer; returns the result, or 1000 + position when it stopped early.
int feed_all(RtuAnswerCheck& check, const Bytes& answer, bool accept_exception = true) {
    for (std::uint8_t b : answer) {
        switch (check.feed(b)) {
        case RtuAnswerCheck::Step::more: break;
        // Leaves at once, so bytes behind a complete frame are never fed.
        case RtuAnswerCheck::Step::done: return check.result();
        // This code and -111 below come from the helper, not from result(); they match the numbers
        // the MBAP check reports for the same two cases.
        case RtuAnswerCheck::Step::wrong_slave: return -110;
        case RtuAnswerCheck::Step::wrong_function:
            if (!accept_exception) return -111;
            // The function byte has been consumed by now; the loop goes on with the exception code
            // and the CRC.
            check.accept_exception();
            break;
        }
    }
    // Running out of bytes gives a value above 1000, apart from the results expected here, which
    // are 0 or negative.
    return 1000 + check.position();
}

} // namespace

TEST(Frames, RequestsMatchThePublishedExamples) {
    const std::uint8_t value[] = {0x00, 0x0A};
    // The CRC goes out low byte first, the other 16-bit fields high byte first.
    EXPECT_EQ(rtu(req(1, 3, 0, 2)), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B}));
    // Function 6 carries the value where others have a count, so the count of 1 does not appear in
    // the frame.
    EXPECT_EQ(rtu(req(1, 6, 1, 1, value)), (Bytes{0x01, 0x06, 0x00, 0x01, 0x00, 0x0A, 0x58, 0x0D}));
    const std::uint8_t coils[] = {0xCD, 0x01};
    const Bytes f15 = rtu(req(1, 15, 0x13, 10, coils));
    // Ten coils need 2 data bytes: 7 bytes of head, 2 of data and 2 of CRC make 11.
    ASSERT_EQ(f15.size(), 11u);
    EXPECT_EQ(f15[6], 2); // byte count of 10 coils
    EXPECT_EQ(f15[7], 0xCD);
    EXPECT_EQ(crc16(f15.data(), f15.size()), 0); // a frame with its CRC sums to 0

    std::uint8_t mbap[max_mbap_request];
    const int n = build_mbap_request(req(1, 3, 0, 2), 1, mbap, sizeof mbap);
    // The length field of 6 covers the unit and the five bytes after it; there is no CRC in this
    // form.
    EXPECT_EQ(Bytes(mbap, mbap + n), (Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x02}));
}

TEST(Frames, BlockRequestAndLimits) {
    const std::uint8_t words[4] = {0x12, 0x34, 0x56, 0x78};
    Request r = req(1, 23, 10, 3, words);
    r.block = true;
    r.write_start = 20;
    r.write_count = 2;
    const Bytes b = rtu(r);
    // Drops the two CRC bytes to compare the head and data alone.
    EXPECT_EQ(Bytes(b.begin(), b.end() - 2),
              (Bytes{1, 23, 0, 10, 0, 3, 0, 20, 0, 2, 4, 0x12, 0x34, 0x56, 0x78}));
    std::uint8_t mbap[max_mbap_request];
    const int n = build_mbap_request(r, 7, mbap, sizeof mbap);
    // The 11 are unit, function, four 16-bit fields and the byte count; two registers add 4,
    // giving 15. The 6 bytes up to and including the length field are not part of it, hence 21 in
    // all.
    EXPECT_EQ(get_u16(mbap + 4), 11 + 2 * 2);
    EXPECT_EQ(n, 6 + 15);

    // Byte counts that do not fit the 8-bit field or the PDU are refused, not cut.
    std::vector<std::uint8_t> many(300, 0);
    // 124 registers are 248 bytes, which fit the byte count, but with 6 bytes of head the PDU
    // reaches 254, one over the Modbus limit of 253. With 123 it is 252.
    EXPECT_EQ(rtu(req(1, 16, 0, 124, many.data())).size(), 0u);
    EXPECT_EQ(rtu(req(1, 16, 0, 123, many.data())).size(), 9u + 246u);
    // Function 23 has 10 bytes of head in its PDU, so 122 registers give 10 + 244 = 254, again one
    // too many.
    r.write_count = 122;
    // The four bytes of words would be too short for this count.
    r.data = many.data();
    EXPECT_EQ(rtu(r).size(), 0u);
    // A read asks for any count: the device answers too many with its exception.
    EXPECT_EQ(rtu(req(1, 3, 0, 2000)).size(), 8u);
}

TEST(RtuAnswer, ChecksAsBytesArrive) {
    struct Case {
        const char* what;
        int function;
        // True when the answer repeats start and count, as a write's does, instead of carrying a
        // byte count that sets its length.
        bool echoes;
        Bytes answer;
        // In feed_all's numbering: 0 for a good frame, -200 minus the code for an exception, so
        // code 2 gives -202, and -102 for a wrong CRC.
        int expected;
    } cases[] = {
        {"read of 2 registers", 3, false, with_crc({1, 3, 4, 0, 1, 0, 2}), 0},
        {"write echo", 16, true, with_crc({1, 16, 0, 5, 0, 2}), 0},
        {"exception code 2", 3, false, with_crc({1, 0x83, 2}), -202},
        {"wrong CRC", 3, false, {1, 3, 2, 0, 1, 0x00, 0x00}, -102},
        {"other slave", 3, false, with_crc({2, 3, 2, 0, 1}), -110},
        {"function 23 carries its byte count", 23, false, with_crc({1, 23, 2, 0xAB, 0xCD}), 0},
        {"stops at the CRC, not at a silence", 3, false, [] { auto b = with_crc({1, 3, 2, 0, 9}); b.push_back(0x55); return b; }(), 0},
    };
    for (const auto& c : cases) {
        // The check keeps its position between bytes, so each answer needs a new one.
        RtuAnswerCheck check(1, static_cast<std::uint8_t>(c.function), c.echoes);
        EXPECT_EQ(feed_all(check, c.answer), c.expected) << c.what;
    }
    RtuAnswerCheck check(1, 3, false);
    EXPECT_EQ(feed_all(check, with_crc({1, 0x83, 2}), false), -111) << "reported before it is read as an exception";
}

TEST(MbapAnswer, StaleWrongAndComplete) {
    // Length 7 is unit, function, byte count and 4 data bytes; with the 6 bytes before them the
    // frame ends at 13.
    const Bytes good{0, 5, 0, 0, 0, 7, 1, 3, 4, 0, 1, 0, 2};
    // Always expects unit 1 and function 3; only the bytes, the transaction id and the echo form
    // vary.
    auto step = [](const Bytes& b, std::uint16_t id, bool echoes = false) {
        return check_mbap_answer(b.data(), static_cast<int>(b.size()), id, 1, 3, echoes);
    };
    EXPECT_EQ(step(good, 5).step, MbapCheck::Step::done);
    EXPECT_EQ(step(good, 5).frame_end, 13);
    EXPECT_EQ(step(Bytes(good.begin(), good.begin() + 10), 5).step, MbapCheck::Step::more);
    // The answer carries id 5 while 4 is awaited. The frame end is still reported, which shows how
    // many bytes belong to the unwanted frame.
    const MbapCheck stale = step(good, 4);
    EXPECT_EQ(stale.step, MbapCheck::Step::stale);
    EXPECT_EQ(stale.frame_end, 13);
    // Only 9 of the 13 bytes are there, yet the header is enough to call it stale rather than ask
    // for more.
    EXPECT_EQ(step(Bytes{0, 5, 0, 1, 0, 7, 1, 3, 4}, 5).step, MbapCheck::Step::stale) << "protocol id not 0";
    EXPECT_EQ(step(Bytes{0, 5, 0, 0, 0, 3, 2, 3, 4}, 5).result, -110);
    EXPECT_EQ(step(Bytes{0, 5, 0, 0, 0, 3, 1, 4, 4}, 5).result, -111);
    // 0x83 is function 3 with the top bit set. An exception counts as a complete answer, its code
    // 3 showing as -203.
    const MbapCheck exception = step(Bytes{0, 5, 0, 0, 0, 3, 1, 0x83, 3}, 5);
    EXPECT_EQ(exception.step, MbapCheck::Step::done);
    EXPECT_EQ(exception.result, -203);
    // As an echo, the 0 after the function is the start's high byte, not a byte count; 6 + 6 gives
    // the end at 12.
    EXPECT_EQ(step(Bytes{0, 5, 0, 0, 0, 6, 1, 3, 0, 1, 0, 2}, 5, true).frame_end, 12) << "write echo";
}

TEST(InterFrame, DelayFromTheBaudRate) {
    struct Case {
        // At 9600 baud, 3.5 characters of 11 bits last 38.5 / 9600 s, about 4 ms; at 300 baud
        // about 128 ms. The same sum gives about 257 ms at 150 baud and 0.3 ms at 115200, where
        // 130 and 2 are expected instead. Baud 0 gives the same delay as 9600, and a period of 10
        // raises that 4 to 14.
        std::uint32_t baud, period, delay;
    } cases[] = {{9600, 1, 4}, {19200, 1, 2}, {300, 1, 128}, {150, 1, 130}, {115200, 1, 2},
                 {9600, 10, 14}, {0, 1, 4}};
    for (const auto& c : cases) EXPECT_EQ(inter_frame_delay_ms(c.baud, c.period), c.delay) << c.baud;
}

TEST(InterFrame, WaitsFromTheLastByteButNeverLongerThanTheDelay) {
    zm::platform::ManualClock clock(1000);
    // The silence runs from the byte at 998, so it ends at 998 + 4 = 1002 and only 2 ms are left
    // to wait.
    inter_frame_wait(clock, 998, 4);
    EXPECT_EQ(clock.tick_ms(), 1002u) << "the rest of the silence since the last byte";
    inter_frame_wait(clock, 900, 4);
    EXPECT_EQ(clock.tick_ms(), 1002u) << "quiet long enough already";
    inter_frame_wait(clock, clock.tick_ms(), 130);
    EXPECT_EQ(clock.tick_ms(), 1132u) << "a byte just now: the whole silence";
}

TEST(Termios, FramingCodes) {
    // Starts from cleared flags, so the flags found set below come from modbus_termios.
    termios base{};
    // The last two arguments are codes: parity 0 to 3 for none, odd, even and a CMSPAR kind, and
    // stop bits 0 to 2, where 0 means one stop bit.
    const termios even = modbus_termios(base, 19200, 8, 2, 0);
    EXPECT_EQ(termios_baud(even), 19200u);
    EXPECT_TRUE(even.c_cflag & PARENB);
    EXPECT_FALSE(even.c_cflag & PARODD);
    EXPECT_FALSE(even.c_cflag & CSTOPB);
    EXPECT_EQ(even.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    const termios odd_two = modbus_termios(base, 9600, 7, 1, 2);
    EXPECT_TRUE(odd_two.c_cflag & PARODD);
    EXPECT_TRUE(odd_two.c_cflag & CSTOPB);
    EXPECT_TRUE(modbus_termios(base, 9600, 8, 0, 1).c_cflag & CSTOPB) << "one and a half: two on termios";
    EXPECT_TRUE(modbus_termios(base, 9600, 8, 3, 0).c_cflag & CMSPAR);
    // Asks for 8 bits without parity on top of a 7-bit odd setting; the parity must survive
    // because baud 0 leaves the base as it was.
    const termios kept = modbus_termios(odd_two, 0, 8, 0, 0);
    EXPECT_EQ(termios_baud(kept), 9600u) << "baud 0 keeps speed and framing";
    EXPECT_TRUE(kept.c_cflag & PARODD);
}

TEST(Controller, ProgramBlocks) {
    // Between numbers 0 and 1 the start moves by 200 for first arguments 1 and 3, and by 100 for
    // 2.
    EXPECT_EQ(program_block_start(1, 0), 44968);
    EXPECT_EQ(program_block_start(2, 0), 6134);
    EXPECT_EQ(program_block_start(3, 0), 44972);
    EXPECT_EQ(program_block_start(1, 1), 45168);
    EXPECT_EQ(program_block_start(2, 1), 6234);
    EXPECT_EQ(program_block_start(3, 1), 45172);
    // 200 * 400 + 44968 = 124968, which wraps to 59432 and so still fits a 16-bit address.
    EXPECT_EQ(program_block_start(1, 400), (200 * 400 + 44968) % 65536) << "modulo 65536";
}
