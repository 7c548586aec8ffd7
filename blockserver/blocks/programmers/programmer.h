#pragma once
// The engine APROG and DPROG share: the program record, the private state and the page
// record of a programmer instance, kept in its reserved group and copied out and back around
// each entry (so the records keep their natural alignment).
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/blocks/frame/page_fields.h"

namespace zm::blocks {

// Programmer states.
inline constexpr int16_t kStRestarted = 0, kStReset = 1, kStStopped = 2, kStResetRequest = 3, kStStart = 4,
                        kStRunning = 5, kStPreset = 6, kStEnd = 7, kStSearch = 10, kStWait = 11;

inline constexpr float kEndlessRest = 959999.0f;

struct ProgramState {
    float setpoint = 0; // DPROG: the pattern
    int16_t state = 0;
    float elapsed = 0;
    float duration = 0;
    uint32_t cycles = 0;
    float total = 0;
    uint16_t last_segment = 0;
    int16_t stamp[7] = {}; // hour, minute, second, day, month, year modulo 100, weekday
    float ramp_start = 0, ramp_delta = 0, ramp_duration = 0, ramp_elapsed = 0;
    uint32_t ramp_cycles = 0;
    int16_t saved_state = 0;
    uint16_t segment = 0;
    float segment_start_time = 0;
    uint16_t gross_count = 0;
    float gross_total = 0;
    int16_t chain_status = 0;
    int16_t data_block = 0;
};

// Page commands.
enum PageCommand : uint8_t { kCmdStop = 1, kCmdRun = 2, kCmdReset = 3, kCmdSearch = 4, kCmdNothing = 8, kCmdSelect = 9 };

// The exchange area with the programmer operating page. It starts with the head every
// operating-page record has; the block publishes in every calc and takes the requests at the
// start of the next one.
struct ProgrammerPage {
    uint8_t hidden = 0, locked = 0, updated = 0, toggle = 0;
    int16_t type = 0;
    char title[16] = {};
    // Published.
    uint8_t manual = 0;
    uint8_t progno_fixed = 0;       // the program number cannot be chosen on the page
    uint8_t manual_not_allowed = 1;
    uint8_t preset_kind = 0;        // 0 none (input wired), 1 time, 2 segment
    float wp = 0, w0 = 0, w100 = 0;
    int16_t dp = 0;
    int16_t segment = 0;            // limited to the last segment + 1
    float segment_start = 0, segment_end = 0;
    float trest = 0, tnetto = 0, segres = 0, xval = 0;
    float program = 1;
    int16_t status = 1;             // 6 invalid, 3 end, 4 searching, 2 running, 1 otherwise
    int16_t run_display = 0;        // 2 end, 1 halt, else 0
    float preset_min = 0, preset_max = 0, program_min = 1, program_max = 99;
    float manual_min = 0, manual_max = 0;
    float manual_pattern = 0;       // DPROG: the current pattern while not manual
    int16_t choice_prev = 0, choice_next = 0; // the command field's choice rule ids (page_fields.h)
    int16_t shown_block = 0, shown_type = 0;
    char shown_text[16] = {};
    float shown_program = 1;        // the program whose data blocks the page lists
    // Requests (a flag each; cleared when taken).
    uint8_t command = 0;
    uint8_t manual_value_request = 0, manual_switch_request = 0, manual_switch = 0;
    uint8_t preset_time_request = 0, preset_segment_request = 0, program_request = 0, list_request = 0;
    uint8_t reresolve_request = 0, key = 0;
    float manual_value = 0, preset_time = 0, preset_segment = 0, program_entry = 1, list_program = 1;
};

inline constexpr int kSelectors = 33;
inline constexpr int kNames = 25;
inline constexpr int kListLength = 24;

struct ProgrammerBlock {
    ProgramState records[2];
    uint8_t toggle = 0;
    uint8_t initialised = 0;
    uint8_t run_latch = 0, reset_request = 0, preset_request = 0, search_request = 0;
    uint8_t key_state = 0, key_memory = 0, search_input_memory = 0;
    uint8_t progno_source = 0, chain_head = 1;
    uint8_t search_started = 0;
    int8_t search_direction = 0, search_step = 0;
    int16_t reload = 0;
    int16_t master = 0;
    float increment = 0;
    float preset_value = 0;
    float program_number = 1;
    float manual_pattern = 0;
    // Forwarded from a master's page: applied in the next cycle.
    uint8_t forwarded_value_request = 0, forwarded_switch_request = 0, forwarded_switch = 0;
    float forwarded_value = 0;
    int16_t selectors[kSelectors] = {};
    int16_t names[kNames] = {};
    int16_t list[kListLength] = {};
    ProgrammerPage page;
};

// The block record of a programmer instance; false when block is none or its reserved group
// cannot hold it.
bool read_programmer(int block, ProgrammerBlock* b);
void write_programmer(int block, const ProgrammerBlock& b);
bool is_programmer(int16_t type);

// The calc, init and write of both types; `digital` selects DPROG.
void programmer_init(bool digital);
void programmer_calc(bool digital);
uint8_t programmer_write(bool digital, const ParameterWriteMessage* m, int16_t* bad_index);
int16_t programmer_choice(int16_t block, int16_t code, bool next);
// The command field of DPROG in X02 and X01: the next or previous code after `code` from
// what the block allows (stop or run while its run input is free, reset while its reset
// input is free).
int16_t older_dprog_choice(int16_t code, bool next, bool stop, bool run, bool reset);

} // namespace zm::blocks
