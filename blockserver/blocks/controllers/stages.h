#pragma once
// The stages of the controller core, each working on the six records. Exposed so that the
// tests can drive one stage on a prepared state.
#include "blockserver/blocks/controllers/controller_core.h"

namespace zm::blocks {

struct Core {
    ControllerInputs& in;
    ControllerOutputs& out;
    ControllerParams& par;
    const ControllerConfig& cfg;
    ControllerState& st;
    ControllerRetained& ret;
};

inline bool is_off(float v) { return v == kOffValue; }

void process_value_stage(const Core& c);

void mode_stage_init(const Core& c);
void mode_stage_cycle(const Core& c);

void setpoint_stage_init(const Core& c);
void setpoint_stage_cycle(const Core& c);

void tuning_init(const Core& c);
void tuning_cycle(const Core& c);
void tuning_compute_params(const Core& c, int type, float tu, float vmax);

void control_stage_init(const Core& c);
void control_stage_cycle(const Core& c);
void output_mode_select(const Core& c);
float pd_part(const Core& c, float xw);
float pi_part(const Core& c, float u);
float pi_part_velocity(const Core& c, float u);
float pulse_boost(const Core& c, float ypid);
void pulse_width_output(const Core& c, float y);

void stepping_mode_select(const Core& c);
void stepping_output_cycle(const Core& c);

} // namespace zm::blocks
