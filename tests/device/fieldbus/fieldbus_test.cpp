// The serial fieldbus and telegram blocks through the device runtime: L1READ and L1WRIT
// answer the telegram services' data-port codes, DPREAD and DPWRIT meet the fieldbus master
// in the exchange area (big-endian records written by hand from IEEE 754, checked with
// Python's struct.pack('>f')), and MBDATA reaches the parameters of other blocks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "blockserver/core/parameter_write.h"
#include "tests/device/fieldbus/fieldbus_bench.h"

namespace zm::device {
namespace {

using namespace test;
using Record = std::array<uint8_t, 26>;

// These are block types, the first argument of Engineering::add. The analog sources also start at
// 100, but as block numbers in the second argument, so the equal values do not clash.
constexpr int kL1read = 100, kL1writ = 101, kDpread = 102, kDpwrit = 103, kMbdata = 104;

// Codes 0 and -1 return six digital inputs each, packed into one byte with the first input as bit
// 0. Codes -2 to -8 return analog inputs 1 to 7.
TEST(L1read, PacksTheDigitalInputsAndReadsTheAnalogOnesLimited) {
    DeviceRuntime rt;
    Engineering e(7, 12);
    e.add(kL1read, 3, analog_sources(7), digital_sources(12));
    e.load(rt);
    // Inputs 1, 3 and 6 of the first group give 1 + 4 + 32 = 37; inputs 2 and 6 of the second give
    // 2 + 32 = 34.
    set_digital(rt, {1, 0, 1, 0, 0, 1, /* B: */ 0, 1, 0, 0, 0, 1});
    // 2e6 and 1e30 lie above the limit and must both read back as 999999, while -2.5 passes
    // unchanged.
    set_analog(rt, {2e6f, -2.5f, 0, 0, 0, 0, 1e30f});
    rt.calc(3);
    struct Case {
        int code;
        float value;
        int length;
    };
    for (const Case& c : {Case{0, 1 + 4 + 32, 1}, Case{-1, 2 + 32, 1}, Case{-2, 999999.0f, 4},
                          Case{-3, -2.5f, 4}, Case{-8, 999999.0f, 4}}) {
        float v = 0;
        int length = 0;
        EXPECT_EQ(rt.fieldbus().port_read(3, c.code, &v, &length), 0) << c.code;
        EXPECT_EQ(v, c.value) << c.code;
        EXPECT_EQ(length, c.length) << c.code;
    }
    float v = 0;
    for (int code : {1, -9, 300}) {
        EXPECT_EQ(rt.fieldbus().port_read(3, code, &v), blockserver::kWriteUnknownCode) << code;
    }
    // A restart clears the packed bytes until the next calc, also a warm one.
    rt.start(true);
    EXPECT_EQ(rt.fieldbus().port_read(3, 0, &v), 0);
    EXPECT_EQ(v, 0.0f);
}

// A port write is readable at once under the negated code, but the outputs follow only after two
// calcs. Code 300 carries the digital outputs as bits, and 300 + n carries analog output n.
TEST(L1writ, WrittenValuesReachTheOutputsInTheSecondCalc) {
    DeviceRuntime rt;
    Engineering e(0, 0);
    e.add(kL1writ, 4);
    e.load(rt);
    FieldbusInterfaces& f = rt.fieldbus();
    EXPECT_EQ(f.port_write(4, 300, -1.0f), blockserver::kWriteOutOfLimits);
    // The fraction is dropped: 5.9 is stored as 5, which is 1 + 4 and so sets outputs 1 and 3
    // below.
    EXPECT_EQ(f.port_write(4, 300, 5.9f), 0);
    EXPECT_EQ(f.port_write(4, 301, 1e6f), blockserver::kWriteOutOfLimits);
    // Together with the next write this pins the lower limit as inclusive: -29999.5 is refused,
    // -29999 accepted.
    EXPECT_EQ(f.port_write(4, 302, -29999.5f), blockserver::kWriteOutOfLimits);
    EXPECT_EQ(f.port_write(4, 308, -29999.0f), 0);
    EXPECT_EQ(f.port_write(4, 309, 1.0f), blockserver::kWriteUnknownCode);
    float v = 0;
    EXPECT_EQ(f.port_read(4, -300, &v), 0);
    EXPECT_EQ(v, 5.0f);
    EXPECT_EQ(f.port_read(4, -308, &v), 0);
    EXPECT_EQ(v, -29999.0f);

    const blocks::Unit u = rt.unit(4);
    rt.calc(4);
    EXPECT_EQ(u.dout(1), 0) << "the first calc still shows the old state";
    EXPECT_EQ(u.aout(8), 0.0f);
    rt.calc(4);
    for (int n = 1; n <= 15; ++n) {
        EXPECT_EQ(u.dout(n), n == 1 || n == 3 ? 1 : 0) << "z " << n;
    }
    EXPECT_EQ(u.aout(8), -29999.0f);

    // A warm start keeps the outputs (the record is rebuilt from them); a cold one clears them.
    rt.start(true);
    rt.calc(4);
    EXPECT_EQ(u.dout(3), 1);
    EXPECT_EQ(u.aout(8), -29999.0f);
    EXPECT_EQ(f.port_read(4, -300, &v), 0);
    EXPECT_EQ(v, 5.0f);
}

// Builds the 26 bytes as two bit bytes followed by floats at offsets 2, 6, ... 22. At most six
// floats fit (2 + 6 * 4 = 26), and omitted ones stay zero. The float bytes are copied as given, so
// the host's byte order plays no part.
Record record(uint8_t byte0, uint8_t byte1, std::initializer_list<std::array<uint8_t, 4>> floats) {
    Record r{};
    r[0] = byte0;
    r[1] = byte1;
    int at = 2;
    for (const auto& f : floats) {
        std::memcpy(&r[static_cast<std::size_t>(at)], f.data(), 4);
        at += 4;
    }
    return r;
}

// struct.pack('>f', v) for the values the tests use.
constexpr std::array<uint8_t, 4> kOne{0x3f, 0x80, 0x00, 0x00};
constexpr std::array<uint8_t, 4> kMinus2p5{0xc0, 0x20, 0x00, 0x00};
constexpr std::array<uint8_t, 4> kHundred{0x42, 0xc8, 0x00, 0x00};
constexpr std::array<uint8_t, 4> kTenMillion{0x4b, 0x18, 0x96, 0x80};
constexpr std::array<uint8_t, 4> kFifth32nds{0x3e, 0x20, 0x00, 0x00}; // 0.15625
// kTop and kBottom are the outermost values the DPWRIT test expects to be accepted; kTenMillion
// and kBelow lie outside them.
constexpr std::array<uint8_t, 4> kTop{0x49, 0x74, 0x23, 0xf0};       // 999999
constexpr std::array<uint8_t, 4> kBottom{0xc6, 0xea, 0x5e, 0x00};    // -29999
constexpr std::array<uint8_t, 4> kBelow{0xc6, 0xea, 0x60, 0x00};     // -30000

TEST(Dpread, FillsItsRecordWithBigEndianFloatsAndShowsTheStatusBits) {
    DeviceRuntime rt;
    Engineering e(6, 16);
    e.add(kDpread, 2, analog_sources(6), digital_sources(16));
    e.load(rt);
    // Unlike L1READ, DPREAD does not limit its values: 1e7 must arrive in the record as it is.
    set_analog(rt, {1.0f, -2.5f, 100.0f, 1e7f, 0.15625f, 999999.0f});
    // Any nonzero input counts as set, so 7 and -1 yield a bit just as 1 does. Inputs 1 and 8 give
    // 0x81, inputs 10 and 16 give 0x82.
    set_digital(rt, {1, 0, 0, 0, 0, 0, 0, 7, /* 9.. */ 0, -1, 0, 0, 0, 0, 0, 1});
    // 0x0A has bits 1 and 3 set, which appear on outputs 2 and 4 after the calc.
    rt.fieldbus().set_dp_status(0x0A);
    rt.calc(2);
    EXPECT_EQ(rt.fieldbus().dp_record(2),
              record(0x81, 0x82, {kOne, kMinus2p5, kHundred, kTenMillion, kFifth32nds, kTop}));
    EXPECT_EQ(rt.fieldbus().dp_record(1), Record{}) << "block 2 owns record 2 only";
    const blocks::Unit u = rt.unit(2);
    EXPECT_EQ((std::array<int16_t, 4>{u.dout(1), u.dout(2), u.dout(3), u.dout(4)}),
              (std::array<int16_t, 4>{0, 1, 0, 1}));
}

// Block 13 takes its data from record 7, while dp_invalid is asked by block number. Output 21 is 1
// while all six values are in range, the opposite of dp_invalid.
TEST(Dpwrit, ValuesOutOfRangeKeepTheOutputAndSetTheInvalidFlag) {
    DeviceRuntime rt;
    Engineering e(0, 0);
    e.add(kDpwrit, 13);
    e.load(rt);
    FieldbusInterfaces& f = rt.fieldbus();
    const blocks::Unit u = rt.unit(13);
    f.set_dp_status(0x05);
    // 0x03 sets outputs 1 and 2, and 0x80 in the second byte sets output 16. The status 0x05 shows
    // on outputs 17 and 19.
    f.put_dp_record(7, record(0x03, 0x80, {kOne, kMinus2p5, kHundred, kBottom, kTop, kFifth32nds}));
    rt.calc(13);
    const float first[6] = {1.0f, -2.5f, 100.0f, -29999.0f, 999999.0f, 0.15625f};
    for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(u.aout(n), first[n - 1]) << "Y " << n;
    }
    for (int n = 1; n <= 16; ++n) {
        EXPECT_EQ(u.dout(n), n <= 2 || n == 16 ? 1 : 0) << "z " << n;
    }
    EXPECT_EQ((std::array<int16_t, 5>{u.dout(17), u.dout(18), u.dout(19), u.dout(20), u.dout(21)}),
              (std::array<int16_t, 5>{1, 0, 1, 0, 1}));
    EXPECT_EQ(f.dp_invalid(13), 0);

