/*
 * Drives the output positions through two shared routines, with the Output value selecting what
 * differs between the blocks. reset claims the position and zeroes its values. calc then checks
 * which module was found and, except for S_OUT and ASSR_OUT, gathers configuration and inputs into
 * a Channel and turns them into a switching state or a percentage. The result goes back into the
 * same IoPosition, whose last value is also the memory of the hysteresis, so reset has to run
 * before calc.
 */
#include "blockserver/blocks/device_io/outputs.h"

#include "blockserver/blocks/frame/io_image.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {

// The kinds are character codes, compared directly with the found_kind of a position.
constexpr int kRelay = '+';
constexpr int kContinuous = ' ';
constexpr int kSolidState = '-';
constexpr int kSpecial = ',';

enum class Output { Out1, Out2, Out3, Out4, Relay, Ssr, Assr, Special };

int type_of(Output o) {
    switch (o) {
    case Output::Out1: return 116;
    case Output::Out2: return 117;
    case Output::Out3: return 118;
    case Output::Out4: return 119;
    case Output::Relay: return 120;
    case Output::Ssr: return 128;
    case Output::Assr: return 240;
    default: return 108;
    }
}

// One switching or continuous channel: its configuration and inputs.
struct Channel {
    int16_t source; // 0 the digital input, 1 the analog input
    int16_t mode;   // 1 inverts
    int16_t digital;
    float analog;
    // The analog values that count as 0 % and 100 %; both thresholds of the hysteresis are
    // relative to this span.
    float x0;
    float x100;
};

// The switching state; between 49.5 % and 50.5 % of the range it keeps `previous`.
uint8_t switch_state(const Channel& c, uint8_t previous) {
    // A digital source has no hysteresis, so previous is not used on this path.
    if (c.source == 0) {
        const bool on = (c.digital & 0xFF) != 0;
        return static_cast<uint8_t>(c.mode == 1 ? !on : on);
    }
    const long double p = percent_of_range(c.analog, c.x0, c.x100);
    // With mode 0, a rise to 50.5 switches on, a fall to 50.0 keeps the state, and 49.5 switches
    // off; mode 1 swaps the two results. A NaN fails both comparisons and so keeps previous as
    // well.
    if (p >= 50.5L) {
        return c.mode == 1 ? 0 : 1;
    }
    if (p <= 49.5L) {
        return c.mode == 1 ? 1 : 0;
    }
    return previous;
}

// The continuous output in percent; "Type" 0 is a logic output with the same hysteresis.
float continuous_value(const Channel& c, int16_t type, float previous) {
    if (c.source == 0) {
        // The 0 passed as previous has no effect, because switch_state ignores it for a digital
        // source. "Mode" inverts here, whereas the analog path below does not read it.
        return switch_state(c, 0) == 1 ? 100.0f : 0.0f;
    }
    const long double p = percent_of_range(c.analog, c.x0, c.x100);
    if (type == 0) {
        return p >= 50.5L ? 100.0f : p <= 49.5L ? 0.0f : previous;
    }
    // Allows 10 % above full scale: 104 passes unchanged, 115 becomes 110 and -3 becomes 0.
    return static_cast<float>(p < 0.0L ? 0.0L : p > 110.0L ? 110.0L : p);
}

// Channel a or b of a block with "Src", "Mode" (and for ASSR_OUT "Puls") per channel.
Channel channel_of(Output o, const Unit& u, int n) {
    Channel c{};
    if (o == Output::Ssr || o == Output::Assr) {
        // The stride between the channels' parameters: channel 2 starts at sc(3) for SSR_OUT and
        // at sc(4) for ASSR_OUT, whose extra "Puls" is skipped. The scaling pairs have a stride of
        // 2 in both, so channel 2 takes fc(3) and fc(4).
        const int per = o == Output::Assr ? 3 : 2;
        c.source = u.sc(1 + per * (n - 1));
        c.mode = u.sc(2 + per * (n - 1));
        c.x0 = u.fc(1 + 2 * (n - 1));
        c.x100 = u.fc(2 + 2 * (n - 1));
    } else {
        c.source = u.sc(1);
        c.mode = u.sc(2);
        c.x0 = u.fc(1);
        c.x100 = u.fc(2);
    }
    c.analog = u.ain(n);
    c.digital = u.din(n);
    return c;
}

