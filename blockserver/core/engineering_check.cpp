/*
 * Turns the wiring of the blocks into direct pool positions and into one chain of blocks per time
 * slot. set_wiring writes block and output pairs into the connection record, and check_instance
 * resolves them into the input cells of the data pool. check_time_slots then builds the slot heads
 * and the successor links from the slot and predecessor of each chained block. check_engineering
 * runs the two passes in that order and records the verdict in the device block state.
 */
#include "blockserver/core/engineering_check.h"

#include "blockserver/core/instances.h"

namespace zm::blockserver {
namespace {

// Connection record: number, type, time slot, predecessor, analog count, sources, digital
// count, sources.
constexpr int kConnTimeSlot = 2;
constexpr int kConnPredecessor = 3;
constexpr int kConnAnalogCount = 4;

// Blocks outside these ranges take no part in the time slots: check_time_slots skips them, so
// their slot and predecessor are not examined.
bool in_chain(int block) {
    return (block >= 1 && block <= 20) || (block >= 56 && block <= 60) || (block >= 100 && block <= kMaxBlockNumber);
}

} // namespace

bool set_wiring(int block, int time_slot, int predecessor, const std::vector<InputSource>& analog,
                const std::vector<InputSource>& digital) {
    InstanceLayout l{};
    const CatalogueRow* row = instance_row(block, &l);
    if (row == nullptr || static_cast<int>(analog.size()) != row->analog_inputs ||
        static_cast<int>(digital.size()) != row->digital_inputs) {
        return false;
    }
    ServerState& s = state();
    int16_t* c = &s.connection_pool[s.instances[block].connection];
    c[kConnTimeSlot] = static_cast<int16_t>(time_slot);
    c[kConnPredecessor] = static_cast<int16_t>(predecessor);
    // The slot is held twice and both copies must agree: check_time_slots reads the connection
    // record, while packing for the store reads this word.
    s.data_pool[s.instances[block].data + 3] = static_cast<int16_t>(time_slot);
    // With two analog inputs the count is at 4, the pairs fill 5 to 8, the digital count is at 9
    // and its pairs start at 10. The counts themselves are left as they are.
    int at = kConnAnalogCount + 1;
    for (const InputSource& src : analog) {
        c[at++] = src.block;
        c[at++] = src.output;
    }
    ++at; // digital count
    for (const InputSource& src : digital) {
        c[at++] = src.block;
        c[at++] = src.output;
    }
    return true;
}

// Stops at the first bad source, so the input cells before it have already been repointed when 1
// is returned.
int check_instance(int block) {
    ServerState& s = state();
    if (block < 0 || block > kMaxBlockNumber || s.instances[block].data == 0) {
        return 2;
    }
    InstanceLayout l{};
    const CatalogueRow* row = instance_row(block, &l);
    if (row == nullptr) {
        return 1;
    }
    if (row->calc == nullptr) {
        return 8;
    }
    const uint32_t base = s.instances[block].data;
    const int16_t* c = &s.connection_pool[s.instances[block].connection];
    int at = kConnAnalogCount + 1;
    for (int i = 0; i < row->analog_inputs; ++i, at += 2) {
        const int src = c[at];
        const int out = c[at + 1];
        uint32_t target = kNullAnalogSource;
        // The pair (0, 0) alone means not connected; a half-filled pair such as (0, 3) or (5, 0)
        // is a bad source.
        if (src != 0 || out != 0) {
            if (src < 1 || src > kMaxBlockNumber || analog_output_ptr(src, out, &target) == 0 || out < 1) {
                return 1;
            }
        }
        // A target is a 32-bit position and takes two pool words, hence the step of 2 per input.
        set_pool_u32(base + l.analog_inputs + static_cast<uint32_t>(2 * i), target);
    }
    ++at;
    for (int i = 0; i < row->digital_inputs; ++i, at += 2) {
        const int src = c[at];
        const int out = c[at + 1];
        uint32_t target = kNullDigitalSource;
        if (src != 0 || out != 0) {
            if (src < 1 || src > kMaxBlockNumber || digital_output_ptr(src, out, &target) == 0 || out < 1) {
                return 1;
            }
        }
        set_pool_u32(base + l.digital_inputs + static_cast<uint32_t>(2 * i), target);
    }
    return 0;
}

// Rebuilds the slot heads, the controller and programmer lists, the writer flags and the successor
// links from nothing. An error does not end the scan, so a later one replaces an earlier one in
// the result.
int check_time_slots() {
    ServerState& s = state();
    s.device.slot_head.fill(0);
    s.controllers.fill(-1);
    s.programmers.fill(-1);
    s.writer_flags.fill(0);
    std::size_t controllers = 0;
    std::size_t programmers = 0;
    std::array<bool, 16> used{};
    int error = 0;
    for (int b = 1; b <= kMaxBlockNumber; ++b) {
        // The marks need a pass of their own: a block may name a predecessor with a higher number,
        // and clearing inside the main loop would wipe the link just set there.
        s.instances[b].check_mark = 0;
    }
    for (int b = 1; b <= kMaxBlockNumber; ++b) {
        if (!in_chain(b) || s.instances[b].data == 0) {
            continue;
        }
        const int16_t* c = &s.connection_pool[s.instances[b].connection];
        const int slot = c[kConnTimeSlot];
        const int pred = c[kConnPredecessor];
        if (slot < 1 || slot > 15) {
            error = 7;
            continue;
        }
        used[slot] = true;
        // Further controllers and programmers are not listed, which is no error.
        const int type = s.data_pool[s.instances[b].data + 2];
        if ((type == 90 || type == 91 || type == 93) && controllers < s.controllers.size()) {
            s.controllers[controllers++] = static_cast<int16_t>(b);
        } else if ((type == 24 || type == 27) && programmers < s.programmers.size()) {
            s.programmers[programmers++] = static_cast<int16_t>(b);
        } else if (type == 101 && b >= 1 && b <= static_cast<int>(s.writer_flags.size())) {
            s.writer_flags[static_cast<std::size_t>(b - 1)] = 1;
        }
        if (pred == 0) {
            // The first start block found keeps the slot; a second one is reported and does not
            // replace it.
            if (s.device.slot_head[slot] != 0) {
                error = 6;
            } else {
                s.device.slot_head[slot] = static_cast<int16_t>(b);
            }
            continue;
        }
        if (pred < 1 || pred > kMaxBlockNumber || s.instances[pred].data == 0) {
            error = 2;
        } else if (s.connection_pool[s.instances[pred].connection + kConnTimeSlot] != slot) {
            error = 5;
        } else if (s.instances[pred].check_mark != 0) {
            // A mark already set means another block follows this predecessor, and a chain cannot
            // branch.
            error = 3;
        } else {
            s.instances[pred].check_mark = static_cast<int16_t>(b);
        }
    }
    for (int slot = 1; slot <= 15; ++slot) {
        // Blocks 100 and 101 in slot 3 that name each other as predecessor pass the tests above,
        // yet no block starts the slot, which shows here as error 4.
        if (used[slot] && s.device.slot_head[slot] == 0) {
            error = 4;
        }
    }
    return error;
}

int check_engineering() {
    DeviceBlockState& d = state().device_block;
    bool valid = true;
    for (int b = 1; b <= kMaxBlockNumber && valid; ++b) {
        // An empty number is passed over before check_instance, which would answer 2 for it. The
        // loop ends at the first block that fails.
        valid = state().instances[b].data == 0 || check_instance(b) == 0;
    }
    // The slot pass is left out when an instance failed, so the lists and links then still hold
    // what the last slot pass made.
    valid = valid && check_time_slots() == 0;
    d.engineering_valid = valid;
    d.engineering_error = !valid;
    return valid ? 0 : 1;
}

const std::array<int16_t, 30>& controller_list() { return state().controllers; }
const std::array<int16_t, 40>& programmer_list() { return state().programmers; }

int successor_of(int block) {
    if (block < 1 || block > kMaxBlockNumber) {
        return 0;
    }
    // The mark that check_time_slots leaves in a predecessor is the number of the block that
    // follows it.
    return state().instances[block].check_mark;
}

} // namespace zm::blockserver