    // Only values 1 and 4 are out of range. The others must still be taken over, so output 2 moves
    // from -2.5 to 1 although the record is flagged invalid.
    f.put_dp_record(7, record(0, 0, {kTenMillion, kOne, kOne, kBelow, kOne, kOne}));
    rt.calc(13);
    EXPECT_EQ(u.aout(1), 1.0f) << "1e7 keeps the last good value";
    EXPECT_EQ(u.aout(4), -29999.0f) << "-30000 keeps the last good value";
    EXPECT_EQ(u.aout(2), 1.0f);
    EXPECT_EQ(u.dout(21), 0);
    EXPECT_EQ(f.dp_invalid(13), 1);
    EXPECT_EQ(f.dp_invalid(12), 0);
}

// MBDATA over a SAFE block (8 short then 8 float parameters) at 300.
class Mbdata : public ::testing::Test {
protected:
    // The target pairs are written between load and start because MBDATA adopts them at init.
    // SAFE's floats follow its eight shorts, so number 11 is float 3 and 17 is one past the end.
    void SetUp() override {
        Engineering e(0, 0);
        e.add(94, 300, std::vector<InputSource>(8, kOpen), std::vector<InputSource>(9, kOpen));
        e.add(kMbdata, 57);
        e.load(rt, false);
        int16_t bad = 0;
        // Slots: 1 short 2 of SAFE, 2 float 3 of SAFE, 3 a block without instance, 4 beyond the
        // parameters, 5 block 0.
        const int16_t pairs[] = {300, 2, 300, 11, 400, 1, 300, 17, 0, 1};
        // Each slot takes two consecutive codes, target block first and parameter number second,
        // so slot n begins at this base + 2 * (n - 1).
        int16_t code = blockserver::kCodeShortConfig;
        for (int16_t v : pairs) {
            ASSERT_EQ(rt.write(blockserver::ParameterWriteMessage::single_short(57, code++, v), &bad), 0);
        }
        ASSERT_TRUE(rt.start());
        rt.go_offline();
    }
    // GoogleTest constructs a new fixture for each test, so parameters changed in one test do not
    // carry over to the next.
    DeviceRuntime rt;
};

// Slot n is written with code 299 + n and read with its negative. Both act on the target directly,
// without a calc; only MBDATA's own outputs need one.
TEST_F(Mbdata, ReadsAndWritesTheNamedParameters) {
    FieldbusInterfaces& f = rt.fieldbus();
    EXPECT_EQ(f.port_write(57, 300, 1.7f), 0) << "rounding would give 2, outside SAFE's 0..1";
    EXPECT_EQ(rt.unit(300).sp(2), 1) << "a short target receives the truncated value";
    EXPECT_EQ(f.port_write(57, 301, 12.25f), 0);
    EXPECT_EQ(rt.unit(300).fp(3), 12.25f);
    float v = 0;
    EXPECT_EQ(f.port_read(57, -300, &v), 0);
    EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(f.port_read(57, -301, &v), 0);
    EXPECT_EQ(v, 12.25f);
    rt.calc(57);
    EXPECT_EQ(rt.unit(57).aout(1), 1.0f);
    EXPECT_EQ(rt.unit(57).aout(2), 12.25f);
}

TEST_F(Mbdata, EmptySlotsReadZeroAndRefuseOrPassCodeZero) {
    FieldbusInterfaces& f = rt.fieldbus();
    struct Case {
        int slot;
        uint8_t write;
    };
    // No instance and block 0: 103; a number beyond the target's parameters reaches the
    // target with code 0, which SAFE does not know.
    for (const Case& c : {Case{3, 103}, Case{5, 103}, Case{4, blockserver::kWriteUnknownCode}}) {
        // Starts at -1 so that the zero below must come from the read, which succeeds even for a
        // slot without a usable target.
        float v = -1;
        EXPECT_EQ(f.port_read(57, -299 - c.slot, &v), 0) << c.slot;
        EXPECT_EQ(v, 0.0f) << c.slot;
        EXPECT_EQ(f.port_write(57, 299 + c.slot, 1.0f), c.write) << c.slot;
    }
    rt.calc(57);
    EXPECT_EQ(rt.unit(57).aout(3), 0.0f);
    EXPECT_EQ(f.port_write(57, 316, 1.0f), blockserver::kWriteUnknownCode);
}

// Slot 1 is pointed at block 0 while running. It keeps reaching SAFE until the restart, then
// refuses writes with 103 like the empty slots.
TEST_F(Mbdata, PairsChangeOnlyAtTheNextInit) {
    int16_t bad = 0;
    ASSERT_EQ(rt.write(blockserver::ParameterWriteMessage::single_short(57, 3000, 0), &bad), 0);
    float v = 0;
    rt.fieldbus().port_write(57, 300, 1.0f);
    EXPECT_EQ(rt.fieldbus().port_read(57, -300, &v), 0);
    EXPECT_EQ(v, 1.0f);
    rt.start(true);
    EXPECT_EQ(rt.fieldbus().port_write(57, 300, 1.0f), 103);
    // A parameter number of 100 is refused when the pair is written, whereas SetUp's 17 was
    // accepted and only failed on use.
    EXPECT_EQ(rt.write(blockserver::ParameterWriteMessage::single_short(57, 3001, 100), &bad),
              blockserver::kWriteOutOfLimits);
}

} // namespace
} // namespace zm::device
