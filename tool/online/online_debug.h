#pragma once
// The online debug view: display blocks on the sheet (type 130 an analog value, 131 a
// digital one) show the live outputs that feed them. The list of what to show is built
// from the visible display blocks; each tick of the sheet's timer reads one source block
// from the device and writes its values into every display block it feeds. Drawing and the
// timer are the sheet window's: they reach this code as callbacks.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tool/online/device_session.h"
#include "tool/online/password.h"

namespace zm::model {
struct Model;
} // namespace zm::model

namespace zm::online {

inline constexpr int kAnalogDisplay = 130;
inline constexpr int kDigitalDisplay = 131;
inline constexpr std::size_t kMonitorRows = 100;

struct MonitorRow {
    std::int32_t display_row = 0;
    std::int32_t display_type = 0; // 0 in the substitute row
    std::int32_t source_row = -1;
    std::int32_t source_output = 0; // counted from 0 over the source's outputs
    std::int32_t source_type = 0;   // 0: nothing to read
    std::int32_t analog_outputs = 0;
    std::int32_t digital_outputs = 0;
    std::int32_t next_row = -1; // the next row showing an output of the same source
    std::int32_t read_flag = 0; // 1: this row's telegram reads the source
};

// The sheet as the view sees it: scroll position, client size, each block's rectangle
// relative to its position (left, top, right, bottom), and the sheet in view (blocks of the
// other sheets are not drawn).
struct MonitorView {
    int scroll_x = 0, scroll_y = 0, width = 0, height = 0;
    std::function<std::array<int, 4>(int row)> extent;
    int current_sheet = 0;
};

// Draws a display block again at its screen place (x, y) and writes the text at (text_x,
// text_y); the old value is gone afterwards.
using MonitorPainter = std::function<void(int row, int x, int y, int text_x, int text_y, const std::string& text)>;

// The value text of an analog display.
std::string analog_value_text(float value);

// update results besides 0 and the driver's codes.
inline constexpr int kForeignAnswer = 100;

class MonitorList {
public:
    // 0 when there is something to read, 1 when not (or while a cycle runs).
    int build(model::Model& m, const MonitorView& view);
    // One cycle: reads one source block and draws the displays it feeds. 0, the driver's
    // result of a failed read, or kForeignAnswer; each failure has shown its box.
    int update(model::Model& m, DeviceSession& s, const MonitorView& view, const MonitorPainter& paint);

    const std::vector<MonitorRow>& rows() const { return rows_; }
    std::size_t position() const { return position_; }

private:
    int read_row(model::Model& m, DeviceSession& s, const MonitorView& view, const MonitorPainter& paint,
                 const MonitorRow& row);

    std::vector<MonitorRow> rows_;
    std::size_t position_ = 0;
    bool busy_ = false;
};

// The view's life: command 538 starts and stops it, the timer drives the cycles, a
// repaint rebuilds the list.
class OnlineDebug {
public:
    OnlineDebug(model::Model& m, DeviceSession& session, PasswordUi& password)
        : m_(m), s_(session), password_(password) {}

    bool running() const { return state_ != 0; }
    // 0 off, 1 on, 2 on after a login (the logout follows the stop).
    int state() const { return state_; }
    // Command 538.
    void command(const MonitorView& view);
    void stop();
    // Sets the state without starting or stopping the view (no access check, no logout,
    // the link as it is): 0 sets the view aside and stops the timer; any other state
    // restarts the timer at its start period.
    void set_state(int state);
    // A tick of the timer (which the window stopped): one cycle, then the timer again while
    // the view runs. A failed cycle sends command 538 through `send_stop`.
    void tick(const MonitorView& view, const MonitorPainter& paint);
    // The sheet was painted again: what is visible may have changed.
    void repainted(const MonitorView& view);

    // The timer: a period in ms, 0 stops it.
    std::function<void(int ms)> set_timer;
    std::function<void(const std::string& text)> status_text;
    std::function<void()> send_stop;

    const MonitorList& list() const { return list_; }

private:
    model::Model& m_;
    DeviceSession& s_;
    PasswordUi& password_;
    MonitorList list_;
    int state_ = 0;
};

} // namespace zm::online
