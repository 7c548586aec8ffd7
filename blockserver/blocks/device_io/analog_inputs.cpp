/*
 * Runs seven analog input blocks through one shared set of routines, with an Input value choosing
 * the differences from a traits table. Initialisation claims the I/O position, sets up its
 * channel, and derives the filter, failure value and scaling. Each cycle then checks the
 * position's identity and status, filters a new channel value, scales it and writes the outputs.
 * The state between cycles lies in the instance's reserved words as Work, PageWork and the page
 * record. Several routines load and store these separately, so a local copy must be stored before,
 * and reloaded after, a call that derives the scaling.
 */
#include "blockserver/blocks/device_io/analog_inputs.h"

#include "blockserver/blocks/device_io/analog_input_page.h"
#include <cstddef>
#include <cstring>

#include "blockserver/blocks/device_io/sensor_types.h"
#include "blockserver/blocks/frame/io_image.h"
#include "blockserver/core/build_lines.h"
#include "blockserver/core/device_options.h"
#include "blockserver/core/engineering_store.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {

using blockserver::kWriteOk;
using blockserver::kWriteOutOfLimits;

enum class Input { Ainp1, UniIn, TpsIn, Ainp3, Ainp4, Ainp5, Ainp6 };

// Values by 1-based index.
constexpr int kTyp = 1, kFail = 2, kXcorr = 3, kUnit = 4, kStk = 5;
// These index the float configuration values. The float parameters 1 to 4 are separate: they hold
// the correction points x1, y1, x2, y2.
constexpr int kX0 = 1, kX100 = 2, kXFail = 3, kTfm = 4, kTkref = 5;

// What sets one input kind apart from the others. The output numbers are 1-based, so 0 can mean
// that the block has no such output.
struct Traits {
    int type;
    bool unit_and_cjc; // "Unit", "STK" and "Tkref"
    bool channel_b;    // AINP3 shares AINP4's position
    int id_err;        // digital output, 0 = none
    int fail;          // digital output
    // Non-zero also marks the kinds that prepare a page record in reset() and accept the capture
    // codes in write().
    int manual;        // first of "a/m", "inc", "dec", 0 = none
    int fail_bit;      // bit of the device's input fail byte, -1 = none
};

constexpr Traits traits(Input k) {
    switch (k) {
    case Input::Ainp1: return {110, true, false, 0, 1, 2, 0};
    case Input::UniIn: return {129, true, false, 1, 2, 3, 0};
    case Input::TpsIn: return {111, true, false, 1, 2, 0, -1};
    case Input::Ainp3: return {112, false, true, 0, 1, 0, 2};
    case Input::Ainp4: return {113, false, false, 0, 1, 0, 3};
    case Input::Ainp5: return {114, false, false, 0, 1, 0, 4};
    default: return {115, false, false, 0, 1, 2, 5};
    }
}

// Working record in the instance's reserved words; the types with a page keep the
// transducer scaling and the capture requests behind it.
struct Work {
    // The filter state in channel units, before scaling, so a changed scaling needs no filter
    // restart.
    float filtered;
    // Share of a new value that enters the filter in one step; 1 means no filtering.
    float coefficient;
    // The value put out while the input is failed, worked out in reset().
    float failure;
    float scale_gain;
    float scale_offset;
    float gain; // scaling and correction combined
    float offset;
};
// The page work and the page record are placed behind Work by its size, so a new field here moves
// both.
static_assert(sizeof(Work) == 28, "TPS_IN reserves 14 words");
struct PageWork {
    float transducer_gain; // AINP6's potentiometric transducer
    float transducer_offset;
    // Request flags: write() sets them and page_cycle() clears them when it takes the measured
    // value.
    int16_t capture_low;
    int16_t capture_high;
};
constexpr std::size_t kPageWorkAt = sizeof(Work);

using FloatField = PageFloatField;
using ChoiceField = PageChoiceField;
constexpr std::size_t kPageAt = kPageWorkAt + sizeof(PageWork);
// The page record's address counts 16-bit pool words, so the byte offset must divide evenly: 28 +
// 12 = 40 bytes is word 20.
static_assert(kPageAt % 2 == 0, "the record starts on a pool word");

