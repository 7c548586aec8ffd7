/*
 * Runs the two-channel module input blocks TC_IN, R_IN and U_IN through one shared reset and one
 * shared calc, with a Module value selecting parameter layout and special cases. Reset claims the
 * module position, sets up its channels and stores filter, scaling and substitute values per
 * channel in the block's work area; correction then merges scaling and correction into one gain
 * and offset, so scaling has to come first. Calc filters each new module value, applies that gain
 * and offset, or puts out the substitute on a failure. R_IN also exchanges an operating page with
 * the work area, through which its channels can be calibrated.
 */
#include "blockserver/blocks/module_io/module_inputs.h"

#include "blockserver/blocks/module_io/resistance_page.h"
#include <cstddef>
#include <cstring>

#include "blockserver/blocks/frame/io_image.h"
#include "blockserver/blocks/module_io/module_types.h"
#include "blockserver/core/build_lines.h"
#include "blockserver/core/engineering_store.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {

using blockserver::kWriteOk;
using blockserver::kWriteOutOfLimits;

enum class Module { Tc, R, U };

// Values per channel, by 1-based index within the channel.
constexpr int kType = 1, kFail = 2, kCorr = 3, kUnit = 4, kCjc = 5;
// Index 5 is shared: kTkref is read for TC_IN and kKal1 for R_IN, while U_IN has just four floats
// per channel.
constexpr int kX0 = 1, kX100 = 2, kXFail = 3, kTfm = 4, kTkref = 5, kKal1 = 5, kKal2 = 6;
// Follows both channels' shorts: 2 * 4 + 1 = 9, one mode for the whole block.
constexpr int kRMode = 9;

int shorts_per_channel(Module m) { return m == Module::Tc ? 5 : m == Module::R ? 4 : 3; }
int floats_per_channel(Module m) { return m == Module::Tc ? 5 : m == Module::R ? 6 : 4; }
int type_of(Module m) { return m == Module::Tc ? 46 : m == Module::R ? 77 : 78; }

// The channel counts from 0 and n from 1: the type of TC_IN's second channel is short 1 * 5 + 1 =
// 6, that of R_IN 1 * 4 + 1 = 5.
int16_t sc_of(Module m, const Unit& u, int ch, int n) { return u.sc(ch * shorts_per_channel(m) + n); }
float fc_of(Module m, const Unit& u, int ch, int n) { return u.fc(ch * floats_per_channel(m) + n); }

// R_IN types: channel code, temperature range and calibration factor.
struct ResistanceType {
    int code;
    float lower, upper;
};
// Indexed by the type parameter, so the order is fixed: 0 to 5 are temperatures, 6 to 9 percent
// values and 10 to 13 potentiometers. Types from 6 on carry no range, and temperature_range does
// not read theirs.
constexpr ResistanceType kResistance[14] = {{20, -200, 850}, {21, -200, 100}, {22, -200, 850}, {23, -200, 100},
                                            {27, -60, 180},  {28, -60, 180},  {46, 0, 0},      {45, 0, 0},
                                            {48, 0, 0},      {47, 0, 0},      {41, 0, 0},      {40, 0, 0},
                                            {43, 0, 0},      {42, 0, 0}};
// Range limits in degrees Celsius by type 0 to 10; reset converts them where the unit is
// Fahrenheit.
constexpr float kTcLower[11] = {-200, -200, -200, -200, -50, -50, -200, 0, -200, 0, 0};
constexpr float kTcUpper[11] = {900, 1200, 1350, 1300, 1760, 1760, 400, 2300, 900, 1820, 2300};

bool three_or_four_wire(Module m, const Unit& u) { return m == Module::R && u.sc(kRMode) != 0; }

