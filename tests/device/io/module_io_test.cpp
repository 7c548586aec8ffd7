// The plug-in module blocks: analog input modules, output modules and digital modules.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "blockserver/core/option_slots.h"
#include "blockserver/core/server_state.h"
#include "blockserver/core/text_table.h"
#include "tests/device/io/io_bench.h"

namespace zm::device {
namespace {

// Runs the plug-in module blocks cycle by cycle against the fake I/O driver. The tests check what
// the init publishes for a module, what a calc makes of delivered or wired values, and which
// configuration writes are refused. The usual path is configuration writes, start, fit, values,
// calc, then a look at the outputs or the position's image. A wrong kind or a fault has to be in
// place before the calc that should notice it. The page and slot tests also reach into the global
// block server state, past the bench's own helpers.
constexpr int kTcIn = 46, kIOut = 47, kUOut = 48, kDido = 49, kFInp = 76, kRIn = 77, kUIn = 78, kDOut = 105, kDIn = 106;

// A module input at 71 (group 1, position 0) with its module fitted after init.
struct ModuleInput : IoBench {
    // R_IN is created with two analog and two digital inputs, the other types with none. The
    // digital ones stay unconnected, since wire_digital keeps its default of false.
    ModuleInput(int type, int kind) : IoBench(type, 71, type == kRIn ? 2 : 0, type == kRIn ? 2 : 0), kind(kind) {}
    // Call it after the sc, fc and fp writes, because start runs the init that uses them.
    void ready() {
        start();
        io().fit(place, kind);
    }
    // One call is one cycle: both channels are delivered before the single calc. A non-zero status
    // marks that channel's value as failed.
    void feed(float a, float b, uint8_t status_a = 0, uint8_t status_b = 0) {
        io().deliver(place, 'a', a, status_a);
        io().deliver(place, 'b', b, status_b);
        calc();
    }
    int kind;
};

TEST(ModuleInputs, VoltageIsScaledPerChannel) {
    ModuleInput b(kUIn, 11);
    // There are four floats per channel, the first two being the scale ends. The module delivers
    // percent, so 50 on 0..10 gives 5, and 75 on -100..100 gives -100 + 0.75 * 200 = 50.
    b.fc(1, {0.0f, 10.0f, 0.0f, 0.0f, -100.0f, 100.0f, 0.0f, 0.0f}); // Tfm 0 on both
    b.ready();
    b.feed(50.0f, 75.0f);
    EXPECT_FLOAT_EQ(b.aout(1), 5.0f);
    EXPECT_FLOAT_EQ(b.aout(2), 50.0f);
    EXPECT_EQ(b.dout(1), 0);
    EXPECT_EQ(value_of(b.pos().a.code), 32);
    EXPECT_EQ(value_of(b.pos().a.range_id), blockserver::config_choice_text_index(kUIn, 0, 0));
}

TEST(ModuleInputs, ThermocoupleSubstitutesByTypeAndUnit) {
    struct Case {
        int16_t type, fail, unit;
        float expected;
    };
    // Fail 1 substitutes the upper end of the type's range, 2 the lower end and 3 the configured
    // float 3, which is 7 here. With 0 none of these is used and the output is still 0 after the
    // first cycle. The ends follow the unit: {10, 2, 2} expects 32, which is 0 degrees C expressed
    // in degrees F.
    const Case cases[] = {
        {2, 1, 2, 2462.0f}, {2, 2, 1, -200.0f}, {9, 1, 1, 1820.0f}, {10, 2, 2, 32.0f},
        {30, 1, 1, 100.0f}, {28, 2, 1, 0.0f},   {2, 3, 1, 7.0f},    {2, 0, 1, 0.0f},
    };
    for (const Case& c : cases) {
        ModuleInput b(kTcIn, 2);
        b.sc(1, {c.type, c.fail, 0, c.unit});
        b.fc(3, {7.0f});
        b.ready();
        b.feed(20.0f, 20.0f, 0x01, 0);
        EXPECT_FLOAT_EQ(b.aout(1), c.expected) << "type " << c.type << " fail " << c.fail;
        EXPECT_EQ(b.dout(2), 1);
        EXPECT_EQ(b.dout(3), 0);
    }
}

TEST(ModuleInputs, FilterRestartsOnTheFirstValueAfterAFailure) {
    ModuleInput b(kUIn, 11);
    b.fc(4, {2.0f}); // Tfm_a 2 s, T 0.1 s
    b.ready();
    b.feed(100.0f, 0.0f);
    // The filter starts from 0 and moves by T / (Tfm + T) = 0.1 / 2.1 of the difference, so the
    // first cycle reaches about 4.76.
    EXPECT_NEAR(b.aout(1), 100.0 * (1.0 - 2.0 / 2.1), 1e-4);
    b.feed(100.0f, 0.0f, 0x02);
    EXPECT_EQ(b.dout(2), 1);
    // The first good value must pass unfiltered. A filter that carried on from 4.76 would give
    // about 7.4 instead of 60.
    b.feed(60.0f, 0.0f);
    EXPECT_FLOAT_EQ(b.aout(1), 60.0f);
    EXPECT_EQ(b.dout(2), 0);
}

TEST(ModuleInputs, CorrectionWithEqualInputPointsIsOff) {
    for (const auto& [x2in, expected] : {std::pair{100.0f, 60.0f}, std::pair{0.0f, 50.0f}}) {
        ModuleInput b(kUIn, 11);
        b.sc(3, {1});
        b.fc(4, {0.0f});
        // The parameters are two points, (0, 10) and (x2in, 110). With x2in = 100 the line has
        // slope 1, so 50 becomes 60. With x2in = 0 both points share one input value and the slope
        // would divide by zero, so 50 passes unchanged.
        b.fp(1, {0.0f, 10.0f, x2in, 110.0f});
        b.ready();
        b.feed(50.0f, 0.0f);
        EXPECT_FLOAT_EQ(b.aout(1), expected) << x2in;
    }
}

// Fault byte bit 0 fails only thermocouple channels of TC_IN; other modules lose identity.
TEST(ModuleInputs, ColdJunctionFaultFailsOnlyThermocouples) {
    {
        ModuleInput b(kTcIn, 1);
        b.sc(1, {2});
        b.sc(6, {28});
        // TC_IN has five floats per channel, so 4 and 9 are the two filter times. Zero lets the
        // first value through in full, which the exact comparison with 40 needs.
        b.fc(4, {0.0f});
        b.fc(9, {0.0f});
        b.ready();
        b.io().set_fault(b.place, 0x01);
        b.feed(300.0f, 40.0f);
        EXPECT_EQ(b.dout(1), 0) << "alternative kind accepted";
        EXPECT_EQ(b.dout(2), 1);
        EXPECT_EQ(b.dout(3), 0);
        EXPECT_FLOAT_EQ(b.aout(2), 40.0f);
        // The low byte is the expected kind 2 and the next byte the alternative kind 1. The fitted
        // module is of kind 1, so the identity error on output 1 stays 0.
        EXPECT_EQ(value_of(b.pos().expected_kind), 2 | (1 << 8));
        EXPECT_EQ(value_of(b.pos().b.code), 14);
    }
    // The same fault byte on a voltage module raises the identity error and fails both channels.
    // Fail_a is 3, so output 1 shows the substitute -1 and not the delivered 30.
    ModuleInput u(kUIn, 11);
    u.sc(2, {3});
    u.fc(3, {-1.0f});
    u.ready();
    u.io().set_fault(u.place, 0x01);
    u.feed(30.0f, 30.0f);
    EXPECT_EQ(u.dout(1), 1);
    EXPECT_EQ(u.dout(2), 1);
    EXPECT_EQ(u.dout(3), 1);
    EXPECT_FLOAT_EQ(u.aout(1), -1.0f);
}

TEST(ModuleInputs, ThermocoupleSetsUpItsColdJunction) {
    ModuleInput b(kTcIn, 2);
    b.sc(1, {10, 1, 0, 2, 2}); // type D, degrees F, external junction
    b.fc(5, {23.47f});
    b.start();
    EXPECT_EQ(value_of(b.pos().expected_kind), 2);
    EXPECT_EQ(value_of(b.pos().a.second), 2);
    EXPECT_EQ(value_of(b.pos().a.third), 2);
    EXPECT_EQ(value_of(b.pos().a.reference_flag), 1);
    // The reference temperature is passed on in whole tenths and cut off, not rounded: 23.47
    // becomes 234, where rounding would give 235.
    EXPECT_EQ(value_of(b.pos().a.reference), 234);
    // Codes 3000 and 3005 are short configuration 1 and 6, the types of channels a and b. Type 11
    // is refused and 29 accepted.
    EXPECT_EQ(b.write_short(3000, 11), 108);
    EXPECT_EQ(b.write_short(3005, 29), 0);
}

TEST(ModuleInputs, ResistanceModeOnlyWithoutPotentiometers) {
    ModuleInput b(kRIn, 12);
    // The order of these writes matters. The mode goes in first so that choosing a potentiometer
    // for channel b has something to take back in the pending configuration. A mode of 1 is then
    // refused until channel b has type 9, which is no potentiometer.
    EXPECT_EQ(b.write_short(3008, 2), 0);
    EXPECT_EQ(b.write_short(3004, 11), 0); // channel b a potentiometer
    EXPECT_EQ(b.rt.unit(71).sc_pending(9), 0) << "mode back to 2-wire";
    EXPECT_EQ(b.write_short(3008, 1), 108);
    EXPECT_EQ(b.write_short(3004, 9), 0);
    EXPECT_EQ(b.write_short(3008, 1), 0);
    EXPECT_EQ(b.write_short(500, 1), 0);
    EXPECT_EQ(b.write_short(501, 0), 108);
}

TEST(ModuleInputs, ResistanceThreeWireUsesChannelAOnly) {
    ModuleInput b(kRIn, 1);
    b.sc(1, {0});
    // In mode 1 channel b is not configured on the module, so the 50 delivered for it must not
    // reach output 2. The fitted kind 1 is the alternative held in the second byte of
    // expected_kind.
    b.sc(9, {1});
    b.fc(4, {0.0f});
    b.ready();
    EXPECT_EQ(value_of(b.pos().expected_kind), 12 | (1 << 8));
    EXPECT_EQ(value_of(b.pos().a.third), 1);
    EXPECT_EQ(value_of(b.pos().b.configure), 0);
    b.feed(120.0f, 50.0f);
    EXPECT_FLOAT_EQ(b.aout(1), 120.0f);
    EXPECT_EQ(b.dout(6), 1);
    EXPECT_FLOAT_EQ(b.aout(2), 0.0f);
}

TEST(ModuleInputs, PotentiometerScalesBetweenItsCalibrationValues) {
    ModuleInput b(kRIn, 12);
    b.sc(1, {12});
    // Float 4 is the filter time, and 5 and 6 are the calibration values for 0 and 100 %. A
    // measured 35 lies at (35 - 10) / (60 - 10), which is 50 %.
    b.fc(4, {0.0f, 10.0f, 60.0f});
    b.ready();
    b.feed(35.0f, 0.0f);
    EXPECT_FLOAT_EQ(b.aout(1), 50.0f);
    EXPECT_EQ(value_of(b.pos().a.code), 43);
}

TEST(ModuleInputs, ModuleOfAnotherKindFailsBothChannels) {
    ModuleInput b(kUIn, 12);
    b.sc(2, {3});
    // Fail_b is 1, which substitutes the upper scale end. That is float 6, set to 80 below, while
    // channel a takes its substitute 4 from float 3.
    b.sc(5, {1});
    b.fc(3, {4.0f});
    b.fc(6, {80.0f});
    b.ready();
    b.feed(10.0f, 10.0f);
    EXPECT_EQ(b.dout(1), 1);
    EXPECT_FLOAT_EQ(b.aout(1), 4.0f);
    EXPECT_FLOAT_EQ(b.aout(2), 80.0f);
    // The flag still reads 1 after the calc, so a value from a module of the wrong kind is left
    // unread in the position.
    EXPECT_EQ(value_of(b.pos().a.new_value), 1);
}

TEST(ModuleOutputs, VoltageOutputLimitsItsPercentage) {
    IoBench b(kUOut, 72, 2);
    b.sc(1, {1, 2});
    b.fc(1, {0.0f, 50.0f, 10.0f, 10.0f}); // channel b with equal ends
    b.start();
    b.io().fit(b.place, 33);
    EXPECT_EQ(value_of(b.pos().a.code), 12);
    EXPECT_EQ(value_of(b.pos().b.code), 13);
    // Results are limited to -25..110 %. On channel a's scale of 0..50, 25 gives 50 %, 100 would
    // give 200 % and becomes 110, and -40 would give -80 % and becomes -25. Channel b's ends are
    // both 10, so no division is possible: above 10 gives 110, below gives -25, and exactly 10
    // gives 50.
    const struct {
        float a, b, pa, pb;
    } cases[] = {{25, 11, 50, 110}, {100, 9, 110, -25}, {-40, 10, -25, 50}};
    for (const auto& c : cases) {
        b.ain(1, c.a);
        b.ain(2, c.b);
        b.calc();
        EXPECT_FLOAT_EQ(value_of(b.pos().analog_a), c.pa) << c.a;
        EXPECT_TRUE(value_of(std::isfinite(b.pos().analog_b))) << c.b;
        EXPECT_FLOAT_EQ(value_of(b.pos().analog_b), c.pb) << c.b;
    }
}

TEST(ModuleOutputs, CurrentOutputCodesAndLoad) {
    IoBench b(kIOut, 73, 2);
    b.sc(1, {0, 1, 2, 0});
    b.start();
    EXPECT_EQ(value_of(b.pos().expected_kind), 32);
    EXPECT_EQ(value_of(b.pos().a.code), 1);
    EXPECT_EQ(value_of(b.pos().a.second), 1);
    EXPECT_EQ(value_of(b.pos().b.code), 0);
    // Short 3 is channel b's type, and the lookup counts the words from 0, hence index 2. The
    // second 2 is the configured choice.
    EXPECT_EQ(value_of(b.pos().b.range_id), blockserver::config_choice_text_index(kIOut, 2, 2));
    b.io().fit(b.place, 33);
    // The image is preset by hand so that any write by the calc would show. Kind 33 is fitted
    // where 32 is expected, so the calc reports the error and leaves the 12 alone.
    b.pos().analog_a = 12.0f;
    b.ain(1, 50.0f);
    b.calc();
    EXPECT_EQ(b.dout(1), 1);
    EXPECT_FLOAT_EQ(value_of(b.pos().analog_a), 12.0f) << "nothing written";
}

TEST(ModuleOutputs, DigitalOutputsSwitchOffOnAFault) {
    IoBench b(kDOut, 74, 0, 4, 1, true);
    b.sc(2, {1});
    b.start();
    b.io().fit(b.place, 41);
    for (int n = 1; n <= 4; ++n) {
        b.din(n, 1);
    }
    b.calc();
    EXPECT_EQ(b.dout(1), 0);
    EXPECT_EQ(value_of(b.pos().digital[0]), 1);
    EXPECT_EQ(value_of(b.pos().digital[1]), 0);
    // The inputs stay at 1, so the zeros checked after this calc come from the fault alone. The
    // update flag must be set as well, because the off states are new output data too.
    b.io().set_fault(b.place, 0x01);
    b.calc();
    EXPECT_EQ(b.dout(1), 1);
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(value_of(b.pos().digital[n]), 0) << n;
    }
    EXPECT_EQ(value_of(b.pos().digital_updated), 1);
}

TEST(ModuleOutputs, DigitalInputsCountByPosition) {
    // The block number fixes the position, and with it the number of inputs. Where there are two,
    // outputs 4 and 5 must stay 0 although the driver reports all of the last three states as 1.
    for (const auto& [number, count] : {std::pair{67, 4}, std::pair{69, 2}, std::pair{73, 2}}) {
        IoBench b(kDIn, number);
        b.sc(1, {1});
        b.io().set_carrier(b.place.group, 3);
        b.start();
        EXPECT_EQ(value_of(b.pos().expected_kind), 22);
        b.io().fit(b.place, 22);
        b.io().set_inputs(b.place, {0, 1, 1, 1});
        b.calc();
        EXPECT_EQ(b.dout(1), 0);
        EXPECT_EQ(b.dout(2), 1) << "inverted";
        EXPECT_EQ(b.dout(3), 1);
        EXPECT_EQ(b.dout(4), count == 4 ? 1 : 0) << number;
        EXPECT_EQ(b.dout(5), count == 4 ? 1 : 0) << number;
    }
}

TEST(ModuleOutputs, DigitalChannelsNeedTheirCarrier) {
    for (int carrier : {1, 3}) {
        IoBench b(kDido, 68, 0, 2, 1, true);
        b.sc(1, {1, 0, 0, 1, 0, 1}); // input a inverted, output b inverted, b an output
        b.io().set_carrier(2, carrier);
        b.start();
        b.io().fit(b.place, 50);
        b.din(1, 1);
        b.din(2, 1);
        b.io().set_inputs(b.place, {1, 1, 0, 0});
        b.calc();
        // With carrier 3 the block claims neither the position nor the group, and it reports an
        // identity error even though a module is fitted.
        if (carrier == 3) {
            EXPECT_EQ(b.dout(1), 1);
            EXPECT_EQ(value_of(b.pos().expected_kind), 0) << "nothing claimed";
            EXPECT_EQ(value_of(b.io().group(2).used), 0);
            continue;
        }
        EXPECT_EQ(b.dout(1), 0);
        EXPECT_EQ(value_of(b.pos().b.code), 1);
        // Both digital inputs are 1. Output a passes its 1 on, and output b is inverted to 0. On
        // the way back, input a's 1 is inverted to 0, and input b's 1 arrives unchanged.
        EXPECT_EQ(value_of(b.pos().digital[0]), 1);
        EXPECT_EQ(value_of(b.pos().digital[1]), 0);
        EXPECT_EQ(b.dout(2), 0);
        EXPECT_EQ(b.dout(3), 1);
    }
}

TEST(ModuleOutputs, CounterFunctionOfChannelB) {
    IoBench b(kFInp, 70, 0, 4);
    // The two functions accept different values: 2 is refused for short 2 but accepted for short
    // 1.
    EXPECT_EQ(b.write_short(3001, 5), 0);
    EXPECT_EQ(b.write_short(3001, 2), 108);
    EXPECT_EQ(b.write_short(3000, 2), 0);
    // Float 1 has a lower and an upper limit: 0.05 is refused here, and 25 is refused in the group
    // write test further down.
    EXPECT_EQ(b.write_float(3050, 0.05f), 108);
    b.start();
    EXPECT_EQ(value_of(b.io().group(2).used), 1);
}

// F_INP computes only its identity: id_err is 1 for a module of another kind in its
// position or a fault the driver reports, 0 otherwise.
TEST(ModuleOutputs, CounterModuleIdentity) {
    struct Row {
        int kind_offset; // added to the kind the block expects
        uint8_t fault;
        int id_err;
    };
    for (const Row& r : {Row{0, 0, 0}, Row{33, 0, 1}, Row{0, 1, 1}, Row{1, 0, 1}}) {
        IoBench b(kFInp, 70, 0, 4);
        b.start();
        // The offset is added to the kind the init published, so the rows hold without naming the
        // kind itself. Offset 1 makes sure that a neighbouring kind is refused too.
        b.io().fit(b.place, value_of(b.pos().expected_kind) + r.kind_offset);
        b.io().set_fault(b.place, r.fault);
        b.calc();
        EXPECT_EQ(b.dout(1), r.id_err) << r.kind_offset << " " << int{r.fault};
        // The identity error must not latch: with the right kind back and the fault cleared, the
        // next calc returns it to 0.
        b.io().fit(b.place, value_of(b.pos().expected_kind));
        b.io().set_fault(b.place, 0);
        b.calc();
        EXPECT_EQ(b.dout(1), 0) << "good again";
    }
}

} // namespace
} // namespace zm::device

