#pragma once
// Running trend sets and polling them: one read of a set's L1READ block every sample time,
// its seven values and twelve states handed to the set's window. Sets with the same block
// and sample time share one read. Driven by a 100 ms tick and a clock of whole seconds,
// both from outside, so tests step time themselves.
#include <cstdint>
#include <functional>

#include "trend/core/device_access.h"
#include "trend/core/trend_sets.h"
#include "trend/core/trend_windows.h"

namespace zm::trend {

struct PollerHooks {
    std::function<void()> repaint;        // state changed: status and buttons
    std::function<void()> values_changed; // the current set's values panel
    std::function<void()> upload;         // send all trend items to the engineering tool
    std::function<void(bool)> open_enabled;
    std::function<void(bool)> timer;      // arm or kill the 100 ms poll timer
    std::function<void(int set, std::int16_t result)> polled; // after each read of a set's block
};

class Poller {
public:
    Poller(TrendTables& tables, DeviceAccess& link, TrendWindows& windows, std::function<std::int64_t()> now_seconds)
        : tables_(tables), link_(link), windows_(windows), now_(std::move(now_seconds)) {}

    PollerHooks hooks;
    int language = 0;
    bool alone = true; // running without the engineering tool

    // Creates the set's window with its settings; 0, or -1 when the library refused.
    int create_window(int set);
    // Fetches an open window's channel settings into the tables.
    void fetch_config(int set);
    // Starts a set that has a window, or stops a running one (its window goes).
    void trend_start_stop(int set);
    // While a dialog runs on a set's window (the channel dialog), a stop of that set waits
    // for it: the dialog's loop uses the window. The release runs the stop that waited, and
    // says whether it did.
    void hold_window(int set) { held_ = set; }
    bool release_window();
    // The 100 ms tick.
    void trend_poll_tick();
    void trend_link_sets();
    bool timer_armed() const { return timer_armed_; }
    bool any_running() const;

    // The current set's latest values.
    float values[kAnalogUsed] = {};
    std::uint16_t digital_mask = 0;
    std::int16_t last_error() const { return last_error_; }
    std::int64_t next_due() const { return next_due_; }
    int late() const { return late_; }

private:
    void poll(int set);
    void feed(int set, const float* v, const std::int32_t* s, int redraw);
    void call(const std::function<void()>& f) {
        if (f) f();
    }

    TrendTables& tables_;
    DeviceAccess& link_;
    TrendWindows& windows_;
    std::function<std::int64_t()> now_;
    bool timer_armed_ = false;
    std::int64_t next_due_ = 0;
    int late_ = 0;
    std::int16_t last_error_ = 0;
    int held_ = -1;
    bool stop_waiting_ = false;
};

// The seven values and twelve states of an L1READ answer; false when it does not read.
bool parse_l1read(const std::string& answer, float* values, std::int32_t* states, std::uint16_t* mask);

} // namespace zm::trend