// Commands 1, 2 and 3 are the requests; these values replace them in the page once the request has
// been handled.
constexpr int16_t kCommandZeroDone = 4, kCommandFullDone = 5, kCommandCalDone = 6;
constexpr int kLockInput = 1, kHideInput = 2;

bool ainp3_to_5(Input k) { return k == Input::Ainp3 || k == Input::Ainp4 || k == Input::Ainp5; }

// The older devices fit some of their own inputs as options, named in the hardware flags:
// the F line AINP1 and AINP3..5, X04..X02 AINP3..5 by the same bits.
bool input_exists(Input k) {
    // Other combinations of device and input have no option flag to test and count as present.
    const bool tested = (blockserver::f_line() && (k == Input::Ainp1 || ainp3_to_5(k))) ||
                        (blockserver::x_versions(2, 4) && ainp3_to_5(k));
    if (!tested) {
        return true;
    }
    const uint8_t bit = k == Input::Ainp1   ? blockserver::kInputAinp1
                        : k == Input::Ainp3 ? blockserver::kInputAinp3
                        : k == Input::Ainp4 ? blockserver::kInputAinp4
                                            : blockserver::kInputAinp5;
    return (blockserver::state().hardware.input_flags & bit) != 0;
}

// Which inputs the older lines' driver sets up from the device's input table.
bool publishes(Input k) {
    // This version range is wider than the one in input_exists(), so some versions publish
    // AINP3..5 without testing an option flag.
    return (blockserver::f_line() && (k == Input::Ainp1 || ainp3_to_5(k))) ||
           (blockserver::x_versions(2, 9) && ainp3_to_5(k));
}

// The older AINP3..5 correct whenever the x points differ; the others only when switched on.
bool correction_switched(Input k) { return !(ainp3_to_5(k) && publishes(k)); }

bool has_page(Input k, int code) {
    if (k == Input::Ainp1 || k == Input::UniIn) {
        return code == 25 || code == 26 || code == 40;
    }
    return k == Input::Ainp6 && code == 40;
}

// Copies the live scaling ends into the page (the second init routine's last step).
void page_scaling(int block) {
    // A page_record of 0 means that the block has no page to update.
    if (blockserver::state().instances[block].page_record == 0) {
        return;
    }
    const Unit u(block);
    InputPage page = load_work<InputPage>(block, kPageAt);
    page.x0.value = u.fc(kX0);
    page.x100.value = u.fc(kX100);
    store_work(block, page, kPageAt);
}

bool is_thermocouple(int code) { return code >= 0 && code <= 10; }
// Tells whether the channel value is a percentage of the span. It decides both how
// derive_scaling() uses x0 and x100 and which failure limits apply.
bool delivered_in_percent(Input k, int code) {
    if (k == Input::Ainp3 || k == Input::Ainp4 || k == Input::Ainp5) {
        return true;
    }
    if (k == Input::TpsIn) {
        return code >= 27 && code <= 31;
    }
    return code >= 30 && code <= 34;
}

// The channel numbers some sensors differently from the block: TPS_IN's 27, 28 and 29 become 13,
// 14 and 15, and AINP3's 50 becomes 34.
int channel_code(Input k, int code) {
    if (k == Input::TpsIn && code >= 27 && code <= 29) {
        return code - 14;
    }
    if (k == Input::Ainp3 && code == 50) {
        return 34;
    }
    return code;
}

// The position kind can depend on the sensor code too: AINP6 claims kind 1 for code 40 and kind 2
// otherwise, and AINP5 changes from 2 to 11 at code 32.
void claim(Input k, const IoPlace& p, int code) {
    int kind = 1;
    int alternative = 0;
    switch (k) {
    case Input::TpsIn: kind = 3; break;
    case Input::Ainp6:
        kind = code == 40 ? 1 : 2;
        alternative = code == 40 ? 0 : 1;
        break;
    case Input::Ainp5:
        kind = code >= 32 ? 11 : 2;
        alternative = 1;
        break;
    case Input::Ainp4:
        kind = 2;
        alternative = 1;
        break;
    case Input::Ainp3: kind = code == 50 ? 11 : 2; break;
    default: break;
    }
    claim_position(p, kind, alternative, true, false);
}

