#pragma once
// QM_AI+'s operating-page record, which the devices' pages read: the common head, the selected
// input, its value and fail flag, the operator's values for the two correction points and the
// command that takes them. Packed: the display reads it at these offsets.
#include <cstddef>
#include <cstdint>

#include "blockserver/blocks/frame/page_fields.h"

namespace zm::blocks {

#pragma pack(push, 1)
struct CorrectionPage {
    uint8_t hidden;
    uint8_t locked;
    uint8_t updated;
    uint8_t toggle;
    int16_t type;
    char title[16];
    PageChoiceField input;
    PageFloatField value; // the selected input's output
    uint8_t fail;
    PageFloatField point1; // the operator's values for the correction points
    PageFloatField point2;
    PageChoiceField command;
};
#pragma pack(pop)
static_assert(sizeof(CorrectionPage) == 92 && offsetof(CorrectionPage, command) == 80, "the page record's offsets");

} // namespace zm::blocks
