#pragma once
// What the STATUS and VIDLE blocks do on the display, apart from their frame: the colour
// scheme chosen by two digital inputs, and the idle clock that replaces the pages after a
// time without activity.
#include <cstdint>

#include "blockserver/display/screen.h"

namespace zm::blockserver::display {

// STATUS: scheme = 2 x colour + di-inv; the screen is redrawn only when it changes.
// Returns true when a new scheme was selected.
bool status_colour(Screen& screen, int16_t& remembered, bool colour, bool di_inv);

struct IdleClock {
    uint16_t counter = 0;     // calcs without activity
    uint8_t saved_touch = 0;  // the touch state when the clock appeared
    bool shown = false;       // the clock is on the display
};

struct IdleInputs {
    bool awake = false;
    bool alarm_unacknowledged = false;
    int16_t touch = 0;     // the display's touch word
    int16_t time_s = 60;   // "Time": idle seconds before the clock (1..3600)
    int16_t device_mode = 0;
    int hour = 0, minute = 0;
};

// One VIDLE calc (ten a second): returns the "idle" output. Draws the clock through the kit
// while idle, clearing the display only when the clock first appears.
bool idle_step(IdleClock& clock, const IdleInputs& in, embgfx::Kit& kit);

} // namespace zm::blockserver::display