// The working values of one channel.
struct ChannelWork {
    float gain; // scaling and correction combined
    // Added after the gain, so it is already in output units.
    float offset;
    // Put out as it stands on a failure, without gain, offset or filter.
    float substitute;
    // Scaling alone is kept beside the combined pair, so correction can be recomputed from it any
    // number of times without adding up.
    float scale_gain;
    float scale_offset;
    // Filtered module value before gain and offset, so new correction values act at once and do
    // not disturb the filter.
    float state;
    // Share of the difference taken over with each new value; 1 means no filtering.
    float coefficient;
};
// Seven floats are 28 bytes per channel, so two channels take 56 bytes or 28 words; another field
// would run into what follows.
static_assert(sizeof(ChannelWork) * 2 == 56, "TC_IN and U_IN reserve 28 words");

using PageFloat = PageFloatField;
using PageChoice = PageChoiceField;
// In bytes, as load_work and store_work are given it; the page record needs words and halves it.
constexpr std::size_t kPageAt = 2 * 28; // behind the two channels' working values
constexpr float kCalibrationFactor[14] = {1, 1, 10, 10, 1, 10, 1, 1, 1, 1, 1, 1, 1, 1};

// Hands out a copy: changes are lost unless store_channel writes them back.
ChannelWork load_channel(int block, int ch) { return load_work<ChannelWork>(block, ch * sizeof(ChannelWork)); }
void store_channel(int block, int ch, const ChannelWork& w) { store_work(block, w, ch * sizeof(ChannelWork)); }

int channel_code(Module m, int type) {
    switch (m) {
    // Types 27 to 29 become codes 13 to 15; other types are their own code.
    case Module::Tc: return type >= 27 && type <= 29 ? type - 14 : type;
    case Module::R: return type >= 0 && type < 14 ? kResistance[type].code : 0;
    default: return type == 1 ? 34 : 32;
    }
}

// Leaves the limits untouched when it returns false, so callers set them beforehand.
bool temperature_range(Module m, int type, float* lower, float* upper) {
    if (m == Module::Tc && type >= 0 && type <= 10) {
        *lower = kTcLower[type];
        *upper = kTcUpper[type];
        return true;
    }
    if (m == Module::R && type >= 0 && type <= 5) {
        *lower = kResistance[type].lower;
        *upper = kResistance[type].upper;
        return true;
    }
    return false;
}

bool in_percent(Module m, int type) {
    return m == Module::U || (m == Module::Tc && type >= 27 && type <= 31) || (m == Module::R && type >= 6 && type <= 9);
}

// The builds with option slots set their module inputs up through the slots' tables.
bool option_slot_line() { return blockserver::f_line() || blockserver::x_versions(6, 9); }

// There TC_INP corrects whenever the x points differ; R_INP still asks its switch.
bool correction_on(Module m, const Unit& u, int ch) {
    return (m == Module::Tc && option_slot_line()) || sc_of(m, u, ch, kCorr) == 1;
}

// The correction (after the reset and after new correction values went live).
void correction(Module m, int block) {
    const Unit u(block);
    for (int ch = 0; ch < 2; ++ch) {
        ChannelWork w = load_channel(block, ch);
        const float x1in = u.fp(4 * ch + 1), x1out = u.fp(4 * ch + 2), x2in = u.fp(4 * ch + 3), x2out = u.fp(4 * ch + 4);
        float a = 1.0f;
        float b = 0.0f;
        // Two points define the line: 0 to 2 and 100 to 104 give a = 1.02 and b = 2, so 50 becomes
        // 53. Equal input points would divide by zero and leave the value uncorrected.
        if (correction_on(m, u, ch) && x2in != x1in) {
            a = (x2out - x1out) / (x2in - x1in);
            b = x1out - x1in * a;
        }
        // The correction acts on the scaled value: (v * scale_gain + scale_offset) * a + b,
        // multiplied out so that calc needs one gain and one offset.
        w.offset = w.scale_offset * a + b;
        w.gain = w.scale_gain * a;
        store_channel(block, ch, w);
    }
}

