// C_QM7x: finds the coupler, reads its version and the module in each slot, configures the
// modules (the slot blocks' jobs) and the node by SDO, maps the modules onto PDOs and then
// exchanges the process data every cycle. Any failure starts over from the search.
#include "blockserver/blocks/can_remote_io/c_qm7x.h"

#include <algorithm>

#include "blockserver/blocks/can_remote_io/common.h"
#include "blockserver/core/build_lines.h"
#include "blockserver/core/can_registry.h"

namespace zm::blocks {

namespace {

using namespace remote_io;
using blockserver::CanNode;

constexpr int kEtErr = 1;
constexpr int kIdErr = 2;
constexpr int kValid = 3;

// Working bytes from the node word: state, job counter, the slot records, then these.
constexpr int kState = 0;
constexpr int kCounter = 1;
// The job has the 24 bytes up to kStep; a larger SdoJob would run into the step and the bytes
// after it.
constexpr int kJob = 488; // the SDO job in flight
constexpr int kStep = 512;
constexpr int kStatusCommand = 514;
constexpr int kExtraSlot = 515;
constexpr int kVersionClass = 517;
constexpr int kStatusSlot = 518;
constexpr int kRegistered = 519;
constexpr int kStatusInFlight = 520; // 1..9 a slot's status read, 10 the status command, 0 none
// The index in the map is the byte in the PDO, the value the slot. Entries are filled from 0
// without gaps, so an empty first entry means that no such module is present.
constexpr int kDiMap = 522;   // 8 slots (0-based), 255 empty
constexpr int kDoMap = 530;   // 8
constexpr int kAiPairs = 538; // 12 (slot, first half) pairs
constexpr int kAoPairs = 562; // 8 pairs
constexpr int kEnd = 578;
constexpr uint8_t kEmpty = 255;
// While configuring, a step below 16 is the 0-based slot whose job is in flight; steps 16 to 23
// are the fixed node settings.
constexpr int kFirstFixedStep = 16;
constexpr int kLastFixedStep = 23;

// Base identifiers to which the node number is added. PDO q carries pairs 2q and 2q + 1 of the
// matching pair table, four bytes each.
constexpr uint32_t kAiPdo[4] = {0x280, 0x1AA, 0x2AA, 0x1D4};
constexpr uint32_t kAoPdo[4] = {0x300, 0x22A, 0x32A, 0x254};

uint8_t* work(int block) {
    return instance_bytes(block, kNodeWord);
}

bool is_di(int code) {
    return code == 2 || code == 6 || code == 9;
}
bool is_do(int code) {
    return code == 1 || code == 7;
}
// These modules fill a whole PDO. The version is the class from c_qm7x_version_class, where 20
// stands for a coupler of kind 7 and the others lie below.
bool is_ai(int code, int version) {
    return code == 4 || code == 11 || code == 68 || code == 75 || code == 132 || code == 139 ||
           (code == 8 && version < 20);
}
bool is_ai_extra(int code, int version) {
    return (code == 10 && version >= 20) || ((code == 14 || code == 15) && version < 20);
}
bool is_ao(int code) {
    return code == 5 || code == 69 || code == 133;
}

// Copies the state into every slot record, where the slot blocks can see it. The counter returns
// to 0, which tells the next state to fill a new job instead of continuing an old one.
void set_state(int block, uint8_t s) {
    uint8_t* w = work(block);
    w[kState] = s;
    w[kCounter] = 0;
    for (int k = 1; k <= kSlots; ++k) {
        slot_record(block, k)[slot::kNodeState] = s;
    }
}

// Goes back to the search and drops modules, positions and open status requests. kRegistered and
// each slot's kJobFailed stay: the PDOs are registered once, and a slot whose job failed is passed
// over next time.
void restart_node(const Unit& u) {
    uint8_t* w = work(u.number());
    set_state(u.number(), kWaitNode);
    u.set_dout(kIdErr, 1);
    u.set_dout(kValid, 0);
    w[kStep] = 0;
    w[kStatusCommand] = 0;
    for (int k = 1; k <= kSlots; ++k) {
        uint8_t* s = slot_record(u.number(), k);
        s[slot::kModule] = 0;
        s[slot::kPosition] = 0;
        s[slot::kExchanged] = 0;
        put_u16(s + slot::kStatusRequest, 0);
    }
}

SdoJob* job_of(int block) {
    return sdo_job_at(work(block) + kJob);
}

// X07..X05 hand their write jobs to the CAN layer's list of posted records.
int (*download_queue())(SdoJob*) {
    return blockserver::x_versions(5, 7) ? &blockserver::can_post_sdo : nullptr;
}

// Overwrites the one job all states share, so it may only be called while the counter is 0. Reads
// pass length 0 and value 0.
void fill_job(int block, int node, uint16_t index, uint8_t subindex, uint8_t length, uint32_t value) {
    SdoJob* j = job_of(block);
    *j = SdoJob{};
    j->node = static_cast<uint8_t>(node);
    j->index = index;
    j->subindex = subindex;
    j->length = length;
    put_u32le(j->data.data(), value);
}

// A module of four channels takes two pairs (both halves of one PDO) from pair *next on.
void take_pairs(uint8_t* pairs, int* next, int slot_number, uint8_t* s) {
    const int p = *next;
    pairs[2 * p] = static_cast<uint8_t>(slot_number - 1);
    pairs[2 * p + 1] = 1;
    pairs[2 * p + 2] = static_cast<uint8_t>(slot_number - 1);
    pairs[2 * p + 3] = 0;
    s[slot::kPosition] = static_cast<uint8_t>(2 * p + 1);
    *next = p + 2;
}

// Gives each module its place in the PDOs in slot order. Modules that need a whole PDO go first
// and the single-pair ones fill what remains. A module that finds no room keeps position 0.
void map_slots(int block) {
    uint8_t* w = work(block);
    std::fill(w + kDiMap, w + kEnd, kEmpty);
    const int version = w[kVersionClass];
    int di = 0;
    int dout = 0;
    int ai = 0;
    int ao = 0;
    // Strain gauges and the older temperature modules follow the plain analog inputs, the
    // second output kind the plain outputs.
    int ai_extra[kSlots];
    int ai_extras = 0;
    int ao_extra[kSlots];
    int ao_extras = 0;
    for (int k = 1; k <= kSlots; ++k) {
        uint8_t* s = slot_record(block, k);
        s[slot::kVersion] = static_cast<uint8_t>(version);
        const int code = s[slot::kModule];
        if (is_di(code) && di < 8) {
            // The map holds 0-based slots, the record a 1-based position: digital inputs in slots
            // 2 and 5 give the map 1, 4 and the positions 1 and 2.
            w[kDiMap + di] = static_cast<uint8_t>(k - 1);
            s[slot::kPosition] = static_cast<uint8_t>(++di);
        } else if (is_do(code) && dout < 8) {
            w[kDoMap + dout] = static_cast<uint8_t>(k - 1);
            s[slot::kPosition] = static_cast<uint8_t>(++dout);
        } else if (is_ai(code, version) && ai + 2 <= 8) { // four PDOs of two pairs
            take_pairs(w + kAiPairs, &ai, k, s);
        } else if (is_ai_extra(code, version)) {
            ai_extra[ai_extras++] = k;
        } else if (is_ao(code) && ao + 2 <= 8) {
            take_pairs(w + kAoPairs, &ao, k, s);
        } else if (code == 128) {
            ao_extra[ao_extras++] = k;
        }
    }
    int channel = 1;
    // Each extra module takes one pair, marked as a first half. After two plain modules ai is 4,
    // so the first extra gets pair 4, the start of PDO 2, and position 9.
    for (int i = 0; i < ai_extras && ai < 8; ++i, ++ai) {
        uint8_t* s = slot_record(block, ai_extra[i]);
        w[kAiPairs + 2 * ai] = static_cast<uint8_t>(ai_extra[i] - 1);
        w[kAiPairs + 2 * ai + 1] = 1;
        s[slot::kPosition] = static_cast<uint8_t>(2 * ai + 1);
        if (s[slot::kModule] == 10) {
            // Modules of code 10 are numbered 1, 3, 5 and so on in slot order.
            s[slot::kChannel] = static_cast<uint8_t>(channel);
            channel += 2;
        }
    }
    for (int i = 0; i < ao_extras && ao < 8; ++i, ++ao) {
        w[kAoPairs + 2 * ao] = static_cast<uint8_t>(ao_extra[i] - 1);
        w[kAoPairs + 2 * ao + 1] = 1;
        slot_record(block, ao_extra[i])[slot::kPosition] = static_cast<uint8_t>(2 * ao + 1);
    }
}

// A PDO owns four table bytes, two (slot, half) pairs, so the slots of PDO 1 stand at bytes 4 and
// 6.
bool pair_used(const uint8_t* pairs, int pdo) {
    return pairs[4 * pdo] != kEmpty || pairs[4 * pdo + 2] != kEmpty;
}

// Registers only PDOs that carry a module. After the first refusal the lambdas skip the remaining
// calls, and read_modules stops the block.
bool register_pdos(int block, int n) {
    const uint8_t* w = work(block);
    bool ok = true;
    auto rx = [&](uint32_t id) { ok = ok && blockserver::can_register_receive_object(id + n) != nullptr; };
    auto tx = [&](uint32_t id) { ok = ok && blockserver::can_register_send_object(id + n) != nullptr; };
    if (w[kDiMap] != kEmpty) {
        rx(0x180);
    }
    if (w[kDoMap] != kEmpty) {
        tx(0x200);
    }
    for (int q = 0; q < 4; ++q) {
        if (pair_used(w + kAiPairs, q)) {
            rx(kAiPdo[q]);
        }
        if (pair_used(w + kAoPairs, q)) {
            tx(kAoPdo[q]);
        }
    }
    return ok;
}

// configure() stores 2 after a failed slot job and 0 after a successful one.
bool slot_failed(const uint8_t* s) {
    return s[slot::kJobFailed] >= 2;
}

// Copies the received PDOs into the slot records, from where the slot blocks take them. A slot
// with a failed job keeps its old inputs and is not marked as exchanged.
void take_inputs(int block, int n) {
    const uint8_t* w = work(block);
    if (const uint8_t* pdo = blockserver::can_object_buffer(false, 0x180 + n)) {
        for (int i = 0; i < 8 && w[kDiMap + i] != kEmpty; ++i) {
            uint8_t* s = slot_record(block, w[kDiMap + i] + 1);
            if (!slot_failed(s)) {
                s[slot::kInputs] = pdo[i];
                s[slot::kExchanged] = 1;
            }
        }
    }
    for (int q = 0; q < 4; ++q) {
        const uint8_t* pdo = blockserver::can_object_buffer(false, kAiPdo[q] + n);
        if (pdo == nullptr) {
            continue;
        }
        const uint8_t* pairs = w + kAiPairs + 4 * q;
        for (int h = 0; h < 2; ++h) {
            if (pairs[2 * h] == kEmpty) {
                continue;
            }
            uint8_t* s = slot_record(block, pairs[2 * h] + 1);
            if (slot_failed(s)) {
                continue;
            }
            if (s[slot::kModule] == 10) {
                std::copy_n(pdo, 8, s + slot::kInputs); // a strain gauge fills its PDO alone
            } else {
                // The half of the PDO comes from h, the half of the record from the pair's flag. A
                // four-channel module's second pair goes from byte 4 to byte 4, while an extra
                // module in the second pair goes from byte 4 to byte 0.
                std::copy_n(pdo + 4 * h, 4, s + slot::kInputs + (pairs[2 * h + 1] != 0 ? 0 : 4));
            }
            s[slot::kExchanged] = 1;
        }
    }
}

void send_outputs(int block, int n) {
    const uint8_t* w = work(block);
    if (uint8_t* pdo = blockserver::can_object_buffer(true, 0x200 + n)) {
        // Runs over all eight bytes, unlike the input side, so that bytes without a module are
        // sent as 0.
        for (int i = 0; i < 8; ++i) {
            pdo[i] = 0;
            if (w[kDoMap + i] != kEmpty) {
                uint8_t* s = slot_record(block, w[kDoMap + i] + 1);
                pdo[i] = slot_failed(s) ? 0 : s[slot::kOutputs];
                s[slot::kExchanged] = 1;
            }
        }
    }
    for (int q = 0; q < 4; ++q) {
        uint8_t* pdo = blockserver::can_object_buffer(true, kAoPdo[q] + n);
        if (pdo == nullptr) {
            continue;
        }
        const uint8_t* pairs = w + kAoPairs + 4 * q;
        std::fill_n(pdo, 8, 0);
        if (pairs[0] != kEmpty) {
            uint8_t* s = slot_record(block, pairs[0] + 1);
            std::copy_n(s + slot::kOutputs, 4, pdo);
            s[slot::kExchanged] = 1;
        }
        if (pairs[2] != kEmpty) {
            uint8_t* s = slot_record(block, pairs[2] + 1);
            // When both pairs name the same slot, this is the second half of a four-channel module
            // and starts at output byte 4. Otherwise another module uses this pair and its outputs
            // start at byte 0.
            std::copy_n(s + slot::kOutputs + (pairs[2] == pairs[0] ? 4 : 0), 4, pdo + 4);
            s[slot::kExchanged] = 1;
        }
    }
}

// The next pending job of an attached slot that accepted its module; false when none.
bool next_slot_job(int block, int node) {
    uint8_t* w = work(block);
    for (int k = 1; k <= kSlots; ++k) {
        uint8_t* s = slot_record(block, k);
        if (s[slot::kAttached] != 1 || s[slot::kCheck] != 1 || slot_failed(s)) {
            continue;
        }
        uint8_t* list = job_list(get_u32le(s + slot::kJobList));
        if (list == nullptr) {
            continue;
        }
        for (int i = 0; i < job_count(list); ++i) {
            uint8_t* j = job_at(list, i);
            if (j[job::kPending] != 1) {
                continue;
            }
            fill_job(block, node, get_u16(j + job::kIndex), j[job::kSubindex], j[job::kLength],
                     get_u32le(j + job::kData));
            // Cleared when the job is handed over, not when it is answered, so that the next
            // search does not find it again. kStep records the slot to which configure() books the
            // result.
            j[job::kPending] = 0;
            j[job::kSent] = 1;
            s[slot::kLastJob] = static_cast<uint8_t>(i);
            w[kStep] = static_cast<uint8_t>(k - 1);
            return true;
        }
    }
    return false;
}

// Guard time 1000 ms times life time factor 6 gives a node life time of 6 s. Steps 18 to 23 set
// objects 0x1800 to 0x1805; inhibit times count in 100 microseconds, so 1000 is 100 ms.
void fill_fixed_job(int block, int node, int step) {
    if (step == 16) {
        fill_job(block, node, 0x100D, 0, 1, 6); // life time factor
    } else if (step == 17) {
        fill_job(block, node, 0x100C, 0, 2, 1000); // guard time, ms
    } else {
        fill_job(block, node, static_cast<uint16_t>(0x1800 + (step - 18)), 3, 2, 1000); // inhibit times
    }
}

// Step 0 reads the version, steps 1 to 9 the module in the slot of that number, one SDO at a time
// over many cycles.
void read_modules(const Unit& u, int node) {
    uint8_t* w = work(u.number());
    const int step = w[kStep];
    // The job is filled only at counter 0; filling it again in later cycles would overwrite the
    // one in flight.
    if (w[kCounter] == 0) {
        fill_job(u.number(), node, step == 0 ? 0x100A : 0x5002, static_cast<uint8_t>(step), 0, 0);
    }
    SdoJob* j = job_of(u.number());
    switch (sdo_handshake(j, &w[kCounter], true)) {
    case JobResult::running:
        return;
    case JobResult::failed:
        restart_node(u);
        return;
    case JobResult::done:
        break;
    }
    if (step == 0) {
        w[kVersionClass] = static_cast<uint8_t>(
            c_qm7x_version_class(blockserver::can_node(node).kind, j->data.data(), j->length));
    } else {
        // The module in the slot: the node keeps it in the slot record for the slot block.
        slot_record(u.number(), step)[slot::kModule] = j->length > 0 ? j->data[0] : 0;
    }
    // The mapping has to wait for the last slot, since it needs the version class and all module
    // codes.
    if (step < kSlots) {
        w[kStep] = static_cast<uint8_t>(step + 1);
        return;
    }
    map_slots(u.number());
    if (w[kRegistered] == 0) {
        if (!register_pdos(u.number(), node)) {
            // This is final until the next init, because c_qm7x_calc does not restart a stopped
            // node.
            set_state(u.number(), kStopped);
            return;
        }
        w[kRegistered] = 1;
    }
    set_state(u.number(), kConfigure);
    w[kStep] = 0;
}

void configure(const Unit& u, int node) {
    uint8_t* w = work(u.number());
    if (w[kCounter] == 0) {
        // Slot jobs are served until none is pending; from step 16 on they are not looked for
        // again in this pass.
        if (w[kStep] < kFirstFixedStep && !next_slot_job(u.number(), node)) {
            w[kStep] = kFirstFixedStep;
        }
        if (w[kStep] >= kFirstFixedStep) {
            fill_fixed_job(u.number(), node, w[kStep]);
        }
    }
    // Read only now, because next_slot_job and the lines above may have changed the step.
    const int step = w[kStep];
    const JobResult r = sdo_handshake(job_of(u.number()), &w[kCounter], false, download_queue());
    if (r == JobResult::running) {
        return;
    }
    if (step < kFirstFixedStep) {
        // The mark outlives restart_node, so the next pass skips this slot and can bring up the
        // others instead of failing at the same job again.
        slot_record(u.number(), step + 1)[slot::kJobFailed] = r == JobResult::done ? 0 : 2;
    }
    if (r == JobResult::failed) {
        restart_node(u);
        return;
    }
    if (step < kFirstFixedStep) {
        return; // the next slot job, or the fixed steps
    }
    if (step < kLastFixedStep) {
        w[kStep] = static_cast<uint8_t>(step + 1);
        return;
    }
    set_state(u.number(), kWaitOperational);
    w[kStep] = 0;
    // The claim is 1 while searching, 2 once the coupler is found and 3 when it is configured; the
    // new state then waits for nmt 3.
    blockserver::can_node(node).claim = 3;
}

// While running with a newer coupler, the slot blocks' extra jobs (one at a time) go first.
// False when a job failed.
bool serve_extra_jobs(int block, int node) {
    uint8_t* w = work(block);
    if (w[kCounter] == 0) {
        w[kExtraSlot] = 0;
        for (int k = 1; k <= kSlots && w[kExtraSlot] == 0; ++k) {
            uint8_t* s = slot_record(block, k);
            uint8_t* list = job_list(get_u32le(s + slot::kExtraList));
            if (s[slot::kAttached] != 1 || s[slot::kCheck] != 1 || list == nullptr || job_count(list) < 1) {
                continue;
            }
            uint8_t* j = job_at(list, 0);
            if (j[job::kPending] == 1) {
                fill_job(block, node, get_u16(j + job::kIndex), j[job::kSubindex], j[job::kLength],
                         get_u32le(j + job::kData));
                j[job::kPending] = 0;
                j[job::kSent] = 1;
                w[kExtraSlot] = static_cast<uint8_t>(k);
            }
        }
        // The counter is still 0 here, which lets the status reads use the shared job in the same
        // cycle.
        if (w[kExtraSlot] == 0) {
            return true;
        }
    }
    const JobResult r = sdo_handshake(job_of(block), &w[kCounter], false, download_queue());
    if (r == JobResult::running) {
        return true;
    }
    if (w[kExtraSlot] >= 1 && w[kExtraSlot] <= kSlots) {
        if (uint8_t* list = job_list(get_u32le(slot_record(block, w[kExtraSlot]) + slot::kExtraList))) {
            job_at(list, 0)[job::kSent] = 2; // done (or given up with the node)
        }
    }
    return r == JobResult::done;
}

// Status reads of the slots whose status another part of the device asked for, and the
// status command, one at a time, cycling over the nine slots and the command. False when a
// job failed.
bool serve_status_reads(int block, int node) {
    uint8_t* w = work(block);
    if (w[kCounter] == 0) {
        w[kStatusInFlight] = 0;
        for (int look = 0; look < 10 && w[kStatusInFlight] == 0; ++look) {
            // Starting at 8, the search looks at slot 9, then the command (9), then slot 1 (0).
            const int i = (w[kStatusSlot] + look) % 10;
            if (i < kSlots) {
                uint8_t* s = slot_record(block, i + 1);
                if (get_u16(s + slot::kStatusRequest) == 1) {
                    fill_job(block, node, 0x5200, s[slot::kPosition], 0, 0);
                    // A request is 1 when asked for, 2 while it is read and 3 once the status bits
                    // are stored.
                    put_u16(s + slot::kStatusRequest, 2);
                    w[kStatusInFlight] = static_cast<uint8_t>(i + 1);
                }
            } else if (w[kStatusCommand] == 1) {
                fill_job(block, node, 0x5000, 0, 2, 2);
                w[kStatusCommand] = 2;
                w[kStatusInFlight] = 10;
            }
            if (w[kStatusInFlight] != 0) {
                // The next search starts behind the one just served, so a slot that asks again at
                // once cannot hold back the others.
                w[kStatusSlot] = static_cast<uint8_t>((i + 1) % 10);
            }
        }
        if (w[kStatusInFlight] == 0) {
            return true;
        }
    }
    const int in_flight = w[kStatusInFlight];
    SdoJob* j = job_of(block);
    const JobResult r = sdo_handshake(j, &w[kCounter], in_flight <= kSlots, download_queue());
    if (r == JobResult::running) {
        return true;
    }
    w[kStatusInFlight] = 0;
    if (r == JobResult::failed) {
        return false;
    }
    if (in_flight <= kSlots) {
        uint8_t* s = slot_record(block, in_flight);
        for (int k = 0; k < 4; ++k) {
            // Each of the low four bits gets its own 16-bit word: 0x05 is stored as 1, 0, 1, 0.
            put_u16(s + slot::kStatus + 2 * k, static_cast<uint16_t>((j->data[0] >> k) & 1));
        }
        put_u16(s + slot::kStatusRequest, 3);
    }
    return true;
}

} // namespace

// Kind 7 gives 20 without a look at the text. For the others "SW-V01.27" makes 127 and class 2,
// "SW-V01.25" makes 125 and class 1; older or unreadable versions give 0.
int c_qm7x_version_class(int kind, const uint8_t* text, int length) {
    if (kind == 7) {
        return 20;
    }
    // "SW-V0x.yz" (x, y and z digits): nine characters, or ten when the coupler sends the
    // field's terminating NUL or a padding blank with them.
    auto digit = [&](int i) { return text[i] >= '0' && text[i] <= '9'; };
    if (length == 10 && (text[9] == '\0' || text[9] == ' ')) length = 9;
    // The length is tested first, so no character beyond the text is read.
    if (length != 9 || text[0] != 'S' || text[1] != 'W' || text[2] != '-' || text[3] != 'V' ||
        text[4] != '0' || !digit(5) || text[6] != '.' || !digit(7) || !digit(8)) {
        return 0;
    }
    const int v = 100 * (text[5] - '0') + 10 * (text[7] - '0') + (text[8] - '0');
    return v >= 127 ? 2 : (v >= 125 ? 1 : 0);
}

void c_qm7x_init() {
    const Unit u = current_unit();
    u.make_config_live();
    // This also clears the slot records, so whatever a slot block entered there before is lost.
    std::fill_n(work(u.number()), kEnd, 0);
    for (int k = 1; k <= 3; ++k) {
        u.set_dout(k, 0);
    }
    if (!can_hardware()) {
        u.set_dout(kEtErr, 1);
        set_state(u.number(), kStopped);
        block_init_done(u.number());
        return;
    }
    for (int k = 1; k <= kSlots; ++k) {
        // The output is a reference to the slot's record, block number times 1000 plus word
        // position, small enough for a float to hold exactly.
        u.set_aout(k, static_cast<float>(u.number() * 1000 + kFirstSlotWord + kSlotWords * (k - 1)));
    }
    const NodeClaim claim = claim_node(u.sc(1));
    if (claim != NodeClaim::claimed) {
        u.set_dout(claim == NodeClaim::own_id ? kIdErr : kEtErr, 1);
    }
    set_state(u.number(), claim == NodeClaim::claimed ? kWaitNode : kStopped);
    block_init_done(u.number());
}

uint8_t c_qm7x_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void c_qm7x_calc() {
    const Unit u = current_unit();
    uint8_t* w = work(u.number());
    const int node = u.sc(1);
    CanNode& n = blockserver::can_node(node);
    // Tested before the switch, so a lost node is noticed in every active state and the search
    // resumes in the same cycle.
    if (w[kState] != kWaitNode && w[kState] != kStopped && n.communication != 3) {
        restart_node(u);
    }
    switch (w[kState]) {
    case kWaitNode:
        u.set_dout(kValid, 0);
        n.claim = 1;
        if (n.communication == 3) {
            if (n.kind >= 5 && n.kind <= 7) {
                u.set_dout(kIdErr, 0);
                n.claim = 2;
                set_state(u.number(), kReadModules);
                w[kStep] = 0;
            } else {
                u.set_dout(kIdErr, 1);
            }
        } else if (w[kCounter] <= 10 && ++w[kCounter] > 10) {
            u.set_dout(kIdErr, 1);
        }
        break;
    case kReadModules:
        read_modules(u, node);
        break;
    case kConfigure:
        configure(u, node);
        break;
    case kWaitOperational:
        // With nmt 1 the block goes on waiting; any value other than 1 or 3 restarts the node. The
        // inputs are taken once before kRunning, so the slots have data before "valid" is set.
        if (n.nmt == 3) {
            take_inputs(u.number(), node);
            set_state(u.number(), kRunning);
        } else if (n.nmt != 1) {
            restart_node(u);
        }
        break;
    case kRunning:
        // Only class 20 gets extra jobs, and they wait while a status read holds the shared job.
        if (w[kStatusInFlight] == 0 && w[kVersionClass] > 19 && !serve_extra_jobs(u.number(), node)) {
            restart_node(u);
            break;
        }
        if (n.nmt == 3) {
            u.set_dout(kValid, 1);
            take_inputs(u.number(), node);
            // Status reads share the job in flight with the extra jobs: one at a time.
            if ((w[kCounter] == 0 || w[kStatusInFlight] != 0) && !serve_status_reads(u.number(), node)) {
                restart_node(u);
                break;
            }
            send_outputs(u.number(), node);
        } else {
            restart_node(u);
        }
        break;
    default:
        break;
    }
    apply_pending_parameters(u);
}

} // namespace zm::blocks