// from and to are output numbers counted from 1 and both inclusive, while the array counts from 0.
void set_digital(IoPosition& pos, int from, int to, uint8_t v) {
    for (int n = from; n <= to; ++n) {
        pos.digital[n - 1] = v;
    }
    pos.digital_updated = 1;
}

void setup_output_channel(IoChannel& c, int type, int16_t code) {
    setup_channel(c, code, 0, 0, range_id(type, 2, code));
    // Cleared after setup_channel, so the zero holds whatever that call left in the field.
    c.mains = 0;
}

void reset(Output o) {
    const Unit u = current_unit();
    const IoPlace p = make_live_at_init(u);
    if (!p.valid()) {
        return;
    }
    // The relay default serves OUT4 and REL_OUT, which have no case of their own below.
    int kind = kRelay;
    int alternative = 0;
    switch (o) {
    case Output::Out1:
    // These two blocks accept either a relay or a continuous module; calc picks the matching
    // branch from found_kind in each cycle.
    case Output::Out2: alternative = kContinuous; break;
    case Output::Out3: kind = kContinuous; break;
    case Output::Ssr:
    case Output::Assr: kind = kSolidState; break;
    case Output::Special:
        kind = kSpecial;
        alternative = kSolidState;
        break;
    default: break;
    }
    claim_position(p, kind, alternative, false, true);
    IoPosition& pos = io_position(p);
    const int type = type_of(o);
    switch (o) {
    case Output::Out1:
    case Output::Out2:
        // Prepares both uses of the position, the analog channels and the switching outputs, since
        // either permitted module may turn up.
        setup_output_channel(pos.a, type, u.sc(3));
        setup_output_channel(pos.b, type, u.sc(3));
        pos.analog_a = 0.0f;
        pos.analog_b = 0.0f;
        pos.analog_updated = 1;
        set_digital(pos, 1, 2, 0);
        break;
    case Output::Out3:
        setup_output_channel(pos.b, type, u.sc(3));
        pos.analog_b = 0.0f;
        pos.analog_updated = 1;
        break;
    case Output::Out4:
    case Output::Relay: set_digital(pos, 1, 1, 0); break;
    default: set_digital(pos, 1, 2, 0); break;
    }
}

