// C_ZM5x: identifies a partner controller, configures its PDOs and node guarding by SDO and
// then exchanges one 8-byte channel frame per PDO with it, two frames out a cycle at most.
#include "blockserver/blocks/can_blocks/c_zm5x.h"

#include <algorithm>
#include <cstring>

#include "blockserver/blocks/can_blocks/common.h"
#include "blockserver/blocks/can_blocks/partner.h"

namespace zm::blocks {

namespace {

using namespace partner;
using blockserver::CanNode;

// Numbers of the digital outputs. The eight status bits of a received frame follow from
// kFirstStatus on, as outputs 4 to 11.
constexpr int kEtErr = 1;
constexpr int kIdErr = 2;
constexpr int kValid = 3;
constexpr int kFirstStatus = 4; // "online", "fail 1".."fail 3", "di1".."di4"

// Working bytes from the node word: state, job counter, the channel records, then these.
constexpr int kState = 0;
// Progress of the SDO job, handed to sdo_handshake by pointer. Zero means that the current step
// has not been started.
constexpr int kCounter = 1;
// The job record has the 24 bytes up to kRegisteredFlag at 314. These offsets are fixed by hand,
// so a larger record means moving what follows.
constexpr int kJob = 290;
constexpr int kRegisteredFlag = 314;
constexpr int kRoundRobin = 315;
constexpr int kStep = 316;
constexpr int kCount = 317;
constexpr int kSendAll = 318;
constexpr int kNotOperational = 319;
constexpr int kWaited = 320;
constexpr int kSecondCopy = 322; // 8 bytes
// Number of bytes that c_zm5x_init clears; it ends right after the 8 bytes of kSecondCopy.
constexpr int kEnd = 330;
constexpr int kLastStep = 11;
// The counter is raised before it is compared, so 21 cycles in a row are tolerated and the 22nd
// restarts the node.
constexpr int kNotOperationalLimit = 22;

uint8_t* work(int block) {
    return instance_bytes(block, kNodeWord);
}
SdoJob* job_of(int block) {
    return sdo_job_at(work(block) + kJob);
}

// Changes the state and copies it into the channel records in use. Clearing the job counter makes
// the next configuration step start afresh. While kCount is still 0 after init, no channel record
// is touched.
void set_state(int block, uint8_t s) {
    uint8_t* w = work(block);
    w[kState] = s;
    w[kCounter] = 0;
    for (int k = 1; k <= std::min<int>(w[kCount], kChannels); ++k) {
        channel_record(block, k)[kNodeState] = s;
    }
}

// Sends the block back to kWaitNode after a failed SDO job or a lost node. kRegisteredFlag stays
// set, so the PDO objects are not registered a second time on the way back up.
void restart_node(const Unit& u) {
    uint8_t* w = work(u.number());
    set_state(u.number(), can::kWaitNode);
    u.set_dout(kIdErr, 1);
    u.set_dout(kValid, 0);
    w[kRoundRobin] = 0;
    w[kNotOperational] = 0;
    // Runs over kChannels rather than kCount, so no record keeps an old value marked as fresh.
    for (int k = 1; k <= kChannels; ++k) {
        channel_record(u.number(), k)[kFresh] = 0;
    }
}

// The configuration steps: index, subindex, length and value for node n.
void fill_step(int block, int n, int step) {
    struct Step {
        uint16_t index;
        uint8_t subindex;
        uint8_t length;
        uint32_t value;
    };
    const auto id = static_cast<uint32_t>(n);
    // The identifiers written here must match those used by this block: 0x180 and 0x280 are read
    // in take_inputs, 0x200 and 0x300 are written in send_outputs. For node 5 the first step
    // writes 0x705 and the fourth 0x205. A step added here needs kLastStep raised with it.
    const Step steps[kLastStep + 1] = {
        {0x100E, 0, 2, 0x700 + id}, // guarding identifier
        {0x100C, 0, 2, 1000},       // guard time
        {0x100D, 0, 1, 3},          // life time factor
        {0x1400, 1, 4, 0x200 + id}, {0x1400, 2, 1, 255},  {0x1401, 1, 4, 0x300 + id},
        {0x1401, 2, 1, 255},        {0x1800, 2, 1, 1},    {0x1800, 1, 4, 0x180 + id},
        {0x1801, 2, 1, 255},        {0x1801, 3, 2, 1000}, {0x1801, 1, 4, 0x280 + id},
    };
    const Step& s = steps[step];
    SdoJob* j = job_of(block);
    *j = SdoJob{};
    j->node = static_cast<uint8_t>(n);
    j->index = s.index;
    j->subindex = s.subindex;
    j->length = s.length;
    // Four bytes are stored whatever the length; the length field tells how many of them count.
    // Little-endian order puts the significant ones first.
    put_u32le(j->data.data(), s.value);
}

// Spreads one frame over its channel record: byte 0 is the channel, 1 and 2 go to kX, 3 holds the
// status bits, 4 and 5 go to kSt1 and kSt2, 6 and 7 to kY.
void take_frame(const Unit& u, const uint8_t* f) {
    const uint8_t* w = work(u.number());
    const int channel = f[0];
    // Channels count from 1, so 0 names no record and the frame is ignored.
    if (channel == 0) {
        return;
    }
    // A channel beyond the partner's count must not reach channel_record. c_zm5x_calc sets kValid
    // before it calls take_inputs, so this 0 stands until the next running cycle.
    if (channel > w[kCount]) {
        u.set_dout(kValid, 0);
        return;
    }
    uint8_t* r = channel_record(u.number(), channel);
    std::copy_n(f + 1, 2, r + kX);
    r[kSt1] = f[4];
    r[kSt2] = f[5];
    std::copy_n(f + 6, 2, r + kY);
    // The status outputs belong to the node, not to a channel, so they show the frame taken last.
    // Bit 0 goes to output 4, bit 7 to output 11.
    for (int b = 0; b < 8; ++b) {
        u.set_dout(kFirstStatus + b, static_cast<int16_t>((f[3] >> b) & 1));
    }
    r[kFresh] = 1;
    r[kAge] = 0;
}

// Ages the channels first, then takes the frames, then judges the age. In this order a channel
// received in this cycle ends with age 0.
void take_inputs(const Unit& u, int n) {
    uint8_t* w = work(u.number());
    const int count = w[kCount];
    for (int k = 1; k <= count; ++k) {
        uint8_t* r = channel_record(u.number(), k);
        r[kAge] = static_cast<uint8_t>(r[kAge] + 1);
    }
    if (const uint8_t* first = blockserver::can_object_buffer(false, 0x180 + static_cast<uint32_t>(n))) {
        take_frame(u, first);
    }
    // The second PDO only when it changed: a repeated frame is old news.
    if (const uint8_t* second = blockserver::can_object_buffer(false, 0x280 + static_cast<uint32_t>(n))) {
        if (std::memcmp(second, w + kSecondCopy, 8) != 0) {
            std::copy_n(second, 8, w + kSecondCopy);
            take_frame(u, second);
        }
    }
    for (int k = 1; k <= count; ++k) {
        uint8_t* r = channel_record(u.number(), k);
        // Each cycle brings at most two frames, so the allowance grows with the channel count:
        // with 8 channels a value goes stale at age 17, with 16 at age 33. If the age later wraps,
        // kFresh stays 0, because a new frame alone sets it.
        if (static_cast<int8_t>(r[kAge]) > 2 * count) {
            r[kFresh] = 0;
        }
    }
}

// Walks the channels from where the last cycle stopped and ends after two frames or one full
// round, so a busy channel cannot keep the others from their turn.
void send_outputs(int block, int n) {
    uint8_t* w = work(block);
    const int count = w[kCount];
    // Without channels the modulo below would divide by zero.
    if (count == 0) {
        return;
    }
    uint8_t* buffers[2] = {blockserver::can_object_buffer(true, 0x200 + static_cast<uint32_t>(n)),
                           blockserver::can_object_buffer(true, 0x300 + static_cast<uint32_t>(n))};
    int sent = 0;
    for (int looked = 0; looked < count && sent < 2; ++looked) {
        const int index = w[kRoundRobin];
        uint8_t* r = channel_record(block, index + 1);
        if (r[kSendRequest] == 1 || w[kSendAll] == 1) {
            r[kSendRequest] = 0;
            if (uint8_t* f = buffers[sent]) {
                // The index counts from 0 and the channel number in the frame from 1, as
                // take_frame expects it.
                f[0] = static_cast<uint8_t>(index + 1);
                std::copy_n(r + kW, 2, f + 1);
                std::copy_n(r + kYman, 2, f + 3);
                f[5] = r[kControl];
                f[6] = r[kChangeMask];
                f[7] = 0;
            }
            ++sent;
        }
        w[kRoundRobin] = static_cast<uint8_t>((index + 1) % count);
        // The round is complete, so the forced sending ends. configure sets the index to 0
        // together with kSendAll, which makes the round cover every channel: 16 channels take 8
        // cycles.
        if (w[kRoundRobin] == 0) {
            w[kSendAll] = 0;
        }
    }
}

// Works through the steps of fill_step, one SDO job at a time and spread over many cycles. Any
// failed job starts again from kWaitNode.
void configure(const Unit& u, int n) {
    uint8_t* w = work(u.number());
    // A job is filled in only before it starts; doing so later would overwrite the one in
    // progress. The next step therefore relies on the counter being back at 0 when a job is done.
    if (w[kCounter] == 0) {
        fill_step(u.number(), n, w[kStep]);
    }
    switch (sdo_handshake(job_of(u.number()), &w[kCounter], false)) {
    case JobResult::running:
        return;
    case JobResult::failed:
        restart_node(u);
        return;
    case JobResult::done:
        break;
    }
    if (w[kStep] < kLastStep) {
        ++w[kStep];
        return;
    }
    set_state(u.number(), can::kWaitOperational);
    blockserver::can_node(n).claim = 3;
    w[kSendAll] = 1;
    w[kRoundRobin] = 0;
}

} // namespace

void c_zm5x_init() {
    const Unit u = current_unit();
    u.make_config_live();
    // Must come before the first set_state, which reads kCount. It also clears kRegisteredFlag, so
    // the objects are registered anew after an init.
    std::fill_n(work(u.number()), kEnd, 0);
    for (int k = 1; k <= u.row().digital_outputs; ++k) {
        u.set_dout(k, 0);
    }
    if (!can_hardware()) {
        u.set_dout(kEtErr, 1);
        set_state(u.number(), can::kStopped);
        block_init_done(u.number());
        return;
    }
    for (int k = 1; k <= kChannels; ++k) {
        // Each output tells where its channel record starts: block number times 1000 plus a word
        // position. For block 12, channel 2 gives 12000 + kFirstChannelWord + kChannelWords.
        u.set_aout(k, static_cast<float>(u.number() * 1000 + kFirstChannelWord + kChannelWords * (k - 1)));
    }
    const NodeClaim claim = claim_node(u.sc(1));
    if (claim != NodeClaim::claimed) {
        u.set_dout(claim == NodeClaim::own_id ? kIdErr : kEtErr, 1);
    }
    set_state(u.number(), claim == NodeClaim::claimed ? can::kWaitNode : can::kStopped);
    block_init_done(u.number());
}

uint8_t c_zm5x_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

// Makes at most one state change a cycle, normally from kWaitNode through kRegistered, kWaitStart
// and kWaitOperational to kRunning. kStopped has no way out except a new init.
void c_zm5x_calc() {
    const Unit u = current_unit();
    uint8_t* w = work(u.number());
    const int n = u.sc(1);
    CanNode& node = blockserver::can_node(n);
    switch (w[kState]) {
    case can::kWaitNode:
        u.set_dout(kValid, 0);
        node.claim = 1;
        if (node.communication == 3) {
            if (node.kind >= 1 && node.kind <= 3) {
                u.set_dout(kIdErr, 0);
                node.claim = 2;
                // Set before set_state, which uses the count to reach the channel records.
                w[kCount] = node.kind == 1 ? 8 : 16;
                set_state(u.number(), can::kRegistered);
            } else {
                u.set_dout(kIdErr, 1);
            }
        } else if (w[kWaited] < 11) {
            ++w[kWaited];
        } else {
            // Reached after 11 counted cycles without the node, so a partner that starts slowly
            // raises no error at once.
            u.set_dout(kIdErr, 1);
        }
        break;
    case can::kRegistered:
        if (w[kRegisteredFlag] == 0) {
            const auto id = static_cast<uint32_t>(n);
            // The chain ends at the first object that cannot be registered, and the block then
            // stops.
            const bool ok = blockserver::can_register_receive_object(0x180 + id) != nullptr &&
                            blockserver::can_register_receive_object(0x280 + id) != nullptr &&
                            blockserver::can_register_send_object(0x200 + id) != nullptr &&
                            blockserver::can_register_send_object(0x300 + id) != nullptr;
            if (!ok) {
                set_state(u.number(), can::kStopped);
                break;
            }
            w[kRegisteredFlag] = 1;
        }
        set_state(u.number(), can::kWaitStart);
        w[kStep] = 0;
        w[kRoundRobin] = 0;
        break;
    case can::kStopped:
        u.set_dout(kIdErr, 1);
        break;
    case can::kWaitStart: // configuring
        configure(u, n);
        break;
    case can::kWaitOperational:
        if (node.nmt == 3) {
            // The ages start at 0, so a channel gets its full allowance before it is judged stale.
            for (int k = 1; k <= kChannels; ++k) {
                channel_record(u.number(), k)[kAge] = 0;
            }
            set_state(u.number(), can::kRunning);
        } else if (node.nmt != 1) {
            restart_node(u);
        }
        break;
    case can::kRunning:
        if (node.nmt == 3) {
            // Set before take_inputs, which may take it back for a frame with a bad channel
            // number.
            u.set_dout(kValid, 1);
            w[kNotOperational] = 0;
            send_outputs(u.number(), n);
            take_inputs(u, n);
        } else if (node.nmt == 1 && ++w[kNotOperational] < kNotOperationalLimit) {
            // not operational for a moment: wait
        } else {
            // Reached at once for an nmt other than 3 or 1, and for 1 when the counter hits its
            // limit. Until then kValid keeps its value.
            restart_node(u);
        }
        break;
    default:
        break;
    }
    apply_pending_parameters(u);
}

} // namespace zm::blocks
