#pragma once
// The block unit that CONTR, CONTR+ and PIDMA share: the six core records and the operating
// page record live in the instance's reserved group, the retained operating state in its
// state words. Each calc and write copies them out of the pool and back, so the records keep
// their natural alignment while the instance stays the only owner of the state.
#include <cstdint>

#include "blockserver/blocks/controllers/controller_core.h"
#include "blockserver/blocks/controllers/pidma_engine.h"
#include "blockserver/blocks/frame/frame.h"
#include "blockserver/blocks/frame/page_fields.h"

namespace zm::blocks {

// A value field of the operating page: choice fields use value, prev, next, state, done;
// float fields value, min, max, decimals, state, done.
struct PageChoice {
    int16_t value = 0;
    uint32_t prev = 0, next = 0;  // choice rule ids (page_fields.h)
    uint8_t state = 0, done = 0;
};
struct PageFloat {
    float value = 0, min = 0, max = 0;
    uint8_t decimals = 0, state = 0, done = 0;
};
struct PageShort {
    int16_t value = 0, min = 0, max = 0;
    uint8_t state = 0, done = 0;
};

// Link flags of the page record.
enum LinkFlag : uint16_t {
    kLinkSlave = 0x01, kLinkOpen = 0x04, kLinkClosed = 0x08, kLinkBadWiring = 0x10, kLinkShown = 0x20,
    kLinkMaster = 0x100, kLinkExternal = 0x400, kLinkInternal = 0x200, kLinkToW2 = 0x800, kLinkToW = 0x1000,
    kLinkBarXw = 0x2000, kLinkBarXeff = 0x4000, kLinkBlockAll = 0x8000,
};

struct ControllerPage {
    uint8_t hidden = 0, locked = 0, updated = 0, toggle = 0;
    int16_t type = 0;
    char title[16] = {};
    int16_t status = 0;
    char unit[16] = {};
    PageFloat x_view, w_view, w_entry;
    uint16_t display_flags = 0;
    float bar_value = 0, bar_low = 0, bar_high = 0, bar2_value = 0, bar2_low = 0, bar2_high = 0;
    uint8_t bar_decimals = 0;
    uint8_t inc_request = 0, dec_request = 0;
    PageChoice sp_switch, auto_manual, tuning;
    uint16_t link = 0;
    PageFloat output_view;
    uint32_t master = 0;  // data-pool word of the cascade master's page record; 0 = none
    int16_t heat_outcome = 0, cool_outcome = 0;
    float heat_tu = 0, heat_vmax = 0, cool_tu = 0, cool_vmax = 0;
    float y = 0;
    uint8_t o_hide = 0;
    PageFloat w2_view, w2_entry;
    PageShort set_field, popt_field;  // CONTR+
    int16_t tuning_selection = 0;     // PIDMA: what its tuning selector last offered
    // A stepping actuator has no output to enter: its output field takes the keys only.
    uint8_t output_keys_only = 0;
};

struct ControllerBlock {
    ControllerInputs in;
    ControllerOutputs out;
    ControllerParams par;
    ControllerConfig cfg;
    ControllerState st;
    uint8_t manual_shadow = 0, lock_memory = 0, page_tuning = 0, prev_page_tuning = 0;
    uint8_t prev_ostart = 0, prev_rstart = 0, store_request = 0, ostart_latch = 0;
    uint8_t set_marker = 255, mark_reinit = 0, mark_reset = 0, mark_gradients = 0, mark_ramp = 0;
    uint8_t bump_pending = 0, cascade_mode = 0;
    uint8_t wext_or_wewi_wired = 0;
    float prev_wext = 0;
    float further[2] = {};
    ControllerPage page;
};

// What tells the three types apart.
struct ControllerType {
    int16_t type;
    int casc_input, parno_input;
    int blno_output, parno_output;
    int float_params, short_params, short_configs;
    int w_block;  // short parameter index of W Block
    bool pidma;
    bool plus;
};

extern const ControllerType kContrType;
extern const ControllerType kContrPlusType;
extern const ControllerType kPidmaType;

void controller_block_init(const ControllerType& t);
void controller_block_calc(const ControllerType& t);
uint8_t controller_block_write(const ControllerType& t, const ParameterWriteMessage* m, int16_t* bad_index);

// The cascade check of the reset routine: a Casc input wired to a controller's Bl-no output
// links this block to the master's page; other wiring marks it as wrong.
void controller_check_inputs(int block);

// The operating page's setpoint-switch options of a block, mirrored into its link flags.
void setpoint_switch_options(int16_t block, uint8_t flags[5]);
int16_t setpoint_switch_prev_choice(int16_t block, int16_t value);
int16_t setpoint_switch_next_choice(int16_t block, int16_t value);

// Snapshot access for tests and the operating pages; false for a block that is no controller.
bool is_controller(int block);
bool controller_page(int block, ControllerPage* page);
bool controller_block(int block, ControllerBlock* b);
bool controller_engine(int block, PidmaEngine* e);

// Limit rules by the pending CFunc, shared by the types' callbacks.
float controller_ymin_min(const ControllerType& t, int16_t block);
float controller_ymax_max(const ControllerType& t, int16_t block);
int16_t controller_cfail_max(const ControllerType& t, int16_t block);
int16_t controller_covc_max(const ControllerType& t, int16_t block);

} // namespace zm::blocks
