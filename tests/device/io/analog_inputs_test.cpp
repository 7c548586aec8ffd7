// The device's analog inputs: channel set-up, filter, scaling, correction, failures.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "blockserver/blocks/device_io/analog_inputs.h"
#include "blockserver/core/device_options.h"
#include "blockserver/core/text_table.h"
#include "tests/device/io/io_bench.h"

namespace zm::device {
namespace {

// These are block types, not block numbers: the tests place AINP1 and UNI_IN at 61, AINP3 at 63,
// AINP4 at 64, AINP6 at 66.
constexpr int kAinp1 = 110, kTpsIn = 111, kAinp3 = 112, kAinp4 = 113, kAinp5 = 114, kAinp6 = 115, kUniIn = 129;
// UNI_IN and TPS_IN outputs: "id_err" 1, "fail" 2. AINP1..AINP6: "fail" 1.
constexpr int kUniIdErr = 1, kUniFail = 2;

// A UNI_IN at 61 with the module fitted, configured and initialised.
struct Universal : IoBench {
    // The short configuration values are, in order, the sensor type, the response to a failure,
    // the correction switch (off here) and the unit. Tests change single values with sc() before
    // ready().
    explicit Universal(int16_t typ, int16_t fail = 1, int16_t unit = 1) : IoBench(kUniIn, 61, 1, 2) {
        sc(1, {typ, fail, 0, unit, 1});
    }
    // Everything the block reads when it initialises has to be set before this call. Kind 1 is the
    // module a UNI_IN at 61 expects; a test of another kind calls start() and fit() itself.
    void ready() {
        start();
        io().fit(place, 1);
    }
    // One delivery and one calc, so each call advances the filter by a single sample. A nonzero
    // status reports a sensor break along with the value.
    float feed(float v, uint8_t status = 0) {
        io().deliver(place, 'a', v, status);
        calc();
        return aout(1);
    }
};

// The signal arrives in percent of the range: 0 + 50 / 100 * (200 - 0) = 100.
TEST(DeviceAnalogInputs, StandardSignalIsScaledToItsRange) {
    Universal b(31);
    b.fc(1, {0.0f, 200.0f, 0.0f, 0.0f}); // x0 0, x100 200, Tfm 0
    b.ready();
    EXPECT_FLOAT_EQ(b.feed(50.0f), 100.0f);
    EXPECT_EQ(b.dout(kUniFail), 0);
    EXPECT_EQ(b.dout(kUniIdErr), 0);
    EXPECT_EQ(value_of(b.pos().a.new_value), 0) << "the value is taken";
    // Without a new value the output holds.
    b.pos().a.value = 10.0f;
    // Only the value was changed, not its new_value mark, so the calc must ignore it; taking the
    // 10 would move the output to 20.
    b.calc();
    EXPECT_FLOAT_EQ(b.aout(1), 100.0f);
}

TEST(DeviceAnalogInputs, SettledFilterReachesTheScaledValue) {
    Universal b(31);
    b.fc(1, {0.0f, 200.0f}); // Tfm stays 0.5 s
    b.ready();
    // Each sample leaves Tfm / (Tfm + T) of the distance to go. Even at a sample time of 0.1 s
    // that is 0.5 / 0.6, and after 400 samples the rest is far below the tolerance.
    for (int i = 0; i < 400; ++i) {
        b.feed(50.0f);
    }
    EXPECT_NEAR(b.aout(1), 100.0f, 1e-3);
}

// The filter's step response after n values: 1 - (Tfm / (Tfm + T))^n, T the slot's sample time.
TEST(DeviceAnalogInputs, FilterStepResponseFollowsTheClosedForm) {
    // Three slots with different sample times show that the filter uses the time of its own slot.
    // The first value already tells them apart: slot 1 gives 80 * (1 - 2 / 2.1) = 3.81, slot 8
    // gives 80 * (1 - 3 / 3.8) = 16.84.
    for (const auto& [slot, tfm] : {std::pair{1, 2.0f}, std::pair{8, 3.0f}, std::pair{4, 0.5f}}) {
        IoBench b(kUniIn, 61, 1, 2, slot);
        b.sc(1, {32}); // 0...10 V in percent, x0 0, x100 100: unscaled
        b.fc(4, {tfm});
        b.start();
        b.io().fit(b.place, 1);
        const long double t = slot == 1 ? 0.1L : slot == 4 ? 0.4L : 0.8L;
        for (int n = 1; n <= 30; ++n) {
            b.io().deliver(b.place, 'a', 80.0f);
            b.calc();
            // Compared after every sample, so an error in a single step cannot hide behind a
            // correct final value.
            const long double expected = 80.0L * (1.0L - std::pow(tfm / (tfm + t), n));
            ASSERT_NEAR(b.aout(1), static_cast<double>(expected), 1e-3) << "slot " << slot << " n " << n;
        }
    }
}

// With Tfm 0 the remainder 0 / (0 + T) is 0, so nothing of the previous value is left in the
// output, whether the signal rises, falls or changes sign.
TEST(DeviceAnalogInputs, ZeroFilterTimePassesEveryValue) {
    Universal b(30);
    b.fc(4, {0.0f});
    b.ready();
    for (float v : {12.0f, -3.0f, 77.5f}) {
        EXPECT_FLOAT_EQ(b.feed(v), v);
    }
}

// The value a sensor break shows, by "Fail" and the sensor's range and unit.
TEST(DeviceAnalogInputs, FailureValueBySensorAndResponse) {
    // Response 1 shows the upper end of the sensor's range, 2 the lower end, 3 the substitute
    // value and 0 shows zero. Thermocouples and Pt100 have ends of their own; standard signals and
    // resistance use x0 and x100.
    struct Case {
        int16_t typ, fail, unit;
        float expected;
    };
    const Case cases[] = {
        {2, 1, 2, 1350.0f * 1.8f + 32.0f}, // type K upscale in degrees F: 2462
        {2, 2, 1, -200.0f},                // type K downscale
        {4, 2, 2, -50.0f * 1.8f + 32.0f},  // type S downscale in degrees F
        {21, 1, 1, 250.0f},                // Pt100 -200...250
        {26, 2, 1, -200.0f},               // two-wire Pt100
        {30, 1, 1, 150.0f},                // standard signal: x100
        {30, 2, 1, -50.0f},                // standard signal: x0
        {45, 1, 1, 150.0f},                // resistance: x100
        {2, 3, 1, 5.0f},                   // substitute
        {2, 0, 1, 0.0f},                   // disabled
    };
    for (const Case& c : cases) {
        Universal b(c.typ, c.fail, c.unit);
        // x0 -50, x100 150, XFail 5, Tfm 0. The lower end of type S is also -50, but its case asks
        // for degrees F and so expects -58, which x0 could not produce.
        b.fc(1, {-50.0f, 150.0f, 5.0f, 0.0f});
        b.ready();
        EXPECT_FLOAT_EQ(b.feed(20.0f, 0x04), c.expected) << "typ " << c.typ << " fail " << c.fail;
        // The failure output is set for every response, also for 0, where the analog output merely
        // shows zero.
        EXPECT_EQ(b.dout(kUniFail), 1);
    }
}

TEST(DeviceAnalogInputs, FirstValueAfterABreakIsTakenUnfiltered) {
    // The substitute 5 lies far from the later 400, and the 10 s filter is slow, so a filtered
    // return would stay close to 5. Reaching 400 in one calc shows that the filter restarts from
    // the new value.
    Universal b(2, 3);
    b.fc(3, {5.0f, 10.0f}); // XFail 5, Tfm 10 s
    b.ready();
    b.feed(100.0f); // filtered from 0
    EXPECT_LT(b.aout(1), 10.0f);
    EXPECT_FLOAT_EQ(b.feed(100.0f, 0x01), 5.0f);
    EXPECT_EQ(b.dout(kUniFail), 1);
    EXPECT_FLOAT_EQ(b.feed(400.0f), 400.0f);
    EXPECT_EQ(b.dout(kUniFail), 0);
    EXPECT_LT(b.feed(0.0f), 400.0f) << "filtering resumes";
}

// A thermocouple value arrives in the chosen unit; the block passes it unscaled.
TEST(DeviceAnalogInputs, ThermocoupleInFahrenheitPassesAsDelivered) {
    // 1472 degrees F is 800 degrees C. The output repeats the delivered number, so the block must
    // not convert it a second time, nor scale it to x0 and x100.
    Universal b(2, 1, 2);
    b.fc(4, {0.0f, 25.0f}); // Tfm 0, Tkref 25
    b.ready();
    EXPECT_FLOAT_EQ(b.feed(1472.0f), 1472.0f);
    const blocks::IoChannel& c = b.pos().a;
    EXPECT_EQ(c.code, 2);
    EXPECT_EQ(c.second, 2) << "unit";
    EXPECT_EQ(c.third, 1) << "cold junction";
    EXPECT_EQ(c.reference_flag, 1);
    // The channel holds the reference temperature in tenths of a degree: Tkref 25 becomes 250.
    EXPECT_EQ(value_of(c.reference), 250);
    EXPECT_EQ(value_of(c.range_id), blockserver::config_choice_text_index(kUniIn, 0, 2));
    EXPECT_EQ(value_of(b.pos().expected_kind), 1);
    EXPECT_EQ(value_of(b.io().group(0).used), 1);
    EXPECT_EQ(value_of(b.pos().inputs_claimed), 1);
}

TEST(DeviceAnalogInputs, CorrectionMapsTwoPoints) {
    // The gain is (x2out - x1out) / (x2in - x1in), and the line runs through the first point.
    // Points (0, 0) and (100, 50) give gain 0.5, so 50 becomes 25.
    struct Case {
        float x1in, x1out, x2in, x2out;
        int16_t on;
        float expected; // for a measured 50 on a 0..100 range
    };
    // Equal inputs would divide by zero, so that pair leaves the value as measured, just as the
    // switch at 0 does.
    const Case cases[] = {
        {0, 10, 100, 110, 1, 60.0f},
        {0, 0, 100, 50, 1, 25.0f},
        {20, 0, 20, 80, 1, 50.0f}, // equal inputs: off
        {0, 10, 100, 110, 0, 50.0f},
    };
    for (const Case& c : cases) {
        Universal b(30);
        // Replaces the 0 that the constructor wrote for the correction switch; the points have no
        // effect on a UNI_IN while it is off.
        b.sc(3, {c.on});
        b.fc(4, {0.0f});
        b.fp(1, {c.x1in, c.x1out, c.x2in, c.x2out});
        b.ready();
        EXPECT_FLOAT_EQ(b.feed(50.0f), c.expected) << c.x1in << " " << c.x2in << " " << c.on;
    }
}

// Scaling to a range of zero width would turn each value into 40; the block passes the 37.5 on
// instead.
TEST(DeviceAnalogInputs, EqualRangeEndsPassTheValueUnscaled) {
    Universal b(31);
    b.fc(1, {40.0f, 40.0f, 0.0f, 0.0f});
    b.ready();
    EXPECT_FLOAT_EQ(b.feed(37.5f), 37.5f);
}

TEST(DeviceAnalogInputs, TwoWirePt100AddsItsLeadCompensation) {
    // For this sensor the first float configuration value is the lead compensation, kept in
    // degrees C. In degrees F it is converted as a temperature, with the 32 included: 3 becomes
    // 37.4 and the output 137.4.
    for (const auto& [unit, expected] : {std::pair{int16_t{1}, 103.0f}, std::pair{int16_t{2}, 100.0f + 3.0f * 1.8f + 32.0f}}) {
        Universal b(25, 1, unit);
        b.fc(1, {3.0f});
        b.fc(4, {0.0f});
        b.ready();
        EXPECT_FLOAT_EQ(b.feed(100.0f), expected);
    }
}

// Fault byte bit 0 (the cold junction) by type and code; bit 1 fails every type.
TEST(DeviceAnalogInputs, PositionFaultsByTypeAndCode) {
    // A fitted module of the right kind and a good value of 42 are given in each case, so a
    // failure can come only from the fault byte. Response 3 with XFail -7 makes it visible on the
    // output too.
    struct Case {
        int type, number;
        int16_t typ;
        uint8_t fault;
        int kind;
        bool fails, id_err;
    };
    // Bit 0 fails AINP1 only with the thermocouple, whose reading depends on the junction. UNI_IN
    // and TPS_IN fail on it with any code listed here, because they also check the module's
    // identity.
    const Case cases[] = {
        {kAinp1, 61, 2, 0x01, 1, true, false},   // thermocouple, internal junction
        {kAinp1, 61, 30, 0x01, 1, false, false}, // mA ignores it
        {kAinp1, 61, 30, 0x02, 1, true, false},
        {kUniIn, 61, 30, 0x01, 1, true, true},   // identity needs a clean fault byte
        {kTpsIn, 65, 28, 0x01, 3, true, true},
        {kAinp4, 64, 30, 0x01, 2, false, false},
        {kAinp4, 64, 30, 0x02, 2, true, false},
    };
    for (const Case& c : cases) {
        IoBench b(c.type, c.number, c.type == kAinp1 || c.type == kUniIn ? 1 : 0,
                  c.type == kAinp1 || c.type == kUniIn ? 2 : 0);
        b.sc(1, {c.typ, 3});
        b.fc(3, {-7.0f, 0.0f});
        b.start();
        b.io().fit(b.place, c.kind);
        b.io().set_fault(b.place, c.fault);
        b.io().deliver(b.place, 'a', 42.0f);
        b.calc();
        // Blocks with an identity output have "id_err" first, which moves "fail" from output 1 to
        // output 2.
        const bool with_id = c.type == kUniIn || c.type == kTpsIn;
        const int fail = with_id ? 2 : 1;
        EXPECT_EQ(b.dout(fail), c.fails ? 1 : 0) << "type " << c.type << " fault " << int(c.fault);
        EXPECT_FLOAT_EQ(b.aout(1), c.fails ? -7.0f : 42.0f) << "type " << c.type;
        if (with_id) {
            EXPECT_EQ(b.dout(1), c.id_err ? 1 : 0) << "type " << c.type;
        }
    }
}

// The place expects kind 1 and gets kind 2. The block then leaves the delivered value untouched,
// still marked as new, and shows the substitute 9.
TEST(DeviceAnalogInputs, ModuleOfAnotherKindFailsTheInput) {
    Universal b(30, 3);
    b.fc(3, {9.0f});
    b.start();
    b.io().fit(b.place, 2);
    b.io().deliver(b.place, 'a', 42.0f);
    b.calc();
    EXPECT_EQ(b.dout(kUniIdErr), 1);
    EXPECT_EQ(b.dout(kUniFail), 1);
    EXPECT_FLOAT_EQ(b.aout(1), 9.0f);
    EXPECT_EQ(value_of(b.pos().a.new_value), 1) << "nothing taken";
    // The failure is also entered in the device's common words, where bit 0 stands for this input.
    EXPECT_EQ(b.io().words().input_fail_bits & 1, 1);
}

// Kinds, channel codes and channels of the fixed inputs.
TEST(DeviceAnalogInputs, ClaimsByTypeAndCode) {
    // The expected kind holds the module kind in its low byte and, for some inputs, a further bit
    // at 1 << 8. Code it must be compared or fitted by the low byte alone.
    struct Case {
        int type, number;
        int16_t typ;
        int expected_kind;
        char channel;
        int code;
    };
    // The channel code usually equals the configured type, but not always: TPS_IN turns 28 into 14
    // and AINP3 turns 50 into 34. AINP3 is also the one type here that works on channel b.
    const Case cases[] = {
        {kTpsIn, 65, 28, 3, 'a', 14},
        {kTpsIn, 65, 10, 3, 'a', 10},
        {kAinp3, 63, 50, 11, 'b', 34},
        {kAinp3, 63, 31, 2, 'b', 31},
        {kAinp4, 64, 30, 2 | (1 << 8), 'a', 30},
        {kAinp6, 66, 40, 1, 'a', 40},
        {kAinp6, 66, 31, 2 | (1 << 8), 'a', 31},
    };
    for (const Case& c : cases) {
        IoBench b(c.type, c.number, c.type == kAinp6 ? 1 : 0, c.type == kAinp6 ? 2 : 0);
        b.sc(1, {c.typ});
        // Set before start(), because the block copies the mains setting into its channel when it
        // initialises.
        b.io().words().mains_frequency = 1;
        b.start();
        const blocks::IoChannel& ch = c.channel == 'b' ? b.pos().b : b.pos().a;
        EXPECT_EQ(value_of(b.pos().expected_kind), c.expected_kind) << "type " << c.type << " typ " << c.typ;
        EXPECT_EQ(ch.code, c.code) << "type " << c.type << " typ " << c.typ;
        EXPECT_EQ(ch.configure, 1);
        EXPECT_EQ(ch.mains, 1);
        EXPECT_EQ(value_of(ch.range_id), blockserver::config_choice_text_index(c.type, 0, c.typ));
    }
}

TEST(DeviceAnalogInputs, ReconfigurationRequestConfiguresTheChannelAgain) {
    Universal b(30);
    b.ready();
    // Clearing both marks stands for a driver that has already consumed the first configuration.
    // The next calc must set them again and withdraw the request, or the channel would be
    // configured in every cycle.
    b.pos().a.configure = 0;
    b.pos().a.reference_flag = 0;
    b.io().request_reconfiguration(b.place);
    b.calc();
    EXPECT_EQ(value_of(b.pos().a.configure), 1);
    EXPECT_EQ(value_of(b.pos().a.reference_flag), 1);
    EXPECT_EQ(value_of(b.pos().reconfigure), 0);
}

// Each block type has its own list of sensor types, and a code outside it is refused with 108. The
// upper limit differs as well: AINP5 ends at 33 while AINP1 still takes 46.
TEST(DeviceAnalogInputs, SensorTypeWritesAcceptOnlyTheTypesList) {
    IoBench b(kAinp5, 65);
    EXPECT_EQ(b.write_short(3000, 33), 0);
    EXPECT_EQ(b.write_short(3000, 34), 108);
    EXPECT_EQ(b.write_short(3000, 0), 108);
    IoBench u(kAinp1, 61, 1, 2);
    EXPECT_EQ(u.write_short(3000, 46), 0);
    EXPECT_EQ(u.write_short(3000, 10), 108) << "type D only with TPS_IN";
}

TEST(DeviceAnalogInputs, CaptureRequestTakesTheMeasuredRangeEnd) {
    IoBench b(kAinp6, 66, 1, 2);
    b.sc(1, {40});
    b.fc(4, {0.0f});
    b.start();
    b.io().fit(b.place, 1);
    EXPECT_EQ(b.write_short(500, 1), 0);
    EXPECT_EQ(b.write_short(500, 2), 108);
    // The negative code asks instead of writing: the message comes back with the request's current
    // value, here the 1 written just before.
    blockserver::ParameterWriteMessage ask = blockserver::ParameterWriteMessage::single_short(66, -500, 0);
    int16_t bad = 0;
    EXPECT_EQ(b.rt.write(ask, &bad), 0);
    EXPECT_EQ(ask.short_value(), 1);
    EXPECT_EQ(bad, 2);
    // The request is already waiting, so the next value taken becomes x0. The active and the
    // pending configuration must both receive the 20, otherwise a later takeover of the pending
    // values would bring the old end back.
    b.io().deliver(b.place, 'a', 20.0f);
    b.calc();
    EXPECT_FLOAT_EQ(b.rt.unit(66).fc(1), 20.0f);
    EXPECT_FLOAT_EQ(b.rt.unit(66).fc_pending(1), 20.0f);
    // x0 20, x100 100: the transducer maps 60 to 50 %.
    b.io().deliver(b.place, 'a', 60.0f);
    b.calc();
    EXPECT_FLOAT_EQ(b.aout(1), 50.0f);
}

} // namespace
} // namespace zm::device

