// ZM5x: one channel of a partner controller: the channel's measured values and status out,
// set values and control bits in. Changes go out through the node block's round of frames,
// each once more in the following round.
#include "blockserver/blocks/can_blocks/zm5x.h"

#include "blockserver/blocks/can_blocks/common.h"
#include "blockserver/blocks/can_blocks/partner.h"
#include "blockserver/blocks/frame/state_words.h"

namespace zm::blocks {

namespace {

using namespace partner;

constexpr int kEtErr = 1;
constexpr int kValid = 2;
constexpr int kXfail = 3;

// Working bytes: node block (16 bits), record position (16 bits), wired-inputs mask, the
// node state and the change mask of the previous cycle.
constexpr int kNodeBlock = 0;
constexpr int kPosition = 2;
constexpr int kWired = 4;
constexpr int kSeenState = 5;
constexpr int kPreviousMask = 6;

uint8_t* work(int block) {
    return instance_bytes(block, reserved_position(block));
}

uint8_t* record_of(const uint8_t* w) {
    return instance_bytes(static_cast<int16_t>(get_u16(w + kNodeBlock)), get_u16(w + kPosition));
}

void exchange(const Unit& u, uint8_t* w, uint8_t* r) {
    u.set_dout(kValid, r[kFresh]);
    u.set_aout(1, static_cast<float>(static_cast<int16_t>(get_u16(r + kX)) * 0.1L));
    u.set_aout(2, static_cast<float>(static_cast<int16_t>(get_u16(r + kY)) * 0.1L));
    u.set_aout(3, r[kSt1]);
    u.set_aout(4, r[kSt2]);
    u.set_dout(kXfail, (r[kSt1] & 0x10) != 0 ? 1 : 0);
    if (r[kSendRequest] == 0) {
        r[kChangeMask] = 0;
    }
    for (int b = 0; b < 5; ++b) {
        const uint8_t bit = static_cast<uint8_t>(1 << b);
        const uint8_t now = u.din(1 + b) != 0 ? bit : 0;
        if ((r[kControl] & bit) != now) {
            r[kControl] = static_cast<uint8_t>((r[kControl] & ~bit) | now);
            r[kChangeMask] = static_cast<uint8_t>(r[kChangeMask] | bit);
        }
    }
    const auto w10 = saturate_trunc<int16_t>(static_cast<double>(u.ain(2)) * 10.0);
    if (static_cast<int16_t>(get_u16(r + kW)) != w10) {
        put_u16(r + kW, static_cast<uint16_t>(w10));
        r[kChangeMask] = static_cast<uint8_t>(r[kChangeMask] | kMaskW);
    }
    const auto yman10 = saturate_trunc<int16_t>(static_cast<double>(u.ain(3)) * 10.0);
    if (static_cast<int16_t>(get_u16(r + kYman)) != yman10) {
        put_u16(r + kYman, static_cast<uint16_t>(yman10));
        r[kChangeMask] = static_cast<uint8_t>(r[kChangeMask] | kMaskYman);
    }
    if (w[kSeenState] != can::kRunning) {
        r[kChangeMask] = w[kWired];
    }
    if (r[kChangeMask] != 0 || w[kPreviousMask] != 0) {
        r[kSendRequest] = 1;
    }
    w[kPreviousMask] = r[kChangeMask];
}

} // namespace

void zm5x_init() {
    const Unit u = current_unit();
    uint8_t* w = work(u.number());
    for (int k = 0; k < 8; ++k) {
        w[k] = 0;
    }
    for (int k = 1; k <= 4; ++k) {
        u.set_aout(k, 0.0f);
    }
    for (int k = 1; k <= 3; ++k) {
        u.set_dout(k, 0);
    }
    // Only a channel record of a C_ZM5x block is written through: "C x" is whatever the
    // user wired, and a stray reference would overwrite another block's values.
    const RecordReference ref = decode_reference(u.ain(1));
    if (ref.block < 21 || ref.block > 25 ||
        !names_record(ref, kNodeType, kFirstChannelWord, kChannelWords, kChannels)) {
        u.set_dout(kEtErr, 1);
        block_init_done(u.number());
        return;
    }
    uint8_t* r = instance_bytes(ref.block, static_cast<uint32_t>(ref.position));
    if (r[kClaimed] != 0) {
        u.set_dout(kEtErr, 1);
        block_init_done(u.number());
        return;
    }
    r[kClaimed] = 1;
    put_u16(w + kNodeBlock, static_cast<uint16_t>(ref.block));
    put_u16(w + kPosition, static_cast<uint16_t>(ref.position));
    uint8_t wired = 0;
    wired = static_cast<uint8_t>(wired | (ain_wired(u, 2) ? kMaskW : 0) | (ain_wired(u, 3) ? kMaskYman : 0));
    for (int b = 0; b < 5; ++b) {
        wired = static_cast<uint8_t>(wired | (din_wired(u, 1 + b) ? (1 << b) : 0));
    }
    w[kWired] = wired;
    block_init_done(u.number());
}

void zm5x_calc() {
    const Unit u = current_unit();
    if (u.dout(kEtErr) == 1) {
        return;
    }
    uint8_t* w = work(u.number());
    uint8_t* r = record_of(w);
    const uint8_t seen = w[kSeenState];
    if (seen == can::kWaitStart || seen == can::kWaitOperational || seen == can::kRunning) {
        exchange(u, w, r);
    }
    w[kSeenState] = r[kNodeState];
}

} // namespace zm::blocks
