#pragma once
// One block type run through the device runtime: the block under test takes its analog
// inputs from signal sources whose outputs a test sets, and one calc later its outputs are
// compared with values the test computes independently. Each type's tests are tables of
// cases on this bench.
#include <cstdint>
#include <initializer_list>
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

    // Float parameters 1.. and short configuration values 1.., in order, by single writes.
    void set_params(std::initializer_list<float> values);
    void set_config(std::initializer_list<int16_t> values);

    // Sets the inputs (the sources' outputs) and runs the block's calc once.
    void run(std::initializer_list<float> inputs);

    float out(int n) { return rt.unit(kUnderTest).aout(n); }

    DeviceRuntime rt;
};

} // namespace zm::device