void scaling(Module m, const Unit& u, int ch, ChannelWork& w) {
    const int type = sc_of(m, u, ch, kType);
    w.scale_gain = 1.0f;
    w.scale_offset = 0.0f;
    if (in_percent(m, type)) {
        const float x0 = fc_of(m, u, ch, kX0);
        const float x100 = fc_of(m, u, ch, kX100);
        if (x100 != x0) {
            // A percent value is spread over x0 to x100: with -50 and 150 the gain is 2 and the
            // offset -50, so 25 % gives 0.
            w.scale_gain = (x100 - x0) * 0.01f;
            w.scale_offset = x0;
        }
    } else if (m == Module::R && type >= 10) {
        const float k1 = fc_of(m, u, ch, kKal1);
        const float k2 = fc_of(m, u, ch, kKal2);
        // The two calibration values become 0 and 100: with 20 and 220 the gain is 0.5 and the
        // offset -10, so 120 gives 50. Equal values keep the gain at 1.
        if (k2 != k1) {
            w.scale_gain = 100.0f / (k2 - k1);
            w.scale_offset = -k1 * w.scale_gain;
        }
    }
}

bool potentiometer(int type) { return type >= 10 && type <= 13; }

// The page for the shown channel; in 3- or 4-wire mode only the hidden byte, and no page.
void prepare_page(const Unit& u, int shown) {
    const int block = u.number();
    ResistancePage page{};
    blockserver::InstanceSlot& slot = blockserver::state().instances[block];
    // Cleared first, so the early return for 3- or 4-wire mode leaves no page on offer and
    // page_cycle does nothing.
    slot.page_record = 0;
    if (three_or_four_wire(Module::R, u)) {
        page.hidden = 1;
        store_work(block, page, kPageAt);
        return;
    }
    // From here a fresh page is built: fields not set below stay zero, which drops manual mode and
    // open requests. A caller that wants to keep one has to carry it over, as calibrate does.
    page.type = 77;
    uint32_t text = 0;
    if (blockserver::text_field_ptr(block, 1, &text) != 0) {
        std::memcpy(page.title, &blockserver::state().data_pool[text], sizeof page.title);
    }
    const int type = sc_of(Module::R, u, shown, kType);
    page.kal1 = PageFloat{fc_of(Module::R, u, shown, kKal1), -29999.0f, 999999.0f, 1, 1, 0};
    page.kal2 = PageFloat{fc_of(Module::R, u, shown, kKal2), -29999.0f, 999999.0f, 1, 1, 0};
    page.measured = PageFloat{0.0f, -29999.0f, 999999.0f, 1, 1, 0};
    page.y = PageFloat{0.0f, -29999.0f, 999999.0f, 1, 0, 0};
    page.step = PageChoice{0, kRInRule2, kRInRule1, 0, 0};
    page.temperature = type >= 0 && type <= 5 ? 1 : 0;
    page.channel = PageChoice{static_cast<int16_t>(shown), 0, 0, 0, 0};
    store_work(block, page, kPageAt);
    // A word index into the data pool: the page starts 56 / 2 = 28 words into the block's work
    // area.
    slot.page_record = slot.data + slot.layout.reserved_locals + static_cast<uint32_t>(kPageAt / 2);
}

