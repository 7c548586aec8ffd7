#pragma once
// The value fields of a block's operating-page record, packed as the display reads them, and
// the ids of the choice rules the records name.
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

// The choice rules a record names for its choice fields, by id. One numbering for every
// family, so that each line's pages turn an id into the same callback (page_choice_rule).
enum PageChoiceRule : uint32_t {
    kRuleNone = 0,
    // A calibration command (2 the low point, 3 the high one; 4, 5 the results): the previous
    // choice, and the next one of AINP1 and UNI_IN (kRuleInput) or of AINP6 and QM_AI+.
    kRulePrevious = 1,
    kRuleInput = 2,
    kRuleCalibration = 3,
    // R_IN's calibration step: kRInRule2 the previous, kRInRule1 the next one.
    kRInRule1 = 4,
    kRInRule2 = 5,
    // QM_AI+'s selected input.
    kQmAiPlusPreviousInput = 6,
    kQmAiPlusNextInput = 7,
    // The controllers' setpoint switch, cascade (auto/manual) and self-tuning command, the
    // last by type.
    kRuleSetpointSwitchPrev = 8,
    kRuleSetpointSwitchNext = 9,
    kRuleAutoManualPrev = 10,
    kRuleAutoManualNext = 11,
    kRuleContrTuningPrev = 12,
    kRuleContrTuningNext = 13,
    kRuleContrPlusTuningPrev = 14,
    kRuleContrPlusTuningNext = 15,
    kRulePidmaTuningPrev = 16,
    kRulePidmaTuningNext = 17,
    // The programmers' command field.
    kRuleAprogPrev = 18,
    kRuleAprogNext = 19,
    kRuleDprogPrev = 20,
    kRuleDprogNext = 21,
};

} // namespace zm::blocks
