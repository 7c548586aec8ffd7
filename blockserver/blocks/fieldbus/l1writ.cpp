// L1WRIT: values the ISO 1745 telegrams write, on the block's outputs.
#include "blockserver/blocks/fieldbus/l1writ.h"

#include <cmath>

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
constexpr int kAnalog = 8;
// Fifteen bits cover the whole range of the received word, since a write keeps that int16_t
// between 0 and 32767.
constexpr int kDigital = 15;
constexpr int kCodeWord = 300;

// The received record (the initialised locals): the digital word, then eight floats.
constexpr int kReceivedWord = 0;
constexpr int kReceivedFloats = 1;
// The state words: change flag, the unpacked bits, the output copies.
constexpr int kChanged = 0;
constexpr int kBits = 1;
// A float takes two state words, so the copies lie at words 16 to 31, after the flag at 0 and the
// bits at 1 to 15.
constexpr int kCopies = kBits + kDigital;

// A view of the block's record in the data pool, not a copy: the setters are const because they
// write through the pointer, and what one call stores the next one reads.
class Received {
public:
    explicit Received(int block)
        : at_(&blockserver::state().data_pool[blockserver::state().instances[block].data +
                                               blockserver::state().instances[block].layout.initialised_locals]) {}
    int16_t word() const { return at_[kReceivedWord]; }
    void set_word(int16_t v) const { at_[kReceivedWord] = v; }
    float value(int n) const {
        float f;
        // Value n starts at word 1 + 2(n - 1), an odd word of the record, so the float is copied
        // bytewise rather than read through a float pointer.
        std::memcpy(&f, &at_[kReceivedFloats + 2 * (n - 1)], sizeof f);
        return f;
    }
    void set_value(int n, float f) const { std::memcpy(&at_[kReceivedFloats + 2 * (n - 1)], &f, sizeof f); }

private:
    int16_t* at_;
};

// Brings the state in line with the record; the outputs follow when a calc copies the state to
// them. A word of 5 sets bits 0 and 2, which show on digital outputs 1 and 3.
void unpack(int block) {
    const StateWords s(block);
    const Received r(block);
    for (int n = 1; n <= kAnalog; ++n) {
        s.set_f32(kCopies + 2 * (n - 1), r.value(n));
    }
    const auto word = static_cast<uint16_t>(r.word());
    for (int b = 0; b < kDigital; ++b) {
        s.set_word(kBits + b, static_cast<int16_t>((word >> b) & 1u));
    }
}

void put_read(const ParameterWriteMessage* m, int16_t* bad_index, float v) {
    auto* out = const_cast<ParameterWriteMessage*>(m); // the telegram service's own message
    out->put<float>(4, v);
    *bad_index = 4;
}

// A NaN fails both comparisons, so it is refused like a value outside the limits.
bool in_range(float v) { return v >= -29999.0f && v <= 999999.0f; }
} // namespace

void l1writ_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    const StateWords s(u.number());
    s.set_word(kChanged, 0);
    if (blockserver::state().device.warm_start == 1) {
        // A warm start keeps what the outputs show: the record is rebuilt from the state.
        const Received r(u.number());
        uint16_t word = 0;
        for (int b = 0; b < kDigital; ++b) {
            word |= static_cast<uint16_t>((s.word(kBits + b) & 1) << b);
        }
        r.set_word(static_cast<int16_t>(word));
        for (int n = 1; n <= kAnalog; ++n) {
            r.set_value(n, s.f32(kCopies + 2 * (n - 1)));
        }
    }
    unpack(u.number());
}

// The outputs show the state first, so a write reaches them in the calc after the next one.
void l1writ_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    for (int b = 0; b < kDigital; ++b) {
        u.set_dout(b + 1, s.word(kBits + b));
    }
    for (int n = 1; n <= kAnalog; ++n) {
        u.set_aout(n, s.f32(kCopies + 2 * (n - 1)));
    }
    if (s.word(kChanged) == 1) {
        s.set_word(kChanged, 0);
        unpack(u.number());
    }
}

uint8_t l1writ_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    *bad_index = 0;
    const Unit u(m->block());
    if (!u.valid()) {
        return blockserver::kWriteUnknownCode;
    }
    const StateWords s(u.number());
    const Received r(u.number());
    const int code = m->code();
    if (code == kCodeWord) {
        const float v = m->float_value();
        if (std::isnan(v) || v <= -1.0f) {
            return blockserver::kWriteOutOfLimits;
        }
        // The limit above lets -0.5 through, which truncates to 0; 40000 saturates to 32767, all
        // fifteen bits set.
        const int16_t word = saturate_trunc<int16_t>(v);
        // Only a real change raises the flag, so a telegram repeated with the same value causes no
        // new unpacking.
        if (word != r.word()) {
            r.set_word(word);
            s.set_word(kChanged, 1);
        }
        return blockserver::kWriteOk;
    }
    if (code > kCodeWord && code <= kCodeWord + kAnalog) {
        const float v = m->float_value();
        if (!in_range(v)) {
            return blockserver::kWriteOutOfLimits;
        }
        if (v != r.value(code - kCodeWord)) {
            r.set_value(code - kCodeWord, v);
            s.set_word(kChanged, 1);
        }
        return blockserver::kWriteOk;
    }
    if (code == -kCodeWord) {
        put_read(m, bad_index, static_cast<float>(r.word()));
        return blockserver::kWriteOk;
    }
    // Codes -301 to -308 answer from the record, so a value just written reads back before the
    // outputs show it; -303 gives value 3.
    if (code < -kCodeWord && code >= -kCodeWord - kAnalog) {
        put_read(m, bad_index, r.value(-code - kCodeWord));
        return blockserver::kWriteOk;
    }
    return blockserver::kWriteUnknownCode;
}

} // namespace zm::blocks
