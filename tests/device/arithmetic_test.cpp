// ABSV, ADSU, MUDI and A2BYTE driven through the device runtime: inputs in, one calc,
// outputs against values computed here independently.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "blockserver/core/instances.h"
#include "device/device_runtime.h"

namespace zm::device {
namespace {

constexpr int kAbsv = 1;
constexpr int kA2byte = 2;
constexpr int kAdsu = 3;
constexpr int kMudi = 5;
constexpr int kUnderTest = 200;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Signal sources are ABSV blocks 100.. whose outputs the test sets; the block under test
// (number 200) takes its analog inputs from them, unless marked unwired.
class Bench {
public:
    Bench(int type, int inputs, std::vector<bool> wired = {}) {
        if (wired.empty()) {
            wired.assign(static_cast<std::size_t>(inputs), true);
        }
        std::vector<BlockSpec> blocks;
        int previous = 0;
        std::vector<InputSource> sources;
        for (int i = 0; i < inputs; ++i) {
            const int number = 100 + i;
            blocks.push_back({kAbsv, number, 1, previous, {{0, 0}}, {}});
            previous = number;
            sources.push_back(wired[static_cast<std::size_t>(i)] ? InputSource{static_cast<int16_t>(number), 1}
                                                                  : InputSource{0, 0});
        }
        blocks.push_back({type, kUnderTest, 1, previous, sources, {}});
        const std::string error = rt.load(blocks);
        EXPECT_EQ(error, "");
    }

    void set_params(std::initializer_list<float> values) {
        int16_t bad = 0;
        int16_t code = blockserver::kCodeFloatParam;
        for (float v : values) {
            ASSERT_EQ(rt.write(ParameterWriteMessage::single_float(kUnderTest, code++, v), &bad), 0) << v;
        }
    }

    void set_config(std::initializer_list<int16_t> values) {
        int16_t bad = 0;
        int16_t code = blockserver::kCodeShortConfig;
        for (int16_t v : values) {
            ASSERT_EQ(rt.write(ParameterWriteMessage::single_short(kUnderTest, code++, v), &bad), 0) << v;
        }
    }

    // Sets the inputs (source outputs) and runs the block's calc once.
    void run(std::initializer_list<float> inputs) {
        int i = 0;
        for (float v : inputs) {
            rt.unit(100 + i++).set_aout(1, v);
        }
        rt.calc(kUnderTest);
    }

    float out(int n) { return rt.unit(kUnderTest).aout(n); }

