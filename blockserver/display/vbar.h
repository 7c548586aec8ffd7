#pragma once
// VBAR: two values and two bargraphs with marks on one operator page; the two start values
// are edited on the page and kept as retained parameters.
#include <cstdint>

#include "blockserver/core/catalogue.h"
#include "blockserver/display/vwert.h"

namespace zm::blockserver::display {

inline constexpr int16_t kTypeVbar = 97;
inline constexpr float kNoMark = 999999.0f;

struct [[gnu::packed]] BarValue {
    float value, min, max;
    uint8_t decimals;
    uint8_t display;
    uint8_t reserved[2];
};

struct [[gnu::packed]] BarScale {
    float value;
    float low, high; // the 0 % and 100 % values
    uint8_t kind;
    uint8_t reserved[3];
};

struct [[gnu::packed]] VbarRecord {
    OppageHead head;
    char texts[4][16]; // "Name_1", "Unit_1", "Name_2", "Unit_2"
    BarValue values[2];
    BarScale bars[2];
    float middle[2];
    AnalogEdit edit[2];
    uint8_t position; // 0 horizontal, 1 vertical
    float marks[4];
    uint8_t last_store;
    uint32_t limit_words[2][2];
};

VbarRecord* vbar_record(int block);

} // namespace zm::blockserver::display

namespace zm::blocks {

void vbar_init();
void vbar_calc();
uint8_t vbar_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