// The failure value by "Fail": off, upscale, downscale or the substitute.
float failure_value(Input k, const Unit& u, int code, float previous) {
    const int response = u.sc(kFail);
    if (response == 0) {
        return 0.0f;
    }
    if (response == 3) {
        return u.fc(kXFail);
    }
    float lower = 0.0f;
    float upper = 0.0f;
    // The range lookup stands last, so it runs just for codes that can be temperatures. The two
    // limits are used only when it succeeds.
    const bool temperature = !delivered_in_percent(k, code) && code != 40 && code != 45 && code != 46 &&
                             sensor_temperature_range(code, &lower, &upper);
    if (!temperature) {
        // Here the earlier failure value stays, which is why reset() loads the old Work before
        // calling this.
        if (k == Input::Ainp6 && code == 40) {
            return previous;
        }
        // Without a temperature range, the ends of the scaled span serve as limits: x100 for
        // response 1, x0 for the rest.
        return response == 1 ? u.fc(kX100) : u.fc(kX0);
    }
    // The sensor limits are in Celsius, so an upper limit of 100 is put out as 212 when Unit is 2.
    const bool fahrenheit = traits(k).unit_and_cjc && u.sc(kUnit) == 2;
    const float t = response == 1 ? upper : lower;
    return fahrenheit ? t * 1.8f + 32.0f : t;
}

// The correction through the points (x1, y1) and (x2, y2); none for equal x points.
void correction_line(Input k, const Unit& u, float* gain, float* offset) {
    // Without a correction both results stay untouched, so callers preset gain 1 and offset 0. The
    // points (0, 1) and (100, 103) give gain 1.02 and offset 1.
    if ((!correction_switched(k) || u.sc(kXcorr) != 0) && u.fp(3) != u.fp(1)) {
        *gain = (u.fp(4) - u.fp(2)) / (u.fp(3) - u.fp(1));
        *offset = u.fp(2) - *gain * u.fp(1);
    }
}

// The second init routine: correction and the combined gain and offset.
void derive_scaling(Input k, int block) {
    const Unit u(block);
    Work w = load_work<Work>(block);
    const int code = u.sc(kTyp);
    const float x0 = u.fc(kX0);
    const float x100 = u.fc(kX100);
    PageWork pw = load_work<PageWork>(block, kPageWorkAt);
    w.scale_gain = 1.0f;
    w.scale_offset = 0.0f;
    pw.transducer_gain = 1.0f;
    pw.transducer_offset = 0.0f;
    // Equal ends would divide by zero for code 40, so an empty span keeps gain 1 and offset 0.
    if (x100 != x0) {
        const bool percent = delivered_in_percent(k, code) && !(k == Input::Ainp6 && code == 40);
        if (percent) {
            // Maps 0..100 % to x0..x100: with -50 and 150 the gain is 2 and the offset -50, so 25
            // % gives 0.
            w.scale_gain = (x100 - x0) * 0.01f;
            w.scale_offset = x0;
        } else if (code == 40) {
            // The opposite direction, from x0..x100 to 0..100: with 20 and 220 the gain is 0.5 and
            // the offset -10, so 120 gives 50.
            const float g = 100.0f / (x100 - x0);
            // AINP6 keeps this pair apart from the combined gain; calc() applies it first and the
            // correction after it.
            if (k == Input::Ainp6) {
                pw.transducer_gain = g;
                pw.transducer_offset = -g * x0;
            } else {
                w.scale_gain = g;
                w.scale_offset = -g * x0;
            }
        }
    }
    float cg = 1.0f;
    float co = 0.0f;
    correction_line(k, u, &cg, &co);
    // The correction acts on the scaled value, so the scaling offset is multiplied by its gain as
    // well. Scaling 2 and -50 with correction 1.02 and 1 gives gain 2.04 and offset -50.
    w.offset = w.scale_offset * cg + co;
    w.gain = cg * w.scale_gain;
    store_work(block, w);
    store_work(block, pw, kPageWorkAt);
    page_scaling(block);
}

