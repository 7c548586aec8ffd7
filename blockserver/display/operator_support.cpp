/*
 * Decides when the display takes another colour scheme and when the idle clock covers it. Neither
 * function keeps state of its own: the caller hands in the remembered scheme or the IdleClock and
 * stores it afterwards.
 */
#include "blockserver/display/operator_support.h"

#include <cstdio>

namespace zm::blockserver::display {

bool status_colour(Screen& screen, int16_t& remembered, bool colour, bool di_inv) {
    const int16_t scheme = static_cast<int16_t>(2 * (colour ? 1 : 0) + (di_inv ? 1 : 0));
    if (scheme == remembered) {
        return false;
    }
    remembered = scheme;
    screen.select_colour_scheme(scheme);
    return true;
}

namespace {

void show_clock(IdleClock& clock, const IdleInputs& in, embgfx::Kit& kit) {
    // Nothing is drawn in this mode and shown stays false, though idle_step still reports idle.
    if (in.device_mode == 2) {
        return;
    }
    const int previous = kit.select_target(0);
    kit.set_back_colour(0);
    kit.set_colour(embgfx::rgb(255, 255, 255));
    if (!clock.shown) {
        kit.clear();
        clock.shown = true;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%2.2d:%2.2d", in.hour % 100, in.minute % 100);
    const embgfx::FontData& font = embgfx::kFontData80;
    kit.set_font(&font);
    kit.clear_rect(10, 65, 10 + 5 * font.width - 1, 65 + font.height - 1);
    kit.draw_text_in_rect(text, {10, 65, embgfx::kScreenWidth - 1, embgfx::kScreenHeight - 1}, embgfx::kAlignLeft);
    kit.select_target(previous);
}

} // namespace

bool idle_step(IdleClock& clock, const IdleInputs& in, embgfx::Kit& kit) {
    const int limit = in.time_s * 10;
    // A touch that begins while the clock is shown does not end it; it is saved as 1, and its
    // release counts as activity.
    const bool activity = in.awake || in.alarm_unacknowledged || (!clock.shown && in.touch == 1) ||
                          (clock.saved_touch == 1 && in.touch == 0);
    if (activity) {
        clock.counter = 0;
    } else if (clock.counter < limit) {
        ++clock.counter;
    }
    // With 60 s the limit is 600, reached on the 600th quiet calc.
    if (clock.counter < limit) {
        clock.shown = false;
        clock.saved_touch = 0;
        return false;
    }
    clock.saved_touch = static_cast<uint8_t>(in.touch);
    show_clock(clock, in, kit);
    return true;
}

} // namespace zm::blockserver::display
