#pragma once
// VPARA: six parameters of other blocks on one operator page; on a "store" edge each line
// sends its input to its parameter as a parameter job, and shows the parameter's value.
#include <cstdint>

#include "blockserver/core/catalogue.h"
#include "blockserver/display/oppage_record.h"

namespace zm::blockserver::display {

inline constexpr int16_t kTypeVpara = 98;

struct [[gnu::packed]] VparaLine {
    int16_t target; // job target block, 0 without a handler
    int16_t code;   // parameter code, 0 without a value
    int16_t size;   // 2 short, 4 float
    uint32_t value_word; // data-pool word of the target's live parameter
    uint8_t has_handler;
    uint8_t request;
    int16_t result; // the last job's answer
};

struct [[gnu::packed]] VparaRecord {
    OppageHead head;
    char name[6][16];
    char unit[6][6];
    int16_t block_and_number[6][2];
    VparaLine lines[6];
    uint8_t last_store;
};

VparaRecord* vpara_record(int block);

} // namespace zm::blockserver::display

namespace zm::blocks {

void vpara_init();
void vpara_calc();
uint8_t vpara_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
