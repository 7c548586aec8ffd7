#pragma once
// VALARM: up to eight acknowledgeable alarms per block (blocks 41..46), numbered
// device-wide for the alarm list. Its page record lies in the block's reserved locals.
#include <cstdint>

#include "blockserver/core/catalogue.h"
#include "blockserver/display/alarm_numbering.h"
#include "blockserver/display/oppage_record.h"

namespace zm::blockserver::display {

inline constexpr int16_t kTypeValarm = 109;

struct ValarmRecord {
    OppageHead head;
    AlarmBlock alarms;
    int16_t master = 0; // the highest VALARM block present
    int16_t first_row_plus1 = 0;
};

// The record of a VALARM block, nullptr when the block is none.
ValarmRecord* valarm_record(int block);
// The device-wide alarm counters.
AlarmCounters& alarm_counters();

} // namespace zm::blockserver::display

namespace zm::blocks {

void valarm_init();
void valarm_calc();
uint8_t valarm_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