// Per channel the set-up the slot's driver takes: TC_INP its type, unit, cold junction and
// range text, then x0, x100, Tkref, correction gain and offset; R_INP its type + 50, unit,
// range text, then x0, x100, the input scale over its type's range factor, correction gain
// and offset.
void publish_slot_channels(Module m, const Unit& u) {
    // Blocks 67 to 70 map to slots 0 to 3; other block numbers publish nothing.
    const int slot = u.number() - 67;
    if (m == Module::U || slot < 0 || slot > 3) {
        return;
    }
    for (int ch = 0; ch < 2; ++ch) {
        const ChannelWork w = load_channel(u.number(), ch);
        const int type = sc_of(m, u, ch, kType);
        // Takes the merged pair apart again: gain / scale_gain gives back a, and offset -
        // scale_offset * a gives back b. A zero scale is replaced by 1 to avoid the division by
        // zero.
        const float scale = w.scale_gain != 0.0f ? w.scale_gain : 1.0f;
        const float gain = w.gain / scale;
        const float offset = w.offset - w.scale_offset * gain;
        IoDeviceWords::PublishedInput e{};
        e.published = 1;
        e.words[0] = static_cast<int16_t>(m == Module::R ? type + 50 : type);
        e.words[1] = sc_of(m, u, ch, kUnit);
        const int16_t range = range_id(type_of(m), ch * shorts_per_channel(m), type);
        if (m == Module::Tc) {
            e.words[2] = sc_of(m, u, ch, kCjc);
            e.words[3] = range;
            const float values[5] = {fc_of(m, u, ch, kX0), fc_of(m, u, ch, kX100), fc_of(m, u, ch, kTkref), gain,
                                     offset};
            std::memcpy(e.values, values, sizeof values);
        } else {
            // Types 2, 3 and 5 have the factor 10, so a scale gain of 1 is published as 0.1.
            const float factor = type >= 0 && type < 14 ? kCalibrationFactor[type] : 1.0f;
            e.words[2] = range;
            const float values[5] = {fc_of(m, u, ch, kX0), fc_of(m, u, ch, kX100), w.scale_gain / factor, gain,
                                     offset};
            std::memcpy(e.values, values, sizeof values);
        }
        io_device_words().slot_channels[slot][ch] = e;
    }
}

void reset(Module m) {
    const Unit u = current_unit();
    const IoPlace p = make_live_at_init(u);
    if (!p.valid()) {
        return;
    }
    const int block = u.number();
    const int type_a = sc_of(m, u, 0, kType);
    int kind = 11;
    int alternative = 0;
    if (m == Module::R) {
        kind = 12;
        // The first channel's type alone decides this for the whole position, in 3- or 4-wire mode
        // only.
        if (u.sc(kRMode) != 0 && (type_a == 0 || type_a == 1 || type_a == 6 || type_a == 7)) {
            alternative = 1;
        }
    } else if (m == Module::Tc) {
        kind = 2;
        if ((type_a >= 0 && type_a <= 9) || type_a == 30 || type_a == 31) {
            alternative = 1;
        }
    }
    claim_position(p, kind, alternative, true, false);
    IoPosition& pos = io_position(p);
    const float sample = u.sample_time();
    for (int ch = 0; ch < 2; ++ch) {
        IoChannel& c = ch == 0 ? pos.a : pos.b;
        ChannelWork w = load_channel(block, ch);
        const int type = sc_of(m, u, ch, kType);
        if (ch == 1 && three_or_four_wire(m, u)) {
            // In 3- or 4-wire mode the second channel is not set up; its entry is cleared so
            // nothing from an earlier set-up stays behind.
            std::memset(&c, 0, sizeof c);
        } else {
            const int second = m == Module::U ? 0 : sc_of(m, u, ch, kUnit);
            const int third = m == Module::Tc ? sc_of(m, u, ch, kCjc) : (m == Module::R && ch == 0 ? u.sc(kRMode) : 0);
            setup_channel(c, channel_code(m, type), second, third,
                          range_id(type_of(m), ch * shorts_per_channel(m), type));
            if (m == Module::Tc) {
                c.reference_flag = 1;
                // The reference is held in tenths: 25.5 is stored as 255.
                c.reference = saturate_trunc<int16_t>(static_cast<double>(fc_of(m, u, ch, kTkref)) * 10.0);
            }
        }
        const float tfm = fc_of(m, u, ch, kTfm);
        // Equals sample / (tfm + sample): a time constant of 0.3 with a sample time of 0.1 gives
        // 0.25, and a time constant of 0 gives 1.
        w.coefficient = 1.0f - tfm / (tfm + sample);
        float lower = 0.0f;
        float upper = 0.0f;
        const bool temperature = temperature_range(m, type, &lower, &upper);
        const bool fahrenheit = m != Module::U && sc_of(m, u, ch, kUnit) == 2;
        switch (sc_of(m, u, ch, kFail)) {
        // Failure choice 1 goes to the top of the range and 2 to the bottom: an upper limit of
        // 1350 becomes 2462 in Fahrenheit. Types without a temperature range use x100 and x0
        // instead.
        case 1: w.substitute = temperature ? (fahrenheit ? upper * 1.8f + 32.0f : upper) : fc_of(m, u, ch, kX100); break;
        case 2: w.substitute = temperature ? (fahrenheit ? lower * 1.8f + 32.0f : lower) : fc_of(m, u, ch, kX0); break;
        case 3: w.substitute = fc_of(m, u, ch, kXFail); break;
        default: w.substitute = 0.0f; break;
        }
        scaling(m, u, ch, w);
        store_channel(block, ch, w);
    }
    // Reads back the scaling stored in the loop, so it has to follow it; before it runs, gain and
    // offset are not valid for the new parameters.
    correction(m, block);
    if (option_slot_line()) {
        publish_slot_channels(m, u);
    }
    if (m == Module::R) {
        prepare_page(u, 0);
    } else {
        blockserver::state().instances[block].page_record = 0; // no operating page offered
    }
}

