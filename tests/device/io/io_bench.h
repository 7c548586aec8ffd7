#pragma once
// One I/O block at its fixed block number, with signal sources for its inputs and the fake
// I/O driver behind it. Configuration is written by single writes, then init runs.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "device/device_runtime.h"

namespace zm::device {

// The module image is packed: its fields are read by value before a check binds them.
template <class T> T value_of(T v) { return v; }

class IoBench {
public:
    static constexpr int kAnalogSourceType = 1;  // ABSV: its output 1 is what the test sets
    // Digital inputs come from the outputs of a DINPUT at 91 (its calc is never run here).
    static constexpr int kDigitalSourceType = 121;
    static constexpr int kDigitalSource = 91;
    static constexpr int kFirstAnalogSource = 100;

    // `digital_inputs` is the type's count; they are wired only with `wire_digital`.
    IoBench(int type, int number, int analog_inputs = 0, int digital_inputs = 0, int slot = 1,
            bool wire_digital = false, const blockserver::BuildData& build = blockserver::catalogue_ZB84N03())
        : rt(build), number(number), place(FakeIoDriver::at(number)) {
        std::vector<BlockEntry> blocks;
        std::vector<blockserver::InputSource> analog;
        std::vector<blockserver::InputSource> digital;
        int previous = 0;
        for (int i = 0; i < analog_inputs; ++i) {
            const int n = kFirstAnalogSource + i;
            blocks.push_back({kAnalogSourceType, n, 1, previous, {{0, 0}}, {}});
            previous = n;
            analog.push_back({static_cast<int16_t>(n), 1});
        }
        if (wire_digital) {
            blocks.push_back({kDigitalSourceType, kDigitalSource, 1, 0, {}, {}});
        }
        for (int i = 0; i < digital_inputs; ++i) {
            digital.push_back(wire_digital ? blockserver::InputSource{kDigitalSource, static_cast<int16_t>(i + 1)}
                                           : blockserver::InputSource{0, 0});
        }
        blocks.push_back({type, number, slot, 0, analog, digital});
        EXPECT_EQ(rt.load(blocks), "");
    }

    // Short configuration n.. and float configuration n.. by single writes.
    void sc(int n, std::initializer_list<int16_t> values) {
        for (int16_t v : values) {
            EXPECT_EQ(write_short(blockserver::kCodeShortConfig + n - 1, v), 0) << "short config " << n;
            ++n;
        }
    }
    void fc(int n, std::initializer_list<float> values) {
        for (float v : values) {
            EXPECT_EQ(write_float(blockserver::kCodeFloatConfig + n - 1, v), 0) << "float config " << n;
            ++n;
        }
    }
    void fp(int n, std::initializer_list<float> values) {
        for (float v : values) {
            EXPECT_EQ(write_float(blockserver::kCodeFloatParam + n - 1, v), 0) << "float parameter " << n;
            ++n;
        }
    }
    uint8_t write_short(int code, int16_t v, int16_t* bad = nullptr) {
        return rt.write(blockserver::ParameterWriteMessage::single_short(static_cast<int16_t>(number),
                                                                         static_cast<int16_t>(code), v),
                        bad);
    }
    uint8_t write_float(int code, float v, int16_t* bad = nullptr) {
        return rt.write(blockserver::ParameterWriteMessage::single_float(static_cast<int16_t>(number),
                                                                         static_cast<int16_t>(code), v),
                        bad);
    }

    void start() { rt.start(); }
    void calc() { rt.calc(number); }
    void ain(int n, float v) { rt.unit(kFirstAnalogSource + n - 1).set_aout(1, v); }
    void din(int n, int16_t v) { rt.unit(kDigitalSource).set_dout(n, v); }
    float aout(int n) { return rt.unit(number).aout(n); }
    int16_t dout(int n) { return rt.unit(number).dout(n); }
    blocks::IoPosition& pos() { return io().position(place); }
    FakeIoDriver& io() { return rt.io(); }

    DeviceRuntime rt;
    int number;
    blocks::IoPlace place;
};

} // namespace zm::device
