#pragma once
// The value fields of a block's operating-page record, packed as the display reads them, and
// the choice-rule ids that the records of more than one family name.
#include <cstdint>

namespace zm::blocks {

#pragma pack(push, 1)
struct PageFloatField {
    float value;
    float min;
    float max;
    uint8_t decimals;
    uint8_t state; // nonzero: shown, not editable
    uint8_t done;
};
struct PageChoiceField {
    int16_t value;
    uint32_t first; // choice rule ids
    uint32_t next;
    uint8_t state;
    uint8_t done;
};
#pragma pack(pop)
static_assert(sizeof(PageFloatField) == 15 && sizeof(PageChoiceField) == 12);

// A calibration command (2 the low point, 3 the high one; 4, 5 the results): the previous
// choice, and the next one (calibration_next_choice).
inline constexpr uint32_t kRulePrevious = 1;
inline constexpr uint32_t kRuleCalibration = 3;

} // namespace zm::blocks