// The page record: set up for the codes with a page, else only marked hidden.
void prepare_page(Input k, const Unit& u, int code) {
    const int block = u.number();
    InputPage page{};
    page.hidden = 1;
    // Cleared first, so a sensor code without a page also drops the record of an earlier one.
    blockserver::state().instances[block].page_record = 0;
    if (has_page(k, code)) {
        page.hidden = 0;
        page.type = static_cast<int16_t>(traits(k).type);
        uint32_t text = 0;
        // A block without text keeps the zeroed title. Otherwise the full 16 bytes are copied and
        // no terminator is added.
        if (blockserver::text_field_ptr(block, 1, &text) != 0) {
            std::memcpy(page.title, &blockserver::state().data_pool[text], sizeof page.title);
        }
        for (FloatField* f : {&page.x0, &page.x100}) {
            const blockserver::FloatLimitRecord* rec = u.row().float_config_record(f == &page.x0 ? 0 : 1);
            *f = FloatField{0.0f, -29999.0f, 999999.0f, static_cast<uint8_t>(rec->decimals), 1, 0};
        }
        page.measured = FloatField{0.0f, -29999.0f, 999999.0f, 1, 1, 0};
        page.y = FloatField{0.0f, -29999.0f, 999999.0f, 1, 0, 0};
        page.command = ChoiceField{0, kRulePrevious, k == Input::Ainp6 ? kRuleCalibration : kRuleInput, 0, 0};
        page.two_wire = code == 25 || code == 26 ? 1 : 0;
        // The record's address in pool words: the instance's data, past its reserved locals, then
        // the byte offset halved.
        blockserver::state().instances[block].page_record =
            blockserver::state().instances[block].data + blockserver::state().instances[block].layout.reserved_locals +
            static_cast<uint32_t>(kPageAt / 2);
    }
    store_work(block, page, kPageAt);
}

// The input's entry in the older lines' input table. AINP1: sensor type, unit, range text;
// x0, x100, the range scale 100 / (x100 - x0) (1 for an empty range), correction gain and
// offset. AINP3..5: sensor type, 0, unit, 0; x0, x100, correction gain and offset, with
// AINP3's codes from 50 on as type 30 over -50..1300.
void publish_input(Input k, const Unit& u) {
    const int code = u.sc(kTyp);
    float gain = 1.0f;
    float offset = 0.0f;
    // Gain 1 and offset 0 go out when no correction applies. The older AINP3..5 need no switch for
    // it, AINP1 does.
    correction_line(k, u, &gain, &offset);
    float x0 = u.fc(kX0);
    float x100 = u.fc(kX100);
    IoDeviceWords::PublishedInput entry{};
    entry.published = 1;
    if (k == Input::Ainp1) {
        const float scale = x100 != x0 ? 100.0f / (x100 - x0) : 1.0f;
        entry.words[0] = static_cast<int16_t>(code);
        entry.words[1] = u.sc(kUnit);
        entry.words[2] = range_id(traits(k).type, 0, code);
        const float values[5] = {x0, x100, scale, gain, offset};
        std::memcpy(entry.values, values, sizeof values);
        io_device_words().device_inputs[1] = entry;
        return;
    }
    int16_t published_code = static_cast<int16_t>(code);
    if (k == Input::Ainp3 && code >= 50) {
        published_code = 30;
        x0 = -50.0f;
        x100 = 1300.0f;
    }
    entry.words[0] = published_code;
    entry.words[2] = static_cast<int16_t>(k == Input::Ainp3 ? 0 : 1);
    const float values[4] = {x0, x100, gain, offset};
    std::memcpy(entry.values, values, sizeof values);
    io_device_words().device_inputs[k == Input::Ainp3 ? 3 : k == Input::Ainp4 ? 4 : 5] = entry;
}

