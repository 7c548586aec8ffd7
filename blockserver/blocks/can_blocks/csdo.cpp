// CSDO: on a rising edge of "trig" one SDO read or write of the object the inputs (or, where
// an input is not wired, the block's own values) name; "ready" once it is answered.
#include "blockserver/blocks/can_blocks/csdo.h"

#include <cmath>
#include <cstring>

#include "blockserver/blocks/can_blocks/common.h"
#include "blockserver/blocks/frame/state_words.h"

namespace zm::blocks {

namespace {

using namespace can;

constexpr int kErr = 1;
constexpr int kReady = 2;

// Working bytes: state, job counter, previous "trig", the request's direction and data
// type, then from byte 6 the SDO job.
constexpr int kState = 0;
constexpr int kCounter = 1;
constexpr int kPreviousTrig = 2;
constexpr int kWrite = 3;
constexpr int kType = 4;
constexpr int kJob = 6;

// Types 0 and 1 take one byte, 2 and 3 two, 4 to 6 four; among the integers 0 to 5 the odd ones
// are signed.
constexpr int kFloatType = 6;

uint8_t* work(int block) {
    return instance_bytes(block, reserved_position(block));
}

// An input, or the block's own value where it is not wired.
float input_or(const Unit& u, int n, float own) {
    return ain_wired(u, n) ? u.ain(n) : own;
}

uint8_t length_of(int type) {
    return type <= 1 ? 1 : (type <= 3 ? 2 : 4);
}

// The type decides how the answer's bytes are read: 0xFF gives 255 for type 0 and -1 for type 1.
// Four-byte integers beyond 2^24 are rounded, because a float cannot hold all their digits.
float answer_value(int type, const uint8_t* d) {
    switch (type) {
    case 0:
        return d[0];
    case 1:
        return static_cast<int8_t>(d[0]);
    case 2:
        return get_u16(d);
    case 3:
        return static_cast<int16_t>(get_u16(d));
    case 4:
        return static_cast<float>(get_u32le(d));
    case 5:
        return static_cast<float>(static_cast<int32_t>(get_u32le(d)));
    default: {
        const uint32_t bits = get_u32le(d);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    }
}

// Parameters count from 1 but limit records from 0. Both limits are inclusive, and a NaN fails the
// comparisons and so is refused.
bool short_ok(const Unit& u, int n, long double v) {
    return v >= u.row().short_param_record(n - 1)->min && v <= u.row().short_param_record(n - 1)->max;
}

// Tests the request of a trigger and fills the job; false when a value is out of bounds.
bool build_request(const Unit& u, uint8_t* w) {
    const auto node = static_cast<long double>(std::trunc(input_or(u, 1, u.sp(2))));
    const auto type = static_cast<long double>(std::trunc(input_or(u, 2, u.sp(3))));
    const auto sub = static_cast<long double>(std::trunc(input_or(u, 3, u.sp(4))));
    const float index = input_or(u, 4, u.fp(1));
    const int write = din_wired(u, 1) ? u.din(1) : u.sp(1);
    const blockserver::FloatLimitRecord* index_limits = u.row().float_param_record(0);
    // Every test comes before the narrowing casts and before the job is touched, so a refused
    // request leaves the working bytes as they were. The index test is negated so that a NaN is
    // refused as well.
    if (node == own_can_id() || write < 0 || write > 1 || !short_ok(u, 2, node) || !short_ok(u, 3, type) ||
        !short_ok(u, 4, sub) || !(index >= index_limits->min && index <= index_limits->max)) {
        return false;
    }
    SdoJob* j = sdo_job_at(w + kJob);
    *j = SdoJob{};
    j->node = static_cast<uint8_t>(node);
    j->subindex = static_cast<uint8_t>(sub);
    j->index = static_cast<uint16_t>(saturate_trunc<int32_t>(index));
    j->length = length_of(static_cast<int>(type));
    if (write == 1) {
        const float x = input_or(u, 5, u.fp(2));
        uint32_t bits = 0;
        // A float goes out as its bit pattern, 1.0 as 0x3F800000. Other types are truncated: -1.0
        // becomes 0xFFFFFFFF, and with the low byte first its leading one, two or four bytes are
        // -1 in each length.
        if (static_cast<int>(type) == kFloatType) {
            std::memcpy(&bits, &x, sizeof bits);
        } else {
            bits = static_cast<uint32_t>(saturate_trunc<int32_t>(x));
        }
        put_u32le(j->data.data(), bits);
    }
    // Direction and type are kept here because the inputs may change while the job runs; csdo_calc
    // reads the answer by these.
    w[kWrite] = static_cast<uint8_t>(write);
    w[kType] = static_cast<uint8_t>(type);
    w[kCounter] = 0;
    return true;
}

} // namespace

void csdo_init() {
    const Unit u = current_unit();
    uint8_t* w = work(u.number());
    std::fill_n(w, kJob + static_cast<int>(sizeof(SdoJob)), 0);
    u.set_dout(kErr, 0);
    u.set_dout(kReady, 1);
    u.set_aout(1, 0.0f);
    // Without CAN hardware or a wired "trig" the block stays in kStopped, which csdo_calc leaves
    // alone, so the error stays set until the next init.
    if (can_hardware() && din_wired(u, 2)) {
        w[kState] = kWaitNode;
    } else {
        u.set_dout(kErr, 1);
        w[kState] = kStopped;
    }
    block_init_done(u.number());
}

uint8_t csdo_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void csdo_calc() {
    const Unit u = current_unit();
    uint8_t* w = work(u.number());
    const int16_t trig = u.din(2);
    switch (w[kState]) {
    case kWaitNode:
    case kRegistered:
        // The first cycle only moves on while "trig" is recorded below, so a trigger already high
        // at start-up is not taken as an edge.
        w[kState] = kWaitOperational;
        break;
    case kWaitOperational:
        if (w[kPreviousTrig] == 0 && trig == 1) {
            if (build_request(u, w)) {
                u.set_dout(kErr, 0);
                u.set_dout(kReady, 0);
                // The handshake starts in the next cycle, so "ready" is 0 for at least one cycle
                // even if the answer is quick.
                w[kState] = kRunning;
            } else {
                u.set_dout(kErr, 1);
                u.set_dout(kReady, 1);
            }
        }
        break;
    case kRunning: {
        SdoJob* j = sdo_job_at(w + kJob);
        const JobResult r = sdo_handshake(j, &w[kCounter], w[kWrite] == 0);
        if (r == JobResult::running) {
            break;
        }
        if (r == JobResult::done) {
            u.set_aout(1, w[kWrite] == 0 ? answer_value(w[kType], j->data.data()) : 0.0f);
            u.set_dout(kErr, 0);
        } else {
            u.set_aout(1, 0.0f);
            u.set_dout(kErr, 1);
        }
        u.set_dout(kReady, 1);
        w[kState] = kWaitOperational;
        break;
    }
    default:
        break;
    }
    // Recorded in each state, also while a job runs: an edge during a job is used up and does not
    // start another one afterwards.
    w[kPreviousTrig] = static_cast<uint8_t>(trig != 0 ? 1 : 0);
    apply_pending_parameters(u);
}

} // namespace zm::blocks
