#pragma once
// The caller's side of one parameter dialog call: the buffers the tool hands over and the
// two words the library writes back.
#include <cstdint>

#include "include/zm84_dialog.h"

namespace zm::paramdialog::testing_support {

struct DialogCall {
    zm84_text_record texts[100] = {};
    std::int16_t shorts[256] = {};
    double doubles[256] = {};
    std::int16_t out = 0, result = 7;
    std::int32_t slot_int = 0;
    float slot_float = 0;

    void run(zm84_parameter_dialog_fn dialog, std::int32_t number, std::int32_t type) {
        dialog(number, type, texts, shorts, doubles, &out, &result, 0, &slot_int, &slot_float, 0);
    }
};

} // namespace zm::paramdialog::testing_support
