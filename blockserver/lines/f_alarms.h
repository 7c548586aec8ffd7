#pragma once
// The F line's alarm list: up to six alarm blocks of eight channels, one list line per
// listed alarm in the order of the list positions the blocks keep, seven lines shown with a
// cursor over the active ones; Enter acknowledges, and on the end line leaves the page.
#include <array>
#include <cstdint>

#include "blockserver/display/oppage_record.h"

namespace zm::blockserver::fline {

inline constexpr int kAlarmBlocks = 6;
inline constexpr int kAlarmChannels = 8;
inline constexpr int kAlarmListLines = kAlarmBlocks * kAlarmChannels + 1; // and the end line
inline constexpr int kAlarmShownLines = 7;
inline constexpr uint8_t kGoneMark = 253;

// Channel states.
enum : uint8_t { kChannelNone = 0, kChannelRaised = 1, kChannelAcknowledged = 2, kChannelGone = 3 };

// What one alarm block publishes for the list.
struct FAlarmBlock {
    uint8_t present = 0;
    std::array<uint8_t, kAlarmChannels> state{};
    std::array<uint8_t, kAlarmChannels> position{};      // 1-based list position, 0 not listed
    std::array<uint8_t, kAlarmChannels> clear_request{};  // set by the list: the block drops the alarm
    std::array<int16_t, 2> text_block{};                   // a TEXT block per four channels, 0 none
};

// The page record the alarm blocks fill.
struct FAlarmRecord {
    display::OppageHead head{};
    std::array<FAlarmBlock, kAlarmBlocks> blocks{};
    uint8_t count = 0;          // listed alarms
    int16_t first_shown = 0;    // first shown alarm number, published by the list
    // The alarm block whose page shows the list: its head (title, lock) is the page's.
    // 0 while the record is filled by someone else.
    int16_t base_block = 0;
};

struct FAlarmList {
    std::array<std::array<char, 27>, kAlarmListLines> lines{};
    int count = 0;
    std::array<int8_t, kAlarmListLines> block{};
    std::array<int8_t, kAlarmListLines> channel{};
    int cursor = 0, top = 0, refresh = 0;
};

FAlarmRecord& f_alarm_record();
FAlarmList& f_alarm_list();
void reset_f_alarms();

// The record from the alarm blocks 41..46 (their states, list numbers and TEXT blocks), when
// any exists.
void alarm_record_from_blocks();
void alarm_list_build();
void alarm_line(int block, int channel, int j);
void alarm_list_page(int list_line, int screen_line);
void alarm_list_refresh();
// 1 when the page is to be left.
int alarm_list_keys();
void alarm_list_show();

} // namespace zm::blockserver::fline
