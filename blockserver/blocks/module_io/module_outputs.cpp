/*
 * Drives the output and digital plug-in modules from their blocks' inputs and settings. An init
 * makes the configuration live and, where the place allows it, claims the position for a module
 * kind. The matching calc then drops the pending marks, compares the module found there with the
 * expected kind, reports a mismatch or fault as 1 on digital output 1 and exchanges values through
 * the shared IoPosition record. Values are stored there first and the matching updated flag is
 * raised after them. Analog outputs have a second path, chosen by slot_outputs, which bypasses
 * that record and writes to an option slot.
 */
#include "blockserver/blocks/module_io/module_outputs.h"

#include <bit>

#include "blockserver/blocks/frame/io_image.h"
#include "blockserver/blocks/module_io/module_types.h"
#include "blockserver/core/build_lines.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/option_slots.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {

constexpr int kCurrentModule = 32;
constexpr int kVoltageModule = 33;
constexpr int kDigitalModule = 50;
constexpr int kInputModule = 22;
constexpr int kBaseInputs = 21;
constexpr int kOutputModule = 41;
constexpr int kInputCarrier = 3;

// Modules have no parameters: whatever a write marked is simply dropped.
void clear_pending_marks(int block) {
    // Held by reference, because a copy would leave the marks set in the shared server state.
    blockserver::DeviceWords& d = blockserver::state().device;
    d.param_pending[block] = 0;
    d.short_param_pending[block] = 0;
}

// I_OUT, U_OUT, DIDO and F_INP refuse a parameter group; the rest is the standard write.
uint8_t module_write(const ParameterWriteMessage* m, int16_t* bad_index) {
    *bad_index = 0;
    // reject_parameter_group has no successful answer, so this branch ends in a refusal, with
    // *bad_index left at 0 because no single value is to blame.
    if (m->code() == blockserver::kCodeAllParams) {
        return reject_parameter_group(m);
    }
    return write_values(m, bad_index);
}

// The head of every module calc: the block's position, with the pending marks dropped.
IoPlace begin_module_calc(const Unit& u) {
    // Done before the caller tests the place, so a block without a valid position loses its marks
    // as well.
    clear_pending_marks(u.number());
    return io_place(u.number());
}

// Callers test p.valid() first, since the position record is reached through p.
bool identity_good(const IoPlace& p) { return kind_matches(io_position(p)) && io_fault(p) == 0; }

void clear_digital_outputs(IoPosition& pos) {
    for (uint8_t& d : pos.digital) {
        d = 0;
    }
    pos.digital_updated = 1;
}

// The F line and X09..X06 drive their analog output modules through the option slots.
bool slot_outputs() { return blockserver::f_line() || blockserver::x_versions(6, 9); }

// There the module configures itself: the reset only takes the scaling and the first type.
void slot_analog_out_reset(const Unit& u) {
    // The false selects the live word and fc_pending reads the pending copy. Values 1 and 2 are x0
    // and x100 of the first channel, 3 and 4 those of the second.
    for (int n = 1; n <= 4; ++n) {
        blockserver::set_pool_float(u.fc_word(n, false), u.fc_pending(n));
    }
    blockserver::pool_word(u.sc_word(1, false)) = u.sc_pending(1);
}

// I_OUT and U_OUT: "Type" (and I_OUT's "Load") per channel, "x0" and "x100" per channel.
void analog_out_reset(bool current) {
    const Unit u = current_unit();
    if (slot_outputs()) {
        slot_analog_out_reset(u);
        return;
    }
    const IoPlace p = make_live_at_init(u);
    if (!p.valid()) {
        return;
    }
    claim_position(p, current ? kCurrentModule : kVoltageModule, 0, false, true);
    IoPosition& pos = io_position(p);
    // I_OUT keeps two shorts per channel, so its types sit at 1 and 3 with the loads at 2 and 4.
    // U_OUT keeps the type alone, at 1 and 2.
    const int per = current ? 2 : 1;
    for (int ch = 0; ch < 2; ++ch) {
        const int16_t type = u.sc(1 + per * ch);
        static constexpr int kCurrentCodes[3] = {1, 2, 0};
        // Type 1, for example, becomes code 2 on I_OUT and 12 on U_OUT. A type outside 0..2 gets
        // code 0 on both, and the range test also keeps the table index in bounds.
        const int code = type >= 0 && type <= 2 ? (current ? kCurrentCodes[type] : 11 + type) : 0;
        const int second = current ? u.sc(2 + per * ch) : 0;
        // range_id gets the zero-based place of the type among the shorts: per * ch is 0 and 2 for
        // I_OUT, 0 and 1 for U_OUT.
        setup_channel(ch == 0 ? pos.a : pos.b, code, second, 0, range_id(current ? 47 : 48, per * ch, type));
        (ch == 0 ? pos.a : pos.b).mains = 0;
    }
    // Both channels restart at 0 percent, so a value from before the reset does not stay in the
    // record until the first calc.
    pos.analog_a = 0.0f;
    pos.analog_b = 0.0f;
    pos.analog_updated = 1;
}