void reset(Input k, int block) {
    const Unit u(block);
    const Traits t = traits(k);
    u.make_config_live();
    if (!input_exists(k)) {
        // Nothing fitted: the outputs rest at 0 and the driver is told nothing.
        blockserver::state().instances[block].page_record = 0;
        u.set_aout(1, 0.0f);
        u.set_dout(1, 0);
        return;
    }
    // Loaded, not cleared: the failure value may have to survive, and the filter state is kept.
    Work w = load_work<Work>(block);
    const int code = u.sc(kTyp);
    const IoPlace p = io_place(block);
    // Without a valid I/O place the channel is left alone, but the scaling and the page are still
    // prepared.
    if (p.valid()) {
        claim(k, p, code);
        IoPosition& pos = io_position(p);
        IoChannel& c = t.channel_b ? pos.b : pos.a;
        const int second = t.unit_and_cjc ? u.sc(kUnit) : (k == Input::Ainp3 ? 0 : 1);
        const int third = t.unit_and_cjc ? u.sc(kStk) : 1;
        setup_channel(c, channel_code(k, code), second, third, range_id(t.type, 0, code));
        if (t.unit_and_cjc) {
            c.reference_flag = 1;
            // The reference is passed in tenths, so 25.0 becomes 250, and it saturates at the
            // int16_t limits.
            c.reference = saturate_trunc<int16_t>(static_cast<double>(u.fc(kTkref)) * 10.0);
        }
    }
    const float tfm = u.fc(kTfm);
    const float sample = u.sample_time();
    // Equals sample / (sample + tfm). A sample time of 0.1 s with tfm 0.9 s gives 0.1, and tfm 0
    // gives 1.
    w.coefficient = 1.0f - tfm / (sample + tfm);
    w.failure = failure_value(k, u, code, w.failure);

    if (traits(k).manual != 0) {
        prepare_page(k, u, code);
    } else {
        blockserver::state().instances[block].page_record = 0;
    }
    if (k == Input::Ainp1 || k == Input::UniIn) {
        // These two start from zero at every init, also on a warm start.
        u.set_aout(1, 0.0f);
        u.set_dout(t.fail, 0);
        for (int n = 0; n < 3; ++n) {
            u.set_dout(t.manual + n, 0);
        }
    }
    // Must come before derive_scaling(), which loads Work from the pool and would otherwise miss
    // the new coefficient and failure value.
    store_work(block, w);
    derive_scaling(k, block);
    if (publishes(k)) {
        publish_input(k, u);
    }
}

void set_fail_bit(const Traits& t, bool failed) {
    if (t.fail_bit < 0) {
        return;
    }
    // The byte is shared between inputs, so just this block's bit may change. AINP1 and UNI_IN use
    // the same bit 0.
    uint8_t& bits = io_device_words().input_fail_bits;
    const auto mask = static_cast<uint8_t>(1u << t.fail_bit);
    bits = failed ? static_cast<uint8_t>(bits | mask) : static_cast<uint8_t>(bits & ~mask);
}

bool identity_good(Input k, const IoPlace& p) {
    const IoPosition& pos = io_position(p);
    // The cast keeps the expected kind within 0..65535, so it cannot compare as a negative number.
    const int expected = static_cast<uint16_t>(pos.expected_kind);
    switch (k) {
    case Input::Ainp1: return pos.found_kind == expected;
    case Input::UniIn: return pos.found_kind == expected && io_fault(p) == 0;
    // TPS_IN and AINP3 compare with the low byte of the expected kind. For UNI_IN and TPS_IN, a
    // fault at the position also makes the identity bad.
    case Input::TpsIn: return pos.found_kind == (expected & 0xFF) && io_fault(p) == 0;
    case Input::Ainp3: return pos.found_kind == (expected & 0xFF);
    default: return kind_matches(pos);
    }
}

// Writes the live and the pending word together, so the two do not drift apart.
void set_both(const Unit& u, int n, float v) {
    blockserver::set_pool_float(u.fc_word(n, false), v);
    blockserver::set_pool_float(u.fc_word(n, true), v);
}

