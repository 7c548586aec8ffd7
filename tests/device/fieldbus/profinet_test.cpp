// PNSERV with chains of PNREAD and PNWRIT blocks against the runtime's Profinet area: input
// data gathered ten values a block (integer fields rounded and limited), output data spread
// over the chain, parameter jobs to the named targets, and chains that would loop.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "blockserver/core/parameter_write.h"
#include "tests/device/fieldbus/fieldbus_bench.h"

namespace zm::device {
namespace {

using namespace test;

constexpr int kPnserv = 170, kPnread = 171, kPnwrit = 172;
constexpr int kServer = 20;
enum Field { k20I = 0, k20F = 1, k50I = 2, k50F = 3 };

// PNSERV inputs: four read fields, then four write fields.
std::vector<InputSource> server_inputs(std::initializer_list<std::pair<int, InputSource>> wired) {
    std::vector<InputSource> v(8, kOpen);
    for (const auto& [input, source] : wired) {
        v[static_cast<std::size_t>(input)] = source;
    }
    return v;
}

std::vector<float> plc_values(int count, float first) {
    std::vector<float> v;
    for (int i = 0; i < count; ++i) {
        v.push_back(first + static_cast<float>(i));
    }
    return v;
}

TEST(Profinet, InputDataComesTenValuesABlockAlongTheChain) {
    DeviceRuntime rt;
    Engineering e(20, 0);
    // 300 heads the chain and names 301 as its successor; both feed the 20I and 20F fields.
    std::vector<InputSource> a = analog_sources(10);
    a.push_back(from(301));
    std::vector<InputSource> b = analog_sources(10, 10);
    b.push_back(kOpen);
    e.add(kPnread, 300, a).add(kPnread, 301, b);
    e.add(kPnserv, kServer, server_inputs({{k20I, from(300)}, {k20F, from(300)}}));
    e.load(rt);
    set_analog(rt, {2.5f, -2.5f, 40000.0f, -40000.0f, 1.49f, 0.5f, -0.5f, 7, 8, 9});
    set_analog(rt, {10.25f, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 10);
    for (int block : {300, 301, kServer}) {
        rt.calc(block);
    }
    const float rounded[10] = {3, -3, 32767, -32768, 1, 1, -1, 7, 8, 9};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(rt.fieldbus().pn_input(k20I, i), rounded[i]) << i;
    }
    EXPECT_EQ(rt.fieldbus().pn_input(k20I, 10), 10.0f);
    EXPECT_EQ(rt.fieldbus().pn_input(k20F, 0), 2.5f);
    EXPECT_EQ(rt.fieldbus().pn_input(k20F, 10), 10.25f);
    EXPECT_EQ(rt.fieldbus().pn_input(k20F, 19), 19.0f);
    EXPECT_TRUE(rt.fieldbus().pn_new_data(k20F));
    EXPECT_FALSE(rt.fieldbus().pn_new_data(k50F));
    EXPECT_EQ(rt.unit(300).aout(1), 300.0f) << "PNR_x carries the block's own number";
}

class ProfinetOutput : public ::testing::Test {
protected:
    // 400 heads the chain with 401 behind it; each names its successor on "PNW_x". `loop`
    // points 401 back at 400 as well.
    void load(Field field, bool loop) {
        Engineering e(0, 0);
        e.add(94, 500, std::vector<InputSource>(8, kOpen), std::vector<InputSource>(9, kOpen));
        e.add(kPnwrit, 400, {from(401, 11)}, {kOpen});
        e.add(kPnwrit, 401, {loop ? from(400, 11) : kOpen}, {kOpen});
        e.add(kPnserv, kServer, server_inputs({{4 + field, from(400, 11)}}));
        e.load(rt, false);
        int16_t bad = 0;
        // 400's slot 1 writes SAFE's float parameter 1 (its number 9), slot 2 its short 3.
        const int16_t pairs[] = {500, 9, 500, 3};
        int16_t code = blockserver::kCodeShortConfig;
        for (int16_t v : pairs) {
            ASSERT_EQ(rt.write(blockserver::ParameterWriteMessage::single_short(400, code++, v), &bad), 0);
        }
        ASSERT_TRUE(rt.start());
        rt.go_offline();
    }
    void cycle() {
        for (int block : {400, 401, kServer}) {
            rt.calc(block);
        }
    }
    float y(int block, int n) { return rt.unit(block).aout(n); }
    DeviceRuntime rt;
};

TEST_F(ProfinetOutput, AFiftyValueFieldOverTwoBlocksTransfersTwenty) {
    load(k50F, false);
    const std::vector<float> plc = plc_values(50, 1);
    rt.fieldbus().put_pn_output(k50F, plc.data(), 50, true);
    cycle();
    cycle();
    for (int n = 1; n <= 10; ++n) {
        EXPECT_EQ(y(400, n), static_cast<float>(n));
        EXPECT_EQ(y(401, n), static_cast<float>(10 + n));
    }
    EXPECT_EQ(rt.unit(401).dout(11), 1);
    // Without the PLC's valid flag: zeros and not valid.
    rt.fieldbus().put_pn_output(k50F, plc.data(), 50, false);
    cycle();
    cycle();
    EXPECT_EQ(y(401, 3), 0.0f);
    EXPECT_EQ(rt.unit(401).dout(11), 0);
    EXPECT_EQ(rt.unit(401).dout(3), 0);
}

TEST_F(ProfinetOutput, AChainThatLoopsIsCutWhereItWouldClose) {
    load(k50F, true);
    const std::vector<float> plc = plc_values(50, 1);
    rt.fieldbus().put_pn_output(k50F, plc.data(), 50, true);
    cycle();
    cycle();
    // Each block takes its ten once: a walk round the loop would give 400 the values 41..50.
    for (int n = 1; n <= 10; ++n) {
        EXPECT_EQ(y(400, n), static_cast<float>(n));
        EXPECT_EQ(y(401, n), static_cast<float>(10 + n));
    }
}

TEST_F(ProfinetOutput, ChangedValuesBecomeParameterJobsOfTheTargets) {
    load(k20I, false);
    std::vector<float> plc = plc_values(20, 0);
    plc[0] = 7;
    plc[1] = 1;
    rt.fieldbus().put_pn_output(k20I, plc.data(), 20, true);
    cycle(); // PNSERV, last in the cycle, hands the values over
    cycle();
    EXPECT_EQ(rt.drain_param_jobs(), 2);
    EXPECT_EQ(rt.unit(500).fp(1), 7.0f);
    EXPECT_EQ(rt.unit(500).sp(3), 1);
    cycle();
    EXPECT_EQ(rt.drain_param_jobs(), 0) << "unchanged values start no job";
    EXPECT_EQ(rt.unit(400).dout(1), 1);
    EXPECT_EQ(rt.unit(400).dout(2), 1);
    EXPECT_EQ(rt.unit(400).dout(3), 1) << "a slot without a target is valid with the data";
    // 5 is outside SAFE's short range: the job's result takes the slot's validity away.
    plc[1] = 5;
    rt.fieldbus().put_pn_output(k20I, plc.data(), 20, true);
    cycle();
    cycle();
    EXPECT_EQ(rt.drain_param_jobs(), 1);
    cycle();
    EXPECT_EQ(rt.unit(400).dout(2), 0);
    EXPECT_EQ(rt.unit(400).dout(1), 1);
}

TEST_F(ProfinetOutput, ValidityIdMustMatchTheFirstValue) {
    load(k20F, false);
    int16_t bad = 0;
    ASSERT_EQ(rt.write(blockserver::ParameterWriteMessage::single_short(400, blockserver::kCodeShortParam, 7), &bad), 0);
    struct Case {
        float first;
        int16_t valid;
    };
    for (const Case& c : {Case{7.9f, 1}, Case{7.0f, 1}, Case{8.0f, 0}, Case{-7.5f, 0}}) {
        std::vector<float> plc = plc_values(20, 0);
        plc[0] = c.first;
        rt.fieldbus().put_pn_output(k20F, plc.data(), 20, true);
        cycle();
        cycle();
        EXPECT_EQ(rt.unit(400).dout(11), c.valid) << c.first;
        EXPECT_EQ(y(400, 2), c.valid ? 1.0f : 0.0f) << c.first;
    }
    EXPECT_EQ(rt.write(blockserver::ParameterWriteMessage::single_short(400, blockserver::kCodeShortParam, 256), &bad),
              blockserver::kWriteOutOfLimits);
}

TEST(Profinet, StatusByteAndItsValidBits) {
    DeviceRuntime rt;
    Engineering e(0, 0);
    e.add(kPnserv, kServer, server_inputs({}));
    e.load(rt);
    struct Case {
        int8_t status;
        int16_t valid;
    };
    for (const Case& c : {Case{5, 1}, Case{4, 0}, Case{1, 0}, Case{-3, 1}, Case{-128, 0}}) {
        rt.fieldbus().set_pn_status(c.status);
        rt.calc(kServer);
        EXPECT_EQ(rt.unit(kServer).aout(1), static_cast<float>(c.status));
        EXPECT_EQ(rt.unit(kServer).dout(1), c.valid) << int{c.status};
    }
}

} // namespace
} // namespace zm::device