// Scales x to percent and limits the result to -25..110: 130 percent comes out as 110 and -40
// percent as -25. The arithmetic stays in long double until the final cast.
float limited_percent(float x, float x0, float x100) {
    const long double p = percent_of_range(x, x0, x100);
    return static_cast<float>(p < -25.0L ? -25.0L : p > 110.0L ? 110.0L : p);
}

// The slot takes the two percent values as the bits of their floats.
void slot_analog_out_calc(const Unit& u) {
    clear_pending_marks(u.number());
    // Slots count from 0, so the block numbered kFirstModuleBlock drives slot 0.
    const int slot = u.number() - blockserver::kFirstModuleBlock;
    const bool good = blockserver::slot_status(slot) == blockserver::kKindOutput;
    u.set_dout(1, good ? 0 : 1);
    // With the wrong kind in the slot neither outputs nor commands are written, and output 1 is
    // the only sign of it.
    if (!good) {
        return;
    }
    // A numeric conversion would cut 50.5 down to the integer 50; the bit copy keeps the fraction.
    blockserver::slot_write_outputs(slot, std::bit_cast<int32_t>(limited_percent(u.ain(1), u.fc(1), u.fc(2))),
                                    std::bit_cast<int32_t>(limited_percent(u.ain(2), u.fc(3), u.fc(4))));
    blockserver::slot_write_commands(slot, 1, 0);
}

void analog_out_calc() {
    const Unit u = current_unit();
    if (slot_outputs()) {
        slot_analog_out_calc(u);
        return;
    }
    const IoPlace p = begin_module_calc(u);
    if (!p.valid()) {
        return;
    }
    const bool good = identity_good(p);
    u.set_dout(1, good ? 0 : 1);
    // The analog values and their updated flag stay as they were on a mismatch, unlike D_OUT,
    // which zeroes its outputs.
    if (!good) {
        return;
    }
    IoPosition& pos = io_position(p);
    answer_reconfiguration(pos, true, true);
    pos.analog_a = limited_percent(u.ain(1), u.fc(1), u.fc(2));
    pos.analog_b = limited_percent(u.ain(2), u.fc(3), u.fc(4));
    pos.analog_updated = 1;
}

// DIDO: "Inv_Ia", "Inv_Ib", "Inv_Oa", "Inv_Ob", "Mode_a", "Mode_b".
bool dido_carrier(const IoPlace& p) {
    // On any carrier kind but 1 and 2, dido_init claims nothing and dido_calc reports the error on
    // output 1.
    const int carrier = io_group(p).carrier_kind;
    return carrier == 1 || carrier == 2;
}

} // namespace

void i_out_init() { analog_out_reset(true); }
void i_out_calc() { analog_out_calc(); }
uint8_t i_out_write_param(const ParameterWriteMessage* m, int16_t* b) { return module_write(m, b); }
void u_out_init() { analog_out_reset(false); }
void u_out_calc() { analog_out_calc(); }
uint8_t u_out_write_param(const ParameterWriteMessage* m, int16_t* b) { return module_write(m, b); }

void dido_init() {
    const int block = current_instance();
    const Unit u(block);
    u.make_config_live();
    const IoPlace p = io_place(block);
    if (!p.valid() || !dido_carrier(p)) {
        return;
    }
    // The two flags are both true because DIDO uses its position for inputs and outputs; D_IN
    // passes true and false, D_OUT false and true.
    claim_position(p, kDigitalModule, 0, true, true);
    IoPosition& pos = io_position(p);
    // The modes are shorts 5 and 6, which range_id counts from zero as 4 and 5.
    setup_channel(pos.a, u.sc(5), 0, 0, range_id(49, 4, u.sc(5)));
    setup_channel(pos.b, u.sc(6), 0, 0, range_id(49, 5, u.sc(6)));
    pos.a.mains = 0;
    pos.b.mains = 0;
    clear_digital_outputs(pos);
}

void dido_calc() {
    const Unit u = current_unit();
    const IoPlace p = begin_module_calc(u);
    if (!p.valid()) {
        return;
    }
    const bool good = dido_carrier(p) && identity_good(p);
    u.set_dout(1, good ? 0 : 1);
    if (!good) {
        return;
    }
    IoPosition& pos = io_position(p);
    answer_reconfiguration(pos, true, true);
    // Written in both modes: an output channel reports its state back as its input.
    pos.digital[0] = static_cast<uint8_t>((u.din(1) != 0) != (u.sc(3) == 1));
    // Comparing two booleans with != inverts on demand: with the setting at 1 an input of 1 is
    // stored as 0 and an input of 0 as 1.
    pos.digital[1] = static_cast<uint8_t>((u.din(2) != 0) != (u.sc(4) == 1));
    pos.digital_updated = 1;
    // Until the inputs have been marked valid, outputs 2 and 3 keep their previous values.
    if (pos.inputs_valid != 0) {
        u.set_dout(2, static_cast<int16_t>((pos.inputs[0] != 0) != (u.sc(1) == 1)));
        u.set_dout(3, static_cast<int16_t>((pos.inputs[1] != 0) != (u.sc(2) == 1)));
    }
}

