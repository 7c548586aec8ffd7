/*
 * Polls the device for the values behind the analog and digital display blocks in view and hands
 * them to the painter as text. OnlineDebug switches the view on and off, holds its state and
 * rearms the timer; a tick lets MonitorList send at most one block telegram. build collects the
 * rows, update picks the next one to read, and read_row checks the answer and paints the displays
 * fed by that source block. build must run first, and busy_ keeps build and update from running
 * inside each other.
 */
#include "tool/online/online_debug.h"

#include <cmath>

#include "platform/os/numbers.h"
#include "platform/ui/strings.h"
#include "tool/model/block_types.h"
#include "tool/model/model.h"
#include "tool/online/device_services.h"

namespace zm::online {

namespace {

constexpr int kFirstOutputPin = 7;
constexpr int kStartPeriodMs = 100;
constexpr int kCyclePeriodMs = 10;
constexpr float kWholeDigitsFrom = 999999.0f;

std::string text_of(int language, int n) { return std::string(platform::load_string(language, n)); }

// Where the value text goes, from the block's top left on the screen.
void text_offset(int display_type, int& dx, int& dy) {
    dx = display_type == kAnalogDisplay ? 24 : 2;
    dy = display_type == kAnalogDisplay ? 2 : 21;
}

// "B1,%d,%d=%d": the type behind "=", when the answer has that head.
bool answer_type(const std::string& answer, int& type) {
    const std::string_view a = std::string_view(answer).substr(0, kTelegramLimit);
    if (a.substr(0, 3) != "B1,") return false;
    std::size_t pos = 3;
    // The three numbers end at a comma, an equals sign and a comma in turn: "B1,12,1=5,0" gives
    // 12, 1 and then type 5. The text may end right after the third number, but not before it.
    for (int field = 0; field < 3; ++field) {
        const std::size_t end = a.find_first_of(field == 0 ? "," : field == 1 ? "=" : ",", pos);
        const auto v = platform::parse_int<int>(a.substr(pos, end == std::string_view::npos ? a.size() - pos : end - pos));
        if (!v) return false;
        if (field == 2) type = *v;
        if (end == std::string_view::npos) return field == 2;
        pos = end + 1;
    }
    return true;
}

} // namespace

std::string analog_value_text(float value) {
    // Beyond six integer digits (and for a value that is no number) the whole digits are
    // written; the text grows with the value, it is never cut into another value.
    if (value > kWholeDigitsFrom || !(value >= -kWholeDigitsFrom)) return platform::format_c("%.0f", double(value));
    return format_float_7(value);
}

int MonitorList::build(model::Model& m, const MonitorView& view) {
    // A rebuild asked for during a read leaves the rows untouched, because read_row is still
    // walking them.
    if (busy_) return 1;
    busy_ = true;
    rows_.clear();
    const model::EngineeringTables& t = m.tables;
    // Fixed block types become 0, which the rows use for "no source to read".
    const auto library_type = [&](int row) {
        const int type = m.types.get_block_type_of_index(t.row(row).type_index);
        return model::is_fixed_block_type(type) ? 0 : type;
    };
    const auto outputs = [&](int type, MonitorRow& r) {
        m.types.select_block_type(type);
        model::pin_counts pins{};
        m.types.get_type_pin_count(pins);
        r.analog_outputs = pins.analog_out;
        r.digital_outputs = pins.digital_out;
    };
    for (int row = 0; row < t.block_count && rows_.size() < kMonitorRows; ++row) {
        const model::block_row& b = t.row(row);
        const int type = m.types.get_block_type_of_index(b.type_index);
        if ((type != kAnalogDisplay && type != kDigitalDisplay) || b.sheet_id != view.current_sheet) continue;
        const std::array<int, 4> e = view.extent ? view.extent(row) : std::array<int, 4>{};
        const int x = b.x - view.scroll_x, y = b.y - view.scroll_y;
        // Only blocks wholly outside the view are dropped: at x = -50 a width of 60 keeps the
        // block, a width of 40 does not. Without an extent callback the top left corner alone
        // decides.
        if (x >= view.width || y >= view.height || x + e[2] < 0 || y + e[3] < 0) continue;
        MonitorRow r;
        r.display_row = row;
        r.display_type = type;
        for (int c = 0; c < t.connection_count; ++c) {
            // Only the first connection that ends at the display counts; the break below leaves
            // the loop whether or not a source was found.
            if (t.connection(c).dest_row != row) continue;
            int pin = 0;
            const int source = m.services.find_chain_source(c, pin);
            if (source >= 0 && library_type(source) != 0) {
                r.source_row = source;
                // Makes the output zero-based: pin 9 becomes output 2.
                r.source_output = pin - kFirstOutputPin;
                r.source_type = library_type(source);
                outputs(r.source_type, r);
                r.read_flag = 1;
            }
            break;
        }
        if (r.source_type == 0) continue;
        // Displays of one source block share its telegram: the first row reads, the others
        // hang in its chain.
        for (std::size_t k = 0; k < rows_.size(); ++k) {
            MonitorRow& earlier = rows_[k];
            // next_row is -1 only at the end of a chain, so the new row is appended there. Three
            // displays of one source link as 0 to 1 to 2, and only row 0 keeps its read_flag.
            if (earlier.next_row == -1 && earlier.source_type != 0 && earlier.source_row == r.source_row) {
                // This is the index the push_back below gives the new row; nothing may be added in
                // between.
                earlier.next_row = static_cast<std::int32_t>(rows_.size());
                r.read_flag = 0;
                break;
            }
        }
        rows_.push_back(r);
    }
    busy_ = false;
    if (!rows_.empty()) return 0;
    // Nothing to show: one block with outputs is polled, so a lost line still ends the view.
    for (int row = 0; row < t.block_count; ++row) {
        const int type = library_type(row);
        if (type == 0) continue;
        MonitorRow r;
        r.source_row = row;
        r.source_type = type;
        outputs(type, r);
        if (r.analog_outputs + r.digital_outputs == 0) continue;
        r.display_row = 0;
        r.display_type = 0;
        r.source_output = 0;
        r.read_flag = 1;
        rows_.push_back(r);
        return 0;
    }
    return 1;
}

int MonitorList::update(model::Model& m, DeviceSession& s, const MonitorView& view, const MonitorPainter& paint) {
    if (busy_) return 0;
    busy_ = true;
    int result = 0;
    // A rebuild may have shortened the list since the last tick.
    if (position_ >= rows_.size()) position_ = 0;
    while (position_ < rows_.size()) {
        // position_ moves on before the read, and read_row finds its row at position_ - 1. With
        // rows 0 and 1 on one source and row 2 on another, the first tick reads row 0 and paints 0
        // and 1; the next skips row 1 and reads row 2.
        const MonitorRow row = rows_[position_++];
        if (row.source_type == 0 || row.read_flag != 1) continue;
        result = read_row(m, s, view, paint, row);
        break;
    }
    // Wrapping has to wait until read_row is done, since it still counts back from position_.
    if (position_ >= rows_.size()) position_ = 0;
    busy_ = false;
    return result;
}

int MonitorList::read_row(model::Model& m, DeviceSession& s, const MonitorView& view, const MonitorPainter& paint,
                          const MonitorRow& row) {
    const int lang = m.language;
    const model::EngineeringTables& t = m.tables;
    const std::string telegram = platform::format_c("00B1,%d,1", t.row(row.source_row).block_number);
    const Reply r = s.send(telegram);
    if (r.rc != 0) {
        // The state is queried over the same session, so this comes before the close.
        const int online = read_online_state(s);
        s.close();
        m.prompt.ask({text_of(lang, 220), online != 0 ? text_of(lang, 317) : "Nach Online schalten",
                      platform::Buttons::ok, platform::Icon::information});
        return r.rc;
    }
    int type = 0;
    // The counts are held at 0 or above because a negative int would turn into a huge size_t.
    const AnswerValues v = parse_answer_values(r.text, static_cast<std::size_t>(std::max(row.analog_outputs, 0)),
                                               static_cast<std::size_t>(std::max(row.digital_outputs, 0)),
                                               row.source_type);
    // The type in the answer must match the engineering's type for that block; otherwise the
    // values would be shown under the wrong meaning.
    if (!answer_type(r.text, type) || type != row.source_type || v.result < 0) {
        s.close();
        m.prompt.ask({text_of(lang, 220), "sb=ZM" + telegram + ";rb=" + r.text.substr(0, kTelegramLimit),
                      platform::Buttons::ok, platform::Icon::information});
        return kForeignAnswer;
    }
    for (int k = static_cast<int>(position_) - 1; k >= 0 && static_cast<std::size_t>(k) < rows_.size();
         k = rows_[static_cast<std::size_t>(k)].next_row) {
        const MonitorRow& shown = rows_[static_cast<std::size_t>(k)];
        // The substitute row only keeps the line busy; it shows nothing.
        if (shown.display_type == 0 || !paint) continue;
        std::string text;
        const int out = shown.source_output;
        if (shown.display_type == kAnalogDisplay) {
            if (out >= 0 && static_cast<std::size_t>(out) < v.floats.size()) {
                text = analog_value_text(v.floats[static_cast<std::size_t>(out)]);
            }
        } else {
            // Digital outputs are numbered after the analog ones: with 2 analog outputs, output 3
            // is digital value 1. A negative result leaves the text empty.
            const int digital = out - shown.analog_outputs;
            if (digital >= 0 && static_cast<std::size_t>(digital) < v.ints.size()) {
                text = v.ints[static_cast<std::size_t>(digital)] != 0 ? "1" : "0";
            }
        }
        const model::block_row& b = t.row(shown.display_row);
        const int x = b.x - view.scroll_x, y = b.y - view.scroll_y;
        int dx = 0, dy = 0;
        text_offset(shown.display_type, dx, dy);
        paint(shown.display_row, x, y, x + dx, y + dy, text);
    }
    return 0;
}

void OnlineDebug::command(const MonitorView& view) {
    if (running()) {
        stop();
        return;
    }
    if (status_text) status_text("\t************* O N L I N E *************");
    const int access = password_.check_device_access(2);
    if (access > 0) return;
    // State 2 means the access check logged in, so stop has to log out; 1 means running without
    // that login. It is set before build because stop does nothing in state 0.
    state_ = access == -1 ? 2 : 1;
    if (list_.build(m_, view) != 0) {
        stop();
        return;
    }
    if (set_timer) set_timer(kStartPeriodMs);
}

void OnlineDebug::stop() {
    if (state_ == 0) return;
    // The logout needs the open link, so it goes out before the close.
    if (state_ == 2) send_logout(s_);
    if (set_timer) set_timer(0);
    s_.close();
    state_ = 0;
    if (status_text) status_text("");
}

// Changes only the state and the timer: no list is built, no logout sent and no link closed.
void OnlineDebug::set_state(int state) {
    state_ = state;
    if (set_timer) set_timer(state != 0 ? kStartPeriodMs : 0);
}

void OnlineDebug::tick(const MonitorView& view, const MonitorPainter& paint) {
    if (state_ == 0) return;
    if (list_.update(m_, s_, view, paint) != 0) {
        if (send_stop) {
            send_stop();
        } else {
            stop();
        }
    }
    // The state is tested again because stop may just have ended the view, and rearming would
    // restart its timer.
    if (state_ != 0 && set_timer) set_timer(kCyclePeriodMs);
}

// Scrolling or another sheet changes which displays are in view. The result is ignored: with an
// empty list the ticks go on without sending a telegram.
void OnlineDebug::repainted(const MonitorView& view) {
    if (state_ != 0) list_.build(m_, view);
}

} // namespace zm::online
