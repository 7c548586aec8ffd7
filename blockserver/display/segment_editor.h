#pragma once
// The programmer's segment editor, opened from the profile page: a scrolling list on layout 7
// of the program number and of every value of the program's segments (type, rate or time,
// setpoint or pattern), the start setpoint first and "End" behind the last. Each value edits
// with the value editor and goes to its data block as one parameter job with the value's
// code (1000 + n for the n-th float of the block, 1250 + n for a short) inside the limits of
// that parameter.
#include <cstdint>

#include "blockserver/display/display_state.h"
#include "blockserver/display/value_editor.h"

namespace zm::blockserver::display {

inline constexpr int kSegmentLines = 8;
// Ticks key 1 is held on the profile page before the editor opens.
inline constexpr int kSegmentEditorHold = 30;

// Where the editor draws and edits: the colour screen's layout 7, or the line records of an
// older line's monochrome page.
struct SegmentSurface {
    void (*show)(const char* title) = nullptr;         // the title; lines cleared, page shown
    void (*put)(int line, const char* text) = nullptr; // a line's text, its attributes cleared
    void (*highlight)(int line, bool on) = nullptr;    // the cursor over the line
    // Starts the value editor on `width` cells of `line` from `column`.
    void (*edit)(const EditItem& item, int16_t instance, int line, int column, int width,
                 int16_t text_base) = nullptr;
    int (*edit_key)(KeyState& keys) = nullptr; // one editing tick: nonzero when it ended
    int value_cells = 17; // a line is the label, " = " and the value in as many cells
};

void segment_editor_open(DeviceDisplay& d, OppageHead* record);
void segment_editor_open_on(const SegmentSurface& surface, OppageHead* record);
// One tick while active; 1 when the operator asked to leave (the loop shows the profile
// page again).
int segment_editor_step(DeviceDisplay& d, KeyState& keys);
int segment_editor_step(KeyState& keys);
bool segment_editor_active();
// Asks the profile page to open the editor on its next cycle.
void segment_editor_request();
bool segment_editor_requested();
// Clears the active and leave flags and the request (menu entry, profile page open).
void segment_editor_clear();

// For tests: the cursor line (0..7), the window offset and whether a value is under edit.
int segment_editor_cursor();
int segment_editor_window();
bool segment_editor_editing();

} // namespace zm::blockserver::display
