// 2OF3 through the device runtime: the vote over wired and not failed inputs, the weighted
// mean and its total weight, the error outputs, "off", and weights that cancel out.
#include <gtest/gtest.h>

#include <vector>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int k2of3 = 38;
constexpr float kOver = 1.5e37f;

// The mean computed here in long double, as an independent reference.
float mean(std::initializer_list<std::pair<long double, long double>> xw) {
    long double s = 0;
    long double w = 0;
    for (const auto& [x, wi] : xw) {
        s += x * wi;
        w += wi;
    }
    // There is no guard for a zero sum, so callers must pass weights that don't cancel out.
    return static_cast<float>(s / w);
}

// One row is one cycle on a fresh block. The vectors are indexed without a check, so a row needs
// six entries in `wired` and `in` and four in `digital`.
struct Case {
    const char* what;
    std::vector<bool> wired;       // X1, X1mult, X2, X2mult, X3, X3mult
    std::vector<float> in;         // same order
    std::vector<int16_t> digital;  // fail 1..3, off
    // The distance up to which two inputs agree: with 1, 10 and 10.8 agree while 10 and 11.5 do
    // not.
    float diff;
    // The expected output value and the total of the weights that went into it; with "off" it is
    // the weight of the one input passed.
    float y, casc;
    // With "off" the rows expect err1 0 and err2 1 whatever has failed; otherwise they follow from
    // the vote.
    int16_t err1, err2;
};

// The parameter is written before the start, and a single cycle gives the result, so no row
// depends on an earlier one.
void run_two_of_three(const Case& c, const blockserver::BuildData& (*build)() = nullptr) {
    BlockBench b(k2of3, {.analog = 6, .digital = 4, .analog_wired = c.wired, .build = build});
    b.set_params({c.diff});
    b.rt.start();
    b.cycle({c.in[0], c.in[1], c.in[2], c.in[3], c.in[4], c.in[5]},
            {c.digital[0], c.digital[1], c.digital[2], c.digital[3]});
    // The float comparison allows a few units in the last place, since the block may round the
    // mean differently from the reference.
    EXPECT_FLOAT_EQ(b.out(1), c.y) << c.what;
    EXPECT_FLOAT_EQ(b.out(2), c.casc) << c.what;
    EXPECT_EQ(b.dout(1), c.err1) << c.what;
    EXPECT_EQ(b.dout(2), c.err2) << c.what;
}

const std::vector<bool> kAll(6, true);
// The three values are connected but their weight pins are open; the zeros the rows give for those
// pins must not reach the mean.
const std::vector<bool> kNoWeights = {true, false, true, false, true, false};
const std::vector<bool> kFirstTwo = {true, true, true, true, false, false};

TEST(TwoOfThree, Vote) {
    // An input is dropped only when it differs from both others. In "one pair differs" 10 and 11.5
    // are too far apart, but 10.8 lies within 1 of each, so all three count and the weight is 3.
    // In "outlier with weights" 50 goes and (10 * 1 + 12 * 3) / 4 = 11.5 stays, with weight 4.
    // When all differ, the mean is still taken over all of them, and both errors are set. The fail
    // value 3 shows that a failure need not be exactly 1.
    const Case cases[] = {
        {"odd one out", kAll, {10, 1, 10.5f, 1, 20, 1}, {0, 0, 0, 0}, 1, 10.25f, 2, 1, 0},
        {"all differ", kAll, {0, 1, 10, 1, 20, 1}, {0, 0, 0, 0}, 1, 10, 3, 1, 1},
        {"one pair differs", kAll, {10, 1, 10.8f, 1, 11.5f, 1}, {0, 0, 0, 0}, 1,
         mean({{10, 1}, {10.8f, 1}, {11.5f, 1}}), 3, 0, 0},
        {"outlier with weights", kAll, {10, 1, 12, 3, 50, 7}, {0, 0, 0, 0}, 5, 11.5f, 4, 1, 0},
        {"two apart", kFirstTwo, {10, 1, 20, 1, 0, 0}, {0, 0, 0, 0}, 1, 15, 2, 1, 1},
        {"two agree", kFirstTwo, {10, 2, 10.5f, 3, 0, 0}, {0, 0, 0, 0}, 1, mean({{10, 2}, {10.5f, 3}}), 5, 0, 0},
        {"unwired weights count 1", kNoWeights, {1, 0, 2, 0, 3, 0}, {0, 0, 0, 0}, 5, 2, 3, 0, 0},
        {"one failed of three", kAll, {10, 1, 99, 1, 12, 1}, {0, 3, 0, 0}, 5, 11, 2, 1, 0},
        {"two failed", kAll, {10, 1, 99, 1, 12, 4}, {0, 1, 1, 0}, 5, 10, 1, 1, 1},
        {"all failed", kAll, {10, 1, 10, 1, 10, 1}, {1, 1, 1, 0}, 5, kOver, 0, 1, 1},
        {"the only wired input failed", {false, false, true, true, false, false}, {0, 0, 4, 1, 0, 0},
         {0, 1, 0, 0}, 5, kOver, 0, 1, 0},
        {"a failed unwired input does not count", kFirstTwo, {10, 1, 11, 1, 0, 0}, {0, 0, 1, 0}, 5, 10.5f, 2, 0, 0},
        {"nothing wired", std::vector<bool>(6, false), {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0}, 1, 0, 0, 0, 0},
        {"off only at exactly 1", kFirstTwo, {10, 1, 20, 1, 0, 0}, {0, 0, 0, 2}, 1, 15, 2, 1, 1},
    };
    for (const Case& c : cases) {
        run_two_of_three(c);
    }
}