namespace zm::device {
namespace {

// Correction points written while online act from the calc after the next one: the calc
// takes them over at its end and derives the combined gain again.
TEST(DeviceAnalogInputs, OnlineCorrectionActsAfterTheNextCalc) {
    // Two block types share this behaviour, UNI_IN and type 78, which needs a module of kind 11.
    for (const auto& [type, number, kind] : {std::tuple{129, 61, 1}, std::tuple{78, 71, 11}}) {
        IoBench b(type, number, type == 129 ? 1 : 0, type == 129 ? 2 : 0);
        b.sc(3, {1});     // correction on (channel a)
        b.fc(4, {0.0f});  // Tfm 0
        b.start();        // online from here
        b.io().fit(b.place, kind);
        // Codes 1001 and 1003 are the outputs of the two points. With the inputs at 0 and 100 they
        // give gain 1 and offset 10, so 50 turns into 60 once they act.
        EXPECT_EQ(b.write_float(1001, 10.0f), 0);
        EXPECT_EQ(b.write_float(1003, 110.0f), 0);
        b.io().deliver(b.place, 'a', 50.0f);
        b.calc();
        EXPECT_FLOAT_EQ(b.aout(1), 50.0f) << type;
        b.io().deliver(b.place, 'a', 50.0f);
        b.calc();
        EXPECT_FLOAT_EQ(b.aout(1), 60.0f) << type;
        EXPECT_GT(b.rt.drain_nv_writes(), 0) << "made retained";
    }
}

} // namespace
} // namespace zm::device

