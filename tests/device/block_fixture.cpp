/*
 * Each constructor lists the signal sources first and the block under test last, links them by
 * predecessor and loads the list into rt. The set_ methods then write values to the loaded block
 * under consecutive codes, and run or cycle puts inputs on the sources' outputs and calculates the
 * block under test alone. The sources are not calculated here, so nothing overwrites the values a
 * test has set. A load error is recorded as a non-fatal failure.
 */
#include "tests/device/block_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace zm::device {

namespace {
constexpr int kSourceType = 1; // ABSV: one analog output the test can set
constexpr int kDigitalSourceType = 61; // NOT: one digital output the test can set

// An index past the end of `wired` counts as connected, so an empty list connects every input.
// With {true, false} and three inputs, input 1 gets {0, 0} and input 2 its source's output 1.
InputSource source_of(const std::vector<bool>& wired, int i, int number) {
    const bool on = static_cast<std::size_t>(i) >= wired.size() || wired[static_cast<std::size_t>(i)];
    return on ? InputSource{static_cast<int16_t>(number), 1} : InputSource{0, 0};
}
} // namespace

BlockBench::BlockBench(int type, const Pins& pins)
    : rt(pins.build != nullptr ? pins.build() : blockserver::catalogue_ZB84N03()) {
    std::vector<BlockEntry> blocks;
    int previous = 0;
    BlockEntry under_test{type, kUnderTest, pins.slot, 0, {}, {}};
    for (int i = 0; i < pins.analog; ++i) {
        // Fifty analog sources fit before the numbers reach kFirstDigitalSource.
        const int number = kFirstSource + i;
        blocks.push_back({kSourceType, number, 1, previous, {{0, 0}}, {}});
        previous = number;
        under_test.analog.push_back(source_of(pins.analog_wired, i, number));
    }
    for (int i = 0; i < pins.digital; ++i) {
        const int number = kFirstDigitalSource + i;
        // The digital sources continue the analog chain: with two analog and one digital input the
        // order is 100, 101, 150.
        blocks.push_back({kDigitalSourceType, number, 1, previous, {}, {{0, 0}}});
        previous = number;
        under_test.digital.push_back(source_of(pins.digital_wired, i, number));
    }
    // The sources all sit in slot 1, so in another slot the block starts a chain of its own, with
    // predecessor 0.
    if (pins.slot != 1) {
        previous = 0;
    }
    under_test.predecessor = previous;
    blocks.push_back(under_test);
    const std::string error = rt.load(blocks);
    EXPECT_EQ(error, "");
}

void BlockBench::set_short_params(std::initializer_list<int16_t> values) {
    int16_t bad = 0;
    int16_t code = blockserver::kCodeShortParam;
    for (int16_t v : values) {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_short(kUnderTest, code++, v), &bad), 0) << v;
    }
}

void BlockBench::set_float_config(std::initializer_list<float> values) {
    int16_t bad = 0;
    int16_t code = blockserver::kCodeFloatConfig;
    for (float v : values) {
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_float(kUnderTest, code++, v), &bad), 0) << v;
    }
}

void BlockBench::cycle(std::initializer_list<float> analog, std::initializer_list<int16_t> digital) {
    int i = 0;
    for (float v : analog) {
        // A list shorter than the inputs leaves the remaining sources at their earlier outputs.
        rt.unit(kFirstSource + i++).set_aout(1, v);
    }
    i = 0;
    for (int16_t v : digital) {
        rt.unit(kFirstDigitalSource + i++).set_dout(1, v);
    }
    rt.calc(kUnderTest);
}

BlockBench::BlockBench(int type, int inputs, std::vector<bool> wired) {
    // A list that is not empty needs an entry for every input, because it is indexed directly
    // below.
    if (wired.empty()) {
        wired.assign(static_cast<std::size_t>(inputs), true);
    }
    std::vector<BlockEntry> blocks;
    int previous = 0;
    std::vector<InputSource> sources;
    for (int i = 0; i < inputs; ++i) {
        const int number = kFirstSource + i;
        blocks.push_back({kSourceType, number, 1, previous, {{0, 0}}, {}});
        previous = number;
        sources.push_back(wired[static_cast<std::size_t>(i)] ? InputSource{static_cast<int16_t>(number), 1}
                                                              : InputSource{0, 0});
    }
    blocks.push_back({type, kUnderTest, 1, previous, sources, {}});
    const std::string error = rt.load(blocks);
    EXPECT_EQ(error, "");
}

void BlockBench::set_params(std::initializer_list<float> values) {
    int16_t bad = 0;
    int16_t code = blockserver::kCodeFloatParam;
    for (float v : values) {
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_float(kUnderTest, code++, v), &bad), 0) << v;
    }
}

void BlockBench::set_config(std::initializer_list<int16_t> values) {
    int16_t bad = 0;
    int16_t code = blockserver::kCodeShortConfig;
    for (int16_t v : values) {
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_short(kUnderTest, code++, v), &bad), 0) << v;
    }
}

void BlockBench::run(std::initializer_list<float> inputs) {
    int i = 0;
    for (float v : inputs) {
        rt.unit(kFirstSource + i++).set_aout(1, v);
    }
    rt.calc(kUnderTest);
}

} // namespace zm::device
