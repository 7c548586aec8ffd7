#include "tests/device/block_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace zm::device {

namespace {
constexpr int kSourceType = 1; // ABSV: one analog output the test can set
} // namespace

BlockBench::BlockBench(int type, int inputs, std::vector<bool> wired) {
    if (wired.empty()) {
        wired.assign(static_cast<std::size_t>(inputs), true);
    }
    std::vector<BlockSpec> blocks;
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