#include "blockserver/display/oppage_record.h"

namespace zm::device {
namespace {

// The operating-page record of AINP1, UNI_IN and AINP6, read at the offsets the output value
// page reads: the head, x0 (22), x100 (37), the measured value (52), "Y" (67), the command's
// value (82) and done byte (93), then the failure byte, the manual copy, the inc and dec
// pulses and the two-wire flag (94..98).
struct PageRecord {
    // Keeps only the block number and looks the record up on every access, so it stays valid when
    // the block is started again.
    explicit PageRecord(int block) : block(block) {}
    uint8_t* bytes() const {
        // The record is found by its word index in the data pool, and index 0 means that the block
        // has no page. The other accessors do not check for this, so they may be used only where a
        // page exists.
        const uint32_t word = blockserver::state().instances[block].page_record;
        return word == 0 ? nullptr : reinterpret_cast<uint8_t*>(&blockserver::state().data_pool[word]);
    }
    float f(int at) const {
        // Offsets such as 22, 37 and 67 are not aligned for a float, so the bytes are copied
        // instead of read through a float pointer.
        float v;
        std::memcpy(&v, bytes() + at, sizeof v);
        return v;
    }
    int16_t command() const {
        int16_t v;
        std::memcpy(&v, bytes() + 82, sizeof v);
        return v;
    }
    // What the value editor does on confirm: the new value and the done byte.
    void confirm(int16_t command) const {
        // The done byte tells the next calc that the command is to be carried out; the calc clears
        // it again and puts a result code in place of the command.
        std::memcpy(bytes() + 82, &command, sizeof command);
        bytes()[93] = 1;
    }
    int block;
};

TEST(AnalogInputPage, OfferedForTheTwoWirePt100AndTheTransducerOnly) {
    struct Case {
        int type, number, code;
        bool page;
    };
    // Codes 25 and 26 are the two-wire Pt100 and 40 is the transducer; these need a calibration at
    // the device, the other codes listed do not.
    for (const Case& c : {Case{kAinp1, 61, 25, true}, Case{kAinp1, 61, 40, true}, Case{kAinp1, 61, 31, false},
                          Case{kUniIn, 61, 26, true}, Case{kUniIn, 61, 2, false}, Case{kAinp6, 66, 40, true},
                          Case{kAinp6, 66, 31, false}}) {
        IoBench b(c.type, c.number, 1, 2, 1, true);
        b.sc(1, {static_cast<int16_t>(c.code)});
        b.start();
        blockserver::display::OppageHead* head = blockserver::display::oppage_head(c.number);
        // Stops the test on a mismatch; a page that is rightly absent leaves head null, hence the
        // check before it is read.
        ASSERT_EQ(head != nullptr, c.page) << c.type << " code " << c.code;
        if (head != nullptr) {
            EXPECT_EQ(head->type, c.type);
            // Only five characters are compared, so UNI_IN appears cut to "UNI_I".
            EXPECT_EQ(std::string(head->title, 5), c.type == kAinp1 ? "AINP1" : c.type == kUniIn ? "UNI_I" : "AINP6");
            EXPECT_EQ(PageRecord(c.number).bytes()[98], c.code == 25 || c.code == 26 ? 1 : 0) << "two-wire flag";
        }
    }
}

TEST(AnalogInputPage, CarriesValuesAndKeysEachCycle) {
    IoBench b(kUniIn, 61, 1, 2, 1, true);
    b.sc(1, {40});
    b.fc(1, {-10.0f, 90.0f, 0.0f, 0.0f});
    b.start();
    b.io().fit(b.place, 1);
    const PageRecord page(61);
    // Both range ends are on the page straight after start(), before any value has been delivered.
    EXPECT_EQ(page.f(22), -10.0f);
    EXPECT_EQ(page.f(37), 90.0f);
    b.ain(1, 42.5f);
    b.din(2, 1); // hide
    page.bytes()[3] = 1; // the page's manual toggle
    page.bytes()[96] = 1; // an "inc" key pulse
    b.io().deliver(b.place, 'a', 30.0f, 0);
    b.calc();
    const blockserver::display::OppageHead* head = blockserver::display::oppage_head(61);
    EXPECT_EQ(head->hidden, 1);
    EXPECT_EQ(head->locked, 0);
    EXPECT_EQ(head->updated, 1);
    // The page shows the value as measured, not the scaled output, which would be (30 + 10) / 100
    // = 40 %.
    EXPECT_EQ(page.f(52), 30.0f) << "the measured value";
    EXPECT_EQ(page.f(67), 42.5f) << "input Y";
    EXPECT_EQ(b.dout(3), 1) << "a/m follows the page";
    EXPECT_EQ(page.bytes()[95], 1) << "manual copy";
    EXPECT_EQ(b.dout(4), 1) << "inc for one cycle";
    // No key was pressed again, so the output falls back: the block uses up the pulse in the calc
    // that passes it on.
    b.calc();
    EXPECT_EQ(b.dout(4), 0);
}

TEST(AnalogInputPage, CalibrationStepsTakeTheMeasuredValue) {
    // Command 1 takes the lead compensation, 2 the 0 % end and 3 the 100 % end; the codes left
    // behind are 6, 4 and 5. Index 1 is x0 or the lead compensation, index 2 is x100.
    struct Case {
        int type, number, code;
        int16_t unit, command, result;
        int index;     // configuration value that takes it
        float measured, taken;
    };
    for (const Case& c : {Case{kAinp1, 61, 25, 1, 1, 6, 1, 3.5f, 3.5f},
                          // In degrees F the line resistance is taken back to degrees C.
                          Case{kAinp1, 61, 25, 2, 1, 6, 1, 41.0f, 5.0f},
                          Case{kUniIn, 61, 40, 1, 2, 4, 1, 12.0f, 12.0f},
                          Case{kAinp6, 66, 40, 1, 3, 5, 2, 80.0f, 80.0f}}) {
        IoBench b(c.type, c.number, 1, 2, 1, true);
        // AINP6 gets its code alone; for the other two the unit is the fourth short value, so the
        // values before it must be given as well.
        if (c.type == kAinp6) {
            b.sc(1, {static_cast<int16_t>(c.code)});
        } else {
            b.sc(1, {static_cast<int16_t>(c.code), 1, 0, c.unit});
        }
        b.start();
        b.io().fit(b.place, 1);
        const PageRecord page(c.number);
        // The command is confirmed before the value arrives, so a single calc sees both and stores
        // that very measurement.
        page.confirm(c.command);
        b.io().deliver(b.place, 'a', c.measured, 0);
        b.calc();
        // For the case in degrees F this is (41 - 32) / 1.8 = 5, the reverse of the conversion
        // applied when the compensation is added.
        EXPECT_NEAR(b.rt.unit(c.number).fc(c.index), c.taken, 1e-5) << c.type << " command " << c.command;
        EXPECT_NEAR(b.rt.unit(c.number).fc_pending(c.index), c.taken, 1e-5);
        EXPECT_EQ(page.command(), c.result);
        EXPECT_EQ(page.bytes()[93], 0) << "done cleared";
        EXPECT_NEAR(page.f(c.index == 1 ? 22 : 37), c.taken, 1e-5) << "the page shows the new end";
    }
}

TEST(AnalogInputPage, CommandChoiceRules) {
    IoBench b(kAinp1, 61, 1, 2, 1, true);
    b.sc(1, {40});
    b.start();
    struct Case {
        int16_t v, previous, next_input, next_calibration;
    };
    // The transducer (code 40) offers exit, Set 0%, Set 100%.
    for (const Case& c : {Case{0, 0, 2, 2}, Case{1, 0, 2, 0}, Case{2, 0, 3, 3}, Case{3, 2, 3, 3}, Case{4, 0, 0, 0}}) {
        EXPECT_EQ(blocks::analog_input_choice_rule(61, c.v), c.previous) << c.v;
        EXPECT_EQ(blocks::ainp1_choice_rule(61, c.v), c.next_input) << c.v;
        EXPECT_EQ(blocks::calibration_next_choice(66, c.v), c.next_calibration) << c.v;
    }
    // The new sensor type is followed by another start(), so the rule is asked with code 25 in
    // force.
    b.write_short(3000, 25);
    b.start();
    EXPECT_EQ(blocks::uni_in_choice_rule(61, 0), 1) << "the two-wire Pt100 offers Set Dif";
}

// ---- The older lines ----

using BuildFn = const blockserver::BuildData& (*)();

int input_number(int type) { return type == kAinp1 ? 1 : type - kAinp3 + 3; }
// Any type other than AINP1, AINP3 and AINP4 gets 65, so these helpers fit only the four types
// used in the tests below.
int block_number(int type) { return type == kAinp1 ? 61 : type == kAinp3 ? 63 : type == kAinp4 ? 64 : 65; }
const blocks::IoDeviceWords::PublishedInput& published(int type) {
    return blocks::io_device_words().device_inputs[input_number(type)];
}

// The F line fits AINP3 and AINP4 only with dll_set_hardware's a = 1 (AINP1 and AINP5
// always); X04..X02 test the same bits, the other builds have every input. A missing input
// rests at 0, publishes nothing and takes no value.
TEST(OlderInputs, MissingInputRestsAtZeroAndPublishesNothing) {
    struct Case {
        BuildFn build;
        int type;
        int16_t a;
        bool exists;
        bool publishes;
    };
    // Existing and publishing are separate: with X01 and N03 the input works and delivers its
    // value, yet its table entry stays unpublished.
    const Case cases[] = {{blockserver::catalogue_ZB84F02, kAinp3, 0, false, false},
                          {blockserver::catalogue_ZB84F02, kAinp3, 1, true, true},
                          {blockserver::catalogue_ZB84F01, kAinp4, 0, false, false},
                          {blockserver::catalogue_ZB84F02, kAinp5, 0, true, true},
                          {blockserver::catalogue_ZB84F02, kAinp1, 0, true, true},
                          {blockserver::catalogue_ZB84X04, kAinp4, 0, false, false},
                          {blockserver::catalogue_ZB84X02, kAinp3, 1, true, true},
                          {blockserver::catalogue_ZB84X05, kAinp3, 0, true, true},
                          {blockserver::catalogue_ZB84X01, kAinp3, 0, true, false},
                          {blockserver::catalogue_ZB84N03, kAinp4, 0, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.build().name << " type " << c.type << " a " << c.a);
        IoBench b(c.type, block_number(c.type), c.type == kAinp1 ? 1 : 0, c.type == kAinp1 ? 2 : 0, 1, false,
                  c.build());
        // The hardware bits have to be in place before start(), which decides whether the input
        // exists.
        ASSERT_EQ(blockserver::set_hardware(c.a, 0, 0), 0);
        // Leftover outputs are planted first, so the zeros checked after start() must come from
        // the block clearing them.
        b.rt.unit(b.number).set_aout(1, 5.0f);
        b.rt.unit(b.number).set_dout(1, 1);
        b.start();
        if (!c.exists) {
            EXPECT_EQ(b.aout(1), 0.0f);
            EXPECT_EQ(b.dout(1), 0);
        }
        EXPECT_EQ(published(c.type).published, c.publishes ? 1 : 0);
        // Fits whatever kind the block expects, without the bit above the low byte, so that a
        // wrong module is never the reason for a zero output.
        b.io().fit(b.place, value_of(b.pos().expected_kind) & 0xFF);
        b.io().deliver(b.place, c.type == kAinp3 ? 'b' : 'a', 50.0f);
        b.calc();
        // Checks only for a nonzero output, since the filter may not have let the full value
        // through after one calc.
        EXPECT_EQ(b.aout(1) != 0.0f, c.exists) << "a delivered value";
    }
}

// What the input blocks publish, in order; the older AINP3..5 correct whenever the x points
// differ, with the switch off too, and AINP3 publishes its thermocouple code as type 30
// over -50..1300.
TEST(OlderInputs, InputTableAndCorrectionWithoutSwitch) {
    {
        IoBench b(kAinp1, 61, 1, 2, 1, false, blockserver::catalogue_ZB84F02());
        ASSERT_EQ(blockserver::set_hardware(1, 0, 0), 0);
        b.sc(1, {31, 1, 1, 1});
        b.fc(1, {20.0f, 220.0f});
        // (210 - 10) / (100 - 0) = 2, and the offset is 10 - 2 * 0 = 10; both are published after
        // the range ends.
        b.fp(1, {0.0f, 10.0f, 100.0f, 210.0f}); // gain 2, offset 10
        b.start();
        const auto& e = published(kAinp1);
        EXPECT_EQ(e.published, 1);
        EXPECT_EQ(e.words[0], 31);
        EXPECT_EQ(e.words[1], 1);
        EXPECT_EQ(e.words[2], blocks::range_id(kAinp1, 0, 31));
        const std::vector<float> values(e.values, e.values + 5);
        EXPECT_EQ(values, (std::vector<float>{20.0f, 220.0f, 0.5f, 2.0f, 10.0f}));
    }
    struct Case {
        BuildFn build;
        float corrected; // AINP4 at 50 % of 0..100 with points (0, 10), (100, 110), switch off
    };
    // The switch is off in all three cases. F02 and X03 correct regardless and turn 50 into 60,
    // while N03 obeys the switch and stays at 50.
    for (const Case& c : {Case{blockserver::catalogue_ZB84F02, 60.0f}, Case{blockserver::catalogue_ZB84X03, 60.0f},
                          Case{blockserver::catalogue_ZB84N03, 50.0f}}) {
        SCOPED_TRACE(c.build().name);
        IoBench b(kAinp4, 64, 0, 0, 1, false, c.build());
        ASSERT_EQ(blockserver::set_hardware(1, 0, 0), 0);
        b.sc(1, {31, 1, 0});
        b.fc(1, {0.0f, 100.0f, 0.0f, 0.0f});
        b.fp(1, {0.0f, 10.0f, 100.0f, 110.0f});
        b.start();
        b.io().fit(b.place, 2);
        b.io().deliver(b.place, 'a', 50.0f);
        b.calc();
        EXPECT_FLOAT_EQ(b.aout(1), c.corrected);
        // The N line publishes no entry, so there is nothing to compare for it. The others give
        // the range ends, then gain 1 and offset 10.
        if (c.build().line != 'N') {
            const auto& e = published(kAinp4);
            EXPECT_EQ((std::vector<int16_t>(e.words, e.words + 4)), (std::vector<int16_t>{31, 0, 1, 0}));
            EXPECT_EQ((std::vector<float>(e.values, e.values + 4)), (std::vector<float>{0.0f, 100.0f, 1.0f, 10.0f}));
        }
    }
    IoBench t(kAinp3, 63, 0, 0, 1, false, blockserver::catalogue_ZB84F02());
    // The third argument 2 is what makes type 50 allowed on this build. The configured range
    // 0..500 does not reach the table, which shows the thermocouple's own range.
    ASSERT_EQ(blockserver::set_hardware(1, 0, 2), 0);
    t.sc(1, {50});
    t.fc(1, {0.0f, 500.0f});
    t.start();
    const auto& e = published(kAinp3);
    EXPECT_EQ((std::vector<int16_t>(e.words, e.words + 4)), (std::vector<int16_t>{30, 0, 0, 0}));
    EXPECT_EQ((std::vector<float>(e.values, e.values + 4)), (std::vector<float>{-50.0f, 1300.0f, 1.0f, 0.0f}));
}

// AINP3 of the F line and X09..X07 takes 30 and 31, or only 50 when dll_set_hardware's third
// argument was 2; the single write and the first value of a group write alike.
TEST(OlderInputs, Ainp3TypeFollowsTheThirdHardwareArgument) {
    struct Case {
        BuildFn build;
        int16_t c;
        int16_t typ;
        uint8_t result;
    };
    // Only the value 2 switches to type 50: X09 with 1 still refuses it. X06 ignores the argument
    // and takes 30 even with 2, and N03 accepts 50 without it.
    const Case cases[] = {{blockserver::catalogue_ZB84F02, 0, 30, 0},    {blockserver::catalogue_ZB84F02, 0, 31, 0},
                          {blockserver::catalogue_ZB84F02, 0, 50, 108},  {blockserver::catalogue_ZB84F02, 2, 50, 0},
                          {blockserver::catalogue_ZB84F02, 2, 30, 108},  {blockserver::catalogue_ZB84X07, 2, 31, 108},
                          {blockserver::catalogue_ZB84X09, 1, 50, 108},  {blockserver::catalogue_ZB84X06, 2, 30, 0},
                          {blockserver::catalogue_ZB84N03, 0, 50, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.build().name << " c " << c.c << " Typ " << c.typ);
        IoBench b(kAinp3, 63, 0, 0, 1, false, c.build());
        ASSERT_EQ(blockserver::set_hardware(1, 0, c.c), 0);
        EXPECT_EQ(b.write_short(3000, c.typ), c.result);
        int16_t bad = 0;
        EXPECT_EQ(b.rt.write(blockserver::ParameterWriteMessage::group(63, 4010, {c.typ, 1, 0}, {0, 100, 0, 0.5f}),
                             &bad),
                  c.result);
        // A refused group write names its first value, the type, as the bad one; an accepted write
        // leaves the 0 set above.
        EXPECT_EQ(bad, c.result == 0 ? 0 : 1);
    }
}

} // namespace
} // namespace zm::device
