// QM_AI and QM_AI+: an analog-input module of four channels. The module measures and
// filters; the block configures sensor, unit, fail direction and filter per input and
// scales the raw values. QM_AI+ adds a two-point correction per input.
#include "blockserver/blocks/can_remote_io/qm_ai.h"

#include "blockserver/blocks/can_remote_io/qm_ai_page.h"
#include <cstddef>
#include <cstring>

#include "blockserver/blocks/can_remote_io/choices.h"
#include "blockserver/blocks/can_remote_io/slot_common.h"
#include "blockserver/blocks/frame/io_image.h"
#include "blockserver/blocks/frame/page_fields.h"
#include "blockserver/core/engineering_store.h"
#include "blockserver/core/instances.h"

namespace zm::blocks {

namespace {

using namespace remote_io;

// Configures the four inputs, scales their raw values to the block's outputs and, for QM_AI+,
// corrects them and serves an operating page. The SlotType tables hand expected, accepts, jobs and
// exchange to the shared slot code, which slot_reset and slot_calc drive; exchange reads raw
// values and fail flags from the slot record. The page record lives in the block's work area:
// prepare_page fills it at restart, and page_cycle reads, updates and stores it after slot_calc,
// so it shows the block's outputs. The choice functions at the end work from the pending module
// type instead.
constexpr int16_t kCurrent[] = {51, 52};
constexpr int16_t kVoltage[] = {40, 41};
constexpr int16_t kVoltage3[] = {42};
constexpr int16_t kThermo[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
constexpr int16_t kThermoPt[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 30};
constexpr int16_t kNone[] = {0};

// The sensor set of an input by "MTyp" 0..8: which inputs (1 and 2, or 3 and 4) and, for
// QM_AI+, the first or the second input of "MTyp" 8.
enum class Inputs { first_pair, second_pair, plus_first, plus_second };

// The spans point at the constant arrays above, and settle_sensors compares that pointer. With
// "MTyp" 5 inputs 1 and 2 take current and inputs 3 and 4 voltage. The single 0 in kNone marks an
// input the module does not have, which jobs then skips.
std::span<const int16_t> sensor_set(Inputs inputs, int mtyp) {
    const bool second = inputs == Inputs::second_pair;
    switch (mtyp) {
    case 0:
    case 3:
        return kCurrent;
    case 1:
    case 4:
        return kVoltage;
    case 2:
    case 5:
        return second ? std::span<const int16_t>(kVoltage) : std::span<const int16_t>(kCurrent);
    case 6:
        return kThermoPt;
    case 7:
        return second ? std::span<const int16_t>(kNone) : std::span<const int16_t>(kThermo);
    case 8:
        if (inputs == Inputs::plus_first) {
            return kVoltage3;
        }
        return inputs == Inputs::plus_second ? std::span<const int16_t>(kThermo)
                                             : std::span<const int16_t>(kNone);
    default:
        return kCurrent;
    }
}

// Inputs 3 and 4 are treated alike in both kinds. The split of inputs 1 and 2 changes the set for
// "MTyp" 8 alone: voltage on input 1, thermocouple on input 2.
Inputs inputs_of(bool plus, int n) {
    if (n >= 3) {
        return Inputs::second_pair;
    }
    if (!plus) {
        return Inputs::first_pair;
    }
    return n == 1 ? Inputs::plus_first : Inputs::plus_second;
}

// Reads the pending copy, so the choices follow a module type that is still being edited. An
// invalid block or a type outside 0..highest counts as type 0.
int pending_mtyp(int16_t block, int highest) {
    const Unit u(block);
    const int m = u.valid() ? u.sc_pending(1) : 0;
    return m >= 0 && m <= highest ? m : 0;
}

// The short parameters run in triples from 2: sensor, unit, fail direction. Input 3 therefore has
// 8, 9 and 10.
int sensor(const Unit& u, int n) {
    return u.sc(2 + 3 * (n - 1));
}
int unit_of(const Unit& u, int n) {
    return u.sc(3 + 3 * (n - 1));
}
int fail_of(const Unit& u, int n) {
    return u.sc(4 + 3 * (n - 1));
}

// Gives -1 instead of a code when "MTyp" is out of range; 8 is in range for QM_AI+ alone. "MTyp" 3
// gives 11, while "MTyp" 6 gives 8 up to version 19 and -1 from 20 on.
template <bool Plus> int expected(const Unit& u, int version) {
    static constexpr int kCodes[9] = {4, 68, 132, 11, 75, 139, 8, 14, 15};
    const int m = u.sc(1);
    if (m < 0 || m > (Plus ? 8 : 7)) {
        return -1;
    }
    const int code = kCodes[m];
    // The temperature modules of the older kind run only with older couplers.
    if (version >= 20 && (code == 8 || code == 14 || code == 15)) {
        return -1;
    }
    return code;
}

// Names substitutes only: 4 and 11, the codes of "MTyp" 0 and 3, stand in for each other because
// both have current inputs. Equal codes give false here.
bool accepts(int expected, int code) {
    return (expected == 4 && code == 11) || (expected == 11 && code == 4);
}

// Writes up to four jobs per input, so `out` needs room for 16, which is also job::kMaxJobs. A
// further job per input would exceed the list.
template <bool Plus> int jobs(const Unit& u, int version, ModuleJob* out) {
    int count = 0;
    for (int n = 1; n <= 4; ++n) {
        const int code = sensor(u, n);
        if (code == 0) {
            continue; // the input does not exist on this module
        }
        // The high byte of the sensor word depends on the coupler. Sensor 51 gives 0x4033 with
        // version 0, where the fail direction is not sent, and 0x2033 with a later version and
        // fail direction 1.
        const int high = version == 0 ? (code >= 31 ? 0x40 : 0) : (fail_of(u, n) == 1 ? 0x20 : 0);
        out[count++] = ModuleJob{0x6110, n, 2, static_cast<uint32_t>(code | (high << 8))};
        // Current and voltage sensors (40 and above) have no unit job. For the others unit 0 gives
        // 0x3010 and unit 2 gives 0x3030.
        if (code < 40) {
            out[count++] = ModuleJob{0x6131, n, 2, static_cast<uint32_t>(0x3010 + 0x10 * unit_of(u, n))};
        }
        out[count++] = ModuleJob{0x5100, n, 1, filter_byte(u.fc(1 + 3 * (n - 1)))};
        if (Plus) {
            out[count++] = ModuleJob{0x7124, n, 2, 0, version < 2};
        }
    }
    return count;
}

// Each input has two raw bytes from slot byte 16 and one fail byte from 24, directly behind the
// eight input bytes.
template <bool Plus> void exchange(const Unit& u, uint8_t* s) {
    for (int n = 1; n <= 4; ++n) {
        const int16_t raw = raw16(s + slot::kInputs + 2 * (n - 1));
        float value = analog_input_value(sensor(u, n), unit_of(u, n), raw, u.fc(2 + 3 * (n - 1)),
                                         u.fc(3 + 3 * (n - 1)));
        const uint8_t fail = s[24 + (n - 1)];
        // A failed input keeps its scaled value uncorrected; the correction returns as soon as the
        // fail byte is 0.
        if (Plus && fail == 0) {
            const int p = 4 * (n - 1);
            value = corrected(value, u.fp(p + 1), u.fp(p + 2), u.fp(p + 3), u.fp(p + 4));
        }
        u.set_aout(n, value);
        u.set_dout(3 + n, fail != 0 ? 1 : 0);
    }
    // Byte 28 follows the four fail bytes 24..27.
    u.set_dout(8, s[28] != 0 ? 1 : 0);
}

constexpr SlotType kAi{expected<false>, accepts, jobs<false>, exchange<false>, false};
constexpr SlotType kAiPlus{expected<true>, accepts, jobs<true>, exchange<true>, false};

// A sensor type the module does not offer becomes the last one it offers (the first
// thermocouple where it offers thermocouples only).
void settle_sensors(const Unit& u, bool plus) {
    for (int n = 1; n <= 4; ++n) {
        const std::span<const int16_t> set = sensor_set(inputs_of(plus, n), u.sc(1));
        // Changes the working parameter, not the pending one. A 51 left over with "MTyp" 1 becomes
        // 41; with "MTyp" 7 it becomes 1 on inputs 1 and 2, and 0 on inputs 3 and 4.
        if (position_in(set, static_cast<int16_t>(sensor(u, n))) < 0) {
            blockserver::pool_word(u.sc_word(2 + 3 * (n - 1), false)) =
                set.data() == kThermo ? set.front() : set.back();
        }
    }
}

// The record lies in the reserved words behind the longest job list (count and sixteen jobs
// from byte 6).
using FloatField = PageFloatField;
using ChoiceField = PageChoiceField;
// 200 bytes, or 100 pool words. The 16 and 12 repeat job::kMaxJobs and job::kBytes and must follow
// them, or a full job list would run into the page record.
constexpr std::size_t kPageAt = 6 + 2 + 16 * 12;
static_assert(kPageAt % 2 == 0, "the record starts on a pool word");

constexpr int16_t kTakePoint1 = 2, kTakePoint2 = 3, kPoint1Taken = 4, kPoint2Taken = 5;
constexpr int kLockInput = 1, kHideInput = 2;

bool has_page(int mtyp) {
    return mtyp == 4 || mtyp == 5;
}
// With "MTyp" 5 inputs 1 and 2 are current inputs, so the page starts at input 3.
int first_input(int mtyp) {
    return mtyp == 5 ? 3 : 1;
}
// Float parameter of correction value k (1 x1in, 2 x1out, 3 x2in, 4 x2out) of input n.
int correction(int n, int k) {
    // Input 3 has parameters 9..12, so its x2out is 12.
    return 4 * (n - 1) + k;
}
// Gives the record's position in the data pool, in 16-bit words, hence the halved byte offset.
uint32_t page_word(int block) {
    const blockserver::InstanceSlot& slot = blockserver::state().instances[block];
    return slot.data + slot.layout.reserved_locals + static_cast<uint32_t>(kPageAt / 2);
}

// Loads the stored x1out and x2out of the selected input as the operator's starting values. It
// changes the caller's copy, which must still be stored.
void show_points(const Unit& u, CorrectionPage& page) {
    const int n = page.input.value;
    page.point1.value = u.fp(correction(n, 2));
    page.point2.value = u.fp(correction(n, 4));
}

// Set up at restart for the modules with a page; the record is reachable only while the
// module is valid (see page_cycle).
void prepare_page(const Unit& u, bool attached) {
    const int block = u.number();
    blockserver::state().instances[block].page_record = 0;
    const int mtyp = u.sc(1);
    CorrectionPage page{};
    // Here the read only tests that the work area can be reached; the content is discarded right
    // after.
    if (!read_work_area(block, kPageAt, &page, sizeof page)) {
        return;
    }
    page = CorrectionPage{};
    if (!attached || !has_page(mtyp)) {
        store_work(block, page, kPageAt); // no record left from an earlier configuration
        return;
    }
    // page_cycle takes this type as the sign of a prepared record. A cleared record has type 0 and
    // is passed over.
    page.type = 19;
    uint32_t text = 0;
    if (blockserver::text_field_ptr(block, 1, &text) != 0) {
        std::memcpy(page.title, &blockserver::state().data_pool[text], sizeof page.title);
    }
    page.input = ChoiceField{static_cast<int16_t>(first_input(mtyp)), kQmAiPlusPreviousInput, kQmAiPlusNextInput, 0, 0};
    page.value = FloatField{0.0f, -29999.0f, 999999.0f, 3, 1, 0};
    page.point1 = FloatField{0.0f, -29999.0f, 999999.0f, 3, 0, 0};
    page.point2 = page.point1;
    page.command = ChoiceField{0, kRulePrevious, kRuleCalibration, 0, 0};
    // Needs page.input, and must follow the point fields' initialisation, which would reset the
    // values to 0.
    show_points(u, page);
    store_work(block, page, kPageAt);
}

// The measured value behind a corrected one: the current correction taken back.
float uncorrected(const Unit& u, int n, float value) {
    const float x1in = u.fp(correction(n, 1)), x1out = u.fp(correction(n, 2));
    const float x2in = u.fp(correction(n, 3)), x2out = u.fp(correction(n, 4));
    // Equal measured points define no gain and would divide by zero, so the value passes
    // unchanged. With points 0 to 10 and 100 to 210 the gain is 2 and the offset 10, and 110 goes
    // back to 50.
    if (x2in == x1in) {
        return value;
    }
    const long double gain = (static_cast<long double>(x2out) - x1out) / (static_cast<long double>(x2in) - x1in);
    const long double offset = x1out - gain * x1in;
    return static_cast<float>((value - offset) / gain);
}

// Takes correction point `k` (0 or 1) of input n: the measured value and the operator's value,
// then all parameters to the pending copy and into the retained record.
void take_point(const Unit& u, int n, int k, float operator_value) {
    // Has to come before the writes below, because uncorrected reads the same parameters they
    // replace.
    const float measured = uncorrected(u, n, u.aout(n));
    blockserver::set_pool_float(u.fp_word(correction(n, 1 + 2 * k), false), measured);
    blockserver::set_pool_float(u.fp_word(correction(n, 2 + 2 * k), false), operator_value);
    const int count = u.row().float_params;
    // Brings the pending copy level with the values just taken, before qm_aiplus_calc reaches
    // apply_pending_parameters.
    for (int i = 1; i <= count; ++i) {
        blockserver::set_pool_float(u.fp_word(i, true), u.fp(i));
    }
    blockserver::store_retained_values(u.number(), 1, count);
}

void page_cycle(const Unit& u) {
    const int block = u.number();
    blockserver::InstanceSlot& slot = blockserver::state().instances[block];
    CorrectionPage page{};
    if (!has_page(u.sc(1)) || !read_work_area(block, kPageAt, &page, sizeof page) || page.type != 19) {
        return;
    }
    // While the module is not valid the stored record stays as it is, including a command not yet
    // handled.
    if (u.dout(kSlotValid) != 1) {
        slot.page_record = 0;
        return;
    }
    slot.page_record = page_word(block);
    page.hidden = static_cast<uint8_t>(u.din(kHideInput));
    page.locked = static_cast<uint8_t>(u.din(kLockInput));
    page.updated = 1;
    // The points are reloaded only after an input change; doing it in each cycle would overwrite
    // what the operator has entered.
    if (page.input.done != 0) {
        page.input.done = 0;
        show_points(u, page);
    }
    page.point1.done = 0;
    page.point2.done = 0;
    const int n = page.input.value;
    if (page.command.done != 0) {
        page.command.done = 0;
        if (page.command.value == kTakePoint1 || page.command.value == kTakePoint2) {
            const int k = page.command.value == kTakePoint1 ? 0 : 1;
            take_point(u, n, k, k == 0 ? page.point1.value : page.point2.value);
            // The result code replaces the command, so the page can show which point was taken.
            page.command.value = k == 0 ? kPoint1Taken : kPoint2Taken;
        }
    }
    // After a point is taken this is still the output computed with the old correction; the next
    // exchange applies the new one.
    page.value.value = u.aout(n);
    page.fail = static_cast<uint8_t>(u.dout(3 + n));
    store_work(block, page, kPageAt);
}

} // namespace

void qm_ai_init() {
    const Unit u = current_unit();
    if (slot_reset(u, kAi)) {
        settle_sensors(u, false);
    }
    block_init_done(u.number());
}

uint8_t qm_ai_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void qm_ai_calc() {
    const Unit u = current_unit();
    slot_calc(u, kAi);
    apply_pending_parameters(u);
}

// prepare_page also runs for an unattached block, to clear an old record, and follows
// settle_sensors so that the parameters are settled first.
void qm_aiplus_init() {
    const Unit u = current_unit();
    const bool attached = slot_reset(u, kAiPlus);
    if (attached) {
        settle_sensors(u, true);
    }
    prepare_page(u, attached);
    block_init_done(u.number());
}

uint8_t qm_aiplus_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void qm_aiplus_calc() {
    const Unit u = current_unit();
    slot_calc(u, kAiPlus);
    page_cycle(u);
    apply_pending_parameters(u);
}

// The functions named "first" step to the previous choice: 52 gives 51, and 51 stays.
int16_t qm_ai_styp1_and_styp2_first(int16_t block, int16_t value) {
    return previous_in(sensor_set(Inputs::first_pair, pending_mtyp(block, 7)), value);
}
int16_t qm_ai_styp1_and_styp2_next(int16_t block, int16_t value) {
    return next_in(sensor_set(Inputs::first_pair, pending_mtyp(block, 7)), value);
}
int16_t qm_ai_styp3_and_styp4_first(int16_t block, int16_t value) {
    return previous_in(sensor_set(Inputs::second_pair, pending_mtyp(block, 7)), value);
}
int16_t qm_ai_styp3_and_styp4_next(int16_t block, int16_t value) {
    return next_in(sensor_set(Inputs::second_pair, pending_mtyp(block, 7)), value);
}
// With "MTyp" 8 the set holds 42 alone, so both directions give 42.
int16_t qm_aiplus_styp1_first(int16_t block, int16_t value) {
    return previous_in(sensor_set(Inputs::plus_first, pending_mtyp(block, 8)), value);
}
int16_t qm_aiplus_styp1_next(int16_t block, int16_t value) {
    return next_in(sensor_set(Inputs::plus_first, pending_mtyp(block, 8)), value);
}
int16_t qm_aiplus_styp2_first(int16_t block, int16_t value) {
    return previous_in(sensor_set(Inputs::plus_second, pending_mtyp(block, 8)), value);
}
int16_t qm_aiplus_styp2_next(int16_t block, int16_t value) {
    return next_in(sensor_set(Inputs::plus_second, pending_mtyp(block, 8)), value);
}
int16_t qm_aiplus_styp3_and_styp4_first(int16_t block, int16_t value) {
    return previous_in(sensor_set(Inputs::second_pair, pending_mtyp(block, 8)), value);
}
int16_t qm_aiplus_styp3_and_styp4_next(int16_t block, int16_t value) {
    return next_in(sensor_set(Inputs::second_pair, pending_mtyp(block, 8)), value);
}

// Uses the working module type, as the page does. An invalid block counts as "MTyp" 4, so its
// lower limit is 1; with "MTyp" 5 input 3 stays 3.
int16_t qm_aiplus_previous_input(int16_t block, int16_t input) {
    const int first = first_input(Unit(block).valid() ? Unit(block).sc(1) : 4);
    return static_cast<int16_t>(input - 1 < first ? first : input - 1);
}
int16_t qm_aiplus_next_input(int16_t, int16_t input) {
    return static_cast<int16_t>(input + 1 > 4 ? 4 : input + 1);
}

} // namespace zm::blocks
