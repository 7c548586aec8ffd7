// The device's digital inputs, digital outputs and front LEDs.
#include <gtest/gtest.h>

#include "tests/device/io/io_bench.h"

namespace zm::device {
namespace {

// Checks three block types against the fake I/O driver: one copies input states to its outputs,
// one passes its digital inputs on to a module, one drives indicators. A test writes configuration
// and carrier before start, because what the init claims depends on them. It then sets inputs,
// runs calc, and reads either the block's outputs or the driver's image.
constexpr int kDinput = 121, kDigout = 122, kLed = 123;

TEST(DeviceDigitalIo, InputsWithoutExtensionCarrierReadOnlyTheBaseInputs) {
    IoBench b(kDinput, 91);
    b.sc(1, {1}); // "Inv 1"
    b.start();
    b.io().fit({0, 0}, 21);
    b.io().set_inputs({0, 0}, {0, 1, 0, 0});
    // Group 1 gets matching modules with all inputs on, so that outputs 3 to 12 would turn 1 if
    // the block read the group without its carrier.
    for (int p = 0; p < 3; ++p) {
        b.io().fit({1, p}, 22);
        b.io().set_inputs({1, p}, {1, 1, 1, 1});
    }
    b.calc();
    EXPECT_EQ(b.dout(1), 1) << "input 1 open, inverted";
    EXPECT_EQ(b.dout(2), 1);
    for (int z = 3; z <= 12; ++z) {
        EXPECT_EQ(b.dout(z), 0) << z;
    }
    EXPECT_EQ(value_of(b.io().group(1).used), 0);
}

TEST(DeviceDigitalIo, ExtensionCarrierAddsTenInputs) {
    IoBench b(kDinput, 91);
    b.sc(7, {1}); // "Inv 7"
    b.io().set_carrier(1, 3);
    b.start();
    EXPECT_EQ(value_of(b.io().group(1).used), 1);
    EXPECT_EQ(value_of(b.io().position({1, 2}).expected_kind), 22);
    b.io().fit({1, 0}, 22);
    b.io().fit({1, 1}, 22);
    b.io().fit({1, 2}, 22);
    b.io().set_inputs({1, 0}, {1, 0, 1, 0});
    b.io().set_inputs({1, 1}, {0, 0, 0, 1});
    b.io().set_inputs({1, 2}, {1, 1, 1, 1});
    b.calc();
    // Outputs 3 to 6 come from position 0, 7 to 10 from position 1, and 11 and 12 from the first
    // two states of position 2. Entry 7 is 1 because its input 0 is inverted.
    const int expected[13] = {0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1};
    for (int z = 3; z <= 12; ++z) {
        EXPECT_EQ(b.dout(z), expected[z]) << z;
    }
    // A position with invalid states or the wrong module keeps its outputs.
    b.io().set_inputs({1, 0}, {0, 1, 0, 1}, false);
    // Kind 41 is fitted where 22 is expected. If it were read, outputs 7, 8 and 9 would change to
    // 0, 1, 1.
    b.io().fit({1, 1}, 41);
    b.io().set_inputs({1, 1}, {1, 1, 1, 1});
    b.calc();
    for (int z = 3; z <= 10; ++z) {
        EXPECT_EQ(b.dout(z), expected[z]) << z;
    }
}

TEST(DeviceDigitalIo, OutputsNeedTheExtensionCarrier) {
    for (int carrier : {0, 3}) {
        IoBench b(kDigout, 95, 0, 6, 1, true);
        b.sc(1, {1}); // "Inv 1"
        b.io().set_carrier(1, carrier);
        b.start();
        b.io().fit(b.place, 41);
        for (int n = 1; n <= 4; ++n) {
            b.din(n, 1);
        }
        b.calc();
        if (carrier == 3) {
            EXPECT_EQ(value_of(b.pos().outputs_claimed), 1);
            EXPECT_EQ(value_of(b.pos().digital[0]), 0) << "d 1 inverted";
            EXPECT_EQ(value_of(b.pos().digital[1]), 1);
            EXPECT_EQ(value_of(b.pos().digital[3]), 1);
        } else {
            EXPECT_EQ(value_of(b.pos().outputs_claimed), 0);
            EXPECT_EQ(value_of(b.pos().digital[1]), 0);
        }
    }
}

TEST(DeviceDigitalIo, LedsLightByInputAndDirection) {
    IoBench b(kLed, 96, 0, 4, 1, true);
    // Directions 0, 1, 0, 1 meet inputs 1, 0, 0, 1, which covers all four combinations. An
    // indicator is on where the two differ.
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(b.write_short(1250 + n, n == 1 || n == 3 ? 1 : 0), 0);
    }
    b.start();
    b.din(1, 1);
    b.din(2, 0);
    b.din(3, 0);
    b.din(4, 1);
    b.calc();
    const auto& ind = b.io().words().indicators;
    EXPECT_EQ(ind[3].code, 16);
    EXPECT_EQ(ind[3].on, 1);
    EXPECT_EQ(ind[4].code, 17) << "d 2 = 0 inverted lights indicator 4";
    EXPECT_EQ(ind[4].on, 1);
    EXPECT_EQ(ind[5].code, 11);
    EXPECT_EQ(ind[5].on, 0);
    EXPECT_EQ(ind[6].code, 11);
    EXPECT_EQ(ind[6].on, 0);
    EXPECT_EQ(b.write_short(1250, 2), 108);
}

} // namespace
} // namespace zm::device
