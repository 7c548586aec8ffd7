#pragma once
// VWERT: an operator page of six lines, each showing a value and letting the operator change
// its start value; edits come back through the record's done flags and become retained
// parameters. VWERTs cascade into a chain of pages through "Casc".
#include <cstdint>

#include "blockserver/core/catalogue.h"
#include "blockserver/display/oppage_record.h"

namespace zm::blockserver::display {

inline constexpr int16_t kTypeVwert = 96;

enum VwertMode : uint8_t {
    kLineAnalog = 0,
    kLineDigital = 1,
    kLineTime = 2,
    kLineRadio = 3,
    kLineToggle = 4,
    kLinePushButton = 5,
    kLineText = 6,
    kLineMenu = 7,
};

struct [[gnu::packed]] DigitalEdit {
    int16_t value;
    int16_t reserved[2];
    uint8_t display; // 0 display and adjust, 1 display, 2 empty
    uint8_t done;
};

struct [[gnu::packed]] AnalogEdit {
    float value;
    float min, max;
    uint8_t decimals;
    uint8_t display;
    uint8_t done;
    uint8_t reserved;
};

struct [[gnu::packed]] VwertRecord {
    OppageHead head;
    uint8_t modes[6];
    int16_t digital[6];
    float analog[6];
    DigitalEdit digital_edit[6];
    AnalogEdit analog_edit[6];
    uint32_t limit_words[6][2]; // data-pool words of a limit source's minimum and maximum
    char name[6][16];
    char unit[6][16];
    int16_t next_page, prev_page;
    int16_t text_blocks[6][10];
    uint8_t last_store;
};

VwertRecord* vwert_record(int block);

} // namespace zm::blockserver::display

namespace zm::blocks {

void vwert_init();
void vwert_calc();
uint8_t vwert_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
