#pragma once
// Operator blocks through the device runtime with the device display drawing into a
// recorder. Inputs that a test sets are pointed at free words at the end of the data pool
// (after the engineering check resolved the wiring, before the blocks start).
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "blockserver/core/instances.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/menu_engine.h"
#include "device/device_runtime.h"

namespace zm::blockserver::display {

struct DisplayBench {
    device::DeviceRuntime rt;
    embgfx::Recorder rec;

    explicit DisplayBench(const BuildData& build = catalogue_ZB84N03()) : rt(build) { reset_device_display(&rec); }
    ~DisplayBench() { reset_device_display(); }

    // A block with all inputs open.
    static device::BlockEntry block(int type, int number, int analog, int digital, int slot = 1) {
        return {type, number, slot, 0, std::vector<device::InputSource>(static_cast<size_t>(analog)),
                std::vector<device::InputSource>(static_cast<size_t>(digital))};
    }

    // Points an input at a test word (digital) or two (analog), once.
    uint32_t wire(int block, bool analog, int n) {
        const auto key = std::make_tuple(block, analog, n);
        auto it = words_.find(key);
        if (it != words_.end()) {
            return it->second;
        }
        const uint32_t word = next_;
        next_ += 2;
        uint32_t slot = 0;
        EXPECT_EQ(analog ? analog_input_ptr(block, n, &slot) : digital_input_ptr(block, n, &slot), 1);
        set_pool_u32(slot, word);
        return words_[key] = word;
    }
    void set_din(int block, int n, int16_t v) { state().data_pool[wire(block, false, n)] = v; }
    void set_ain(int block, int n, float v) {
        std::memcpy(&state().data_pool[wire(block, true, n)], &v, sizeof v);
    }
    void calc(int block) {
        state().device.current_instance = static_cast<int16_t>(block);
        rt.calc(block);
    }

private:
    std::map<std::tuple<int, bool, int>, uint32_t> words_;
    uint32_t next_ = kDataPoolWords - 400;
};

// Key ticks through the page loop as the device's main loop runs them: D down, U up, E enter,
// X escape, each pass with its key followed by an idle one.
inline void loop_keys(const std::string& script) {
    for (char c : script) {
        MenuKeys k;
        k.down = c == 'D';
        k.up = c == 'U';
        k.down_hold = k.up_hold = c == 'D' || c == 'U' ? 1 : 0;
        k.enter = c == 'E' ? 2 : 0;
        k.escape = c == 'X' ? 2 : 0;
        menu().keys = k;
        menu_main_loop_pass();
        menu().keys = MenuKeys{.idle_ticks = 1};
        menu_main_loop_pass();
    }
}

// Idle ticks of the device's main loop.
inline void loop_idle(int ticks) {
    for (int n = 1; n <= ticks; ++n) {
        menu().keys = MenuKeys{.idle_ticks = n};
        menu_main_loop_pass();
    }
}

inline ParameterWriteMessage single_write(int block, int code, int16_t v) {
    ParameterWriteMessage m{};
    m.put<int16_t>(0, static_cast<int16_t>(block));
    m.put<int16_t>(2, static_cast<int16_t>(code));
    m.put<int16_t>(4, v);
    return m;
}

inline ParameterWriteMessage single_write_float(int block, int code, float v) {
    ParameterWriteMessage m{};
    m.put<int16_t>(0, static_cast<int16_t>(block));
    m.put<int16_t>(2, static_cast<int16_t>(code));
    m.put<float>(4, v);
    return m;
}

} // namespace zm::blockserver::display