// Takes the measured value as "x0" (low) or "x100" (high) when it lies within the value's
// range, stores it and derives the scaling again; a full store queue brings the old value back.
void take_range_end(Input k, const Unit& u, int which, float measured) {
    // The configuration values count from 1 and their limit records from 0.
    const blockserver::FloatLimitRecord* rec = u.row().float_config_record(which - 1);
    if (measured < rec->min || measured > rec->max) {
        return;
    }
    const float old = u.fc(which);
    set_both(u, which, measured);
    if (blockserver::store_retained_config(u.number(), which, 1) != 0) {
        set_both(u, which, old);
    }
    // Runs after a failed store too, so the gains and the page's scaling ends match whichever
    // value remains.
    derive_scaling(k, u.number());
}

// The page exchange and the calibration, each cycle of a block with a page record.
void page_cycle(Input k, const Unit& u, const IoChannel& c) {
    const Traits t = traits(k);
    const int block = u.number();
    InputPage page = load_work<InputPage>(block, kPageAt);
    page.hidden = static_cast<uint8_t>(u.din(kHideInput));
    page.locked = static_cast<uint8_t>(u.din(kLockInput));
    page.updated = 1;
    // The page's toggle drives the output, and the output is then copied back for the page to
    // show.
    u.set_dout(t.manual, page.manual != 0 ? 1 : 0);
    page.measured.value = c.value;
    page.y.value = u.ain(1);
    page.failure = c.status;
    page.manual_copy = static_cast<uint8_t>(u.dout(t.manual));
    u.set_dout(t.manual + 1, page.inc);
    u.set_dout(t.manual + 2, page.dec);
    // Clearing the keys after they are copied limits a key press to one cycle at the outputs.
    page.inc = 0;
    page.dec = 0;
    store_work(block, page, kPageAt);

    PageWork pw = load_work<PageWork>(block, kPageWorkAt);
    // A command counts only once the page has marked it done. A value still being chosen is
    // ignored, though a capture request over the parameter channel is still served.
    const bool confirmed = page.command.done == 1;
    const int16_t command = confirmed ? page.command.value : int16_t{0};
    if (!confirmed && pw.capture_low == 0 && pw.capture_high == 0) {
        return;
    }
    int16_t result = page.command.value;
    if (command == 1) {
        // The two-wire Pt100's line resistance: the measured value becomes the zero.
        const bool fahrenheit = u.sc(kUnit) == 2;
        // x0 is kept in Celsius, so a Fahrenheit reading of 37.4 is stored as 3.
        take_range_end(k, u, kX0, fahrenheit ? (c.value - 32.0f) * 0.5555556f : c.value);
        result = kCommandCalDone;
    }
    if (command == 2 || pw.capture_low != 0) {
        pw.capture_low = 0;
        // The cleared flag is stored before the capture, because derive_scaling() rewrites the
        // same record; storing this copy later would undo its new transducer gain.
        store_work(block, pw, kPageWorkAt);
        take_range_end(k, u, kX0, c.value);
        result = kCommandZeroDone;
    }
    if (command == 3 || pw.capture_high != 0) {
        // Loaded again because a low capture just above may have changed the transducer scaling.
        pw = load_work<PageWork>(block, kPageWorkAt);
        pw.capture_high = 0;
        store_work(block, pw, kPageWorkAt);
        take_range_end(k, u, kX100, c.value);
        result = kCommandFullDone;
    }
    // Loaded again because the capture may have written new scaling ends into the page. If several
    // requests ran, the last one's result is shown.
    page = load_work<InputPage>(block, kPageAt);
    page.command.value = result;
    // Clearing the mark makes a confirmed command run once.
    page.command.done = 0;
    store_work(block, page, kPageAt);
}