TEST(TwoOfThree, OffPassesOneInput) {
    // The output is one input unchanged, not a mean: with 10 and 10.5 agreeing, input 1 gives 10
    // and its own weight 2, not the sum 6. Where 2 and 3 agree against 1, input 2 is passed with
    // weight 3. If none agree, the first input not failed goes through. With all failed the value
    // is the over-range mark and the weight 0.
    const Case cases[] = {
        {"input 1 agrees with 3", kAll, {10, 2, 30, 3, 10.5f, 4}, {0, 0, 0, 1}, 1, 10, 2, 0, 1},
        {"2 and 3 agree", kAll, {10, 2, 30, 3, 30.5f, 4}, {0, 0, 0, 1}, 1, 30, 3, 0, 1},
        {"all differ", kAll, {10, 2, 20, 3, 30, 4}, {0, 0, 0, 1}, 1, 10, 2, 0, 1},
        {"1 failed", kAll, {10, 2, 20, 3, 30, 4}, {1, 0, 0, 1}, 1, 20, 3, 0, 1},
        {"only 3 left", kAll, {10, 2, 20, 3, 30, 4}, {1, 1, 0, 1}, 1, 30, 4, 0, 1},
        {"all failed", kAll, {10, 2, 20, 3, 30, 4}, {1, 1, 1, 1}, 1, kOver, 0, 0, 1},
        {"nothing wired", std::vector<bool>(6, false), {1, 1, 1, 1, 1, 1}, {0, 0, 0, 1}, 1, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        run_two_of_three(c);
    }
}

// X03..X01: a failed input loses its weight, the input in both differing pairs is dropped,
// and where no majority is left input 1 goes through with its weight input and "err 2".
// Unconnected inputs take part as 0 with weight 1.
TEST(TwoOfThree, OlderBuildsDecideByTable) {
    // The contrast with the vote above shows where no majority is left: "all apart" gives input 1
    // alone, 0 with weight 2, instead of the mean of all three. Input 1 is passed even when it has
    // failed itself, as in "three failed". In "one failed, the others agree" the mean is (10 * 1 +
    // 10.5 * 3) / 4 = 10.375. In the last row the open third input is 0, too far from 10 and 10.5,
    // so it is dropped and sets err1.
    const Case cases[] = {
        {"off passes input 1 before any failure", kAll, {10, 2, 30, 3, 10.5f, 4}, {1, 0, 0, 1}, 1, 10, 2, 0, 1},
        {"all agree", kAll, {10, 1, 10.5f, 1, 10.8f, 1}, {0, 0, 0, 0}, 1, mean({{10, 1}, {10.5f, 1}, {10.8f, 1}}), 3,
         0, 0},
        {"one pair apart keeps all three", kAll, {10, 1, 11.5f, 1, 10.8f, 1}, {0, 0, 0, 0}, 1,
         mean({{10, 1}, {11.5f, 1}, {10.8f, 1}}), 3, 0, 0},
        {"input 1 odd", kAll, {20, 1, 10, 1, 10.5f, 1}, {0, 0, 0, 0}, 1, 10.25f, 2, 1, 0},
        {"input 2 odd", kAll, {10, 1, 20, 1, 10.5f, 1}, {0, 0, 0, 0}, 1, 10.25f, 2, 1, 0},
        {"input 3 odd", kAll, {10, 1, 10.5f, 1, 20, 1}, {0, 0, 0, 0}, 1, 10.25f, 2, 1, 0},
        {"all apart", kAll, {0, 2, 10, 1, 20, 1}, {0, 0, 0, 0}, 1, 0, 2, 1, 1},
        {"one failed, the others agree", kAll, {10, 1, 99, 1, 10.5f, 3}, {0, 1, 0, 0}, 1, 10.375f, 4, 1, 0},
        {"one failed, the others apart", kAll, {10, 2, 20, 1, 30, 1}, {1, 0, 0, 0}, 1, 10, 2, 1, 1},
        {"two failed", kAll, {10, 2, 20, 1, 30, 1}, {0, 1, 1, 0}, 1, 10, 2, 1, 1},
        {"three failed", kAll, {10, 2, 20, 1, 30, 1}, {1, 1, 1, 0}, 1, 10, 2, 1, 1},
        {"unconnected weights are 1", kNoWeights, {1, 0, 2, 0, 3, 0}, {0, 0, 0, 0}, 5, 2, 3, 0, 0},
        {"off with an unconnected weight", kNoWeights, {5, 0, 2, 0, 3, 0}, {0, 0, 0, 1}, 5, 5, 1, 0, 1},
        {"an unconnected input counts as 0", kFirstTwo, {10, 1, 10.5f, 1, 0, 0}, {0, 0, 0, 0}, 1, 10.25f, 2, 1, 0},
    };
    for (const Case& c : cases) {
        run_two_of_three(c, blockserver::catalogue_ZB84X03);
    }
    // Only the first row, "off" with input 1 failed, is run on this build.
    run_two_of_three(cases[0], blockserver::catalogue_ZB84X01);
    // X04 still votes over the wired inputs only.
    run_two_of_three({"X04 leaves the unconnected input out", kFirstTwo, {10, 1, 10.5f, 1, 0, 0}, {0, 0, 0, 0}, 1, 10.25f, 2, 0, 0},
        blockserver::catalogue_ZB84X04);
}

// Weights may be negative (a cascade hands on a total weight); when the weights used sum to
// zero the mean is the over-range mark, never a division by zero.
TEST(TwoOfThree, CancellingWeightsGiveOverRange) {
    // The weights used add up to 1 - 1, 1 + 1 - 2 and 2 - 2. In the last row the outlier 50 is
    // dropped first, so its weight 1 can't save the sum. The errors report the vote alone: err1 is
    // set there for the dropped input, while cancelling by itself sets neither.
    const Case cases[] = {
        {"two inputs", kFirstTwo, {10, 1, 10.5f, -1, 0, 0}, {0, 0, 0, 0}, 1, kOver, 0, 0, 0},
        {"three inputs", kAll, {10, 1, 10, 1, 10, -2}, {0, 0, 0, 0}, 1, kOver, 0, 0, 0},
        {"the two kept", kAll, {10, 2, 10, -2, 50, 1}, {0, 0, 0, 0}, 1, kOver, 0, 1, 0},
    };
    for (const Case& c : cases) {
        run_two_of_three(c);
    }
}

TEST(TwoOfThree, DiffMustNotBeNegative) {
    BlockBench b(k2of3, {.analog = 6, .digital = 4});
    int16_t bad = 0;
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, 1000, -0.5f), &bad), 108);
    // The block write must refuse what the single write refuses, and it also names the position,
    // here the first and only float.
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {}, {-1}), &bad), 108);
    EXPECT_EQ(bad, 1);
    // Zero is the lowest value accepted.
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, 1000, 0), &bad), 0);
    EXPECT_EQ(b.rt.unit(kUnderTest).fp(1), 0.0f);
}

} // namespace
} // namespace zm::device