uint8_t dido_write_param(const ParameterWriteMessage* m, int16_t* b) {
    if (m->code() == blockserver::kCodeFloatConfig) {
        *b = 0;
        return blockserver::kWriteOutOfLimits; // DIDO has no float configuration
    }
    return module_write(m, b);
}

void d_in_init() {
    const int block = current_instance();
    const Unit u(block);
    u.make_config_live();
    // Cleared before the place is tested, because d_in_calc leaves these outputs alone until it
    // has valid inputs to show.
    for (int n = 2; n <= 5; ++n) {
        u.set_dout(n, 0);
    }
    const IoPlace p = io_place(block);
    if (!p.valid()) {
        return;
    }
    // Group 0 takes the base inputs. Elsewhere the carrier must be kind 3 and the position at most
    // 2, otherwise nothing is claimed.
    if (p.group == 0) {
        claim_position(p, kBaseInputs, 0, true, false);
    } else if (io_group(p).carrier_kind == kInputCarrier && p.position <= 2) {
        claim_position(p, kInputModule, 0, true, false);
    }
}

void d_in_calc() {
    const Unit u = current_unit();
    const IoPlace p = begin_module_calc(u);
    if (!p.valid()) {
        return;
    }
    const IoPosition& pos = io_position(p);
    // The number of inputs served: 2 on the base, 4 at the positions below 2 in groups 1 and 2,
    // and 2 at position 2. A wrong module, a fault or any other place leaves 0, which becomes the
    // error on output 1.
    int count = 0;
    if (p.group == 0 && p.position == 0) {
        count = pos.found_kind == kBaseInputs && io_fault(p) == 0 ? 2 : 0;
    } else if ((p.group == 1 || p.group == 2) && p.position <= 2) {
        count = pos.found_kind == kInputModule && io_fault(p) == 0 ? (p.position == 2 ? 2 : 4) : 0;
    }
    u.set_dout(1, count == 0 ? 1 : 0);
    if (count == 0 || pos.inputs_valid == 0) {
        return; // the "z" outputs keep their values
    }
    for (int n = 1; n <= count; ++n) {
        // Output 1 holds the error, so input n goes to output n + 1. With a count of 2, outputs 4
        // and 5 are not touched.
        u.set_dout(1 + n, static_cast<int16_t>((pos.inputs[n - 1] != 0) != (u.sc(n) == 1)));
    }
}

uint8_t d_in_write_param(const ParameterWriteMessage* m, int16_t* b) { return write_values(m, b); }

void d_out_init() {
    const Unit u = current_unit();
    const IoPlace p = make_live_at_init(u);
    if (!p.valid()) {
        return;
    }
    claim_position(p, kOutputModule, 0, false, true);
    clear_digital_outputs(io_position(p));
}

void d_out_calc() {
    const Unit u = current_unit();
    const IoPlace p = begin_module_calc(u);
    if (!p.valid()) {
        return;
    }
    IoPosition& pos = io_position(p);
    const bool bad = pos.found_kind != kOutputModule || io_fault(p) != 0;
    u.set_dout(1, bad ? 1 : 0);
    if (bad) {
        // Zeroing on each bad calc keeps an earlier on-state from waiting in the record while the
        // module is wrong or faulty.
        clear_digital_outputs(pos);
        return;
    }
    if (p.group == 1 || p.group == 2) {
        for (int n = 1; n <= 4; ++n) {
            pos.digital[n - 1] = static_cast<uint8_t>((u.din(n) != 0) != (u.sc(n) == 1));
        }
    }
    pos.digital_updated = 1;
}

uint8_t d_out_write_param(const ParameterWriteMessage* m, int16_t* b) { return write_values(m, b); }

// F_INP holds the configuration of a counter module; counting is not part of this block.
void f_inp_init() {
    const int block = current_instance();
    Unit(block).make_config_live();
    const IoPlace p = io_place(block);
    if (p.valid()) {
        // No module kind is claimed here; the block just marks its whole group as used.
        io_group(p).used = 1;
    }
}

void f_inp_calc() {
    const Unit u = current_unit();
    const IoPlace p = io_place(u.number());
    clear_pending_marks(u.number());
    if (p.valid()) {
        u.set_dout(1, identity_good(p) ? 0 : 1);
    }
}

// "Func_b" is judged first.
uint8_t f_inp_write_param(const ParameterWriteMessage* m, int16_t* b) {
    if (m->code() == blockserver::kCodeAllParams) {
        *b = 0;
        return reject_parameter_group(m);
    }
    // The 2 is the one-based place of "Func_b" in the configuration. If values 1 and 2 of a full
    // configuration write are both out of limits, *bad_index comes back as 2.
    return write_checking_first(m, b, {2});
}

} // namespace zm::blocks
