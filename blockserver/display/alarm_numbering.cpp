/*
 * Tracks alarm states, numbers alarms in the order they appear and lays them out as display rows.
 * Block steps hand out numbers and count departures in the shared counters; the next master step
 * sees that count, closes the gaps and resets it. The rows are then placed purely by number.
 */
#include "blockserver/display/alarm_numbering.h"

#include <algorithm>
#include <vector>

namespace zm::blockserver::display {

void alarm_block_step(AlarmBlock& block, const std::array<int16_t, kAlarmsPerBlock>& inputs,
                      const std::array<int16_t, kAlarmsPerBlock>& types, AlarmCounters& counters,
                      std::array<int16_t, kAlarmsPerBlock>& outputs) {
    for (int n = 0; n < kAlarmsPerBlock; ++n) {
        const uint8_t before = block.state[n];
        const bool a = inputs[n] != 0;
        uint8_t& s = block.state[n];
        // This type needs no acknowledgement: it enters the acknowledged state directly and goes
        // off with its input.
        if (types[n] == kAlarmNoQuit) {
            s = inputs[n] == 1 ? kAlarmAcknowledged : kAlarmOff;
        } else {
            // An unacknowledged alarm whose input drops stays listed as gone until someone
            // acknowledges it. If the input returns first, it is raised again under its old
            // number, since it never went off.
            if (s == kAlarmRaised && !a) {
                s = kAlarmGone;
            } else if (s == kAlarmAcknowledged && !a) {
                s = kAlarmOff;
            } else if ((s == kAlarmOff || s == kAlarmGone) && a) {
                s = kAlarmRaised;
            }
        }
        // alarm_acknowledge switched this alarm off between steps, so the comparison with the
        // earlier state cannot notice the departure; the request makes it count.
        if (block.ack_request[n]) {
            block.ack_request[n] = 0;
            ++counters.change_count;
        }
        if (s != before) {
            if (before == kAlarmOff) {
                // The stored number stops at 255 while the counter runs on, so later alarms may
                // share 255.
                block.sequence[n] = static_cast<uint8_t>(std::min(counters.next_number, 255));
                ++counters.next_number;
                block.list_open = 0;
                counters.list_changed = true;
            } else if (s == kAlarmOff) {
                ++counters.change_count;
                counters.list_changed = true;
            }
        }
        outputs[n] = (s == kAlarmRaised || s == kAlarmGone) ? 1 : 0;
    }
}

void alarm_master_step(const std::array<AlarmBlock*, kAlarmBlocks>& blocks, AlarmBlock& master,
                       AlarmCounters& counters) {
    if (counters.change_count != 0) {
        master.list_open = 0;
        struct Ref {
            uint8_t old;
            int order;
            uint8_t* seq;
        };
        std::vector<Ref> live;
        int order = 0;
        for (AlarmBlock* b : blocks) {
            if (!b) continue;
            for (int n = 0; n < kAlarmsPerBlock; ++n, ++order) {
                if (b->state[n] == kAlarmOff) {
                    // Zero keeps an alarm that is off out of the rows, which start at number 1.
                    b->sequence[n] = 0;
                } else {
                    live.push_back({b->sequence[n], order, &b->sequence[n]});
                }
            }
        }
        // If 2 has left 1, 2, 3, 4, the rest become 1, 2, 3 and the next number is 4. The stable
        // sort keeps alarms with equal numbers in block order.
        std::stable_sort(live.begin(), live.end(), [](const Ref& x, const Ref& y) { return x.old < y.old; });
        int next = 1;
        for (const Ref& r : live) {
            *r.seq = static_cast<uint8_t>(next++);
        }
        counters.next_number = next;
        counters.change_count = 0;
    }
    bool unack = false, ack = false;
    for (const AlarmBlock* b : blocks) {
        if (!b) continue;
        for (uint8_t s : b->state) {
            unack = unack || s == kAlarmRaised || s == kAlarmGone;
            ack = ack || s == kAlarmAcknowledged;
        }
    }
    counters.unack = unack;
    counters.ack = ack;
    counters.request = unack ? 1 : (ack ? 1 : 0);
    // The next free number less one is the count handed out, capped to fit the byte.
    master.numbered = static_cast<uint8_t>(std::min(counters.next_number - 1, 255));
}

void alarm_acknowledge(AlarmBlock& block, int alarm) {
    if (alarm < 0 || alarm >= kAlarmsPerBlock) {
        return;
    }
    if (block.state[alarm] == kAlarmRaised) {
        block.state[alarm] = kAlarmAcknowledged;
    } else if (block.state[alarm] == kAlarmGone) {
        // A gone alarm has no active input left, so acknowledging ends it. The counters are not at
        // hand here, hence the request for the next block step.
        block.state[alarm] = kAlarmOff;
        block.ack_request[alarm] = 1;
    }
}

int alarm_rows_build(const std::array<const AlarmBlock*, kAlarmBlocks>& blocks, int count,
                     std::array<AlarmRow, kAlarmRows>& rows) {
    // The list holds 48 rows; a count or a number beyond it never reaches past them.
    const int shown = std::clamp(count, 0, kAlarmRows);
    for (int r = 0; r < kAlarmRows; ++r) {
        rows[r] = AlarmRow{};
        // Rows up to the count start as placeholders, so a number that no alarm holds leaves a
        // visible gap.
        rows[r].placeholder = r < shown;
    }
    for (int b = 0; b < kAlarmBlocks; ++b) {
        if (!blocks[b]) continue;
        for (int n = 0; n < kAlarmsPerBlock; ++n) {
            // An alarm that went off keeps its number until the master step renumbers, so its row
            // can briefly show the off state.
            const int s = blocks[b]->sequence[n];
            if (s >= 1 && s <= shown) {
                rows[s - 1] = {blocks[b]->state[n], static_cast<int8_t>(b), static_cast<int8_t>(n), false};
            }
        }
    }
    return shown;
}

} // namespace zm::blockserver::display