    DeviceRuntime rt;
};

TEST(Absv, Cases) {
    struct Case {
        float x, a, a0, y;
    };
    const Case cases[] = {
        {-3.0f, 2.0f, 1.0f, 5.0f},
        {4.0f, 1.0f, -10.0f, 6.0f},
        {-2e37f, 1.0f, 0.0f, 1.5e37f},  // large negative shows as positive over-range
        {2e37f, 1.0f, 0.0f, 1.5e37f},
        {1.4e37f, 1.0f, 0.0f, 1.4e37f},
        {kNaN, 1.0f, 0.0f, 1.5e37f},
    };
    for (const Case& c : cases) {
        Bench b(kAbsv, 1);
        b.set_params({c.a, c.a0}); // offline: parameters act at once
        b.rt.start();
        b.run({c.x});
        EXPECT_FLOAT_EQ(b.out(1), c.y) << c.x << " " << c.a << " " << c.a0;
    }
}

TEST(Absv, UnwiredInputReadsZero) {
    Bench b(kAbsv, 1, {false});
    b.set_params({5.0f, -2.0f});
    b.rt.start();
    b.rt.calc(kUnderTest);
    EXPECT_FLOAT_EQ(b.out(1), 2.0f);
}

TEST(Adsu, Cases) {
    struct Case {
        float x1, x2, x3, x4, y;
    };
    const Case cases[] = {
        {1, 2, 3, 4, 1 * 1.5f + 2 * 2.0f + 3 * -1.0f + 4 * 0.5f + 10},
        {-2e37f, 0, 0, 0, -1.5e37f},
        {2e37f, 0, 0, 0, 1.5e37f},
        {kNaN, 0, 0, 0, -1.5e37f}, // an invalid sum shows as the negative mark
    };
    for (const Case& c : cases) {
        Bench b(kAdsu, 4);
        if (std::isnan(c.x1) || std::fabs(c.x1) > 1e36f) {
            b.set_params({1, 1, 1, 1, 0});
        } else {
            b.set_params({1.5f, 2.0f, -1.0f, 0.5f, 10.0f});
        }
        b.rt.start();
        b.run({c.x1, c.x2, c.x3, c.x4});
        EXPECT_FLOAT_EQ(b.out(1), c.y) << c.x1;
    }
}

TEST(Mudi, Cases) {
    struct Case {
        std::vector<bool> wired;
        std::vector<float> params; // a b c a0 b0 c0
        std::vector<float> inputs;
        float y;
    };
    const Case cases[] = {
        {{true, true, true}, {2, 3, 1, 1, 0, 1}, {2, 4, 1}, (4.0f * 3 + 0) * (2.0f * 2 + 1) / (1 * 1 + 1)},
        {{true, true, true}, {1, 1, 0, 0, 0, 0}, {5, 5, 5}, 1.5e37f},      // zero denominator
        {{true, true, true}, {1, 1, 1, 0, 0, 0}, {1, 1, 1e-38f}, 1.5e37f}, // inside +-1e-37
        {{true, true, false}, {2, 3, 1, 1, 0, 0}, {2, 4}, (4.0f * 3) * (2.0f * 2 + 1)}, // X3 reads 1.0
        {{true, true, false}, {1, 1, 1, 0, 0, 2}, {3, 4}, 12.0f / 2},   // X3 reads 0.0
        {{false, false, false}, {2, 3, 4, 0, 0, 0}, {}, 2.0f * 3 / 4},  // every factor alone
        {{true, true, true}, {1, 1, 1, 0, 0, 0}, {-1e30f, 1e30f, 1e-20f}, -1.5e37f},
        {{true, true, true}, {1, 1, 1, 0, 0, 0}, {1e30f, 1e30f, 1e-20f}, 1.5e37f},
    };
    for (const Case& c : cases) {
        Bench b(kMudi, 3, c.wired);
        b.rt.go_offline();
        int16_t bad = 0;
        for (int i = 0; i < 6; ++i) {
            ASSERT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, static_cast<int16_t>(1000 + i),
                                                                    c.params[static_cast<std::size_t>(i)]),
                                 &bad),
                      0);
        }
        b.rt.start();
        int i = 0;
        for (float v : c.inputs) {
            b.rt.unit(100 + i++).set_aout(1, v);
        }
        b.rt.calc(kUnderTest);
        EXPECT_FLOAT_EQ(b.out(1), c.y) << "case with y " << c.y;
    }
}

TEST(Mudi, OffsetChangedOnlineRewiresAnUnwiredInput) {
    Bench b(kMudi, 3, {true, true, false});
    b.set_params({1, 1, 1, 0, 0, 0});
    b.rt.start();
    b.run({3, 4});
    EXPECT_FLOAT_EQ(b.out(1), 12.0f); // X3 reads 1.0
    int16_t bad = 0;
    ASSERT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, 1005, 2.0f), &bad), 0);
    b.run({3, 4}); // applies c0 = 2 at the end of this calc
    b.run({3, 4});
    EXPECT_FLOAT_EQ(b.out(1), 6.0f) << "with c0 = 2 the unwired X3 reads 0.0";
}

// Output 1 of a block, found through its template parsed here rather than through anything
// the server keeps.
float parsed_output1(int block) {
    const blockserver::InstanceSlot& slot = blockserver::state().instances[block];
    const blockserver::CatalogueRow& row = blockserver::catalogue_row(blockserver::pool_word(slot.data + 2));
    const auto l = blockserver::instance_layout(row, blockserver::read_template(row.block_template));
    return blockserver::pool_float(slot.data + l.analog_outputs);
}

