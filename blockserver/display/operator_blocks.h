#pragma once
// The small operator function blocks: INFO (twelve messages on a page of their own), STATUS
// (device status to and from the engineering), CALLPG (calls another block's page) and VIDLE
// (the idle clock after a time without activity).
#include <cstdint>

#include "blockserver/core/catalogue.h"
#include "blockserver/display/oppage_record.h"

namespace zm::blockserver::display {

inline constexpr int16_t kTypeInfo = 124;
inline constexpr int16_t kTypeStatus = 125;
inline constexpr int16_t kTypeCallpg = 127;
inline constexpr int16_t kTypeVidle = 107;

struct InfoRecord {
    OppageHead head;
    uint8_t state[12];
    char text[12][16];
};

InfoRecord* info_record(int block);

// Whether a block's type has an operating page that CALLPG may call.
bool has_callable_page(int16_t type);

} // namespace zm::blockserver::display

namespace zm::blocks {

void info_init();
void info_calc();
void status_init();
void status_calc();
void callpg_init();
void callpg_calc();
void vidle_init();
void vidle_calc();
uint8_t vidle_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
