/*
 * Keeps the latest samples of a trend in a ring of fixed size, together with the channel settings,
 * the visible part and the cursor. Each cycle stores one row of analog values and one bit mask of
 * digital states, then moves the view. Readers pass an index counted from the oldest sample held,
 * which slot turns into a place in the ring. The cursor instead holds a running sample number, so
 * it stays on its sample while the ring rolls. Changes to the scroll position or the visible width
 * go through clamp_view, which keeps the view within the samples held.
 */
#include "platform/trendwin/trend_recorder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zm::trendwin {

// The records cross a C interface as raw memory, so a changed size or offset has to stop the
// build. From 12 to 524 there are 512 bytes, room for eight analog records of 64.
static_assert(sizeof(zcl_analog_record) == 64);
static_assert(sizeof(zcl_digital_record) == 56);
static_assert(sizeof(zcl_channel_config) == ZCL_CHANNEL_CONFIG_BYTES);
static_assert(offsetof(zcl_channel_config, analog) == 12);
static_assert(offsetof(zcl_channel_config, digital) == 524);
static_assert(sizeof(zcl_extra_config) == ZCL_EXTRA_CONFIG_BYTES);

zcl_channel_config default_channels() {
    zcl_channel_config c{};
    c.cbSize = ZCL_CHANNEL_CONFIG_BYTES;
    c.bChangeTime = 1;
    for (int k = 0; k < ZCL_ANALOG_RECORDS; ++k) {
        std::snprintf(c.analog[k].szName, sizeof c.analog[k].szName, "X%d", k + 1);
        c.analog[k].bVisible = 1;
        c.analog[k].fScaleMax = 150.0f;
    }
    for (int k = 0; k < ZCL_DIGITAL_RECORDS; ++k) {
        std::snprintf(c.digital[k].szName, sizeof c.digital[k].szName, "d%d", k + 1);
        c.digital[k].bVisible = 1;
    }
    return c;
}

zcl_extra_config default_extra() {
    zcl_extra_config e{};
    e.cbSize = ZCL_EXTRA_CONFIG_BYTES;
    e.iCursor = -1;
    return e;
}

// values_ and states_ are sized from the clamped steps_, so steps_ must be declared ahead of them.
// Each row has room for all analog records, however few are in use.
TrendRecorder::TrendRecorder(int period_ms, int steps, EndMode end, int analog, int digital)
    : period_ms_(std::max(period_ms, 1)), steps_(std::clamp(steps, kMinSteps, kMaxSteps)), end_(end),
      analog_(std::clamp(analog, 0, ZCL_ANALOG_RECORDS)), digital_(std::clamp(digital, 0, ZCL_DIGITAL_RECORDS)),
      values_(static_cast<std::size_t>(steps_) * ZCL_ANALOG_RECORDS), states_(static_cast<std::size_t>(steps_)),
      channels_(default_channels()), extra_(default_extra()) {}

// Returns 1 when recording has ended, both for the sample that ends it and for later ones, which
// are not stored.
int TrendRecorder::cycle(const float* values, const std::int32_t* states) {
    if (ended()) return 1;
    int index;
    if (size_ < steps_) {
        index = slot(size_);
        ++size_;
    } else {
        // Rolling: the oldest sample gives way.
        index = head_;
        head_ = (head_ + 1) % steps_;
        // total_ has not grown yet, so first_sample() still names the sample being overwritten.
        // With 40 to 139 held, a cursor on 40 is cleared and one on 41 stays.
        if (cursor_ >= 0 && cursor_ < first_sample() + 1) cursor_ = -1;
    }
    float* row = &values_[static_cast<std::size_t>(index) * ZCL_ANALOG_RECORDS];
    // Unused channels are written as 0, since the row may still hold values of an older sample.
    for (int k = 0; k < ZCL_ANALOG_RECORDS; ++k) row[k] = values != nullptr && k < analog_ ? values[k] : 0.0f;
    std::uint16_t mask = 0;
    for (int k = 0; k < digital_ && states != nullptr; ++k) {
        // Channel k is bit k: states 1, 0, 1 give the mask 5.
        if (states[k] != 0) mask = static_cast<std::uint16_t>(mask | (1u << k));
    }
    states_[static_cast<std::size_t>(index)] = mask;
    ++total_;
    // A view scrolled back keeps showing the same samples while new ones come in.
    if (scroll_back_ > 0) ++scroll_back_;
    // In a full ring the view cannot stay on samples that are gone. With 100 steps, 20 visible and
    // a scroll of 80, the 81 from above goes back to 80 and the view moves on with the oldest
    // sample.
    clamp_view();
    return ended() ? 1 : 0;
}

// The stored rows need no wiping: with size_ at 0, value and state refuse every index. Channel
// settings and visible width stay.
void TrendRecorder::reset() {
    head_ = size_ = 0;
    total_ = 0;
    scroll_back_ = 0;
    cursor_ = -1;
}

float TrendRecorder::value(int index, int channel) const {
    if (index < 0 || index >= size_ || channel < 0 || channel >= ZCL_ANALOG_RECORDS) return 0.0f;
    return values_[static_cast<std::size_t>(slot(index)) * ZCL_ANALOG_RECORDS + static_cast<std::size_t>(channel)];
}