// One runtime loads engineering after engineering; the slots change types, and records move
// in the pool. Each pass must run the block's own calc on its own record.
TEST(Engineering, ReusedSlotsCalcAsTheirNewType) {
    DeviceRuntime rt;
    int16_t bad = 0;
    auto write = [&](int block, int16_t code, float v) {
        return rt.write(ParameterWriteMessage::single_float(static_cast<int16_t>(block), code, v), &bad);
    };
    // ADSU 100 gives y0 = 5 from unwired inputs; A2BYTE 200 copies it to Y1 and Obyte1.
    ASSERT_EQ(rt.load({{kAdsu, 100, 1, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, {}},
                       {kA2byte, 200, 1, 100, {{100, 1}, {100, 1}, {100, 1}, {100, 1}, {100, 1}}, {}}}),
              "");
    ASSERT_EQ(write(100, 1004, 5.0f), 0);
    rt.start();
    rt.tick();
    EXPECT_FLOAT_EQ(parsed_output1(200), 5.0f);
    EXPECT_FLOAT_EQ(rt.unit(200).aout(2), 5.0f);

    // ABSV 100 gives |a0| = 7; MUDI 200 gives (1 * b + b0) * (7 * a + a0) / (1 * c + c0) with the
    // unwired X2 and X3 reading 1.0. Left-over A2BYTE would copy the 7.
    ASSERT_EQ(rt.load({{kAbsv, 100, 1, 0, {{0, 0}}, {}}, {kMudi, 200, 1, 100, {{100, 1}, {0, 0}, {0, 0}}, {}}}), "");
    EXPECT_EQ(write(100, 1002, 1.0f), blockserver::kWriteUnknownCode) << "ABSV has two parameters";
    ASSERT_EQ(write(100, 1001, -7.0f), 0);
    ASSERT_EQ(write(200, 1000, 2.0f), 0);
    rt.start();
    rt.tick();
    EXPECT_FLOAT_EQ(parsed_output1(100), 7.0f);
    EXPECT_FLOAT_EQ(parsed_output1(200), 14.0f);
    // Online, c0 waits for the end of the next calc, which rewires the unwired X3 to 0.0.
    ASSERT_EQ(write(200, 1005, 3.0f), 0);
    rt.tick();
    rt.tick();
    EXPECT_FLOAT_EQ(parsed_output1(200), 14.0f / 3.0f);

    // Slot 100 empty, slot 200 an A2BYTE again, now first in its chain.
    ASSERT_EQ(rt.load({{kA2byte, 200, 1, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, {}}}), "");
    EXPECT_FALSE(rt.unit(100).valid());
    rt.start();
    rt.unit(200).set_aout(1, 9.0f);
    rt.tick();
    EXPECT_FLOAT_EQ(parsed_output1(200), 0.0f) << "Y1 follows the unwired Ibyte1";
}

// Expected A2BYTE results computed independently from the formats' definitions.
float bits_to_float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

TEST(A2byte, InputFormats) {
    struct Case {
        int16_t format;
        float b1, b2, b3, b4;
        float y;
    };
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
        Bench b(kA2byte, 5);
        b.set_config({c.format, 0});
        b.rt.start();
        b.run({c.b1, c.b2, c.b3, c.b4, 0});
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
        Bench b(kA2byte, 5);
        b.set_config({0, c.format});
        b.rt.start();
        b.run({0, 0, 0, 0, c.x});
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(b.out(2 + i), c.bytes[static_cast<std::size_t>(i)]) << "format " << c.format << " byte " << i + 1;
        }
    }
}

TEST(A2byte, FloatRoundTrip) {
    Bench b(kA2byte, 5);
    b.set_config({6, 6});
    b.rt.start();
    b.run({0, 0, 0, 0, -123.25f});
    const float bytes[] = {b.out(2), b.out(3), b.out(4), b.out(5)};
    b.run({bytes[0], bytes[1], bytes[2], bytes[3], 0});
    EXPECT_FLOAT_EQ(b.out(1), -123.25f);
}

TEST(A2byte, UnknownInputFormatKeepsY1AndConfigurationWaitsForInit) {
    Bench b(kA2byte, 5);
    b.rt.start();
    b.run({7, 0, 0, 0, 0});
    EXPECT_FLOAT_EQ(b.out(1), 7.0f);
    int16_t bad = 0;
    // Written while running: acts only after the next init.
    ASSERT_EQ(b.rt.write(ParameterWriteMessage::single_short(kUnderTest, 3000, 2), &bad), 0);
    b.run({1, 1, 0, 0, 0});
    EXPECT_FLOAT_EQ(b.out(1), 1.0f);
    b.rt.start(true);
    b.run({1, 1, 0, 0, 0});
    EXPECT_FLOAT_EQ(b.out(1), 257.0f);
}

} // namespace
} // namespace zm::device
