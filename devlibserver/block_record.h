#pragma once
// One block a client edits: its stored values with their marks, its item counts from the
// block server, and the five tree flags.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "devlibserver/device_library.h"

namespace zm::devlib {

// The device of the engineering file read last, and the words a client set.
struct DeviceRecord {
    std::string name;
    std::int32_t version = 0; // operating version of the last engineering file read
    std::int16_t po = 0, rel = 0, m1 = 0, m2 = 0;
    std::int32_t so = 0, sb = 0, sc = 0, gg = 0;
};

struct ShortItem {
    std::int16_t value = 0;
    std::int16_t mark = 0;
};

struct FloatItem {
    float value = 0;
    std::int32_t mark = 0;
};

struct BlockRecord {
    std::int32_t type = 0;
    std::int32_t number = 0;
    bool filled = false;
    std::vector<ShortItem> short_config, short_param, short_signal;
    std::vector<FloatItem> float_config, float_param, float_signal;
    std::vector<std::string> texts;
    std::vector<std::int32_t> text_marks;
    // Analog and digital inputs and outputs, then short and float configuration, short
    // and float parameters, texts, short and float signals.
    std::int32_t analog_inputs = 0, digital_inputs = 0, analog_outputs = 0, digital_outputs = 0;
    std::int32_t short_configs = 0, float_configs = 0, short_params = 0, float_params = 0, text_count = 0;
    std::int32_t short_signals = 0, float_signals = 0;
    std::array<std::int32_t, 5> tree = {0, 1, 1, 1, 1};

    // Selects the type and takes its counts; an unselectable type leaves the record unfilled.
    bool fill(DeviceLibrary& library) {
        // The block server reads only 16 bits of a type: a wider one would alias another.
        if (type < 1 || type > 255 || !library.select_type(type)) return false;
        analog_inputs = library.count(kind_analog_inputs);
        digital_inputs = library.count(kind_digital_inputs);
        analog_outputs = library.count(kind_analog_outputs);
        digital_outputs = library.count(kind_digital_outputs);
        short_configs = library.count(kind_short_config);
        float_configs = library.count(kind_float_config);
        short_params = library.count(kind_short_param);
        float_params = library.count(kind_float_param);
        text_count = library.count(kind_text);
        short_signals = 0;
        float_signals = 0;
        short_config.clear();
        short_param.clear();
        short_signal.clear();
        float_config.clear();
        float_param.clear();
        float_signal.clear();
        texts.clear();
        text_marks.clear();
        tree = {0, 1, 1, 1, 1};
        filled = true;
        return true;
    }

    std::vector<ShortItem>* shorts(int kind) {
        return kind == kind_short_config ? &short_config
               : kind == kind_short_param ? &short_param
               : kind == kind_short_signal ? &short_signal
                                           : nullptr;
    }
    std::vector<FloatItem>* floats(int kind) {
        return kind == kind_float_config ? &float_config
               : kind == kind_float_param ? &float_param
               : kind == kind_float_signal ? &float_signal
                                           : nullptr;
    }
    // Entries of the tree walk: the seven value counts and five tree nodes.
    std::int32_t entries() const {
        return float_configs + short_configs + float_params + short_params + text_count + float_signals +
               short_signals + 5;
    }
};

} // namespace zm::devlib
