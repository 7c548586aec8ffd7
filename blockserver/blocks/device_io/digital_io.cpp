/*
 * Moves digital values between the blocks and the I/O image: hardware inputs go to the "z"
 * outputs, block inputs go to the output position, and LED states go to the device words. For the
 * two I/O blocks, init claims the positions that calc then works on, so init has to run first. If
 * the module found is not the expected kind, calc leaves the previous values in place. Group 1 is
 * touched only while it reports the extension carrier.
 */
#include "blockserver/blocks/device_io/digital_io.h"

#include "blockserver/blocks/frame/io_image.h"

namespace zm::blocks {

namespace {

constexpr int kBaseInputs = 21;      // the device's own two inputs
constexpr int kExtensionInputs = 22; // the input positions of an extension carrier
constexpr int kExtensionOutputs = 41;
constexpr int kExtensionCarrier = 3;

bool extension_fitted() { return io_module_image().groups[1].carrier_kind == kExtensionCarrier; }

// Which hardware inputs feed which "z" outputs: group, position, count, first output.
struct InputBlock {
    int group, position, count, first;
};
// The rows cover outputs 1 to 12 without a gap: {1, 1, 4, 7} sends inputs 0 to 3 of position 1 in
// group 1 to outputs 7 to 10. dinput_init clears the same twelve, so its loop bound has to follow
// any change here.
constexpr InputBlock kInputBlocks[] = {{0, 0, 2, 1}, {1, 0, 4, 3}, {1, 1, 4, 7}, {1, 2, 2, 11}};

} // namespace

void dinput_init() {
    const Unit u = current_unit();
    u.make_config_live();
    for (int n = 1; n <= 12; ++n) {
        u.set_dout(n, 0); // also on a warm start
    }
    claim_position({0, 0}, kBaseInputs, 0, true, false);
    if (extension_fitted()) {
        for (int p = 0; p < 3; ++p) {
            claim_position({1, p}, kExtensionInputs, 0, true, false);
        }
    }
}

void dinput_calc() {
    const Unit u = current_unit();
    for (const InputBlock& b : kInputBlocks) {
        if (b.group == 1 && !extension_fitted()) {
            continue;
        }
        const IoPosition& pos = io_position({b.group, b.position});
        if (pos.found_kind != (pos.expected_kind & 0xFF) || pos.inputs_valid == 0) {
            continue; // the outputs keep their values
        }
        for (int i = 0; i < b.count; ++i) {
            const int z = b.first + i;
            const bool on = pos.inputs[i] != 0;
            // The inequality acts as an exclusive or: with sc(z) at 1 a set input gives 0 and a
            // clear one gives 1.
            u.set_dout(z, static_cast<int16_t>(on != (u.sc(z) == 1)));
        }
    }
}

uint8_t dinput_write_param(const ParameterWriteMessage* m, int16_t* b) { return write_values(m, b); }

void digout_init() {
    const Unit u = current_unit();
    u.make_config_live();
    const IoPlace p = io_place(u.number());
    if (!p.valid() || !extension_fitted()) {
        return;
    }
    claim_position(p, kExtensionOutputs, 0, false, true);
    IoPosition& pos = io_position(p);
    for (uint8_t& d : pos.digital) {
        d = 0;
    }
    pos.digital_updated = 1;
}

void digout_calc() {
    const Unit u = current_unit();
    const IoPlace p = io_place(u.number());
    if (!p.valid() || !extension_fitted()) {
        return;
    }
    IoPosition& pos = io_position(p);
    if (pos.found_kind != (pos.expected_kind & 0xFF)) {
        return;
    }
    // Inputs 5 and 6 have no hardware behind them.
    for (int n = 1; n <= 4; ++n) {
        const auto low = static_cast<uint8_t>(u.din(n) & 0xFF);
        pos.digital[n - 1] = static_cast<uint8_t>(u.sc(n) == 1 ? 1 - low : low);
    }
    pos.digital_updated = 1;
}

uint8_t digout_write_param(const ParameterWriteMessage* m, int16_t* b) { return write_values(m, b); }

void led_init() { block_init_done(current_instance()); }

void led_calc() {
    const Unit u = current_unit();
    IoDeviceWords& w = io_device_words();
    for (int n = 1; n <= 4; ++n) {
        const bool lit = (u.din(n) != 0) != (u.sp(n) == 1);
        IoDeviceWords::Indicator& ind = w.indicators[n + 2];
        // LED 1 uses indicator 3 and LED 4 uses indicator 6. Lit, they carry codes 16 to 19;
        // unlit, all four share code 11.
        ind.code = static_cast<int16_t>(lit ? 15 + n : 11);
        ind.on = lit ? 1 : 0;
    }
    // Runs after the loop, so whatever it applies reaches the LEDs with the next call.
    apply_pending_parameters(u);
}

uint8_t led_write_param(const ParameterWriteMessage* m, int16_t* b) { return write_values(m, b); }

} // namespace zm::blocks
