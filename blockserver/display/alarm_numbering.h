#pragma once
// The device-wide numbering of the alarms of the VALARM blocks (41..46) and the rows of the
// alarm list built from it. Each raised alarm takes the next sequence number; after any
// alarm ended or was acknowledged away, the master block (the highest present) compacts the
// numbers to 1, 2, 3, ... in their old order. The list shows one row per sequence number.
#include <array>
#include <cstdint>

namespace zm::blockserver::display {

inline constexpr int kAlarmBlocks = 6;
inline constexpr int kAlarmsPerBlock = 8;
inline constexpr int kAlarmRows = kAlarmBlocks * kAlarmsPerBlock; // 48

enum AlarmState : uint8_t { kAlarmOff = 0, kAlarmRaised = 1, kAlarmAcknowledged = 2, kAlarmGone = 3 };
enum AlarmType : int16_t { kAlarmQuit = 0, kAlarmNoQuit = 1 };

// What the page record of one VALARM block holds of its alarms.
struct AlarmBlock {
    std::array<uint8_t, kAlarmsPerBlock> state{};
    std::array<uint8_t, kAlarmsPerBlock> sequence{};
    std::array<uint8_t, kAlarmsPerBlock> ack_request{};
    uint8_t numbered = 0;  // count of numbered alarms, as the master last saw it
    uint8_t list_open = 0; // set by the list while it builds, cleared by a raised alarm
};

struct AlarmCounters {
    int next_number = 1;
    int change_count = 0;
    bool list_changed = false;
    bool unack = false;
    bool ack = false;
    int request = 0;
};

// One calc of a block's eight alarms; outputs[n] = 1 while alarm n is not acknowledged.
void alarm_block_step(AlarmBlock& block, const std::array<int16_t, kAlarmsPerBlock>& inputs,
                      const std::array<int16_t, kAlarmsPerBlock>& types, AlarmCounters& counters,
                      std::array<int16_t, kAlarmsPerBlock>& outputs);

// The master's part of its calc: compaction after changes and the device-wide flags.
// `blocks` holds the six blocks 41..46, null where none exists.
void alarm_master_step(const std::array<AlarmBlock*, kAlarmBlocks>& blocks, AlarmBlock& master,
                       AlarmCounters& counters);

// The alarm page's acknowledgement of one alarm.
void alarm_acknowledge(AlarmBlock& block, int alarm);

struct AlarmRow {
    uint8_t state = 0;
    int8_t block = -1; // 0..5
    int8_t alarm = -1; // 0..7
    bool placeholder = false;
};

// Rows of the list: row r is the alarm with sequence r + 1, for the first `count` numbers.
// Numbers beyond the list (an alarm raised again before the master renumbered) are left
// out until the renumbering brings them into it. Returns the row count.
int alarm_rows_build(const std::array<const AlarmBlock*, kAlarmBlocks>& blocks, int count,
                     std::array<AlarmRow, kAlarmRows>& rows);

} // namespace zm::blockserver::display