void calc(Output o) {
    const Unit u = current_unit();
    const IoPlace p = io_place(u.number());
    if (!p.valid()) {
        return;
    }
    IoPosition& pos = io_position(p);
    const int found = pos.found_kind;
    const bool fault = io_fault(p) != 0;
    switch (o) {
    case Output::Out4:
        if (found == kRelay) {
            // The output's own last value goes in as previous, which is how the state survives
            // between calls while the input stays inside the hysteresis band.
            pos.digital[0] = switch_state(channel_of(o, u, 1), pos.digital[0]);
            pos.digital_updated = 1;
        }
        break;
    case Output::Relay: {
        // A wrong module or a reported fault sets output 1 of the block to 1. The switching value
        // is then left as it was and the updated flag is not raised here.
        const bool bad = found != kRelay || fault;
        u.set_dout(1, bad ? 1 : 0);
        if (!bad) {
            pos.digital[0] = switch_state(channel_of(o, u, 1), pos.digital[0]);
            pos.digital_updated = 1;
        }
        break;
    }
    case Output::Out3:
        if (found == kContinuous) {
            answer_reconfiguration(pos, false, true);
            // sc(3) has two roles: reset uses it as the range code of the channel, and here a
            // value of 0 selects the logic output with 0 or 100 %. analog_b is held in percent, so
            // it can serve directly as previous.
            pos.analog_b = continuous_value(channel_of(o, u, 1), u.sc(3), pos.analog_b);
            pos.analog_updated = 1;
        }
        break;
    case Output::Out1:
    case Output::Out2:
        // Found as a relay module, the block switches digital[0] and ignores sc(3); found as a
        // continuous one, it writes analog_b. With neither, nothing is written.
        if (found == kRelay) {
            answer_reconfiguration(pos, true, true);
            pos.digital[0] = switch_state(channel_of(o, u, 1), pos.digital[0]);
            pos.digital_updated = 1;
        } else if (found == kContinuous) {
            answer_reconfiguration(pos, true, false);
            pos.analog_b = continuous_value(channel_of(o, u, 1), u.sc(3), pos.analog_b);
            pos.analog_updated = 1;
        }
        break;
    case Output::Ssr: {
        const bool bad = found != kSolidState || fault;
        u.set_dout(1, bad ? 1 : 0);
        if (!bad) {
            // Each channel has its own source, limits and memory, but the fault check above covers
            // the pair, so a fault holds both.
            pos.digital[0] = switch_state(channel_of(o, u, 1), pos.digital[0]);
            pos.digital[1] = switch_state(channel_of(o, u, 2), pos.digital[1]);
            pos.digital_updated = 1;
        }
        break;
    }
    case Output::Special: {
        // The fault byte is not looked at here.
        const bool bad = found != kSpecial && found != kSolidState;
        u.set_dout(1, bad ? 1 : 0);
        if (bad) {
            // Unlike the relay and SSR_OUT, which keep their last state when bad, this block
            // switches both outputs off.
            set_digital(pos, 1, 2, 0);
            break;
        }
        for (int n = 1; n <= 2; ++n) {
            // Only the low byte of the input counts, so 256 acts as 0. There is no analog source
            // and no hysteresis here.
            const auto low = static_cast<uint8_t>(u.din(n) & 0xFF);
            pos.digital[n - 1] = static_cast<uint8_t>(u.sc(n) == 1 ? 1 - low : low);
        }
        pos.digital_updated = 1;
        break;
    }
    default: break; // ASSR_OUT only claims its position
    }
}

} // namespace

// The entry points differ only in the Output value they pass on; parameter messages go straight to
// write_values, whose result is returned unchanged.
void out1_init() { reset(Output::Out1); }
void out1_calc() { calc(Output::Out1); }
uint8_t out1_write_param(const ParameterWriteMessage* m, int16_t* b) { return write_values(m, b); }
void out2_init() { reset(Output::Out2); }
void out2_calc() { calc(Output::Out2); }
uint8_t out2_write_param(const ParameterWriteMessage* m, int16_t* b) { return write_values(m, b); }
void out3_init() { reset(Output::Out3); }
void out3_calc() { calc(Output::Out3); }
uint8_t out3_write_param(const ParameterWriteMessage* m, int16_t* b) { return write_values(m, b); }
void out4_init() { reset(Output::Out4); }
void out4_calc() { calc(Output::Out4); }
uint8_t out4_write_param(const ParameterWriteMessage* m, int16_t* b) { return write_values(m, b); }
void rel_out_init() { reset(Output::Relay); }
void rel_out_calc() { calc(Output::Relay); }
uint8_t rel_out_write_param(const ParameterWriteMessage* m, int16_t* b) { return write_values(m, b); }
void ssr_out_init() { reset(Output::Ssr); }
void ssr_out_calc() { calc(Output::Ssr); }
uint8_t ssr_out_write_param(const ParameterWriteMessage* m, int16_t* b) { return write_values(m, b); }
void assr_out_init() { reset(Output::Assr); }
void assr_out_calc() { calc(Output::Assr); }
uint8_t assr_out_write_param(const ParameterWriteMessage* m, int16_t* b) { return write_values(m, b); }
void s_out_init() { reset(Output::Special); }
void s_out_calc() { calc(Output::Special); }
uint8_t s_out_write_param(const ParameterWriteMessage* m, int16_t* b) { return write_values(m, b); }

} // namespace zm::blocks
