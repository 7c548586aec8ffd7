// A2BYTE through the device runtime: bytes to an analog value and back, against the formats
// computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

// Drives one A2BYTE block with five analog inputs: the first four are bytes that combine into
// output 1, the fifth is a value split into outputs 2 to 5. Two configuration words select the
// format of each direction separately. The tests write them before the start, since the block
// takes up its configuration only at init.
constexpr int kA2byte = 2;

// Expected A2BYTE results computed independently from the formats' definitions.
float bits_to_float(uint32_t w) {
    float f;
    // Copies the bit pattern; a cast would convert the number, and a pointer cast would break the
    // aliasing rules.
    std::memcpy(&f, &w, sizeof f);
    return f;
}

TEST(A2byte, InputFormats) {
    struct Case {
        int16_t format;
        float b1, b2, b3, b4;
        float y;
    };
    // The low byte comes first: in format 3, 52 + 200 * 256 = 51252, which as a signed 16-bit
    // number is 51252 - 65536 = -14284.
    const Case cases[] = {
        {0, 12.5f, 0, 0, 0, 12.5f},  // fractions pass in the unsigned formats
        {1, 200, 0, 0, 0, -56},
        {1, -1.7f, 0, 0, 0, -1},
        {2, 0x34, 0x12, 0, 0, 0x1234},
        {3, 52, 200, 0, 0, -14284},
        {4, 1, 2, 3, 4, static_cast<float>(0x04030201)},
        {5, 255, 255, 255, 255, -1},
        {5, 0, 0, 0, 0x80, static_cast<float>(static_cast<int32_t>(0x80000000u))},
        {6, 0, 0, 128, 63, 1.0f},
        {6, 0x00, 0x00, 0xC0, 0x7F, bits_to_float(0x7FC00000u)}, // a NaN pattern passes through
    };
    for (const Case& c : cases) {
        BlockBench b(kA2byte, 5);
        b.set_config({c.format, 0});
        b.rt.start();
        b.run({c.b1, c.b2, c.b3, c.b4, 0});
        // NaN compares unequal even to itself, so this case needs its own check.
        if (std::isnan(c.y)) {
            EXPECT_TRUE(std::isnan(b.out(1))) << c.format;
        } else {
            EXPECT_FLOAT_EQ(b.out(1), c.y) << "format " << c.format;
        }
    }
}

TEST(A2byte, OutputFormats) {
    struct Case {
        int16_t format;
        float x;
        std::vector<float> bytes;
    };
    // Fractions are cut before the split: 300.7 becomes 300, whose low byte is 300 - 256 = 44.
    const Case cases[] = {
        {0, 300.7f, {44, 0, 0, 0}},
        {1, -1, {255, 0, 0, 0}},
        {3, -2, {254, 255, 0, 0}},
        {4, static_cast<float>(0x01020304), {4, 3, 2, 1}},
        {5, -1, {255, 255, 255, 255}},
        {6, 1.0f, {0, 0, 128, 63}},
        {4, 1e20f, {255, 255, 255, 255}}, // saturates: low 32 bits of the largest integer
        {4, kNaN, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        BlockBench b(kA2byte, 5);
        b.set_config({0, c.format});
        b.rt.start();
        b.run({0, 0, 0, 0, c.x});
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(b.out(2 + i), c.bytes[static_cast<std::size_t>(i)]) << "format " << c.format << " byte " << i + 1;
        }
    }
}

TEST(A2byte, FloatRoundTrip) {
    BlockBench b(kA2byte, 5);
    b.set_config({6, 6});
    b.rt.start();
    b.run({0, 0, 0, 0, -123.25f});
    const float bytes[] = {b.out(2), b.out(3), b.out(4), b.out(5)};
    // The value input is now 0, so output 1 can come only from the four bytes.
    b.run({bytes[0], bytes[1], bytes[2], bytes[3], 0});
    EXPECT_FLOAT_EQ(b.out(1), -123.25f);
}

TEST(A2byte, UnknownInputFormatKeepsY1AndConfigurationWaitsForInit) {
    BlockBench b(kA2byte, 5);
    b.rt.start();
    b.run({7, 0, 0, 0, 0});
    EXPECT_FLOAT_EQ(b.out(1), 7.0f);
    int16_t bad = 0;
    // Written while running: acts only after the next init.
    ASSERT_EQ(b.rt.write(ParameterWriteMessage::single_short(kUnderTest, 3000, 2), &bad), 0);
    // Still the starting format, where the second byte does not count; format 2 gives 1 + 1 * 256
    // = 257.
    b.run({1, 1, 0, 0, 0});
    EXPECT_FLOAT_EQ(b.out(1), 1.0f);
    b.rt.start(true);
    b.run({1, 1, 0, 0, 0});
    EXPECT_FLOAT_EQ(b.out(1), 257.0f);
}

} // namespace
} // namespace zm::device
