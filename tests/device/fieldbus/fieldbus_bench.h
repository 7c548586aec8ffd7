#pragma once
// An engineering of fixed-number blocks for the fieldbus and logger tests: blocks listed in
// calculation order in slot 1, signal sources whose outputs a test sets (ABSV analog sources
// from 100, NOT digital sources from 150), and the blocks run one calc at a time.
#include <gtest/gtest.h>

#include <vector>

#include "device/device_runtime.h"

namespace zm::device::test {

constexpr int kAnalogSource = 100;
constexpr int kDigitalSource = 150;

inline InputSource from(int block, int output = 1) {
    return InputSource{static_cast<int16_t>(block), static_cast<int16_t>(output)};
}
inline constexpr InputSource kOpen{0, 0};

struct Engineering {
    std::vector<BlockEntry> blocks;

    // Sources 100.. and 150.., count of each.
    Engineering(int analog_sources, int digital_sources) {
        for (int i = 0; i < analog_sources; ++i) {
            add(1, kAnalogSource + i, {kOpen});
        }
        for (int i = 0; i < digital_sources; ++i) {
            add(61, kDigitalSource + i, {}, {kOpen});
        }
    }
    Engineering& add(int type, int number, std::vector<InputSource> analog = {},
                     std::vector<InputSource> digital = {}) {
        const int previous = blocks.empty() ? 0 : blocks.back().number;
        blocks.push_back({type, number, 1, previous, std::move(analog), std::move(digital)});
        return *this;
    }
    // Loads the engineering and runs every init (offline: parameters act at once).
    void load(DeviceRuntime& rt, bool start = true) const {
        ASSERT_EQ(rt.load(blocks), "");
        if (start) {
            ASSERT_TRUE(rt.start());
            rt.go_offline();
        }
    }
};

// Analog sources a, a+1, ... in order.
inline std::vector<InputSource> analog_sources(int count, int first = 0) {
    std::vector<InputSource> v;
    for (int i = 0; i < count; ++i) {
        v.push_back(from(kAnalogSource + first + i));
    }
    return v;
}
inline std::vector<InputSource> digital_sources(int count, int first = 0) {
    std::vector<InputSource> v;
    for (int i = 0; i < count; ++i) {
        v.push_back(from(kDigitalSource + first + i));
    }
    return v;
}

inline void set_analog(DeviceRuntime& rt, std::initializer_list<float> values, int first = 0) {
    int i = first;
    for (float v : values) {
        rt.unit(kAnalogSource + i++).set_aout(1, v);
    }
}
inline void set_digital(DeviceRuntime& rt, std::initializer_list<int16_t> values, int first = 0) {
    int i = first;
    for (int16_t v : values) {
        rt.unit(kDigitalSource + i++).set_dout(1, v);
    }
}

} // namespace zm::device::test