namespace zm::device {
namespace {

// A refused 4010 names the first bad value in the type's own order; 4000 has no values.
TEST(ModuleWrites, GroupWritesNameTheFirstBadValueInTheirOrder) {
    using blockserver::ParameterWriteMessage;
    struct Case {
        int type, number;
        std::vector<int16_t> shorts;
        std::vector<float> floats;
        uint8_t result;
        int16_t bad;
    };
    const std::vector<float> tc_floats = {0, 100, 0, 0.5f, 0, 0, 100, 0, 0.5f, 0};
    const std::vector<float> r_floats = {0, 100, 0, 0.5f, 0, 100, 0, 100, 0, 0.5f, 0, 100};
    // The reported position counts from 1 through the shorts and on into the floats, so F_INP's
    // single float after two shorts is 3. When several values are bad, the type's check order
    // decides and not the position: with Fail_a and Type_b both wrong, TC_IN reports 6 and not 2.
    const Case cases[] = {
        {kTcIn, 65, {2, 9, 0, 1, 1, 2, 1, 0, 1, 1}, tc_floats, 108, 2},   // Fail_a
        {kTcIn, 65, {2, 9, 0, 1, 1, 11, 1, 0, 1, 1}, tc_floats, 108, 6},  // Type_b before Fail_a
        {kTcIn, 65, {2, 1, 0, 1, 1, 2, 1, 0, 1, 1}, tc_floats, 0, 0},
        {kRIn, 65, {0, 9, 0, 1, 10, 1, 0, 1, 1}, r_floats, 108, 9},       // Mode with a potentiometer
        {kRIn, 65, {0, 9, 0, 1, 9, 1, 0, 1, 1}, r_floats, 108, 2},
        {kFInp, 65, {9, 2}, {10.0f}, 108, 2},                              // Func_b first
        {kFInp, 65, {9, 1}, {10.0f}, 108, 1},
        {kFInp, 65, {0, 5}, {25.0f}, 108, 3},
    };
    for (const Case& c : cases) {
        IoBench b(c.type, c.number, c.type == kRIn ? 2 : 0, c.type == kRIn ? 2 : c.type == kFInp ? 4 : 0);
        ParameterWriteMessage m;
        m.put<int16_t>(0, static_cast<int16_t>(c.number));
        m.put<int16_t>(2, 4010);
        // The count is one more than the listed values because the word at offset 6 is included.
        // Values start at offset 8 and the floats follow directly: after ten shorts they begin at
        // 8 + 20 = 28.
        m.bytes[4] = static_cast<uint8_t>(c.shorts.size() + 1);
        m.bytes[5] = static_cast<uint8_t>(c.floats.size());
        for (std::size_t i = 0; i < c.shorts.size(); ++i) {
            m.put<int16_t>(static_cast<int>(8 + 2 * i), c.shorts[i]);
        }
        for (std::size_t i = 0; i < c.floats.size(); ++i) {
            m.put<float>(static_cast<int>(8 + 2 * c.shorts.size() + 4 * i), c.floats[i]);
        }
        // Starting at -1 shows that an accepted write sets the position to 0 itself.
        int16_t bad = -1;
        EXPECT_EQ(b.rt.write(m, &bad), c.result) << "type " << c.type;
        EXPECT_EQ(bad, c.bad) << "type " << c.type;
        if (c.result != 0) {
            EXPECT_EQ(b.rt.unit(c.number).sc_pending(1), b.rt.unit(c.number).sc(1)) << "nothing kept";
        }
    }
    IoBench u(kUOut, 65, 2);
    EXPECT_EQ(u.rt.write(ParameterWriteMessage::group(65, 4000, {}, {})), 121);
    EXPECT_EQ(u.write_float(1000, 1.0f), 105);
    IoBench d(kDido, 66, 0, 2);
    EXPECT_EQ(d.write_float(3050, 1.0f), 108);
}

} // namespace
} // namespace zm::device

