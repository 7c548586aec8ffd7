#pragma once
// A programmer behind its data-block chain, run through the device runtime: analog inputs
// from ABSV sources, digital inputs from NOT sources (their outputs set by the test), the
// data blocks chained from block 300 on, and one cycle = the data blocks' calcs, then the
// programmer's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "blockserver/blocks/programmers/data_blocks.h"
#include "blockserver/blocks/programmers/programmer.h"
#include "blockserver/core/server_state.h"
#include "device/device_runtime.h"

namespace zm::device {

inline constexpr int kProg = 200;
inline constexpr int kFirstData = 300;
inline constexpr int kAnalogSource = 100;
inline constexpr int kDigitalSource = 150;
// The programmer's Run input, and the working point its tables start from.
inline constexpr int kRun = 3;
inline constexpr float kWp0 = 10;

// Segment (time, end value or pattern, APRGD2 type).
struct Seg {
    float time;
    float value;
    int16_t type = 0;
};

struct ProgBench {
    DeviceRuntime rt;
    int data_blocks = 0;
    bool digital = false;

    // `segments` fill the data blocks ten at a time; `data_type` 25, 26 or 28. Analog inputs
    // listed in `wired` (1-based pin numbers) and all digital inputs in `dwired` come from
    // sources; DBlock comes from the first data block. `extra_blocks` data blocks beyond
    // what the segments need stay empty; `loop_back` wires the last block's input to the first.
    // `others` are loaded behind the programmer (blocks that read it); `progno` feeds the
    // ProgNo input from one of them when set.
    ProgBench(int16_t data_type, const std::vector<Seg>& segments, std::vector<int> wired = {},
              std::vector<int> dwired = {}, int extra_blocks = 0, bool loop_back = false,
              const std::vector<BlockEntry>& others = {}, InputSource progno = {0, 0},
              const blockserver::BuildData& (*build)() = blockserver::catalogue_ZB84N03)
        : rt(build()) {
        digital = data_type == blocks::kTypeDprogd;
        const int prog_type = digital ? blocks::kTypeDprog : blocks::kTypeAprog;
        const int analog = digital ? 4 : 5;
        const int din = digital ? 8 : 9;
        data_blocks = static_cast<int>((segments.size() + 9) / 10) + extra_blocks;
        if (data_blocks == 0) {
            data_blocks = 1;
        }
        std::vector<BlockEntry> list;
        int previous = 0;
        BlockEntry prog{prog_type, kProg, 1, 0, {}, {}};
        for (int i = 1; i <= analog; ++i) {
            const int n = kAnalogSource + i;
            list.push_back({1, n, 1, previous, {{0, 0}}, {}});
            previous = n;
            const bool on = std::find(wired.begin(), wired.end(), i) != wired.end();
            prog.analog.push_back(i == 2 ? InputSource{kFirstData, 1}
                                         : on ? InputSource{static_cast<int16_t>(n), 1} : InputSource{0, 0});
        }
        for (int i = 1; i <= din; ++i) {
            const int n = kDigitalSource + i;
            list.push_back({61, n, 1, previous, {}, {{0, 0}}});
            previous = n;
            const bool on = std::find(dwired.begin(), dwired.end(), i) != dwired.end();
            prog.digital.push_back(on ? InputSource{static_cast<int16_t>(n), 1} : InputSource{0, 0});
        }
        for (int k = 0; k < data_blocks; ++k) {
            const int n = kFirstData + k;
            const bool last = k + 1 == data_blocks;
            const InputSource next = !last          ? InputSource{static_cast<int16_t>(n + 1), 1}
                                     : loop_back    ? InputSource{kFirstData, 1}
                                                    : InputSource{0, 0};
            list.push_back({data_type, n, 1, previous, {next}, {}});
            previous = n;
        }
        prog.predecessor = previous;
        if (progno.block != 0) {
            prog.analog[2] = progno;
        }
        list.push_back(prog);
        list.insert(list.end(), others.begin(), others.end());
        const std::string error = rt.load(list);
        EXPECT_EQ(error, "");
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const int block = kFirstData + static_cast<int>(i / 10);
            const int pair = static_cast<int>(i % 10);
            write_float(block, 1000 + 2 * pair, segments[i].time);
            write_float(block, 1001 + 2 * pair, segments[i].value);
            if (data_type == blocks::kTypeAprgd2) {
                write_short(block, 1250 + pair, segments[i].type);
            }
        }
    }

    void write_float(int block, int code, float v) {
        int16_t bad = 0;
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_float(static_cast<int16_t>(block), static_cast<int16_t>(code), v), &bad), 0)
            << block << " " << code << " " << v;
    }
    void write_short(int block, int code, int16_t v) {
        int16_t bad = 0;
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_short(static_cast<int16_t>(block), static_cast<int16_t>(code), v), &bad), 0)
            << block << " " << code << " " << v;
    }
    uint8_t command(int code, float v) {
        int16_t bad = 0;
        return rt.write(ParameterWriteMessage::single_float(kProg, static_cast<int16_t>(code), v), &bad);
    }
    uint8_t command_short(int code, int16_t v) {
        int16_t bad = 0;
        return rt.write(ParameterWriteMessage::single_short(kProg, static_cast<int16_t>(code), v), &bad);
    }

    void set_ain(int pin, float v) { rt.unit(kAnalogSource + pin).set_aout(1, v); }
    void set_din(int pin, int16_t v) { rt.unit(kDigitalSource + pin).set_dout(1, v); }

    void cycle() {
        for (int k = 0; k < data_blocks; ++k) {
            rt.calc(kFirstData + k);
        }
        rt.calc(kProg);
    }
    void cycles(int n) {
        for (int i = 0; i < n; ++i) {
            cycle();
        }
    }
    // Starts online and lets the chain resolve (0.8 s at 0.1 s).
    void start() {
        ASSERT_TRUE(rt.start());
        cycles(8);
    }

    // APROG outputs by name.
    float wp() { return rt.unit(kProg).aout(1); }
    float ao(int aprog_index) {
        static constexpr int kDprogMap[10] = {0, 0, 1, 2, 3, 4, 0, 5, 6, 7};
        return rt.unit(kProg).aout(digital ? kDprogMap[aprog_index] : aprog_index);
    }
    float tnetto() { return ao(2); }
    float tbrutt() { return ao(3); }
    float trest() { return ao(4); }
    float segno() { return ao(5); }
    float segres() { return ao(8); }
    int16_t dout(int n) { return rt.unit(kProg).dout(n); }
    int16_t run_out() { return dout(1); }
    int16_t reset_out() { return dout(2); }
    int16_t end_out() { return dout(3); }

    blocks::ProgrammerBlock record() {
        blocks::ProgrammerBlock b;
        EXPECT_TRUE(blocks::read_programmer(kProg, &b));
        return b;
    }
    int16_t state() {
        const blocks::ProgrammerBlock b = record();
        return b.records[b.toggle].state;
    }
};

} // namespace zm::device
