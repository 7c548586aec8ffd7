/*
 * Ties a slot block to a slot record of a node block and runs the module handshake each cycle.
 * slot_reset must come first: it claims the record, hands the node the pool index of the job list
 * and notes where the record lies. slot_calc then follows the node state in that record; when the
 * node goes from reading modules to configuring, it compares the module code, answers through the
 * check byte and rebuilds the jobs with their real subindexes. The type's callbacks supply the
 * expected code, the jobs and the data exchange. The functions at the end turn raw analog values
 * and settings into their scaled forms.
 */
#include "blockserver/blocks/can_remote_io/slot_common.h"

#include <algorithm>
#include <cmath>

#include "blockserver/blocks/frame/state_words.h"

namespace zm::blocks::remote_io {

namespace {

// Working bytes of a slot block: node block (16 bits), slot word position (16 bits), the
// node state seen in the previous cycle, then from byte 8 the job list.
constexpr int kNodeBlock = 0;
constexpr int kPosition = 2;
constexpr int kSeenState = 4;
// Must stay even, because job_list_word halves it to get a pool word index.
constexpr int kJobListByte = 6;

uint8_t* work(int block) {
    return instance_bytes(block, reserved_position(block));
}
uint32_t job_list_word(int block) {
    return blockserver::state().instances[block].data + reserved_position(block) + kJobListByte / 2;
}

// The extra-job list (count 1, one job) takes the last seven words of the reserved group,
// and the two words before it are the type's own.
constexpr int kExtraListWords = (2 + job::kBytes) / 2;
constexpr int kTypeWords = 2;

// The list ends exactly where the stream link begins, so its place does not depend on how many
// jobs the normal list holds.
uint32_t extra_list_word(int block) {
    const blockserver::InstanceSlot& slot = blockserver::state().instances[block];
    return slot.data + slot.layout.stream_link - kExtraListWords;
}

// Room for jobs in the type's reserved group.
int job_room(int block, const SlotType& type) {
    const blockserver::InstanceSlot& slot = blockserver::state().instances[block];
    int bytes = 2 * (static_cast<int>(slot.layout.size) - static_cast<int>(slot.layout.reserved_locals) - 2);
    if (type.extra_jobs) {
        bytes -= 2 * (kExtraListWords + kTypeWords);
    }
    // The 2 is the job count word ahead of the first job. The clamp turns a group too small for
    // the header into room for no job instead of a negative count.
    return std::clamp((bytes - kJobListByte - 2) / job::kBytes, 0, job::kMaxJobs);
}

void write_jobs(const Unit& u, const SlotType& type, int version, int position, int channel_index) {
    ModuleJob jobs[job::kMaxJobs];
    // A list longer than the reserved group is cut here, so the jobs at its end are dropped.
    // build_jobs itself must not fill more than kMaxJobs entries, the size of the local array.
    const int n = std::min(type.build_jobs(u, version, jobs), job_room(u.number(), type));
    uint8_t* list = job_list(job_list_word(u.number()));
    put_u16(list, static_cast<uint16_t>(n));
    for (int i = 0; i < n; ++i) {
        uint8_t* j = job_at(list, i);
        std::fill_n(j, job::kBytes, 0);
        // With position 3, channel 1 gives subindex 3 and channel 2 gives 4. With channel_index 5,
        // channel -1 gives 5 and channel -2 gives 6.
        const int sub =
            jobs[i].channel < 0 ? channel_index - jobs[i].channel - 1 : position + jobs[i].channel - 1;
        j[job::kPending] = jobs[i].sent_already ? 0 : 1;
        j[job::kSent] = jobs[i].sent_already ? 1 : 0;
        j[job::kSubindex] = static_cast<uint8_t>(sub);
        put_u16(j + job::kIndex, jobs[i].index);
        j[job::kLength] = jobs[i].length;
        put_u32le(j + job::kData, jobs[i].value);
    }
}

// Clearing the sent mark along with setting pending makes the jobs count as new; it also overrides
// sent_already until write_jobs runs again.
void mark_jobs(const Unit& u, uint8_t pending) {
    uint8_t* list = job_list(job_list_word(u.number()));
    for (int i = 0; i < job_count(list); ++i) {
        job_at(list, i)[job::kPending] = pending;
        job_at(list, i)[job::kSent] = 0;
    }
}

} // namespace

uint8_t* type_bytes(const Unit& u) {
    return reinterpret_cast<uint8_t*>(
        &blockserver::state().data_pool[extra_list_word(u.number()) - kTypeWords]);
}

uint8_t* extra_job(const Unit& u) {
    return job_at(job_list(extra_list_word(u.number())), 0);
}

// Idle covers both a job never given (sent 0) and one that is done (sent 2).
bool extra_job_idle(const Unit& u) {
    const uint8_t* j = extra_job(u);
    return j[job::kPending] == 0 && j[job::kSent] != 1;
}

// Overwrites whatever job is there, so ask extra_job_idle first. Pending is set last, after index,
// subindex and value are in place.
void give_extra_job(const Unit& u, uint16_t index, int subindex, uint32_t value) {
    uint8_t* j = extra_job(u);
    std::fill_n(j, job::kBytes, 0);
    j[job::kSubindex] = static_cast<uint8_t>(subindex);
    put_u16(j + job::kIndex, index);
    j[job::kLength] = 4;
    put_u32le(j + job::kData, value);
    j[job::kPending] = 1;
}

uint8_t* attached_slot(const Unit& u) {
    const uint8_t* w = work(u.number());
    const int node = static_cast<int16_t>(get_u16(w + kNodeBlock));
    // Block number 0 means not attached: slot_reset clears the working bytes and stores a number
    // only after the slot has been claimed.
    if (node == 0) {
        return nullptr;
    }
    return instance_bytes(node, get_u16(w + kPosition));
}

bool slot_reset(const Unit& u, const SlotType& type) {
    // Comes first because the job list built at the end reads the live configuration.
    u.make_config_live();
    uint8_t* w = work(u.number());
    std::fill_n(w, kJobListByte + 2, 0);
    const blockserver::CatalogueRow& row = u.row();
    for (int k = 1; k <= row.analog_outputs; ++k) {
        u.set_aout(k, 0.0f);
    }
    for (int k = 1; k <= row.digital_outputs; ++k) {
        u.set_dout(k, 0);
    }
    if (!ain_wired(u, 1)) {
        u.set_dout(kSlotEtErr, 1);
        return false;
    }
    // Only a slot record of a C_QM7x block is written through: the reference is whatever
    // the user wired, and a stray one would overwrite another block's values.
    const RecordReference ref = decode_reference(u.ain(1));
    if (ref.block < 21 || ref.block > 25 ||
        !names_record(ref, kNodeType, kFirstSlotWord, kSlotWords, kSlots)) {
        u.set_dout(kSlotEtErr, 1);
        return false;
    }
    uint8_t* s = instance_bytes(ref.block, static_cast<uint32_t>(ref.position));
    // A slot record serves one block; a second block wired to the same record gets "et_err" and
    // leaves the record untouched.
    if (s[slot::kAttached] != 0) {
        u.set_dout(kSlotEtErr, 1);
        return false;
    }
    s[slot::kAttached] = 1;
    put_u32le(s + slot::kJobList, job_list_word(u.number()));
    if (type.extra_jobs) {
        uint8_t* extra = job_list(extra_list_word(u.number()));
        put_u16(extra, 1);
        std::fill_n(extra + 2, job::kBytes, 0);
        put_u32le(s + slot::kExtraList, extra_list_word(u.number()));
    }
    put_u16(w + kNodeBlock, static_cast<uint16_t>(ref.block));
    put_u16(w + kPosition, static_cast<uint16_t>(ref.position));
    w[kSeenState] = kWaitNode;
    // Module position and version are not known yet, so this list is provisional; slot_calc writes
    // it again once the module has been accepted.
    write_jobs(u, type, 0, 0, 0);
    return true;
}

void slot_calc(const Unit& u, const SlotType& type) {
    // The error stays until the next slot_reset, as nothing here tries to attach again.
    if (u.dout(kSlotEtErr) == 1) {
        return;
    }
    uint8_t* w = work(u.number());
    uint8_t* s = attached_slot(u);
    if (s == nullptr) {
        return;
    }
    u.set_dout(kSlotValid, u.dout(kSlotIdErr) == 1 ? 0 : s[slot::kExchanged]);
    const int now = s[slot::kNodeState];
    if (w[kSeenState] == kWaitNode) {
        // While the node was last seen waiting, all jobs are kept pending, so a node that starts
        // over gets the whole list again.
        mark_jobs(u, 1);
    } else if (w[kSeenState] == kReadModules && now == kConfigure) {
        // Runs once per pass through configuration, because kSeenState moves on at the end of the
        // cycle. A negative expected code refuses the module without asking also_accepts.
        const int version = s[slot::kVersion];
        const int expected = type.expected_module(u, version);
        const int code = s[slot::kModule];
        if (expected >= 0 &&
            (code == expected || (type.also_accepts != nullptr && type.also_accepts(expected, code)))) {
            u.set_dout(kSlotIdErr, 0);
            write_jobs(u, type, version, s[slot::kPosition], s[slot::kChannel]);
            s[slot::kCheck] = 1;
        } else {
            u.set_dout(kSlotIdErr, 1);
            s[slot::kCheck] = 2;
            // A refused module must not receive any configuration, so no job stays pending.
            mark_jobs(u, 0);
        }
    }
    if ((now == kRunning || (type.exchanges_while_configuring && now == kConfigure)) &&
        u.dout(kSlotIdErr) == 0) {
        type.exchange(u, s);
    }
    w[kSeenState] = static_cast<uint8_t>(now);
}

bool analog_span(int code, float* span, float* offset) {
    *offset = 0.0f;
    // The offset is already 0 here, and an unknown code gets span 1, so a caller that ignores the
    // result still divides by a nonzero number.
    switch (code) {
    case 40:
        *span = 10000.0f;
        return true;
    case 41:
        *span = 20000.0f;
        *offset = -10000.0f;
        return true;
    case 42:
        *span = 60000.0f;
        *offset = -30000.0f;
        return true;
    case 51:
        *span = 16000.0f;
        return true;
    case 52:
        *span = 20000.0f;
        return true;
    default:
        *span = 1.0f;
        return false;
    }
}

float analog_input_value(int code, int unit, int16_t raw, float x0, float x100) {
    if (code < 40) {
        // A raw 235 gives 23.5, or 2023.5 for these four codes with unit 1.
        const bool plus_2000 = unit == 1 && (code == 6 || code == 7 || code == 8 || code == 10);
        return static_cast<float>(raw * 0.1L + (plus_2000 ? 2000.0L : 0.0L));
    }
    float span = 1.0f;
    float offset = 0.0f;
    analog_span(code, &span, &offset);
    // For code 41 with x0 = 0 and x100 = 100, raw 0 gives (0 + 10000) * 100 / 20000 = 50.
    return clamp_over_range(
        (static_cast<long double>(raw) - offset) * (static_cast<long double>(x100) - x0) / span + x0, true);
}

float corrected(float value, float x1in, float x1out, float x2in, float x2out) {
    long double gain = 1.0L;
    long double offset = 0.0L;
    // Equal input points define no line; gain 1 and offset 0 then pass the value on and avoid a
    // division by zero. With 0 -> 1 and 100 -> 103 the gain is 1.02 and the offset 1, so 50
    // becomes 52.
    if (x2in != x1in) {
        gain = (static_cast<long double>(x2out) - x1out) / (static_cast<long double>(x2in) - x1in);
        offset = x1out - gain * x1in;
    }
    return clamp_over_range(value * gain + offset, true);
}

uint8_t filter_byte(float tf) {
    // The fraction is cut off, not rounded: Tf = 0.9 gives 25.5 and so 25.
    return saturate_trunc<uint8_t>(255.0 * 0.1 / (static_cast<double>(tf) + 0.1));
}

} // namespace zm::blocks::remote_io