#include "blockserver/blocks/module_io/module_inputs.h"
#include "blockserver/display/oppage_record.h"

namespace zm::device {
namespace {

// R_IN's operating-page record at the offsets the output value page reads: the head, "Kal_1"
// (22) and "Kal_2" (37) of the shown channel, the measured value (52), "Y" (67), the
// calibration step (82, done byte 93), the manual copy (95), the inc pulse (96), the
// temperature flag (98) and the channel choice (99, done byte 110).
struct RPage {
    // page_record counts in elements of data_pool while offset counts bytes, so the cast to bytes
    // must come after the indexing. The block number 71 is fixed, which ties this helper to
    // ModuleInput.
    uint8_t* at(int offset) const {
        const uint32_t word = blockserver::state().instances[71].page_record;
        return reinterpret_cast<uint8_t*>(&blockserver::state().data_pool[word]) + offset;
    }
    // Offsets such as 37 and 67 are odd, so the value is copied out. Reading it through a float
    // pointer would be a misaligned access.
    float f(int offset) const {
        float v;
        std::memcpy(&v, at(offset), sizeof v);
        return v;
    }
    int16_t word(int offset) const {
        int16_t v;
        std::memcpy(&v, at(offset), sizeof v);
        return v;
    }
    // What the value editor does on confirm.
    void confirm(int offset, int16_t value, int done_offset) const {
        // The done byte tells the block that a value was confirmed. The calc acts on it and clears
        // it, so one confirm runs one step.
        std::memcpy(at(offset), &value, sizeof value);
        *at(done_offset) = 1;
    }
};

TEST(ResistanceInputPage, OnlyInTwoWireMode) {
    ModuleInput b(kRIn, 1);
    b.sc(9, {1});
    b.ready();
    EXPECT_EQ(blockserver::display::oppage_head(71), nullptr);
    // This bench loads block 71 again, now in two-wire mode with kind 12, and the same lookup has
    // to find a page head.
    ModuleInput two(kRIn, 12);
    two.ready();
    const blockserver::display::OppageHead* head = blockserver::display::oppage_head(71);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->type, kRIn);
    EXPECT_EQ(std::string(head->title, 4), "R_IN");
}

TEST(ResistanceInputPage, CalibrationStepsOfTheShownChannel) {
    ModuleInput b(kRIn, 12);
    b.sc(1, {2});               // channel a: Pt1000, calibration factor 10
    b.sc(5, {12});              // channel b: a potentiometer
    // Only channel b is compared with exact scaled values, so its filter time is the one set to 0.
    b.fc(10, {0.0f});           // Tfm_b 0
    b.ready();
    const RPage page;
    EXPECT_EQ(*page.at(98), 1) << "channel a is a temperature sensor";
    EXPECT_EQ(page.f(37), 100.0f) << "Kal_2a";
    EXPECT_EQ(blocks::r_in_choice_rule_1(71, 0), 1) << "no potentiometer shown: Set Dif";

    // Step 1 on channel a: the module's calibration count times the type's factor.
    b.pos().a.reference = 7;
    page.confirm(82, 1, 93);
    b.feed(0.0f, 0.0f);
    // Calibration changes the live value and the pending one together: the count 7 times the
    // factor 10 gives 70 in both. If the pending one kept its old value, a later reset would bring
    // that back.
    EXPECT_FLOAT_EQ(b.rt.unit(71).fc(5), 70.0f);
    EXPECT_FLOAT_EQ(b.rt.unit(71).fc_pending(5), 70.0f);
    // The block answers in the step word itself: 1 becomes 6, and further down 2 becomes 4 and 3
    // becomes 5.
    EXPECT_EQ(page.word(82), 6);
    EXPECT_EQ(*page.at(93), 0);

    // Switch to channel b; steps 2 and 3 take the measured values as its two ends.
    *page.at(3) = 1; // manual on the page
    b.feed(0.0f, 0.0f);
    EXPECT_EQ(b.dout(3), 1) << "a/m_a";
    page.confirm(99, 1, 110);
    b.feed(0.0f, 20.0f);
    EXPECT_EQ(b.dout(3), 0) << "a switch clears a/m_a";
    EXPECT_EQ(*page.at(98), 0);
    EXPECT_EQ(blocks::r_in_choice_rule_1(71, 0), 2) << "a potentiometer shown: Set 0%";
    page.confirm(82, 2, 93);
    b.feed(0.0f, 20.0f);
    // R_IN has six floats per channel, so 11 and 12 are channel b's counterparts of 5 and 6. Step
    // 2 stores the current measured value, here 20, as the lower end, and step 3 stores 80 as the
    // upper end.
    EXPECT_FLOAT_EQ(b.rt.unit(71).fc(11), 20.0f);
    EXPECT_EQ(page.word(82), 4);
    EXPECT_EQ(page.f(22), 20.0f);
    page.confirm(82, 3, 93);
    b.feed(0.0f, 80.0f);
    EXPECT_FLOAT_EQ(b.rt.unit(71).fc(12), 80.0f);
    EXPECT_EQ(page.word(82), 5);
    b.feed(0.0f, 50.0f);
    EXPECT_FLOAT_EQ(b.aout(2), 50.0f) << "(50 - 20) of 20..80";
    EXPECT_EQ(page.f(52), 50.0f) << "the measured value before scaling";

    *page.at(96) = 1; // an "inc" key on the page
    b.feed(0.0f, 50.0f);
    EXPECT_EQ(b.dout(8), 1) << "inc_b for one cycle";
    // The page byte is not written again, so the output can drop only because the calc used up the
    // request in the cycle before.
    b.feed(0.0f, 50.0f);
    EXPECT_EQ(b.dout(8), 0);
}

TEST(ResistanceInputPage, StepChoiceRules) {
    ModuleInput b(kRIn, 12);
    b.ready();
    // The rules return a choice number, not a yes or no. Rule 1 looks at the shown channel's type
    // at step 0, as the test above checks, and gives 3 at steps 2 and 3.
    for (int16_t step : {2, 3}) {
        EXPECT_EQ(blocks::r_in_choice_rule_1(71, step), 3);
    }
    EXPECT_EQ(blocks::r_in_choice_rule_1(71, 4), 0);
    EXPECT_EQ(blocks::r_in_choice_rule_2(71, 3), 2);
    EXPECT_EQ(blocks::r_in_choice_rule_2(71, 1), 0);
}

// The builds with option slots: TC_INP and R_INP publish each channel's set-up into their
// slot's table (slot = block number - 67); TC_INP corrects with its switch off too.
TEST(OlderModuleInputs, SlotTablesAndTheThermocoupleCorrection) {
    using BuildFn = const blockserver::BuildData& (*)();
    // An input of 50 lies on the line y = x + 10. Two of the builds apply it although short 3 is 0
    // and expect 60, while the third honours the switch and expects 50.
    for (const auto& [build, corrected] : {std::pair<BuildFn, float>{blockserver::catalogue_ZB84F02, 60.0f},
                                           std::pair<BuildFn, float>{blockserver::catalogue_ZB84X06, 60.0f},
                                           std::pair<BuildFn, float>{blockserver::catalogue_ZB84N03, 50.0f}}) {
        SCOPED_TRACE(build().name);
        IoBench b(kTcIn, 68, 0, 0, 1, false, build());
        b.sc(1, {30, 0, 0, 1, 1});                     // channel a: 0..100 %, correction switch off
        b.fc(1, {0.0f, 100.0f, 0.0f, 0.0f, 20.0f});    // Tfm 0, Tkref 20
        b.fp(1, {0.0f, 10.0f, 100.0f, 110.0f});         // y = x + 10
        b.start();
        b.io().fit(b.place, 2);
        b.io().deliver(b.place, 'a', 50.0f);
        b.calc();
        EXPECT_FLOAT_EQ(b.aout(1), corrected);
        // Block 68 uses slot 68 - 67 = 1, and the second index 0 is channel a.
        const auto& e = blocks::io_device_words().slot_channels[1][0];
        if (build().line == 'N') {
            EXPECT_EQ(e.published, 0);
            continue;
        }
        EXPECT_EQ((std::vector<int16_t>(e.words, e.words + 4)),
                  (std::vector<int16_t>{30, 1, 1, blocks::range_id(kTcIn, 0, 30)}));
        // The last two values are the correction as slope and offset: (110 - 10) / (100 - 0) = 1
        // and 10. Before them come the scale ends and the reference temperature.
        EXPECT_EQ((std::vector<float>(e.values, e.values + 5)), (std::vector<float>{0.0f, 100.0f, 20.0f, 1.0f, 10.0f}));
    }
    IoBench r(kRIn, 69, 2, 2, 1, false, blockserver::catalogue_ZB84F02());
    r.sc(1, {2, 0, 0, 1});
    r.fc(1, {0.0f, 400.0f});
    r.start();
    const auto& e = blocks::io_device_words().slot_channels[2][0];
    EXPECT_EQ((std::vector<int16_t>(e.words, e.words + 3)),
              (std::vector<int16_t>{52, 1, blocks::range_id(kRIn, 0, 2)}));
    EXPECT_EQ((std::vector<float>(e.values, e.values + 5)), (std::vector<float>{0.0f, 400.0f, 0.1f, 1.0f, 0.0f}))
        << "the input scale over the type's range factor 10";
}

// The builds with option slots drive U_OUT and I_OUT through their slot: the reset takes the
// scaling and one type word only, the calc hands both percentages to the slot while its module
// reports the output kind.
TEST(OlderModuleOutputs, ScalingGoesLiveAndPercentagesReachTheSlot) {
    using BuildFn = const blockserver::BuildData& (*)();
    for (const auto& [build, type] : {std::pair<BuildFn, int>{blockserver::catalogue_ZB84F02, kUOut},
                                      std::pair<BuildFn, int>{blockserver::catalogue_ZB84X06, kIOut}}) {
        SCOPED_TRACE(build().name);
        IoBench b(type, 69, 2, 0, 1, false, build());
        // The block is started once before the writes, so they are still pending until the second
        // start. What is live after that shows which values the reset takes: short 1 and the
        // scaling, but not short 2, which remains 0.
        b.start();
        b.sc(1, {2, 1});
        b.fc(1, {0.0f, 50.0f, 10.0f, 20.0f});
        b.rt.go_offline();
        b.start(); // the init runs the reset
        EXPECT_EQ(b.rt.unit(69).sc(1), 2);
        EXPECT_EQ(b.rt.unit(69).sc(2), 0) << "only one word beside the scaling";
        EXPECT_EQ(b.rt.unit(69).fc(4), 20.0f);
        blockserver::ModuleBus& m = blockserver::state().modules;
        // Block 69 uses slot 2. The first calc must report the error and leave output1 at 0. The
        // same inputs reach the slot once its status shows the output kind.
        m.slots[2].status = 0x6001; // present, but not an output module
        m.outputs_enabled = 1;
        b.ain(1, 25);
        b.ain(2, 30);
        b.calc();
        EXPECT_EQ(b.dout(1), 1) << "id_err";
        EXPECT_EQ(m.slots[2].output1, 0);
        m.slots[2].status = blockserver::kKindOutput;
        const uint16_t request = m.request;
        b.calc();
        EXPECT_EQ(b.dout(1), 0);
        // The output words hold the bit pattern of a float. An input of 25 on 0..50 is 50 %, and
        // 30 on 10..20 would be 200 % and is limited to 110.
        EXPECT_EQ(std::bit_cast<float>(m.slots[2].output1), 50.0f);
        EXPECT_EQ(std::bit_cast<float>(m.slots[2].output2), 110.0f);
        EXPECT_EQ(m.slots[2].command1, 1);
        EXPECT_NE(m.request, request) << "the new command bytes are announced";
        m.outputs_enabled = 0;
        // An input of 0 would give 0 %, so a slot still at 50 shows that the calc wrote nothing
        // while outputs were disabled.
        b.ain(1, 0);
        b.calc();
        EXPECT_EQ(std::bit_cast<float>(m.slots[2].output1), 50.0f) << "outputs held while disabled";
    }
}

} // namespace
} // namespace zm::device