// Digital outputs: "id_err" 1; "fail_a" 2; "fail_b" 3, R_IN 6.
int fail_output(Module m, int ch) { return ch == 0 ? 2 : (m == Module::R ? 6 : 3); }

// Outputs of channel ch: "a/m", "inc", "dec" follow its "fail".
int manual_output(int ch) { return fail_output(Module::R, ch) + 1; }

// Carries out a calibration step for the shown channel. Step 1 derives the first calibration value
// from the channel's reference, step 2 takes it from the measured value, and step 3 takes the
// second one; the page then shows step 6, 4 or 5. Other steps change no parameter.
void calibrate(const Unit& u, int shown, int16_t step, const IoChannel& c, ResistancePage& page) {
    const int type = sc_of(Module::R, u, shown, kType);
    const int kal1 = shown * floats_per_channel(Module::R) + kKal1;
    const int kal2 = shown * floats_per_channel(Module::R) + kKal2;
    int index = 0;
    float value = 0.0f;
    int16_t next = step;
    if (step == 1) {
        index = kal1;
        value = static_cast<float>(c.reference) * kCalibrationFactor[type >= 0 && type < 14 ? type : 0];
        next = 6;
    } else if (step == 2) {
        index = kal1;
        value = c.value;
        next = 4;
    } else if (step == 3) {
        index = kal2;
        value = c.value;
        next = 5;
    }
    if (index != 0) {
        // Both the live and the pending copy are written; otherwise the next takeover of pending
        // parameters would bring the old value back.
        blockserver::set_pool_float(u.fc_word(index, false), value);
        blockserver::set_pool_float(u.fc_word(index, true), value);
        blockserver::store_retained_config(u.number(), index, 1);
        ChannelWork w = load_channel(u.number(), shown);
        // The new calibration value changes the scaling, which must be stored before correction
        // reloads the channel and merges it.
        scaling(Module::R, u, shown, w);
        store_channel(u.number(), shown, w);
        correction(Module::R, u.number());
        // Rebuilding the page brings in the new calibration values but clears manual mode, so that
        // is carried over. The page is the caller's copy, which page_cycle stores at its end.
        const ResistancePage old = page;
        prepare_page(u, shown);
        page = load_work<ResistancePage>(u.number(), kPageAt);
        page.manual = old.manual;
    }
    page.step.value = next;
}

