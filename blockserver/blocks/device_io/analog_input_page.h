#pragma once
// The operating-page record of AINP1, UNI_IN and AINP6, which the devices' pages read: the
// common head, the scaling ends, the measured value, the input "Y", the calibration command
// and the page's own bytes. Packed: the display reads it byte by byte at these offsets.
#include <cstddef>
#include <cstdint>

#include "blockserver/blocks/frame/page_fields.h"

namespace zm::blocks {

#pragma pack(push, 1)
struct InputPage {
    uint8_t hidden;
    uint8_t locked;
    uint8_t updated;
    uint8_t manual; // toggled on the page: drives "a/m"
    int16_t type;
    char title[16];
    PageFloatField x0;
    PageFloatField x100;
    PageFloatField measured;
    PageFloatField y;
    PageChoiceField command;
    uint8_t failure; // the channel status
    uint8_t manual_copy;
    uint8_t inc; // key pulses, taken by the outputs for one cycle
    uint8_t dec;
    uint8_t two_wire; // the two-wire Pt100 codes: the command offers "Set Dif"
};
#pragma pack(pop)
static_assert(sizeof(InputPage) == 99 && offsetof(InputPage, x0) == 22 && offsetof(InputPage, command) == 82,
              "the page record's field offsets");

} // namespace zm::blocks
