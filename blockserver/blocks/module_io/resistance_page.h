#pragma once
// R_IN's operating-page record, which the devices' pages read: the common head, the shown
// channel's calibration values, its measured value and input "Y", the calibration step, the
// page's own bytes and the channel choice. Packed: the display reads it at these offsets.
#include <cstddef>
#include <cstdint>

#include "blockserver/blocks/frame/page_fields.h"

namespace zm::blocks {

#pragma pack(push, 1)
struct ResistancePage {
    uint8_t hidden;
    uint8_t locked;
    uint8_t updated;
    uint8_t manual; // toggled on the page: drives "a/m" of the shown channel
    int16_t type;
    char title[16];
    PageFloatField kal1;
    PageFloatField kal2;
    PageFloatField measured;
    PageFloatField y;
    PageChoiceField step; // the calibration step; its done byte asks for it
    uint8_t failure;      // the shown channel's status
    uint8_t manual_copy;
    uint8_t inc;
    uint8_t dec;
    uint8_t temperature;     // the shown channel's type is a temperature sensor
    PageChoiceField channel; // 0 a, 1 b; its done byte asks for the switch
};
#pragma pack(pop)
static_assert(sizeof(ResistancePage) == 111 && offsetof(ResistancePage, step) == 82 &&
                  offsetof(ResistancePage, channel) == 99,
              "the page record's field offsets");

} // namespace zm::blocks