void calc(Input k) {
    const Unit u = current_unit();
    const Traits t = traits(k);
    const int block = u.number();
    const IoPlace p = io_place(block);
    Work w = load_work<Work>(block);
    const int code = u.sc(kTyp);
    // Returning here leaves the outputs as they are and does not apply pending parameters.
    if (!p.valid() || !input_exists(k)) {
        return;
    }
    IoPosition& pos = io_position(p);
    IoChannel& c = t.channel_b ? pos.b : pos.a;
    const bool good = identity_good(k, p);
    if (t.id_err != 0) {
        u.set_dout(t.id_err, good ? 0 : 1);
    }
    if (!good) {
        // The filter state is not touched here; the fail output set now makes the first good value
        // restart it.
        u.set_dout(t.fail, 1);
        u.set_aout(1, w.failure);
    } else {
        const bool with_reference = k == Input::Ainp1 || k == Input::UniIn;
        answer_reconfiguration(pos, !t.channel_b, t.channel_b, with_reference);
        const uint8_t fault = io_fault(p);
        // Fault bit 0x02 fails every kind of input. Bit 0x01 counts just for the sensor codes
        // tested below.
        bool failed = channel_status_fails(c) || (fault & 0x02) != 0;
        if ((fault & 0x01) != 0) {
            if ((k == Input::Ainp1 || k == Input::UniIn) && code < 20 && u.sc(kStk) == 1) {
                failed = true;
            } else if (k == Input::TpsIn && is_thermocouple(code)) {
                failed = true;
            }
        }
        if (failed) {
            u.set_dout(t.fail, 1);
            u.set_aout(1, w.failure);
        } else if (c.new_value != 0) {
            // The fail output doubles as the memory of the last cycle. Taking the first good value
            // directly avoids a slow approach from an outdated one.
            if (u.dout(t.fail) == 1) {
                u.set_dout(t.fail, 0);
                w.filtered = c.value; // the filter restarts
            } else {
                // From 10 towards 20 with coefficient 0.1, one step gives 11.
                w.filtered += (c.value - w.filtered) * w.coefficient;
            }
            float out = w.filtered;
            if (code == 25 || code == 26) {
                const float x0 = u.fc(kX0);
                // Adds x0 in the selected unit: a stored 3 adds 3, or 37.4 when Unit is 2, which
                // reverses the conversion made at capture.
                out += t.unit_and_cjc && u.sc(kUnit) == 2 ? x0 * 1.8f + 32.0f : x0;
            }
            if (k == Input::Ainp6 && code == 40) {
                const PageWork pw = load_work<PageWork>(block, kPageWorkAt);
                out = pw.transducer_gain * out + pw.transducer_offset;
            }
            u.set_aout(1, w.gain * out + w.offset);
            // Marks the value as used, so the filter does not take it twice.
            c.new_value = 0;
        }
    }
    set_fail_bit(t, u.dout(t.fail) != 0);
    // Must precede the page exchange and the pending parameters. Both can derive a new scaling in
    // the pool, which a later store of this copy would overwrite.
    store_work(block, w);
    if (good && blockserver::state().instances[block].page_record != 0) {
        page_cycle(k, u, c);
    }
    // The callback receives just a block number, so each input kind needs its own lambda to pass
    // the kind on.
    switch (k) {
    case Input::Ainp1: apply_pending_parameters(u, [](int b) { derive_scaling(Input::Ainp1, b); }); break;
    case Input::UniIn: apply_pending_parameters(u, [](int b) { derive_scaling(Input::UniIn, b); }); break;
    case Input::TpsIn: apply_pending_parameters(u, [](int b) { derive_scaling(Input::TpsIn, b); }); break;
    case Input::Ainp3: apply_pending_parameters(u, [](int b) { derive_scaling(Input::Ainp3, b); }); break;
    case Input::Ainp4: apply_pending_parameters(u, [](int b) { derive_scaling(Input::Ainp4, b); }); break;
    case Input::Ainp5: apply_pending_parameters(u, [](int b) { derive_scaling(Input::Ainp5, b); }); break;
    default: apply_pending_parameters(u, [](int b) { derive_scaling(Input::Ainp6, b); }); break;
    }
}