// The page exchange of R_IN for the shown channel, each calc.
void page_cycle(const Unit& u, IoPosition& pos) {
    const int block = u.number();
    if (blockserver::state().instances[block].page_record == 0) {
        return;
    }
    ResistancePage page = load_work<ResistancePage>(block, kPageAt);
    if (page.channel.done != 0) {
        // A channel switch: the requested channel is shown, both channels back to automatic.
        const int shown = page.channel.value == 1 ? 1 : 0;
        // The rebuilt page has the request flag cleared, so the switch is handled once.
        prepare_page(u, shown);
        page = load_work<ResistancePage>(block, kPageAt);
        u.set_dout(manual_output(0), 0);
        u.set_dout(manual_output(1), 0);
    }
    const int shown = page.channel.value == 1 ? 1 : 0;
    const IoChannel& c = shown == 0 ? pos.a : pos.b;
    page.locked = static_cast<uint8_t>(u.din(1));
    page.hidden = static_cast<uint8_t>(u.din(2));
    page.updated = 1;
    page.measured.value = c.value;
    page.failure = c.status;
    page.y.value = u.ain(shown + 1);
    // For the first channel the outputs are 3, 4 and 5, for the second 7, 8 and 9.
    u.set_dout(manual_output(shown), page.manual != 0 ? 1 : 0);
    u.set_dout(manual_output(shown) + 1, page.inc);
    u.set_dout(manual_output(shown) + 2, page.dec);
    // Cleared once passed on, so a key press lasts one calc unless the page sets it again.
    page.inc = 0;
    page.dec = 0;
    page.manual_copy = static_cast<uint8_t>(u.dout(manual_output(shown)));
    if (page.step.done != 0) {
        // Cleared before the step runs, so one request calibrates once.
        page.step.done = 0;
        calibrate(u, shown, page.step.value, c, page);
    }
    store_work(block, page, kPageAt);
}

void calc(Module m) {
    const Unit u = current_unit();
    const int block = u.number();
    const IoPlace p = io_place(block);
    if (!p.valid()) {
        return;
    }
    IoPosition& pos = io_position(p);
    const uint8_t fault = io_fault(p);
    // TC_IN judges the fault byte per channel; the others fail the whole position.
    const bool good = kind_matches(pos) && (m == Module::Tc || fault == 0);
    u.set_dout(1, good ? 0 : 1);
    const bool wires = three_or_four_wire(m, u);
    // The early return also skips the page exchange and the takeover of pending parameters; these
    // wait until the position is good again.
    if (!good) {
        for (int ch = 0; ch < 2; ++ch) {
            u.set_dout(fail_output(m, ch), 1);
            u.set_aout(ch + 1, load_channel(block, ch).substitute);
        }
        return;
    }
    answer_reconfiguration(pos, true, !wires, m == Module::Tc);
    for (int ch = 0; ch < 2; ++ch) {
        IoChannel& c = ch == 0 ? pos.a : pos.b;
        ChannelWork w = load_channel(block, ch);
        bool failed = channel_status_fails(c);
        if (m == Module::Tc) {
            const bool thermocouple = sc_of(m, u, ch, kType) < 11;
            // Fault bit 0x02 fails both channels, bit 0x01 only those with a type below 11: a
            // channel of type 30 keeps working with fault 0x01.
            failed = failed || (fault & 0x02) != 0 || ((fault & 0x01) != 0 && thermocouple);
        }
        const int fail = fail_output(m, ch);
        if (failed) {
            u.set_dout(fail, 1);
            u.set_aout(ch + 1, w.substitute);
        } else if (c.new_value != 0) {
            if (u.dout(fail) == 1) {
                // The first value after a failure starts the filter afresh, so the output does not
                // creep up from an old state.
                w.state = c.value;
                u.set_dout(fail, 0);
            } else {
                // With a coefficient of 0.25, a state of 100 and a new value of 120 give 105.
                w.state += (c.value - w.state) * w.coefficient;
            }
            u.set_aout(ch + 1, w.gain * w.state + w.offset);
            // Marks the value as used; otherwise the same value would be filtered again in the
            // next calc.
            c.new_value = 0;
            store_channel(block, ch, w);
        }
    }
    if (wires) {
        // Has to follow the loop, since it overrides what the loop wrote for the second channel,
        // which has no measurement of its own in this mode.
        u.set_dout(fail_output(m, 1), 1);
        u.set_aout(2, 0.0f);
    }
    if (m == Module::R) {
        page_cycle(u, pos);
    }
    blockserver::state().device.short_param_pending[block] = 0; // no short parameters
    // The callback gets only the block number, so each case fixes its own module kind. The outputs
    // are already written, so a new correction shows with the next new value.
    switch (m) {
    case Module::Tc: apply_pending_parameters(u, [](int b) { correction(Module::Tc, b); }); break;
    case Module::R: apply_pending_parameters(u, [](int b) { correction(Module::R, b); }); break;
    default: apply_pending_parameters(u, [](int b) { correction(Module::U, b); }); break;
    }
}

} // namespace

