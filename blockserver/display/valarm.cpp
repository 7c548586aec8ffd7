// VALARM: the frame around the alarm numbering.
#include "blockserver/display/valarm.h"

#include <cstring>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/parameter_write.h"
#include "blockserver/display/display_state.h"

namespace zm::blockserver::display {

namespace {

// Yields the pool word where the block's record starts, or 0 for none, so a caller must test the
// result before using it as an index.
uint32_t record_word(int block) {
    InstanceLayout l{};
    if (block < 41 || block > 46 || instance_row(block, &l) == nullptr) {
        return 0;
    }
    const ServerState& s = state();
    const uint32_t base = s.instances[block].data;
    // The word just before the reserved locals is read as a length in words and doubled to compare
    // it with the record's size in bytes. A shorter area is refused, as the record would reach
    // into the pool words behind it.
    if (s.data_pool[base + 2] != kTypeValarm ||
        2u * static_cast<uint32_t>(s.data_pool[base + l.reserved_locals - 1]) < sizeof(ValarmRecord)) {
        return 0;
    }
    return base + l.reserved_locals;
}

// Searches downwards, so the first hit is the highest block with a valid record; 0 when there is
// none.
int master_block() {
    for (int b = 46; b >= 41; --b) {
        if (record_word(b) != 0) {
            return b;
        }
    }
    return 0;
}

} // namespace

ValarmRecord* valarm_record(int block) {
    const uint32_t word = record_word(block);
    return word ? reinterpret_cast<ValarmRecord*>(&state().data_pool[word]) : nullptr;
}

AlarmCounters& alarm_counters() { return device_display().alarms; }

} // namespace zm::blockserver::display

namespace zm::blocks {

using blockserver::display::AlarmBlock;
using blockserver::display::kAlarmBlocks;
using blockserver::display::kAlarmsPerBlock;
using blockserver::display::ValarmRecord;

namespace {

void valarm_reset(int block) {
    const Unit u(block);
    u.make_config_live();
    ValarmRecord* r = blockserver::display::valarm_record(block);
    if (r == nullptr) {
        return;
    }
    // The instance keeps the record's place as a word index into the data pool, not as a pointer.
    blockserver::state().instances[block].page_record =
        static_cast<uint32_t>(reinterpret_cast<int16_t*>(r) - blockserver::state().data_pool.data());
    *r = ValarmRecord{};
    r->head.hidden = u.din(1) != 0;
    r->head.locked = u.din(2) != 0;
    r->head.type = blockserver::display::kTypeValarm;
    uint32_t title = 0;
    if (blockserver::text_field_ptr(block, 1, &title) != 0) {
        std::memcpy(r->head.title, &blockserver::state().data_pool[title], sizeof r->head.title);
    }
    r->master = static_cast<int16_t>(blockserver::display::master_block());
    // These counters belong to the whole device, so the init of one block clears them for the
    // others too.
    blockserver::display::alarm_counters() = {};
    u.set_aout(1, static_cast<float>(block));
}

} // namespace

void valarm_init() {
    valarm_reset(current_instance());
    block_init_done(current_instance());
}

// Code 3050 is refused with 108. Code 4000 gets its counts checked, but even with good counts it
// ends in 121, so neither code reaches write_values.
uint8_t valarm_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index) {
    if (m->code() == 3050) {
        return 108;
    }
    if (m->code() == 4000) {
        const uint8_t counts = blockserver::check_message_counts(*m, 1, 0);
        return counts != 0 ? counts : 121;
    }
    return write_values(m, bad_index);
}

// Each block steps its own alarms first. The highest block then also runs the step over all
// blocks, which must follow its own step to see this cycle's inputs.
void valarm_calc() {
    const Unit u = current_unit();
    ValarmRecord* r = blockserver::display::valarm_record(u.number());
    if (r == nullptr) {
        return;
    }
    r->head.hidden = u.din(1) != 0;
    r->head.locked = u.din(2) != 0;
    std::array<int16_t, kAlarmsPerBlock> inputs{}, types{}, outputs{};
    for (int n = 0; n < kAlarmsPerBlock; ++n) {
        inputs[n] = u.din(3 + n);
        types[n] = u.sc(1 + n);
    }
    blockserver::display::AlarmCounters& c = blockserver::display::alarm_counters();
    alarm_block_step(r->alarms, inputs, types, c, outputs);
    for (int n = 0; n < kAlarmsPerBlock; ++n) {
        u.set_dout(1 + n, outputs[n]);
    }
    if (u.number() == blockserver::display::master_block()) {
        std::array<AlarmBlock*, kAlarmBlocks> all{};
        for (int b = 0; b < kAlarmBlocks; ++b) {
            // Slot 0 stands for block 41. An absent block leaves a null in its slot, so the others
            // keep their places.
            ValarmRecord* other = blockserver::display::valarm_record(41 + b);
            all[b] = other ? &other->alarms : nullptr;
        }
        alarm_master_step(all, r->alarms, c);
    }
    // The byte holds the last number given, capped at 255: with next_number 300 it becomes 255
    // instead of wrapping to 43.
    r->alarms.numbered = static_cast<uint8_t>(c.next_number - 1 > 255 ? 255 : c.next_number - 1);
    r->head.updated = 1;
    apply_pending_parameters(u);
}

} // namespace zm::blocks