bool TrendRecorder::state(int index, int channel) const {
    if (index < 0 || index >= size_ || channel < 0 || channel >= ZCL_DIGITAL_RECORDS) return false;
    return (states_[static_cast<std::size_t>(slot(index))] >> channel) & 1u;
}

// Leaves changed_ alone, so settings from the host are not reported back to it as an edit by the
// user.
void TrendRecorder::set_channels(const zcl_channel_config& c, const zcl_extra_config* extra) {
    channels_ = c;
    channels_.cbSize = ZCL_CHANNEL_CONFIG_BYTES;
    // Names come from outside: always terminated here.
    for (auto& a : channels_.analog) {
        a.szName[sizeof a.szName - 1] = 0;
        a.szSource[sizeof a.szSource - 1] = 0;
    }
    for (auto& d : channels_.digital) {
        d.szName[sizeof d.szName - 1] = 0;
        d.szSource[sizeof d.szSource - 1] = 0;
    }
    // An extra record of another size is ignored and the present one stays.
    if (extra != nullptr && extra->cbSize == ZCL_EXTRA_CONFIG_BYTES) {
        extra_ = *extra;
        if (extra_.iVisibleSteps > 0) set_visible_steps(extra_.iVisibleSteps);
    }
}

void TrendRecorder::set_channels_by_user(const zcl_channel_config& c) {
    set_channels(c, nullptr);
    changed_ = true;
}

bool TrendRecorder::take_changed(bool clear) {
    const bool was = changed_;
    if (clear) changed_ = false;
    return was;
}

Scale TrendRecorder::scale(int channel) const {
    if (channel < 0 || channel >= ZCL_ANALOG_RECORDS) return {};
    Scale s{channels_.analog[channel].fScaleMin, channels_.analog[channel].fScaleMax};
    if (!std::isfinite(s.min)) s.min = 0;
    // Both limits are made finite before they are compared, because comparisons with NaN are false
    // and would slip past the swap.
    if (!std::isfinite(s.max)) s.max = s.min + 1;
    if (s.max < s.min) std::swap(s.min, s.max);
    // Widens a range too narrow to divide by in position: 5 to 5 becomes 5 to 10, and 0 to 0
    // becomes 0 to 1.
    if (s.max - s.min < 1e-6f * std::max(1.0f, std::fabs(s.min))) s.max = s.min + std::max(1.0f, std::fabs(s.min));
    return s;
}

// 0 is the lower end of the scale and 1 the upper, so 75 on 0 to 150 gives 0.5. Values off the
// scale give results outside 0 to 1.
double TrendRecorder::position(float value, int channel) const {
    const Scale s = scale(channel);
    return (static_cast<double>(value) - s.min) / (static_cast<double>(s.max) - s.min);
}

int TrendRecorder::axis_channel(int axis) const {
    const int selector = axis == 0 ? channels_.iScaleLeft : channels_.iScaleRight;
    // The inner max keeps the upper bound at 0 when there are no analog channels; clamp needs its
    // bounds in order.
    return std::clamp(selector, 0, std::max(analog_ - 1, 0));
}

int TrendRecorder::visible_steps() const {
    const int n = extra_.iVisibleSteps;
    // Zero, a negative number or one not below steps_ means the whole ring.
    return n > 0 && n < steps_ ? n : steps_;
}

void TrendRecorder::set_visible_steps(int n) {
    extra_.iVisibleSteps = std::clamp(n, std::min(2, steps_), steps_);
    clamp_view();
}

void TrendRecorder::scroll(int delta) {
    // A positive delta goes towards older samples; 0 follows the newest.
    scroll_back_ = std::max(0, scroll_back_ + delta);
    clamp_view();
}

void TrendRecorder::clamp_view() {
    // Scrolling back stops where the view starts at the oldest sample.
    scroll_back_ = std::clamp(scroll_back_, 0, std::max(0, size_ - visible_steps()));
    extra_.iScrollBack = scroll_back_;
}

int TrendRecorder::view_begin() const { return std::max(0, view_end() - visible_steps()); }

void TrendRecorder::set_cursor_at(double fraction) {
    const int span = visible_steps();
    const int begin = view_begin();
    // Written as a negated range so that NaN also clears the cursor.
    if (size_ == 0 || !(fraction >= 0.0 && fraction <= 1.0)) {
        cursor_ = -1;
        return;
    }
    // span - 1 puts fraction 1 on the last step: with 21 visible steps, 0.5 is 10 steps after the
    // start. A place not yet filled by a sample gives no cursor.
    const int index = begin + static_cast<int>(std::lround(fraction * (span - 1)));
    cursor_ = index < view_end() ? first_sample() + index : -1;
}

std::optional<Readout> TrendRecorder::readout() const {
    // Also covers the cleared cursor, as -1 lies below every sample number.
    if (cursor_ < first_sample() || cursor_ >= total_) return std::nullopt;
    const int index = static_cast<int>(cursor_ - first_sample());
    Readout r;
    r.sample = cursor_;
    // Time counts from sample 0, so sample 30 at a period of 500 ms reads 15000.
    r.time_ms = cursor_ * period_ms_;
    for (int k = 0; k < ZCL_ANALOG_RECORDS; ++k) r.values[k] = value(index, k);
    for (int k = 0; k < ZCL_DIGITAL_RECORDS; ++k) r.states[k] = state(index, k);
    return r;
}

} // namespace zm::trendwin
