// The alarm numbering of the VALARM blocks and the alarm list rows built from it: states
// through raise, end and acknowledgement, numbers in the order of raising, the master's
// renumbering, and numbers beyond the 48 rows of the list.
#include <gtest/gtest.h>

#include "blockserver/display/alarm_numbering.h"

namespace zm::blockserver::display {
namespace {

using Inputs = std::array<int16_t, kAlarmsPerBlock>;

struct AlarmBench {
    std::array<AlarmBlock, kAlarmBlocks> blocks{};
    AlarmCounters counters;
    Inputs types{}; // all "Quit"
    std::array<Inputs, kAlarmBlocks> outputs{};

    // One device cycle: every block's calc in order, the master (block 46) last.
    void cycle(const std::array<Inputs, kAlarmBlocks>& inputs) {
        for (int b = 0; b < kAlarmBlocks; ++b) {
            alarm_block_step(blocks[b], inputs[b], types, counters, outputs[b]);
        }
        std::array<AlarmBlock*, kAlarmBlocks> all{};
        for (int b = 0; b < kAlarmBlocks; ++b) all[b] = &blocks[b];
        alarm_master_step(all, blocks[5], counters);
    }
    int rows(std::array<AlarmRow, kAlarmRows>& out) {
        std::array<const AlarmBlock*, kAlarmBlocks> all{};
        for (int b = 0; b < kAlarmBlocks; ++b) all[b] = &blocks[b];
        return alarm_rows_build(all, blocks[5].numbered, out);
    }
};

TEST(AlarmNumbering, QuitAlarmGoneBeforeAcknowledgementStaysUntilAcknowledged) {
    AlarmBench a;
    std::array<Inputs, kAlarmBlocks> in{};
    in[0][2] = 1;
    a.cycle(in);
    EXPECT_EQ(a.blocks[0].state[2], kAlarmRaised);
    EXPECT_EQ(a.outputs[0][2], 1);
    EXPECT_TRUE(a.counters.unack);
    in[0][2] = 0;
    a.cycle(in);
    a.cycle(in);
    EXPECT_EQ(a.blocks[0].state[2], kAlarmGone);
    EXPECT_EQ(a.outputs[0][2], 1);
    EXPECT_EQ(a.blocks[0].sequence[2], 1);
    alarm_acknowledge(a.blocks[0], 2);
    a.cycle(in);
    EXPECT_EQ(a.blocks[0].state[2], kAlarmOff);
    EXPECT_EQ(a.outputs[0][2], 0);
    EXPECT_EQ(a.blocks[0].sequence[2], 0) << "renumbered away";
    EXPECT_EQ(a.blocks[5].numbered, 0);
    EXPECT_FALSE(a.counters.unack);
    EXPECT_EQ(a.counters.request, 0);
}

TEST(AlarmNumbering, NumbersFollowTheRaisingAndCloseUpWhenOneEnds) {
    AlarmBench a;
    a.types[0] = kAlarmNoQuit;
    std::array<Inputs, kAlarmBlocks> in{};
    in[3][0] = 1; // block 44 raises in the first cycle
    a.cycle(in);
    in[1][0] = 1; // block 42, though calculated first, in the next
    a.cycle(in);
    EXPECT_EQ(a.blocks[3].sequence[0], 1);
    EXPECT_EQ(a.blocks[1].sequence[0], 2);
    EXPECT_EQ(a.blocks[5].numbered, 2);
    in[3][0] = 0;
    a.cycle(in);
    EXPECT_EQ(a.blocks[1].sequence[0], 1);
    EXPECT_EQ(a.blocks[5].numbered, 1);
    std::array<AlarmRow, kAlarmRows> rows;
    ASSERT_EQ(a.rows(rows), 1);
    EXPECT_EQ(rows[0].block, 1);
    EXPECT_EQ(rows[0].alarm, 0);
    EXPECT_EQ(rows[0].state, kAlarmAcknowledged) << "a noQuit alarm needs no acknowledgement";
}

TEST(AlarmNumbering, NumbersBeyondTheListNeverIndexPastIt) {
    // One alarm that comes and goes within each calc of its block, before the master's
    // renumbering, takes a new number every time.
    AlarmBench a;
    a.types[0] = kAlarmNoQuit;
    Inputs on{}, off{};
    on[0] = 1;
    std::array<int16_t, kAlarmsPerBlock> out{};
    for (int i = 0; i < 60; ++i) {
        alarm_block_step(a.blocks[0], on, a.types, a.counters, out);
        alarm_block_step(a.blocks[0], off, a.types, a.counters, out);
    }
    alarm_block_step(a.blocks[0], on, a.types, a.counters, out);
    EXPECT_EQ(a.blocks[0].sequence[0], 61);
    a.blocks[5].numbered = static_cast<uint8_t>(a.counters.next_number - 1);
    std::array<AlarmRow, kAlarmRows> rows;
    EXPECT_EQ(a.rows(rows), kAlarmRows);
    for (const AlarmRow& r : rows) {
        EXPECT_EQ(r.block, -1) << "its number lies beyond the list";
        EXPECT_TRUE(r.placeholder);
    }
    // The master's renumbering brings it into the list.
    std::array<AlarmBlock*, kAlarmBlocks> all{};
    for (int b = 0; b < kAlarmBlocks; ++b) all[b] = &a.blocks[b];
    alarm_master_step(all, a.blocks[5], a.counters);
    EXPECT_EQ(a.blocks[0].sequence[0], 1);
    ASSERT_EQ(a.rows(rows), 1);
    EXPECT_EQ(rows[0].block, 0);
}

} // namespace
} // namespace zm::blockserver::display