// Depends on the shown channel's type for steps 0 and 1: potentiometers answer 2, other types 1.
// Steps 2 and 3 answer 3, further steps 0, and an invalid block 1 for the first two.
int16_t r_in_choice_rule_1(int16_t block, int16_t step) {
    if (step == 0 || step == 1) {
        const Unit u(block);
        if (!u.valid()) {
            return 1;
        }
        const ResistancePage page = load_work<ResistancePage>(block, kPageAt);
        const int shown = page.channel.value == 1 ? 1 : 0;
        return potentiometer(sc_of(Module::R, u, shown, kType)) ? 2 : 1;
    }
    return step == 2 || step == 3 ? 3 : 0;
}

int16_t r_in_choice_rule_2(int16_t, int16_t step) { return static_cast<int16_t>(step - 1); }

void tc_in_init() { reset(Module::Tc); }
void tc_in_calc() { calc(Module::Tc); }
// The two sensor types are judged before the other values.
uint8_t tc_in_write_param(const ParameterWriteMessage* m, int16_t* b) { return write_checking_first(m, b, {1, 6}); }
void u_in_init() { reset(Module::U); }
void u_in_calc() { calc(Module::U); }
uint8_t u_in_write_param(const ParameterWriteMessage* m, int16_t* b) { return write_values(m, b); }
void r_in_init() { reset(Module::R); }
void r_in_calc() { calc(Module::R); }

// 500 and 501 are the page's calibration keys, accepted with the value 1; -500 and -501
// answer 0. A type write that makes a pending 3- or 4-wire mode invalid sets it to 2-wire.
uint8_t r_in_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    const int16_t code = m->code();
    if (code == 500 || code == 501) {
        *bad_index = 0;
        return m->short_value() == 1 ? kWriteOk : kWriteOutOfLimits;
    }
    if (code == -500 || code == -501) {
        const int16_t zero = 0;
        // The answer is written into the message itself despite the const pointer, so the message
        // must lie in writable memory.
        std::memcpy(const_cast<uint8_t*>(&m->bytes[4]), &zero, sizeof zero);
        *bad_index = 2;
        return kWriteOk;
    }
    // The wire mode is judged ahead of the other values, as its validity depends on the types.
    const uint8_t result = write_checking_first(m, bad_index, {kRMode});
    // Parameter codes count from 0 and the indexes from 1: the two types are at kCodeShortConfig +
    // 0 and + 4.
    const int type_a_code = blockserver::kCodeShortConfig + kType - 1;
    const int type_b_code = blockserver::kCodeShortConfig + shorts_per_channel(Module::R) + kType - 1;
    if (result == kWriteOk && (code == type_a_code || code == type_b_code)) {
        const Unit u(m->block());
        // Checks the pending mode, not the live one, and only after the type was accepted, so a
        // refused write leaves the mode as it was.
        if (r_in_mode_valid(m->block(), u.sc_pending(kRMode)) == 0) {
            blockserver::pool_word(u.sc_word(kRMode, true)) = 0;
        }
    }
    return result;
}

} // namespace zm::blocks
