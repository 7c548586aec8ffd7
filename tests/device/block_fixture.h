#pragma once
// One block type run through the device runtime: the block under test takes its analog
// inputs from signal sources whose outputs a test sets, and one calc later its outputs are
// compared with values the test computes independently. Each type's tests are tables of
// cases on this bench.
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

#include "device/device_runtime.h"

namespace zm::device {

class BlockBench {
public:
    // The block under test, and the first signal source (ABSV blocks from here on, whose
    // output 1 is what the test sets).
    static constexpr int kUnderTest = 200;
    static constexpr int kFirstSource = 100;

    // Loads one block of `type` behind `inputs` signal sources; an input marked false in
    // `wired` stays unconnected. The device is offline afterwards: parameters act at once.
    BlockBench(int type, int inputs, std::vector<bool> wired = {});

    // Any pins: `analog` analog inputs behind ABSV sources and `digital` digital inputs behind
    // NOT blocks from kFirstDigitalSource on (their output 1 is what the test sets); an input
    // marked false stays unconnected. The block under test runs in `slot`.
    static constexpr int kFirstDigitalSource = 150;
    struct Pins {
        int analog = 0;
        int digital = 0;
        std::vector<bool> analog_wired = {};
        std::vector<bool> digital_wired = {};
        int slot = 1;
        // The build whose block units run; the ZM84-2 N03 build when none is given.
        const blockserver::BuildData& (*build)() = nullptr;
    };
    BlockBench(int type, const Pins& pins);

    // Float parameters 1.. and short configuration values 1.., in order, by single writes.
    void set_params(std::initializer_list<float> values);
    void set_config(std::initializer_list<int16_t> values);

    // Sets the inputs (the sources' outputs) and runs the block's calc once.
    void run(std::initializer_list<float> inputs);

    // Short parameters 1.. and float configuration values 1.., in order, by single writes.
    void set_short_params(std::initializer_list<int16_t> values);
    void set_float_config(std::initializer_list<float> values);

    // Sets the analog and digital inputs and runs the block's calc once.
    void cycle(std::initializer_list<float> analog, std::initializer_list<int16_t> digital);

    float out(int n) { return rt.unit(kUnderTest).aout(n); }
    int16_t dout(int n) { return rt.unit(kUnderTest).dout(n); }

    DeviceRuntime rt;
};

// The block under test, as every table of cases names it; and the quiet NaN the tables feed.
inline constexpr int kUnderTest = BlockBench::kUnderTest;
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace zm::device
