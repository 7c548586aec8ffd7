#pragma once
// The programmer's segment editor, opened from the profile page: a scrolling list on layout 7
// of the program number and of every value of the program's segments (type, rate or time,
// setpoint or pattern), the start setpoint first and "End" behind the last. Each value edits
// with the value editor and goes to its data block as one parameter job with the value's
// code (1000 + n for the n-th float of the block, 1250 + n for a short) inside the limits of
// that parameter.
#include <cstdint>

#include "blockserver/display/display_state.h"

namespace zm::blockserver::display {

inline constexpr int kSegmentLines = 8;
// Ticks key 1 is held on the profile page before the editor opens.
inline constexpr int kSegmentEditorHold = 30;

void segment_editor_open(DeviceDisplay& d, OppageHead* record);
// One tick while active; 1 when the operator asked to leave (the loop shows the profile
// page again).
int segment_editor_step(DeviceDisplay& d, KeyState& keys);
bool segment_editor_active();
// Asks the profile page to open the editor on its next cycle.
void segment_editor_request();
bool segment_editor_requested();
// Clears the active and leave flags and the request (menu entry, profile page open).
void segment_editor_clear();

// For tests: the cursor line (0..7) and the window offset.
int segment_editor_cursor();
int segment_editor_window();

} // namespace zm::blockserver::display