// AINP1, UNI_IN and AINP6 add the capture requests: 500 the low point, 501 the high one;
// -500 and -501 answer the request flag.
uint8_t write(Input k, const ParameterWriteMessage* m, int16_t* bad_index) {
    if (traits(k).manual != 0) {
        const int16_t code = m->code();
        if (code == 500 || code == 501) {
            *bad_index = 0;
            // Values other than 1 are refused, so a request cannot be withdrawn by writing 0.
            if (m->short_value() != 1) {
                return kWriteOutOfLimits;
            }
            PageWork pw = load_work<PageWork>(m->block(), kPageWorkAt);
            (code == 500 ? pw.capture_low : pw.capture_high) = 1;
            // The write just records the request. The capture happens in a later cycle with a good
            // identity and a page record, so success here means accepted, not finished.
            store_work(m->block(), pw, kPageWorkAt);
            return kWriteOk;
        }
        if (code == -500 || code == -501) {
            const PageWork pw = load_work<PageWork>(m->block(), kPageWorkAt);
            // Reads 1 while the request waits and 0 once page_cycle() has taken it.
            const int16_t flag = code == -500 ? pw.capture_low : pw.capture_high;
            // The answer travels back in the message's value field.
            std::memcpy(const_cast<uint8_t*>(&m->bytes[4]), &flag, sizeof flag);
            *bad_index = 2;
            return kWriteOk;
        }
    }
    return write_values(m, bad_index);
}

} // namespace

int16_t analog_input_choice_rule(int16_t, int16_t command) { return command == 3 ? 2 : 0; }

namespace {
// Steps to the next command offered. Code 40 goes from 0 to 2 and then 3, other codes from 0 to 1;
// 3 stays at 3, and the finished values 4 to 6 return to 0.
int16_t input_next_choice(int16_t block, int16_t command) {
    if (command == 0 || command == 1) {
        return Unit(block).valid() && Unit(block).sc(kTyp) == 40 ? 2 : 1;
    }
    return command == 2 || command == 3 ? 3 : 0;
}
} // namespace

int16_t ainp1_choice_rule(int16_t block, int16_t command) { return input_next_choice(block, command); }
int16_t uni_in_choice_rule(int16_t block, int16_t command) { return input_next_choice(block, command); }
// The same steps without command 1, so the sensor code does not matter: 0, 2, 3.
int16_t calibration_next_choice(int16_t, int16_t command) {
    if (command == 0) {
        return 2;
    }
    return command == 2 || command == 3 ? 3 : 0;
}

void ainp1_init() { reset(Input::Ainp1, current_instance()); }
void ainp1_calc() { calc(Input::Ainp1); }
uint8_t ainp1_write_param(const ParameterWriteMessage* m, int16_t* b) { return write(Input::Ainp1, m, b); }
void uni_in_init() { reset(Input::UniIn, current_instance()); }
void uni_in_calc() { calc(Input::UniIn); }
uint8_t uni_in_write_param(const ParameterWriteMessage* m, int16_t* b) { return write(Input::UniIn, m, b); }
void tps_in_init() { reset(Input::TpsIn, current_instance()); }
void tps_in_calc() { calc(Input::TpsIn); }
uint8_t tps_in_write_param(const ParameterWriteMessage* m, int16_t* b) { return write(Input::TpsIn, m, b); }
void ainp3_init() { reset(Input::Ainp3, current_instance()); }
void ainp3_calc() { calc(Input::Ainp3); }
uint8_t ainp3_write_param(const ParameterWriteMessage* m, int16_t* b) { return write(Input::Ainp3, m, b); }
void ainp4_init() { reset(Input::Ainp4, current_instance()); }
void ainp4_calc() { calc(Input::Ainp4); }
uint8_t ainp4_write_param(const ParameterWriteMessage* m, int16_t* b) { return write(Input::Ainp4, m, b); }
void ainp5_init() { reset(Input::Ainp5, current_instance()); }
void ainp5_calc() { calc(Input::Ainp5); }
uint8_t ainp5_write_param(const ParameterWriteMessage* m, int16_t* b) { return write(Input::Ainp5, m, b); }
void ainp6_init() { reset(Input::Ainp6, current_instance()); }
void ainp6_calc() { calc(Input::Ainp6); }
uint8_t ainp6_write_param(const ParameterWriteMessage* m, int16_t* b) { return write(Input::Ainp6, m, b); }

} // namespace zm::blocks
