#pragma once
// The data of one trend window, without Qt: the recorded samples (bounded by the step
// count, at most kMaxSteps), the channel settings, the scales, the view that scrolls back
// through the history and the cursor readout. The window draws from it; tests drive it
// headless.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zcurvelib.h"

namespace zm::trendwin {

inline constexpr int kAnalog = 7;
inline constexpr int kDigital = 12;
inline constexpr int kMinSteps = 1;
inline constexpr int kMaxSteps = 16000;

enum class EndMode { stop = 0, roll = 1 };

struct Readout {
    std::int64_t sample = 0;  // the sample's number since the start (0 first)
    std::int64_t time_ms = 0; // its time since the start
    float values[ZCL_ANALOG_RECORDS] = {};
    bool states[ZCL_DIGITAL_RECORDS] = {};
};

// The value range an axis shows.
struct Scale {
    float min = 0;
    float max = 150;
};

class TrendRecorder {
public:
    // Out-of-range arguments are brought into range: steps 1..kMaxSteps, channel counts
    // 0..8 and 0..16, a period of at least 1 ms.
    TrendRecorder(int period_ms, int steps, EndMode end, int analog, int digital);

    int period_ms() const { return period_ms_; }
    int steps() const { return steps_; }
    int analog_count() const { return analog_; }
    int digital_count() const { return digital_; }
    EndMode end_mode() const { return end_; }

    // One sample. 0 recording; 1 once the last step of a stopping recording is taken (the
    // sample that fills it is kept, later ones are not).
    int cycle(const float* values, const std::int32_t* states);
    void reset();
    bool ended() const { return end_ == EndMode::stop && total_ >= steps_; }

    // Samples held, oldest first; `first_sample` is the number of the oldest.
    int size() const { return size_; }
    std::int64_t first_sample() const { return total_ - size_; }
    std::int64_t total() const { return total_; }
    float value(int index, int channel) const;
    bool state(int index, int channel) const;

    // Channel settings as the program hands them over; `changed` is set by edits the user
    // makes in the window (set_channels_by_user) and cleared on asking.
    const zcl_channel_config& channels() const { return channels_; }
    const zcl_extra_config& extra() const { return extra_; }
    void set_channels(const zcl_channel_config& c, const zcl_extra_config* extra);
    void set_channels_by_user(const zcl_channel_config& c);
    bool take_changed(bool clear);
    // The range of an analog channel; a reversed or empty range is widened so that drawing
    // never divides by zero.
    Scale scale(int channel) const;
    // The position of a value on its channel's scale: 0 at the bottom, 1 at the top, beyond
    // them outside the range.
    double position(float value, int channel) const;
    // The channel whose scale an axis shows (0 left, 1 right), bounded to the channels.
    int axis_channel(int axis) const;

    // The view: `visible` samples ending `scroll_back` samples before the newest.
    int visible_steps() const;
    void set_visible_steps(int n);
    int scroll_back() const { return scroll_back_; }
    void scroll(int delta); // positive goes back in time; kept within the history
    void follow() { scroll_back_ = 0; }
    // Index range [begin, end) of the samples in view.
    int view_begin() const;
    int view_end() const { return size_ - scroll_back_; }

    // The cursor sits on a sample and stays on it as the history rolls, until that sample
    // is dropped.
    void set_cursor_at(double fraction_of_view);
    void clear_cursor() { cursor_ = -1; }
    std::optional<Readout> readout() const;

private:
    int slot(int index) const { return static_cast<int>((head_ + index) % steps_); }
    void clamp_view();

    int period_ms_;
    int steps_;
    EndMode end_;
    int analog_;
    int digital_;
    std::vector<float> values_;         // steps x kAnalogRecords
    std::vector<std::uint16_t> states_; // one mask a sample
    int head_ = 0;                      // slot of the oldest sample
    int size_ = 0;
    std::int64_t total_ = 0;
    int scroll_back_ = 0;
    std::int64_t cursor_ = -1;
    zcl_channel_config channels_{};
    zcl_extra_config extra_{};
    bool changed_ = false;
};

// A configuration of the library's defaults: every channel visible on a 0..150 scale.
zcl_channel_config default_channels();
zcl_extra_config default_extra();

} // namespace zm::trendwin
