#pragma once
// What the six slot blocks share: attaching to a slot of a C_QM7x block through the
// reference on "Slot x", the job list they hand the node, the module check when the node
// starts configuring, and the conversions of the analog modules.
#include <cstdint>

#include "blockserver/blocks/can_remote_io/common.h"

namespace zm::blocks::remote_io {

// Digital outputs every slot block has first.
inline constexpr int kSlotEtErr = 1;
inline constexpr int kSlotIdErr = 2;
inline constexpr int kSlotValid = 3;

// A job the type wants sent to its module: the subindex is counted from the slot's module
// position (`channel` 1..), or from the strain-gauge channel index (`channel` -1, -2).
struct ModuleJob {
    uint16_t index;
    int channel;
    uint8_t length;
    uint32_t value;
    bool sent_already = false; // marked done without being sent
};

// The type's part of a slot block.
struct SlotType {
    // The module code "MTyp" expects with the slot's version class; -1 refuses every module.
    int (*expected_module)(const Unit& u, int version);
    // Whether a module code that is not the expected one is accepted all the same.
    bool (*also_accepts)(int expected, int code);
    // Fills `jobs` from the live configuration; the count.
    int (*build_jobs)(const Unit& u, int version, ModuleJob* jobs);
    // The data exchange, in node states where the type exchanges data.
    void (*exchange)(const Unit& u, uint8_t* slot);
    bool exchanges_while_configuring;
    bool extra_jobs = false; // the type hands the node extra jobs while it runs
};

// The extra job a slot block hands the node while it runs (one at a time): it lives in the
// type's working bytes behind the job list. Pending, sent (1) and done (2) as in a job.
uint8_t* extra_job(const Unit& u);
// Four working bytes of a type with extra jobs.
uint8_t* type_bytes(const Unit& u);
bool extra_job_idle(const Unit& u);
void give_extra_job(const Unit& u, uint16_t index, int subindex, uint32_t value);

// Restart common part: configuration live, outputs and state cleared, the slot attached
// when "Slot x" names a free slot record of a C_QM7x block. False when "et_err" was set.
bool slot_reset(const Unit& u, const SlotType& type);
// Cycle common part; the type's exchange runs from here.
void slot_calc(const Unit& u, const SlotType& type);
// The slot record of an attached block, nullptr otherwise.
uint8_t* attached_slot(const Unit& u);

// Raw module values.
inline int16_t raw16(const uint8_t* p) {
    return static_cast<int16_t>(get_u16(p));
}
inline int32_t raw32(const uint8_t* p) {
    return static_cast<int32_t>(get_u32le(p));
}

// The scaled value of a voltage or current input: span and offset of the sensor code.
bool analog_span(int code, float* span, float* offset);
// The value of an analog input channel: sensor codes below 40 are tenths of a degree.
float analog_input_value(int code, int unit, int16_t raw, float x0, float x100);
// The two-point correction of QM_AI+ and QM_DMS.
float corrected(float value, float x1in, float x1out, float x2in, float x2out);
// The filter byte of a module input: integer part of 255 x 0.1 / (Tf + 0.1).
uint8_t filter_byte(float tf);

} // namespace zm::blocks::remote_io
